function [out, info] = inpaint_mrf(img, hole, gap, varargin)
%INPAINT_MRF Fill a hole in an image with a patch-based random field.
%   OUT = INPAINT_MRF(IMG, HOLE) fills the pixels of the image IMG where
%   HOLE is set, copying them from the known part of the image.
%     IMG   M x N x 3 colour or M x N grey image of any numeric class, or
%           an image file's name (a palette image is read as its colours,
%           and OUT is then a double colour image)
%     HOLE  M x N logical, or a numeric 0/1 array or mask image of any
%           numeric class (set where above half its largest value), or a
%           mask file's name
%   The hole may touch the image's border, and may be several holes:
%   one lattice covers them all, but each hole's smooth fill, carried
%   structures and shading (below) follow its own surroundings. Known
%   pixels are returned unchanged, bit for bit, and OUT has the class and
%   the shape of IMG.
%
%   OUT = INPAINT_MRF(IMG, HOLE, GAP) sets the lattice spacing GAP (empty
%   or left out: chosen from the image's size and the hole's, printed).
%   Nodes sit on a lattice of spacing GAP over the hole and a margin
%   around it; each node picks a label, the centre of a
%   (2*GAP+1) x (2*GAP+1) source window that lies wholly in the known
%   part. The labelling minimises the sum of
%     data terms     (UNARYCOST: the label's window against the node's own
%                     known pixels), and
%     pairwise terms (PAIRTABLE: disagreement of two neighbouring nodes'
%                     windows over the GAP+1 lines they share),
%   found by min-sum loopy belief propagation over each node's best few
%   labels (pruned with UNARYCOST and MINPAIRCOST). Each hole pixel is then
%   the weighted mean of all chosen windows that cover it, the weight
%   falling off from each window's centre, moved by a smooth correction
%   that matches the fill to the known pixels around the hole (or, with
%   'blend' false, a copy from the window of its nearest node).
%
%   Coarse to fine. By default an image of more than half a megapixel is
%   first solved reduced 2 x 2 as many times as bring it to half a
%   megapixel or less, but no more than leave the hole at least four
%   windows across (MRF_PYRAMID), coarsest first. Each finer level is
%   guided by the one above: its candidates are the coarser labels, scaled
%   up, and the windows up to two pixels around them, and its hole pixels'
%   data terms also compare with the coarser fill. Only the coarsest level
%   scans the (reduced) image, and on more than half a megapixel (a small
%   or thin hole, which takes no coarser level) each node scans only the
%   windows within a square of 725 x 725 pixels around it (MRF_NEAR), so
%   the time grows with the hole, not with the image's area times the
%   hole's perimeter.
%
%   Smooth fill. On the coarsest level (or the only one), whose hole has
%   no coarser fill to follow, the hole pixels' data terms compare with
%   the harmonic fill of the hole from the known pixels around it, both
%   low-passed (MRF_SMOOTHPRIOR): a label pays for a colour or a layout
%   at its window's scale unlike the surroundings', not for its detail, so
%   a window that matches only the hole's rim cannot bring a dark spot, a
%   pale streak or black from beyond a photograph's frame into the hole.
%   Straight lines and edges that cross the hole, and gentle arcs
%   (MRF_LINES: strong, steady and alike on both sides), are drawn into
%   the smooth fill first, so that the fill follows them through the hole
%   instead of a blur.
%
%   Candidates. Within a level ('search', 'coherent') a node does not
%   score every window of the image: it takes the windows that continue
%   its pruned neighbours' kept labels (a neighbour's label shifted by the
%   offset between the two nodes, then the windows one pixel around it),
%   its own kept labels of the previous pass, the coarser level's labels
%   as above, and a fixed pseudo-random sample of windows near the hole,
%   at most 'candidates' in all. On a level without a coarser one (the
%   coarsest, or the only one with 'coarse' 0), every node that sees known
%   pixels also scans the windows near it (as above; on up to half a
%   megapixel, every window of the image) for the best data terms. With
%   'search', 'full' (single level) a node that sees less than half its
%   window scores every window of the image, the others their 'shortlist'
%   best by data term, which takes time of the image's area times the
%   hole's perimeter.
%
%   [OUT, INFO] = INPAINT_MRF(...) also returns a struct, of the finest
%   level, with
%     nodes        n x 2 [row col] of the node centres
%     labels       1 x n chosen label of each node (linear pixel index)
%     initLabels   1 x n labelling before belief propagation
%     energy       energy of LABELS;  initEnergy  energy of INITLABELS
%     trace        energy of the labelling after each BP iteration
%     owner        nearest node of each hole pixel, in the order of
%                  find(HOLE)
%     kept         n x keep labels each node kept after pruning
%     pools        n x 1 cell, the labels each node scored in the last
%                  pruning pass
%     order        the order in which the nodes were pruned
%     seconds      time of each stage; padding  [top bottom left right]
%                  unknown pixels added around the image for nodes near
%                  its edge (nodes may lie there, labels never)
%     numCandidates (windows that lie wholly in the known part), keep,
%                  edges (E x 2 node pairs, second right of or below the
%                  first), gap, levels (coarser levels solved first)
%
%   Options, as name/value pairs after GAP (or after HOLE):
%     'coarse'      coarser levels solved first: -1 (default) as many as
%                   bring the image to half a megapixel, no more than
%                   leave the hole four windows across; 0 none; or that
%                   many
%     'coarseweight' weight of the data terms of hole pixels against the
%                   coarser fill (default 0.5)
%     'smoothweight' weight of the data terms of hole pixels against the
%                   smooth fill, on a level without a coarser one
%                   (default 1; 0 turns them off)
%     'lines'       carry the straight lines and edges that cross the
%                   hole, and gentle arcs, into the smooth fill before the
%                   harmonic field closes over them (MRF_LINES; default
%                   true): one is carried only where its profile across
%                   is strong, steady and the same on both sides of the
%                   hole, so a table's edge, a wall's mortar or a saucer's
%                   rim runs on through the hole; false fills as before
%     'shade'       in a hole whose surroundings are flat all round,
%                   take the fill's shading from the smooth fill and keep
%                   of its own detail only what is as fine as such
%                   surroundings' grain (MRF_SHADE; default true): on a
%                   gentle gradient, windows copied from elsewhere along
%                   it bring their own place's shade, a blotch a few grey
%                   levels off, or meet in a thin step, which the smooth
%                   fill corrects; every hole where an edge or texture
%                   meets one is left as copied; false fills as before
%     'detailweight' weight of the same terms taken on the image's local
%                   contrast and its smooth fill (MRF_SMOOTHPRIOR), which
%                   ask the hole for as much detail as its surroundings
%                   have (default 0, off); 1 fills grass and fur where the
%                   default fill is flat, at some cost in PSNR where the
%                   texture's phase cannot be foreseen, and can break a
%                   strong edge through the hole
%     'grain'       width in pixels of the smooth band (default 0, off):
%                   neighbouring windows are compared on the image
%                   low-passed at this width (MRF_LOWPASS), only that band
%                   is blended, and the grain finer than it is copied from
%                   each pixel's nearest node's window; 'detailweight' is
%                   then 0.7 unless given. 1.5 keeps the grass, fur and
%                   lattice of textured surroundings that the default
%                   fill leaves flat, at some cost in PSNR (the grain's
%                   phase cannot be foreseen), time and memory (one more
%                   image), and can scatter fragments of thin lines
%     'texture'     weight of the terms taken, as the colours', on the
%                   texture image (MRF_TEXTURE: each channel's local
%                   gradient size) in the data and pair terms (default 0,
%                   off); 1 keeps more texture on some photographs, at
%                   some cost in PSNR and time; with 'detailweight' 0.7
%                   it carries a lattice or wood grain through the hole
%                   and keeps edges whole, at 1.1 to 1.3 times the time
%                   and up to 1.6 times the memory
%     'blend'       average all chosen windows over each hole pixel
%                   (default true); false copies the nearest node's window
%     'blendwidth'  width of each window's Gaussian weight in the blend,
%                   in GAPs (default 0.5)
%     'match'       with 'blend', add the harmonic field that takes away
%                   the fill's difference from the known pixels next to
%                   the hole (default true); false leaves every pixel
%                   within the range of the windows that cover it
%     'search'      'coherent' (default) or 'full', see above
%     'candidates'  most labels a node scores in a coherent search
%                   (default 200; never fewer than 'keep')
%     'random'      of those, how many are a pseudo-random sample of the
%                   windows within the hole's extent of the node (default
%                   20)
%     'step'        grid step of the candidate source windows (default 2)
%     'keep'        labels kept per node after pruning (default 30)
%     'iters'       belief propagation iterations (default 30)
%     'margin'      lattice steps of known context around the hole
%                   (default 1)
%     'passes'      pruning passes over the nodes: [on the coarsest level
%                   (or the only one), on each level guided by a coarser
%                   one] (default [2 1], and 1 on a lattice of more than
%                   500 nodes), or one number for all levels
%     'dataweight'  weight of the data terms against the pairwise terms
%                   (default 1)
%     'shortlist'   in a full search, how many candidates, those with the
%                   best data terms, a node that sees half its window or
%                   more takes into pruning (default 300)
%     'damping'     share of the old message kept in each update
%                   (default 0.5)
%     'verbose'     print the choices and the estimated time first, then
%                   each stage and its time (default true)
%   A wrong name or value stops with an 'inpaint_mrf:badOption' error that
%   names the option.
%
%   Errors: 'inpaint_mrf:badImage' (IMG not an image, or NaN or Inf in a
%   known pixel: what the hole holds is never read), 'inpaint_mrf:badHole',
%   'inpaint_mrf:badGap', 'inpaint_mrf:badOption', and
%   'inpaint_mrf:noSource' where no window of that size lies wholly in the
%   known part (a smaller GAP may fit).
%
%   The initial labelling gives every node its best label after pruning;
%   belief propagation keeps the lowest-energy labelling it has seen, so
%   INFO.energy is never above INFO.initEnergy.
%
%   The functions UNARYCOST, MINPAIRCOST and PAIRTABLE must be on the path.
%
%   Example:
%      img = imread('coffee.png');
%      hole = false(size(img, 1), size(img, 2)); hole(35:55, 130:150) = true;
%      out = inpaint_mrf(img, hole);

if nargin < 2
    error('inpaint_mrf:badImage', 'call as inpaint_mrf(IMG, HOLE) or inpaint_mrf(IMG, HOLE, GAP, ...)');
end
first = 4;
if nargin < 3
    gap = [];
elseif ischar(gap)                  % options right after HOLE
    varargin = [{gap}, varargin];
    gap = [];
    first = 3;
end
opts = mrf_options(varargin, first);
[img, work, hole, grey] = mrf_inputs(img, hole);
[M, N, ~] = size(work);
gapChosen = isempty(gap);
if gapChosen
    gap = defaultGap(hole);
elseif ~isscalar(gap) || ~isnumeric(gap) || ~isreal(gap) || ~(gap >= 1) || gap ~= round(gap) || isinf(gap)
    error('inpaint_mrf:badGap', 'GAP must be a whole number of 1 or more');
end
gap = double(gap);                  % an integer class would saturate in the sizes
tAll = tic;

% ---- The levels, finest first, and what the run will take.
pyr = mrf_pyramid(work, hole, gap, opts);
work = [];
L = numel(pyr) - 1;
if opts.verbose
    howGap = 'given';
    if gapChosen
        howGap = 'chosen from the image and the hole';
    end
    fprintf(['inpaint_mrf: %d x %d pixels, hole %d pixels; gap %d (%s); %d coarser level(s)', ...
             '%s; estimated time about %s\n'], M, N, nnz(hole), gap, howGap, L, ...
            coarsestText(pyr), secondsText(mrf_estimate(pyr, gap, opts)));
    if exist('OCTAVE_VERSION', 'builtin')
        fflush(stdout);
    end
end

% ---- Coarsest level first; each solution guides the next finer level.
prior = [];
for l = L + 1:-1:1
    lev = pyr{l};
    levOpts = opts;
    levOpts.verbose = opts.verbose && l == 1;
    t = tic;
    try
        [vals, info] = mrf_level(lev.work, lev.hole, lev.unknown, gap, levOpts, prior);
    catch err
        if l > 1 && strcmp(err.identifier, 'inpaint_mrf:noSource')
            mrf_say(opts.verbose, 'level %d: no source window at %d x %d pixels, left out\n', ...
                    l - 1, size(lev.hole, 1), size(lev.hole, 2));
            prior = [];
            continue;
        end
        rethrow(err);
    end
    if l > 1
        mrf_say(opts.verbose, 'level %d: %d x %d pixels, %d nodes, solved in %.1f s\n', l - 1, ...
                size(lev.hole, 1), size(lev.hole, 2), size(info.nodes, 1), toc(t));
        fill = lev.work;
        [Ml, Nl] = size(lev.hole);
        at = find(lev.hole);
        for ch = 1:3
            fill(at + (ch - 1) * Ml * Nl) = vals(:, ch);
        end
        [lr, lc] = ind2sub([Ml Nl], info.labels(:));
        prior = struct('fill', fill, 'nodes', info.nodes, 'labels', [lr, lc]);
    end
    pyr{l} = [];                      % done with this level's images
end

% ---- The result, in the class and shape of IMG.
out = img;
if isinteger(img)
    vals = round(vals);
end
at = find(hole);
if grey
    out(at) = vals(:, 1);
else
    for ch = 1:3
        out(at + (ch - 1) * M * N) = vals(:, ch);
    end
end
info.gap = gap;
info.levels = L;
info.seconds.total = toc(tAll);
mrf_say(opts.verbose, 'inpaint_mrf: done in %.1f s\n', info.seconds.total);
end

function gap = defaultGap(hole)
% Windows of about a 64th of the image's geometric mean side, 7 x 7 to
% 17 x 17 pixels, and no wider than half the hole's narrower extent
% (but 5 x 5 at least), so that a thin hole is not covered by a few
% large windows.
[M, N] = size(hole);
[hr, hc] = find(hole);
extent = min(max(hr) - min(hr), max(hc) - min(hc)) + 1;
gap = max(3, min(8, round(sqrt(M * N) / 128)));
gap = max(2, min(gap, floor(extent / 4)));
end

function txt = coarsestText(pyr)
if numel(pyr) == 1
    txt = '';
else
    txt = sprintf(' (coarsest %d x %d)', size(pyr{end}.hole, 1), size(pyr{end}.hole, 2));
end
end

function txt = secondsText(sec)
if sec < 10
    txt = sprintf('%.1f s', sec);
else
    txt = sprintf('%.0f s', sec);
end
end
