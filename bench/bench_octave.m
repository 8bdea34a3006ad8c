## bench_octave (TOOLBOX, PHOTO)
## Times the .mex modules in the folder TOOLBOX against the vectorized way
## of computing the same costs in plain Octave: gather the overlap pixels of
## all labels into matrices by index arithmetic, then squared distances
## through one matrix product, sum(A.^2,1)' + sum(B.^2,1) - 2*(A'*B).
## PHOTO is a colour photograph (the demo's sample image) for workload (g).
## Rows (a) to (c) run on real values (rand * 255), (h) to (j) repeat them on
## whole values (round (rand * 255), as double (imread (...)) gives).
## Prints first which BLAS and LAPACK the running Octave has loaded and how
## many of its threads work in a matrix product, then, for each workload,
## both times (best of several runs), their ratio, the largest difference
## between the results, and whether a pair of identical overlaps costs
## exactly 0 in each.
function bench_octave (toolbox, photo)
  addpath (toolbox);
  blas_info ();
  M = 256; N = 256; gap = 4;
  rand ("state", 42);
  rnd = rand (M, N, 3) * 255;
  whole = round (rnd);
  nat = double (imread (photo));
  side = 2 * gap + 1;
  right = false (side); right(:, gap+1:end) = true;   # node's side of the overlap
  left = false (side); left(:, 1:gap+1) = true;       # its right neighbour's side

  printf ("| %-40s | %9s | %13s | %5s | %16s | %22s |\n", "workload", "module ms", ...
          "vectorized ms", "ratio", "largest diff", "identical overlap: 0 ?");
  printf ("|%s|%s|%s|%s|%s|%s|\n", repmat ("-", 1, 42), repmat ("-", 1, 11), ...
          repmat ("-", 1, 15), repmat ("-", 1, 7), repmat ("-", 1, 18), repmat ("-", 1, 24));

  ## (a) and (h) pairtable, 400 x 400.
  [labA, nbrA] = labels (M, N, gap, 400, 400);
  pt = @(img) @() pairtable (M, N, img, 400, labA, 400, nbrA, double (right), double (left), gap);
  vpt = @(img) @() vec_pairtable (img, labA, nbrA, right, left, gap);
  report ("(a) pairtable 400 x 400", pt (rnd), vpt (rnd), 1);

  ## (b), (g) and (i) minpaircost, 400 x 1500; ind2 marks the node's side.
  [labB, nbrB] = labels (M, N, gap, 400, 1500);
  mp = @(img) @() minpaircost (M, N, img, 400, labB, 1500, nbrB, double (left), double (right), gap);
  vmp = @(img) @() vec_minpaircost (img, labB, nbrB, left, right, gap);
  report ("(b) minpaircost 400 x 1500", mp (rnd), vmp (rnd), 1);

  ## (c) and (j) unarycost, 20000 labels, mask of 60 % of the window; the
  ## patch is the window of the first label.
  labC = labels (M, N, gap, 20000, 0);
  mask = false (side);
  mask(randperm (side * side, round (0.6 * side * side))) = true;
  [x, y] = deal (mod (labC(1) - 1, M) + 1, floor ((labC(1) - 1) / M) + 1);
  win = @(img) img(x-gap:x+gap, y-gap:y+gap, :);
  uc = @(img, patch) @() unarycost (M, N, img, patch, mask, 20000, labC, gap);
  vuc = @(img, patch) @() vec_unarycost (img, patch, mask, labC, gap);
  report ("(c) unarycost 20000 labels", uc (rnd, win (rnd)), vuc (rnd, win (rnd)), 1);

  [Mp, Np, ~] = size (nat);
  [lab, nbr] = labels (Mp, Np, gap, 400, 1500);
  f = @() minpaircost (Mp, Np, nat, 400, lab, 1500, nbr, double (left), double (right), gap);
  g = @() vec_minpaircost (nat, lab, nbr, left, right, gap);
  report ("(g) minpaircost 400 x 1500, photograph", f, g, 1);

  ## The same labels as (a), (b) and (c), on whole values.
  report ("(h) (a) on whole values", pt (whole), vpt (whole), 1);
  report ("(i) (b) on whole values", mp (whole), vmp (whole), 1);
  report ("(j) (c) on whole values", uc (whole, win (whole)), vuc (whole, win (whole)), 1);
endfunction

## The BLAS and LAPACK of the running process, as Octave names them and as
## the libraries mapped into it, and how many of its threads work in
## products of 1000 x 1000 matrices: those whose processor time grows while
## they run, for at least 0.3 s (30 clock ticks).
function blas_info ()
  printf ("BLAS: %s\n", version ("-blas"));
  printf ("LAPACK: %s\n", version ("-lapack"));
  maps = fileread ("/proc/self/maps");
  libs = unique (regexp (maps, '/\S*lib(?:open)?(?:blas|lapack)\S*', "match"));
  printf ("loaded: %s\n", strjoin (libs, ", "));
  x = rand (1000);
  before = thread_ticks ();
  tic;
  do
    y = x * x;
  until (toc > 0.3)
  after = thread_ticks ();
  [~, i, j] = intersect (before(:, 1), after(:, 1));
  busy = sum (after(j, 2) > before(i, 2));
  n = getenv ("OPENBLAS_NUM_THREADS");
  if (isempty (n))
    n = "unset";
  endif
  printf ("threads in a 1000 x 1000 product: %d of the process's %d", busy, rows (after));
  printf (" (OPENBLAS_NUM_THREADS %s, %d cores)\n\n", n, nproc ());
endfunction

## One row per thread of this process: its id and its user plus system
## time in clock ticks, from /proc/self/task/*/stat.
function t = thread_ticks ()
  d = dir ("/proc/self/task");
  d = d(! ismember ({d.name}, {".", ".."}));
  t = zeros (numel (d), 2);
  for k = 1:numel (d)
    st = fileread (["/proc/self/task/" d(k).name "/stat"]);
    f = strsplit (strtrim (st(find (st == ")", 1, "last") + 2:end)), " ");
    t(k, :) = [str2double(d(k).name), str2double(f{12}) + str2double(f{13})];
  endfor
endfunction

## Random labels whose windows lie inside the image; the first neighbour
## label is the first label's right neighbour, so that the two share an
## identical overlap.
function [lab, nbr] = labels (M, N, gap, nlab, nnbr)
  pick = @(n) (randi ([gap+1, M-gap], 1, n) - 1) + (randi ([gap+1, N-2*gap], 1, n) - 1) * M + 1;
  lab = pick (nlab);
  nbr = pick (nnbr);
  if (nnbr > 0)
    nbr(1) = lab(1) + gap * M;
  endif
endfunction

## The module's runs and the vectorized runs are timed in two separate
## loops, the module's first. After a call, OpenBLAS's worker threads keep
## spinning for a while (2^28 time-stamp counter cycles by default, about a
## tenth of a second here) before they sleep; spinning beside the module they would
## take cores from it, and on a shared machine slow it. So the module's phase
## starts after a pause longer than that spin, and no BLAS call runs until it
## has ended. Each phase has a first untimed call, then the best of `runs`.
function report (name, f, g, identicalIndex)
  runs = 7;
  pause (0.5);
  a = f ();
  tm = Inf;
  for r = 1:runs
    tic; a = f (); tm = min (tm, toc);
  endfor
  b = g ();
  tv = Inf;
  for r = 1:runs
    tic; b = g (); tv = min (tv, toc);
  endfor
  d = max (abs (a(:) - b(:)));
  printf ("| %-40s | %9.2f | %13.2f | %4.1fx | %16.3g | module %s, vectorized %s |\n", name, ...
          1000 * tm, 1000 * tv, tv / tm, d, yesno (a(identicalIndex) == 0), ...
          zero_or_value (b(identicalIndex)));
endfunction

function s = yesno (t)
  if (t) s = "yes"; else s = "no"; endif
endfunction

function s = zero_or_value (v)
  if (v == 0) s = "yes"; else s = sprintf ("no (%.3g)", v); endif
endfunction

## Image offsets, relative to a window's centre, of the selected pixels in
## walk order (column-major), all three channels.
function off = offsets (mask, gap, M, numPix)
  [i, j] = find (mask);
  o = (i - 1 - gap) + (j - 1 - gap) * M;
  off = [o; o + numPix; o + 2 * numPix];
endfunction

function A = gather (img, labels, off)
  A = img(off + fix (labels(:)'));
endfunction

function pot = vec_pairtable (img, lab, nbr, ind1, ind2, gap)
  [M, N, ~] = size (img);
  A = gather (img, lab, offsets (ind1, gap, M, M * N));
  B = gather (img, nbr, offsets (ind2, gap, M, M * N));
  D = sum (A.^2, 1)' + sum (B.^2, 1) - 2 * (A' * B);
  pot = D(:)';
endfunction

function d = vec_minpaircost (img, lab, nbr, ind1, ind2, gap)
  [M, N, ~] = size (img);
  A = gather (img, lab, offsets (ind2, gap, M, M * N));
  B = gather (img, nbr, offsets (ind1, gap, M, M * N));
  D = sum (A.^2, 1)' + sum (B.^2, 1) - 2 * (A' * B);
  d = min ([min(D, [], 2)'; 1e9 * ones(1, numel (lab))], [], 1);
endfunction

function d = vec_unarycost (img, patch, mask, lab, gap)
  [M, N, ~] = size (img);
  side = 2 * gap + 1;
  W = gather (img, lab, offsets (mask, gap, M, M * N));
  P = patch([find(mask); find(mask) + side^2; find(mask) + 2 * side^2]);
  d = sum (W.^2, 1) + sum (P.^2) - 2 * (P' * W);
endfunction
