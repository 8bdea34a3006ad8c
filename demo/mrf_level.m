function [vals, info] = mrf_level(work, hole, unknown, gap, opts, prior)
%MRF_LEVEL Solve the random field of one level and fill its hole.
%   [VALS, INFO] = MRF_LEVEL(WORK, HOLE, UNKNOWN, GAP, OPTS, PRIOR) fills
%   the pixels of the M x N logical HOLE in the M x N x 3 double image
%   WORK: lattice (MRF_LATTICE), candidate pools and pruning (MRF_PRUNE),
%   belief propagation (MRF_BP) and the fill (MRF_BLEND, or a copy from
%   each pixel's nearest node). UNKNOWN marks HOLE and every other pixel
%   that nothing may read (padding made by a finer level). PRIOR is the
%   coarser level's solution (see MRF_GUIDE) or empty. VALS is
%   nnz(HOLE) x 3, in the order of find(HOLE); INFO is INPAINT_MRF's info
%   for this level, in its pixel coordinates.
%
%   Nodes near the image's edge need windows beyond it: the image is then
%   padded with unknown pixels, as many as the lattice needs, which no
%   data term reads and no label's window covers. On an image of more than
%   half a megapixel without a coarser level, whose nodes scan only near
%   them (MRF_NEAR), the level works on the part of the image their scans
%   and windows read, and leaves out the rest (INFO.padding < 0 on those
%   sides). What is returned is in the image's frame again.

seconds = struct();
tAll = tic;
verbose = opts.verbose;
coherent = strcmp(opts.search, 'coherent');
guided = coherent && ~isempty(prior);
% On the coarsest (or only) level, a smooth fill guides the hole pixels.
smoothFill = coherent && ~guided && (opts.smoothweight > 0 || opts.detailweight > 0);
[M0, N0, ~] = size(work);
mg = opts.margin;

% ---- The image as the coarser level sees it, for the guide's data terms.
coarseView = [];
if guided
    coarseView = mrf_coarseview(work, unknown);
end

% The known values' range, which the structures' and the shading's
% thresholds are shares of, taken before any part of the image is left out.
range = [];
if smoothFill && (opts.lines || opts.shade)
    range = mrf_range(work, ~unknown);
end

% ---- The frame: the image padded on the sides where the lattice would
% leave it (pad > 0); on a large image without a coarser level, whose
% nodes scan only near them (MRF_NEAR), cut to what they read (pad < 0),
% with room for their windows and the low-pass filters around them.
[hr, hc] = find(hole);
reachOut = (mg + 1) * gap;
lat0 = [min(hr) - reachOut, max(hr) + reachOut + ceil(gap / 2), ...
        min(hc) - reachOut, max(hc) + reachOut + ceil(gap / 2)];
pad = max(0, [1 - lat0(1), lat0(2) - M0, 1 - lat0(3), lat0(4) - N0]);
if coherent && ~guided && M0 * N0 > mrf_near()
    room = 2 * (2 * gap + 1) + ceil(2 * opts.grain) + 2;
    spanR = mrf_near(min(max(lat0(1:2), 1), M0), M0) + [-room, room];
    spanC = mrf_near(min(max(lat0(3:4), 1), N0), N0) + [-room, room];
    % Whole steps of the candidate grid from the image's corner, so that
    % the frame's grid is the image's.
    cut = max(0, [floor((spanR(1) - 1) / opts.step) * opts.step, M0 - spanR(2), ...
                  floor((spanC(1) - 1) / opts.step) * opts.step, N0 - spanC(2)]);
    % Only a frame of half the image or less saves more than its copy costs.
    if (M0 - cut(1) - cut(2)) * (N0 - cut(3) - cut(4)) <= M0 * N0 / 2
        pad(cut > 0) = -cut(cut > 0);
    end
end
M = M0 + pad(1) + pad(2);
N = N0 + pad(3) + pad(4);
if any(pad ~= 0)
    % Image rows and columns in the frame, and where they go.
    inR = max(1, 1 - pad(1)):min(M0, M - pad(1));
    inC = max(1, 1 - pad(3)):min(N0, N - pad(3));
    rows = inR + pad(1);
    cols = inC + pad(3);
    w = zeros(M, N, 3);
    w(rows, cols, :) = work(inR, inC, :);
    work = w;
    h = false(M, N);
    h(rows, cols) = hole(inR, inC);
    hole = h;
    u = true(M, N);
    u(rows, cols) = unknown(inR, inC);
    unknown = u;
    if ~isempty(coarseView)
        w(rows, cols, :) = coarseView(inR, inC, :);
        coarseView = w;
    end
    w = []; h = []; u = [];
end

% ---- Lattice.
lat = mrf_lattice(hole, gap, mg);
lat.gap = gap;
nodeR = lat.nodeR;
nodeC = lat.nodeC;
n = numel(nodeR);
E = size(lat.edges, 1);
hr = lat.hr;
hc = lat.hc;
s = 2 * gap + 1;

% ---- Source windows: a window is a label if it lies inside the image and
% touches no unknown pixel. The candidate grid takes every step-th of them;
% continued windows may lie between grid points.
usable = false(M, N);
usable(gap+1:M-gap, gap+1:N-gap) = true;
% (The window sums a pass along columns, then one along rows: on a large
% image twice as fast as the whole square at once, or as conv2's two-vector
% form.)
box = ones(s, 1);
usable = usable & ~(conv2(1, box', conv2(box, 1, double(unknown), 'same'), 'same') > 0.5);
[cr, cc] = ndgrid(gap+1:opts.step:M-gap, gap+1:opts.step:N-gap);
cand = sub2ind([M N], cr(:), cc(:));
cr = []; cc = [];
cand = cand(usable(cand))';
nc = numel(cand);
if nc == 0
    error('inpaint_mrf:noSource', 'no source window lies wholly in the known part');
end
K = min(opts.keep, nc);
opts.reach = max(max(hr) - min(hr), max(hc) - min(hc)) + 2 * s;
seconds.lattice = toc(tAll);
mrf_say(verbose, 'lattice: %d nodes (%d in the hole cover, margin %d), %d edges, gap %d (%.1f s)\n', ...
        n, lat.numCore, mg, E, gap, seconds.lattice);
if guided
    mrf_say(verbose, 'labels: %d source windows (step %d); each node scores at most %d near the coarser level''s labels, keeps %d\n', ...
            nc, opts.step, opts.candidates, K);
elseif coherent
    mrf_say(verbose, 'labels: %d source windows (step %d); each node scores at most %d, keeps %d\n', ...
            nc, opts.step, opts.candidates, K);
else
    mrf_say(verbose, 'labels: %d source windows (step %d); full search, keeping %d per node\n', ...
            nc, opts.step, K);
end

% ---- What the hole pixels' data terms compare with: on a level guided
% by a coarser one, the coarser fill against the image as that level sees
% it; on the coarsest (or only) one, a smooth fill of the hole against
% the image low-passed alike and, with 'detailweight', the same of the
% image's local contrast (MRF_SMOOTHPRIOR).
guide = cell(n, 1);
smoothHole = [];
lifted = cell(n, 1);
priors = struct('view', {}, 'guide', {}, 'weight', {});
if guided
    t = tic;
    [guide, lifted] = mrf_guide(prior, pad([1 3]), nodeR, nodeC, gap, usable);
    if opts.coarseweight > 0
        priors(end + 1) = struct('view', coarseView, 'guide', {guide}, 'weight', opts.coarseweight);
    end
    seconds.guide = toc(t);
elseif smoothFill
    t = tic;
    if opts.detailweight > 0
        [guide, view, lines, smoothHole, guideD, viewD] = mrf_smoothprior(work, hole, unknown, nodeR, nodeC, gap, ...
                                                                          opts.lines, range);
    else
        [guide, view, lines, smoothHole] = mrf_smoothprior(work, hole, unknown, nodeR, nodeC, gap, opts.lines, ...
                                                           range);
    end
    if ~isempty(lines)
        mrf_say(verbose, 'smooth fill: %d line(s) or arc(s) carried through the hole\n', size(lines, 1));
    end
    if opts.smoothweight > 0
        priors(end + 1) = struct('view', view, 'guide', {guide}, 'weight', opts.smoothweight);
    end
    if opts.detailweight > 0
        priors(end + 1) = struct('view', viewD, 'guide', {guideD}, 'weight', opts.detailweight);
        guideD = []; viewD = [];
    end
    seconds.guide = toc(t);
end
if ~isfield(seconds, 'guide')
    seconds.guide = 0;
end
coarseView = []; view = []; guide = [];

% ---- Pruning and belief propagation, on the colours and, weighted, on
% the texture image. With 'grain', the overlaps of neighbouring windows
% are compared on the image's smooth band: grain of different phases
% would cost two textured windows more than two flat ones, and the field
% would fill a textured surrounding flat.
smooth = [];
pairImage = work;
if opts.grain > 0
    smooth = mrf_lowpass(work, ~unknown, opts.grain);
    pairImage = smooth;
end
tex = [];
if opts.texture > 0
    tex = mrf_texture(work, unknown, sqrt(opts.texture));
end
opts.passes = mrf_passes(opts, guided, n);
[kept, keptU, pools, order, sec] = mrf_prune(work, pairImage, tex, hole, unknown, lat, cand, usable, priors, lifted, ...
                                             opts, K, guided);
priors = [];
seconds.unarycost = sec.unarycost;
seconds.minpaircost = sec.minpaircost;
[best, bestEnergy, initEnergy, energyTrace, sec] = mrf_bp(pairImage, tex, lat, kept, keptU, opts);
tex = []; pairImage = [];
seconds.pairtable = sec.pairtable;
seconds.bp = sec.bp;

% ---- Fill.
t = tic;
owner = lat.owner;
chosen = kept(sub2ind([n K], (1:n)', best(:)));
% Each hole pixel's source in its nearest node's window.
nearest = chosen(owner) + (hr - nodeR(owner)) + (hc - nodeC(owner)) * M;
if opts.blend
    vals = mrf_blend(work, smooth, hole, unknown, chosen, nodeR, nodeC, gap, hr, hc, nearest, ...
                     opts.match, opts.blendwidth);
else
    vals = [work(nearest), work(nearest + M * N), work(nearest + 2 * M * N)];
end
smooth = [];
% In flat surroundings, the fill's shading from the smooth fill (MRF_SHADE).
if opts.shade && ~isempty(smoothHole)
    vals = mrf_shade(work, hole, unknown, vals, smoothHole, gap, range);
end
seconds.fill = toc(t);
seconds.total = toc(tAll);
if opts.blend
    mrf_say(verbose, 'fill: blended %d windows over %d hole pixels in %.1f s\n', n, numel(hr), seconds.fill);
else
    mrf_say(verbose, 'fill: copied %d hole pixels from their nearest windows in %.1f s\n', ...
            numel(hr), seconds.fill);
end

% Back to the frame without padding: labels lie in the image, nodes may
% lie beyond its edge.
if any(pad ~= 0)
    chosen = unpadded(chosen, M, M0, pad);
    kept = unpadded(kept, M, M0, pad);
    for i = 1:n
        pools{i} = unpadded(pools{i}, M, M0, pad);
    end
end
info = struct('nodes', [nodeR - pad(1), nodeC - pad(3)], 'labels', chosen(:)', ...
              'initLabels', reshape(kept(:, 1), 1, n), 'energy', bestEnergy, ...
              'initEnergy', initEnergy, 'trace', energyTrace, 'owner', owner, ...
              'numCandidates', nc, 'keep', K, 'edges', lat.edges, 'kept', kept, ...
              'order', order, 'seconds', seconds, 'padding', pad);
info.pools = pools;                % a cell, which struct() would spread
end

function lin = unpadded(lin, M, M0, pad)
% Linear pixel indices of the M-row frame in the M0-row image.
r = mod(lin - 1, M) + 1 - pad(1);
c = floor((lin - 1) / M) + 1 - pad(3);
lin = r + (c - 1) * M0;
end
