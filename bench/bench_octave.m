## bench_octave (TOOLBOX, PHOTO)
## Times the .mex modules in the folder TOOLBOX against the vectorized way
## of computing the same costs in plain Octave: gather the overlap pixels of
## all labels into matrices by index arithmetic, then squared distances
## through one matrix product, sum(A.^2,1)' + sum(B.^2,1) - 2*(A'*B).
## PHOTO is a colour photograph (the demo's sample image) for workload (g). Prints, for each workload, both times (best of
## several runs), their ratio, the largest difference between the results,
## and whether a pair of identical overlaps costs exactly 0 in each.
function bench_octave (toolbox, photo)
  addpath (toolbox);
  M = 256; N = 256; gap = 4;
  rand ("state", 42);
  rnd = rand (M, N, 3) * 255;
  nat = double (imread (photo));
  side = 2 * gap + 1;
  right = false (side); right(:, gap+1:end) = true;   # node's side of the overlap
  left = false (side); left(:, 1:gap+1) = true;       # its right neighbour's side

  printf ("| %-40s | %9s | %13s | %5s | %16s | %22s |\n", "workload", "module ms", ...
          "vectorized ms", "ratio", "largest diff", "identical overlap: 0 ?");
  printf ("|%s|%s|%s|%s|%s|%s|\n", repmat ("-", 1, 42), repmat ("-", 1, 11), ...
          repmat ("-", 1, 15), repmat ("-", 1, 7), repmat ("-", 1, 18), repmat ("-", 1, 24));

  ## (a) pairtable, 400 x 400.
  [lab, nbr] = labels (M, N, gap, 400, 400);
  f = @() pairtable (M, N, rnd, 400, lab, 400, nbr, double (right), double (left), gap);
  g = @() vec_pairtable (rnd, lab, nbr, right, left, gap);
  report ("(a) pairtable 400 x 400", f, g, 1);

  ## (b) and (g) minpaircost, 400 x 1500; ind2 marks the node's side.
  [lab, nbr] = labels (M, N, gap, 400, 1500);
  f = @() minpaircost (M, N, rnd, 400, lab, 1500, nbr, double (left), double (right), gap);
  g = @() vec_minpaircost (rnd, lab, nbr, left, right, gap);
  report ("(b) minpaircost 400 x 1500", f, g, 1);

  ## (c) unarycost, 20000 labels, mask of 60 % of the window; the patch is
  ## the window of the first label.
  lab = labels (M, N, gap, 20000, 0);
  mask = false (side);
  mask(randperm (side * side, round (0.6 * side * side))) = true;
  [x, y] = deal (mod (lab(1) - 1, M) + 1, floor ((lab(1) - 1) / M) + 1);
  patch = rnd(x-gap:x+gap, y-gap:y+gap, :);
  f = @() unarycost (M, N, rnd, patch, mask, 20000, lab, gap);
  g = @() vec_unarycost (rnd, patch, mask, lab, gap);
  report ("(c) unarycost 20000 labels", f, g, 1);

  [Mp, Np, ~] = size (nat);
  [lab, nbr] = labels (Mp, Np, gap, 400, 1500);
  f = @() minpaircost (Mp, Np, nat, 400, lab, 1500, nbr, double (left), double (right), gap);
  g = @() vec_minpaircost (nat, lab, nbr, left, right, gap);
  report ("(g) minpaircost 400 x 1500, photograph", f, g, 1);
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

function report (name, f, g, identicalIndex)
  runs = 5;
  tm = Inf; tv = Inf;
  for r = 1:runs
    tic; a = f (); tm = min (tm, toc);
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
