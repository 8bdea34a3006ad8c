function [out, info] = inpaint_mrf(img, hole, gap, varargin)
%INPAINT_MRF Fill a hole in a colour image with a patch-based random field.
%   OUT = INPAINT_MRF(IMG, HOLE, GAP) fills the pixels of the M x N x 3
%   image IMG where the M x N logical HOLE is true, copying them from the
%   known part of the image. Nodes sit on a lattice of spacing GAP over the
%   hole and a margin around it; each node picks a label, the centre of a
%   (2*GAP+1) x (2*GAP+1) source window that lies wholly in the known part.
%   The labelling minimises the sum of
%     data terms     (UNARYCOST: the label's window against the node's own
%                     known pixels), and
%     pairwise terms (PAIRTABLE: disagreement of two neighbouring nodes'
%                     windows over the GAP+1 lines they share),
%   found by min-sum loopy belief propagation over each node's best few
%   labels (pruned with UNARYCOST and MINPAIRCOST). Each hole pixel is then
%   the weighted mean of all chosen windows that cover it, the weight
%   falling off from each window's centre, moved by a smooth correction
%   that matches the fill to the known pixels around the hole (or, with
%   'blend' false, a copy from the window of its nearest node). Known
%   pixels are returned unchanged and OUT has the class of IMG.
%
%   Candidates. By default ('search', 'coherent') a node does not score
%   every window of the image: it takes the windows that continue its
%   pruned neighbours' kept labels (a neighbour's label shifted by the
%   offset between the two nodes, then the windows one pixel around it),
%   its own kept labels of the previous pass, the windows with the best
%   data terms and a fixed pseudo-random sample of windows near the hole,
%   at most 'candidates' in all. Time and memory then grow with the hole,
%   not with the image times the hole. With 'search', 'full' a node that
%   sees less than half its window scores every window of the image, the
%   others their 'shortlist' best by data term.
%
%   [OUT, INFO] = INPAINT_MRF(...) also returns a struct with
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
%     seconds      time of each stage
%     numCandidates (windows that lie wholly in the known part), keep,
%                  edges (E x 2 node pairs, second right of or below the
%                  first)
%
%   Options, as name/value pairs after GAP:
%     'blend'       average all chosen windows over each hole pixel
%                   (default true); false copies the nearest node's window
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
%     'coarse'      coarser levels solved first, each on the image reduced
%                   2 x 2 (default 0); a coarse fill guides the data terms
%                   of the hole pixels and its labels, scaled up, become
%                   candidates. -1 takes one level more for every halving
%                   that leaves the hole at least 12 GAP across. It keeps
%                   large structures in place on some holes and spreads a
%                   wrong coarse guess over others: try it when a large
%                   fill comes out patchy
%     'coarseweight' weight of the data terms of hole pixels against the
%                   coarse fill (default 0.5)
%     'step'        grid step of the candidate source windows (default 2)
%     'keep'        labels kept per node after pruning (default 30)
%     'iters'       belief propagation iterations (default 30)
%     'margin'      lattice steps of known context around the hole
%                   (default 1)
%     'passes'      pruning passes over the nodes (default 2)
%     'dataweight'  weight of the data terms against the pairwise terms
%                   (default 1)
%     'shortlist'   in a full search, how many candidates, those with the
%                   best data terms, a node that sees half its window or
%                   more takes into pruning (default 300)
%     'damping'     share of the old message kept in each update
%                   (default 0.5)
%     'verbose'     print each stage and its time (default true)
%   A wrong name or value stops with an 'inpaint_mrf:badOption' error that
%   names the option.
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
%      out = inpaint_mrf(img, hole, 4);

opts = parseOptions(varargin);
% The pool builders keep scratch arrays the size of the image between their
% calls; they are let go when this call ends, by error too.
scratchKept = onCleanup(@releaseScratch);
if ndims(img) ~= 3 || size(img, 3) ~= 3
    error('inpaint_mrf:badImage', 'IMG must be M x N x 3');
end
M = size(img, 1);
N = size(img, 2);
if ~islogical(hole) || ~isequal(size(hole), [M N])
    error('inpaint_mrf:badHole', 'HOLE must be an M x N logical');
end
if ~any(hole(:))
    error('inpaint_mrf:badHole', 'HOLE selects no pixel');
end
if ~isscalar(gap) || ~isnumeric(gap) || gap < 1 || gap ~= round(gap)
    error('inpaint_mrf:badGap', 'GAP must be a whole number of 1 or more');
end
s = 2 * gap + 1;
sizeOverlap = (gap + 1) * s;
verbose = opts.verbose;
coherent = strcmp(opts.search, 'coherent');
work = double(img);
seconds = struct();
tAll = tic;

% ---- Lattice: the nearest lattice point of every hole pixel, grown by the
% margin. Lattice point (i, j) is pixel (r0 + (i-1-margin)*gap, c0 + ...).
[hr, hc] = find(hole);
r0 = min(hr);
c0 = min(hc);
mg = opts.margin;
kr = round((hr - r0) / gap) + 1 + mg;
kc = round((hc - c0) / gap) + 1 + mg;
gridSize = [max(kr) + mg, max(kc) + mg];
core = false(gridSize);
core(sub2ind(gridSize, kr, kc)) = true;
onGrid = conv2(double(core), ones(2 * mg + 1), 'same') > 0;
[gi, gj] = find(onGrid);
gi = gi(:);                        % find gives rows for a one-row grid
gj = gj(:);
n = numel(gi);
nodeR = r0 + (gi - 1 - mg) * gap;
nodeC = c0 + (gj - 1 - mg) * gap;
if any(nodeR < gap + 1 | nodeR > M - gap | nodeC < gap + 1 | nodeC > N - gap)
    error('inpaint_mrf:holeNearBorder', ...
          'the hole lies too close to the image border for GAP %d and margin %d', gap, mg);
end
nodeId = zeros(gridSize);
nodeId(sub2ind(gridSize, gi, gj)) = 1:n;

% Edges to the right and downwards. bandMask{dir, side} selects the band
% that the two windows share, as the first (side 1) or the second node
% (side 2) of a dir = 1 (left-right) or dir = 2 (up-down) edge sees it.
right = nodeId(:, 1:end-1) > 0 & nodeId(:, 2:end) > 0;
down = nodeId(1:end-1, :) > 0 & nodeId(2:end, :) > 0;
a1 = nodeId([right, false(gridSize(1), 1)]);
b1 = nodeId([false(gridSize(1), 1), right]);
a2 = nodeId([down; false(1, gridSize(2))]);
b2 = nodeId([false(1, gridSize(2)); down]);
edges = [a1(:), b1(:); a2(:), b2(:)];
edgeDir = [ones(numel(a1), 1); 2 * ones(numel(a2), 1)];
E = size(edges, 1);
bandMask = cell(2, 2);
bandMask{1, 1} = zeros(s); bandMask{1, 1}(:, gap+1:s) = 1;   % right columns
bandMask{1, 2} = zeros(s); bandMask{1, 2}(:, 1:gap+1) = 1;   % left columns
bandMask{2, 1} = zeros(s); bandMask{2, 1}(gap+1:s, :) = 1;   % bottom rows
bandMask{2, 2} = zeros(s); bandMask{2, 2}(1:gap+1, :) = 1;   % top rows

% ---- Source windows: a window is a label if it lies inside the image and
% touches no hole pixel. The candidate grid takes every step-th of them;
% continued windows may lie between grid points.
usable = false(M, N);
usable(gap+1:M-gap, gap+1:N-gap) = true;
usable = usable & ~(conv2(double(hole), ones(s), 'same') > 0.5);
[cr, cc] = ndgrid(gap+1:opts.step:M-gap, gap+1:opts.step:N-gap);
cand = sub2ind([M N], cr(:), cc(:));
clear cr cc;
cand = cand(usable(cand))';
nc = numel(cand);
if nc == 0
    error('inpaint_mrf:noSource', 'no source window lies wholly in the known part');
end
K = min(opts.keep, nc);
opts.reach = max(max(hr) - min(hr), max(hc) - min(hc)) + 2 * s;
seconds.lattice = toc(tAll);
say(verbose, 'lattice: %d nodes (%d in the hole cover, margin %d), %d edges, gap %d (%.1f s)\n', ...
    n, nnz(core), mg, E, gap, seconds.lattice);
if coherent
    say(verbose, 'labels: %d source windows (step %d); each node scores at most %d, keeps %d\n', ...
        nc, opts.step, opts.candidates, K);
else
    say(verbose, 'labels: %d source windows (step %d); full search, keeping %d per node\n', ...
        nc, opts.step, K);
end

% ---- Coarse level. On a large hole the field is first solved on the image
% reduced 2 x 2; its fill guides the hole pixels' data terms here (weight
% coarseweight), and its labels, scaled up, are candidates. Blind nodes
% deep in the hole then have more than their neighbours to go by, which
% keeps alien smooth patches out and large structures in place.
levels = opts.coarse;
if levels < 0
    levels = double(min(max(hr) - min(hr), max(hc) - min(hc)) + 1 >= 12 * gap);
end
guide = cell(n, 1);
lifted = cell(n, 1);
if levels > 0 && coherent
    t = tic;
    [guide, lifted, coarseSize] = coarseLevel(work, hole, gap, opts, levels, nodeR, nodeC, usable);
    seconds.coarse = toc(t);
    if isempty(coarseSize)
        say(verbose, 'coarse level: none, the reduced hole lies too close to the border\n');
    else
        say(verbose, 'coarse level: solved on %d x %d pixels in %.1f s\n', coarseSize(1), coarseSize(2), ...
            seconds.coarse);
    end
end

% ---- Data terms. Each node's known pixels and, for the nodes that see
% any, the labels of the best windows by data term. Only this shortlist is
% kept, never a node x window matrix, so memory grows with the hole.
t = tic;
known = zeros(n, 1);
masks = cell(n, 1);
patches = cell(n, 1);              % each node's own window of the image
for i = 1:n
    rows = nodeR(i) - gap:nodeR(i) + gap;
    cols = nodeC(i) - gap:nodeC(i) + gap;
    masks{i} = ~hole(rows, cols);
    patches{i} = work(rows, cols, :);
    known(i) = nnz(masks{i});
end
if coherent
    numBest = min(opts.candidates - opts.random, nc);
    scanned = find(known > 0);
else
    numBest = min(max(opts.shortlist, K), nc);
    scanned = find(known >= s * s / 2);
    if numBest >= nc
        scanned = [];
    end
end
bestLab = cell(n, 1);
lastNote = 0;
for q = 1:numel(scanned)
    i = scanned(q);
    u = dataTerm(cand, work, patches{i}, masks{i}, known(i), gap, 1, guide{i}, opts.coarseweight);
    bestLab{i} = cand(smallest(u, numBest));
    % On a large image, say how long the scan will take.
    el = toc(t);
    if el - lastNote > 5 && q < numel(scanned)
        say(verbose, '  unarycost: %d of %d nodes after %.0f s, about %.0f s left\n', ...
            q, numel(scanned), el, el / q * (numel(scanned) - q));
        lastNote = el;
    end
end
seconds.unarycost = toc(t);
say(verbose, 'unarycost: %d nodes scanned %d windows each in %.1f s\n', numel(scanned), nc, seconds.unarycost);

% ---- Pruning. Each node keeps the K labels of its pool with the lowest
% data term plus best overlap cost against each already pruned
% neighbour's kept labels (minpaircost). Nodes are taken in the order of
% how much of their window is pinned down, by known pixels or by pruned
% neighbours, so that the constraints grow inward from the hole's edge;
% later passes revisit every node against all its neighbours.
% nbr{i} has a row [neighbour, dir, side of this node, step] per edge of
% node i, in the order of the edges; step is the linear pixel index step
% that moves a window of the neighbour onto this node.
self = [edges(:, 1); edges(:, 2)];
other = [edges(:, 2); edges(:, 1)];
[~, byNode] = sort(self * E + [1:E, 1:E]');
nbrRows = [other, [edgeDir; edgeDir], [ones(E, 1); 2 * ones(E, 1)], ...
           nodeR(self) - nodeR(other) + (nodeC(self) - nodeC(other)) * M];
nbr = mat2cell(nbrRows(byNode, :), accumarray(self, 1, [n 1]), 4);
% For continuations: usable with a guard column either side, see
% coherentPool.
usableG = [false(M + 1, 1); usable(:); false(M + 1, 1)];
% Each node's first pseudo-random draw of each pass, all in one go.
firstDraws = cell(n, opts.passes);
if coherent && opts.random > 0
    [drawNode, drawPass] = ndgrid(1:n, 1:opts.passes);
    firstDraws(:) = nearDraws(drawNode(:), drawPass(:), 0, opts.random, nodeR(drawNode(:)), ...
                              nodeC(drawNode(:)), usable, opts.reach);
end
kept = zeros(n, K);                % labels
keptU = zeros(n, K);               % their weighted data terms
pools = cell(n, 1);
done = false(n, 1);
order = zeros(n, 1);
numDone = zeros(n, 1);
t = tic;
lastNote = 0;
for pass = 1:opts.passes
    for k = 1:n
        if pass == 1
            pri = known + sizeOverlap * numDone;
            pri(done) = -Inf;
            [~, i] = max(pri);
            order(k) = i;
        else
            i = order(k);
        end
        nb = nbr{i}(done(nbr{i}(:, 1)), :);        % the pruned neighbours
        if coherent
            pool = coherentPool(i, pass, bestLab{i}, lifted{i}, firstDraws{i, pass}, kept, nb, ...
                                nodeR(i), nodeC(i), usable, usableG, cand, opts, K, known(i) > 0);
        elseif isempty(bestLab{i})
            pool = cand;
        else
            pool = bestLab{i};
        end
        pools{i} = pool;
        [kept(i, :), keptU(i, :)] = pruneNode(pool, nb, kept, work, patches{i}, masks{i}, known(i), ...
                                              bandMask, gap, opts.dataweight, guide{i}, ...
                                              opts.coarseweight);
        if pass == 1
            numDone(nbr{i}(:, 1)) = numDone(nbr{i}(:, 1)) + 1;
        end
        done(i) = true;
        % On a large hole, say how long the passes will take.
        el = toc(t);
        if el - lastNote > 5 && k < n
            left = el / ((pass - 1) * n + k) * ((opts.passes - pass + 1) * n - k);
            say(verbose, '  pass %d: %d of %d nodes after %.0f s, about %.0f s left\n', ...
                pass, k, n, el, left);
            lastNote = el;
        end
    end
    say(verbose, 'minpaircost: pruning pass %d of %d done after %.1f s\n', pass, opts.passes, toc(t));
end
seconds.minpaircost = toc(t);

% ---- Tables for belief propagation: U (K x n) and P (K x K x E), where
% P(a, b, e) is the cost of label a at edges(e,1) and b at edges(e,2).
U = keptU';
t = tic;
P = zeros(K, K, E);
for e = 1:E
    ia = edges(e, 1);
    ib = edges(e, 2);
    pot = pairtable(M, N, work, K, kept(ia, :), K, kept(ib, :), ...
                    bandMask{edgeDir(e), 1}, bandMask{edgeDir(e), 2}, gap);
    P(:, :, e) = reshape(pot, K, K);
end
seconds.pairtable = toc(t);
say(verbose, 'pairtable: %d tables of %d x %d in %.1f s\n', E, K, K, seconds.pairtable);

% ---- Min-sum loopy belief propagation, synchronous updates. Directed
% message d runs from src(d) to dst(d); messages 1..E run along the edges,
% E+1..2E against them, and rev(d) is the opposite message.
t = tic;
src = [edges(:, 1); edges(:, 2)];
dst = [edges(:, 2); edges(:, 1)];
rev = [E+1:2*E, 1:E]';
T = cat(3, P, permute(P, [2 1 3]));   % T(:, :, d): rows src label, cols dst label
into = sparse(1:2*E, dst, 1, 2*E, n);
msg = zeros(K, 2 * E);
x0 = ones(1, n);
initEnergy = energyOf(x0, U, P, edges);
best = x0;
bestEnergy = initEnergy;
energyTrace = zeros(1, opts.iters);
say(verbose, 'belief propagation: initial energy %.6g\n', initEnergy);
belief = U + msg * into;
for it = 1:opts.iters
    h = belief(:, src) - msg(:, rev);
    m = min(bsxfun(@plus, reshape(h, K, 1, 2 * E), T), [], 1);
    m = reshape(m, K, 2 * E);
    m = bsxfun(@minus, m, min(m, [], 1));
    msg = opts.damping * msg + (1 - opts.damping) * m;
    belief = U + msg * into;            % also the next iteration's
    [~, x] = min(belief, [], 1);
    energyTrace(it) = energyOf(x, U, P, edges);
    if energyTrace(it) < bestEnergy
        best = x;
        bestEnergy = energyTrace(it);
    end
    if mod(it, 5) == 0 || it == opts.iters
        say(verbose, '  iteration %2d: energy %.6g (best %.6g)\n', it, energyTrace(it), bestEnergy);
    end
end
seconds.bp = toc(t);
say(verbose, 'belief propagation: energy before %.6g, after %.6g, %d iterations in %.1f s\n', ...
    initEnergy, bestEnergy, opts.iters, seconds.bp);

% ---- Fill.
t = tic;
owner = reshape(nodeId(sub2ind(gridSize, kr, kc)), [], 1);
chosen = kept(sub2ind([n K], (1:n)', best(:)));
dstPix = sub2ind([M N], hr, hc);
out = img;
if opts.blend
    vals = blendWindows(work, hole, chosen, nodeR, nodeC, gap, hr, hc, opts.match);
    if isinteger(img)
        vals = round(vals);
    end
    for ch = 1:3
        out(dstPix + (ch - 1) * M * N) = vals(:, ch);
    end
else
    srcPix = chosen(owner) + (hr - nodeR(owner)) + (hc - nodeC(owner)) * M;
    for ch = 0:2
        out(dstPix + ch * M * N) = img(srcPix + ch * M * N);
    end
end
seconds.fill = toc(t);
seconds.total = toc(tAll);
if opts.blend
    say(verbose, 'fill: blended %d windows over %d hole pixels in %.1f s (total %.1f s)\n', ...
        n, numel(hr), seconds.fill, seconds.total);
else
    say(verbose, 'fill: copied %d hole pixels from their nearest windows in %.1f s (total %.1f s)\n', ...
        numel(hr), seconds.fill, seconds.total);
end

info = struct('nodes', [nodeR, nodeC], 'labels', chosen(:)', ...
              'initLabels', reshape(kept(:, 1), 1, n), 'energy', bestEnergy, ...
              'initEnergy', initEnergy, 'trace', energyTrace, 'owner', owner, ...
              'numCandidates', nc, 'keep', K, 'edges', edges, 'kept', kept, ...
              'order', order, 'seconds', seconds);
info.pools = pools;                % a cell, which struct() would spread

end

function opts = parseOptions(args)
% Options with their defaults; each value is checked on its own so that
% the error names the option at fault.
opts = struct('blend', true, 'search', 'coherent', 'candidates', 200, 'random', 20, ...
              'coarse', 0, 'coarseweight', 0.5, 'match', true, ...
              'step', 2, 'keep', 30, 'iters', 30, 'margin', 1, 'passes', 2, ...
              'dataweight', 1, 'shortlist', 300, 'damping', 0.5, 'verbose', true);
if mod(numel(args), 2) ~= 0
    error('inpaint_mrf:badOption', 'options come as name/value pairs, got %d arguments', numel(args));
end
for k = 1:2:numel(args)
    name = args{k};
    if ~ischar(name) || ~isfield(opts, lower(name))
        if ischar(name)
            shown = name;
        else
            shown = sprintf('<%s argument %d>', class(name), k + 3);
        end
        error('inpaint_mrf:badOption', 'unknown option ''%s''', shown);
    end
    opts.(lower(name)) = args{k + 1};
end
wholeMin = {'step', 1; 'keep', 1; 'passes', 1; 'shortlist', 1; 'candidates', 1; ...
            'random', 0; 'margin', 0; 'iters', 0};
for q = 1:size(wholeMin, 1)
    v = opts.(wholeMin{q, 1});
    if ~isRealScalar(v) || v < wholeMin{q, 2} || v ~= round(v) || isinf(v)
        error('inpaint_mrf:badOption', 'option ''%s'' must be a whole number of %d or more', ...
              wholeMin{q, 1}, wholeMin{q, 2});
    end
end
if ~isRealScalar(opts.damping) || ~(opts.damping >= 0 && opts.damping < 1)
    error('inpaint_mrf:badOption', 'option ''damping'' must be a number in [0, 1)');
end
weights = {'dataweight', 'coarseweight'};
for q = 1:numel(weights)
    v = opts.(weights{q});
    if ~isRealScalar(v) || ~(v >= 0) || isinf(v)
        error('inpaint_mrf:badOption', 'option ''%s'' must be a finite number of 0 or more', weights{q});
    end
end
v = opts.coarse;
if ~isRealScalar(v) || v < -1 || v ~= round(v) || isinf(v)
    error('inpaint_mrf:badOption', 'option ''coarse'' must be -1 (by the hole''s size) or a whole number of 0 or more');
end
flags = {'blend', 'verbose', 'match'};
for q = 1:numel(flags)
    v = opts.(flags{q});
    if ~isscalar(v) || ~(islogical(v) || (isnumeric(v) && (v == 0 || v == 1)))
        error('inpaint_mrf:badOption', 'option ''%s'' must be true or false', flags{q});
    end
    opts.(flags{q}) = logical(v);
end
if ~ischar(opts.search) || ~any(strcmpi(opts.search, {'coherent', 'full'}))
    error('inpaint_mrf:badOption', 'option ''search'' must be ''coherent'' or ''full''');
end
opts.search = lower(opts.search);
if strcmp(opts.search, 'coherent') && opts.random >= opts.candidates
    error('inpaint_mrf:badOption', 'option ''random'' must be below ''candidates'' (%d)', ...
          opts.candidates);
end
end

function ok = isRealScalar(v)
ok = isnumeric(v) && isscalar(v) && isreal(v) && ~isnan(v);
end

function u = dataTerm(labs, work, patch, mask, numKnown, gap, weight, guide, guideWeight)
% Data term of labels LABS at a node whose window of the image is PATCH
% and whose NUMKNOWN known pixels MASK marks: WEIGHT times the cost over
% the known pixels, plus GUIDEWEIGHT times the cost over its hole pixels
% against the coarse fill GUIDE (a window-sized patch, or empty). Zero,
% without a call, for a node that sees nothing and has no guide.
M = size(work, 1);
N = size(work, 2);
if numKnown > 0
    u = weight * unarycost(M, N, work, patch, mask, numel(labs), labs, gap);
else
    u = zeros(1, numel(labs));
end
if ~isempty(guide) && numKnown < numel(mask) && guideWeight > 0
    u = u + guideWeight * unarycost(M, N, work, guide, ~mask, numel(labs), labs, gap);
end
end

function idx = smallest(u, k)
% Positions of the k smallest values of u, in the order of a stable sort.
% On a long vector a sorted subsample (every 8th value, or sparser to keep
% it near 2000 values) gives a threshold first, so that only the few
% values up to it are sorted; they come first in the stable order of all,
% so the result is the same.
nu = numel(u);
if nu > 20 * k
    sub = sort(u(1:max(8, floor(nu / 2000)):nu));
    thr = sub(min(numel(sub), ceil(4 * k / nu * numel(sub)) + 10));
    pos = find(u <= thr);
    if numel(pos) >= k
        [~, ord] = sort(u(pos));
        idx = pos(ord(1:k));
        return;
    end
end
[~, ord] = sort(u);
idx = ord(1:k);
end

function pool = coherentPool(i, pass, bestLab, lifted, firstDraw, kept, nb, nodeR, nodeC, usable, ...
                             usableG, cand, opts, K, sees)
% Labels node i scores: its own kept labels of the last pass, the coarse
% level's labels scaled up (LIFTED), the windows that continue its pruned
% neighbours' kept labels (exact shifts first, best-ranked first, then the
% windows one pixel around them), the best windows by data term and a
% pseudo-random sample, in that order of precedence, unique, at most
% opts.candidates (more only to reach K). A node that sees known pixels
% gives at most half of the non-random share to continuations, so its
% own context always weighs in. NB holds the rows of nbr of the pruned
% neighbours; NODER, NODEC are this node's centre; FIRSTDRAW is its first
% pseudo-random draw in this pass (nearDraws), made ahead for all nodes.
%
% inPool(v) == stamp marks the labels v of the set being built. Each set
% takes a new stamp, so nothing is ever cleared; the array is kept between
% calls because pools are built hundreds of times. With no arguments, lets
% the array go.
persistent inPool stamp
if nargin == 0
    inPool = [];
    stamp = 0;
    pool = [];
    return;
end
M = size(usable, 1);
numPix = numel(usable);
if numel(inPool) < numPix || stamp > 65000
    inPool = zeros(1, numPix, 'uint16');
    stamp = 0;
end
budget = opts.candidates - opts.random;
if sees
    budgetCont = floor(budget / 2);
else
    budgetCont = budget;
end
own = [];
if pass > 1
    own = kept(i, :);
end
numCont = max(budgetCont, numel(own));
% Continuations, shifted in linear pixel indices. A label lies at least
% gap+1 pixels inside the image and moves by at most gap+1, so a window
% shifted off the top or the bottom is one row off, which in linear
% indices is the last or first row of the next column, where no usable
% window is centred; one shifted off the left or right falls into the
% guard columns of usableG. So one look-up there keeps exactly the usable
% windows inside the image. All exact shifts come first, rank 1 of every
% neighbour, then rank 2, and so on, then the one-pixel shifts by rank.
cont = [];
if ~isempty(nb)
    exact = bsxfun(@plus, kept(nb(:, 1), :), nb(:, 4));
    ring = bsxfun(@plus, [-1 0 1 -1 1 -1 0 1]' + M * [-1 -1 -1 0 0 1 1 1]', exact(:)');
    cont = [exact(:)', ring(:)'];
    cont = cont(usableG(cont + M + 1));
end
coherentPart = uniqueStable([own, lifted, cont], numPix);
pool = coherentPart(1:min(end, numCont));
stamp = stamp + 1;
inPool(pool) = stamp;
pool = [pool, bestLab(inPool(bestLab) ~= stamp)];      % bestLab is unique
pool = pool(1:min(end, budget));
stamp = stamp + 1;                  % the labels cut off are out again
inPool(pool) = stamp;
% Then opts.random pseudo-random windows that are not in the pool yet,
% and as many more as the pool lacks to reach K, drawn again (up to four
% times) while draws fall on windows already in the pool.
want = opts.random + max(0, K - numel(pool));
k = 0;
for attempt = 1:4
    if want <= 0
        break;
    end
    if k == 0 && want == opts.random
        pick = firstDraw;
    else
        pick = nearDraws(i, pass, k, want, nodeR, nodeC, usable, opts.reach);
        pick = pick{1};
    end
    k = k + 4 * want;
    pick = pick(1:min(end, want));
    pick = pick(inPool(pick) ~= stamp);                % draws are unique
    inPool(pick) = stamp;
    pool = [pool, pick];
    want = want - numel(pick);
end
if numel(pool) < K
    pool = uniqueStable([pool, cand], numPix);
end
end

function draws = nearDraws(ids, passes, k, want, centreR, centreC, usable, reach)
% Pseudo-random windows near node ids(r), centred at (centreR(r),
% centreC(r)), in pass passes(r), for every r: 4 * want draws within REACH
% rows and columns of the centre, those after the first k of its sequence;
% draws{r} holds those that are usable windows, unique, in the order drawn.
% Nearby content is the likeliest to belong in the hole, while windows
% from anywhere bring in smooth alien patches that the overlap costs
% favour. Two Weyl sequences per node and pass give the same draws in
% every host and leave the host's random generators alone.
[M, N] = size(usable);
seq = bsxfun(@plus, ids(:) * 7919 + passes(:) * 104729 + k, 1:4 * want);
pr = bsxfun(@plus, centreR(:), round((2 * mod(seq * 0.6180339887498949, 1) - 1) * reach));
pc = bsxfun(@plus, centreC(:), round((2 * mod(seq * 0.4142135623730950, 1) - 1) * reach));
lin = pr + (pc - 1) * M;
ok = pr >= 1 & pr <= M & pc >= 1 & pc <= N;
ok(ok) = usable(lin(ok));
if numel(ids) == 1
    draws = {uniqueStable(lin(ok), M * N)};
    return;
end
% A row's first of equal usable draws is the first of them in a stable
% sort. A draw outside the image may share its linear index with a
% usable one, so those become NaN, which equals nothing.
lin(~ok) = NaN;
[v, ix] = sort(lin, 2);
[R, W] = size(lin);
first = false(R, W);
first(bsxfun(@plus, (1:R)', (ix - 1) * R)) = [true(R, 1), diff(v, 1, 2) ~= 0];
lin = lin';
draws = mat2cell(lin(ok' & first')', 1, sum(ok & first, 2)')';
end

function [guide, lifted, coarseSize] = coarseLevel(work, hole, gap, opts, levels, nodeR, nodeC, usable)
% Solves the field on the image reduced 2 x 2 (a reduced pixel is in the
% hole if any of its four is) and returns, per node of this level, the
% coarse fill over its window, smoothed, and the labels that repeat the
% displacements of the nearest coarse nodes, doubled, with the windows
% one pixel around them. All empty when the reduced hole cannot be solved.
[M, N, ~] = size(work);
n = numel(nodeR);
guide = cell(n, 1);
lifted = cell(n, 1);
coarseSize = [];
Mc = floor(M / 2);
Nc = floor(N / 2);
w0 = work;
w0(repmat(hole, [1 1 3])) = 0;      % hole values are never read, even NaN
small = (w0(1:2:2*Mc, 1:2:2*Nc, :) + w0(2:2:2*Mc, 1:2:2*Nc, :) + ...
         w0(1:2:2*Mc, 2:2:2*Nc, :) + w0(2:2:2*Mc, 2:2:2*Nc, :)) / 4;
clear w0;
holeSmall = hole(1:2:2*Mc, 1:2:2*Nc) | hole(2:2:2*Mc, 1:2:2*Nc) | ...
            hole(1:2:2*Mc, 2:2:2*Nc) | hole(2:2:2*Mc, 2:2:2*Nc);
inner = levels - 1;
if opts.coarse < 0
    inner = -1;                     % each level decides again by its own hole
end
args = {'blend', true, 'search', 'coherent', 'candidates', opts.candidates, ...
        'random', opts.random, 'coarse', inner, 'coarseweight', opts.coarseweight, ...
        'step', opts.step, 'keep', opts.keep, 'iters', opts.iters, 'margin', opts.margin, ...
        'passes', opts.passes, 'dataweight', opts.dataweight, 'damping', opts.damping, ...
        'verbose', false};
try
    [cout, cinfo] = inpaint_mrf(small, holeSmall, gap, args{:});
catch err
    if any(strcmp(err.identifier, {'inpaint_mrf:holeNearBorder', 'inpaint_mrf:noSource'}))
        return;
    end
    rethrow(err);
end
coarseSize = [Mc Nc];
% Up by pixel replication, one extra row and column where M or N is odd,
% then a 3 x 3 binomial smoothing that removes the 2 x 2 steps.
up = cout([kron(1:Mc, [1 1]), Mc * ones(1, M - 2 * Mc)], [kron(1:Nc, [1 1]), Nc * ones(1, N - 2 * Nc)], :);
b = [1 2 1]' * [1 2 1] / 16;
s = 2 * gap + 1;
for i = 1:n
    rows = max(nodeR(i) - gap - 1, 1):min(nodeR(i) + gap + 1, M);
    cols = max(nodeC(i) - gap - 1, 1):min(nodeC(i) + gap + 1, N);
    patch = zeros(numel(rows), numel(cols), 3);
    for ch = 1:3
        patch(:, :, ch) = conv2(up(rows, cols, ch), b, 'same');
    end
    r1 = nodeR(i) - gap - rows(1) + 1;
    c1 = nodeC(i) - gap - cols(1) + 1;
    guide{i} = patch(r1:r1 + s - 1, c1:c1 + s - 1, :);
end
% Displacement of each coarse node's label from the node, in full pixels.
cn = cinfo.nodes;
lc = floor((cinfo.labels(:) - 1) / Mc);
dispR = 2 * (cinfo.labels(:) - lc * Mc - cn(:, 1));
dispC = 2 * (lc + 1 - cn(:, 2));
ringR = [0 -1 0 1 -1 1 -1 0 1];
ringC = [0 -1 -1 -1 0 0 1 1 1];
for i = 1:n
    dist = abs(2 * cn(:, 1) - nodeR(i)) + abs(2 * cn(:, 2) - nodeC(i));
    [~, near] = sort(dist);
    near = near(1:min(4, end));
    rr = bsxfun(@plus, nodeR(i) + dispR(near), ringR);
    ccol = bsxfun(@plus, nodeC(i) + dispC(near), ringC);
    rr = reshape(rr, 1, []);        % the exact displacements first
    ccol = reshape(ccol, 1, []);
    ok = rr >= 1 & rr <= M & ccol >= 1 & ccol <= N;
    lin = rr(ok) + (ccol(ok) - 1) * M;
    lifted{i} = lin(usable(lin));
end
end

function releaseScratch()
% Lets go of the pool builders' scratch arrays.
uniqueStable();
coherentPool();
end

function y = uniqueStable(x, numPix)
% Unique values of x, pixel indices of 1 to numPix, in the order of their
% first occurrence. Each value's position is written into a scratch array
% indexed by pixel, last to first, so that the first occurrence is what
% stays there: O(numel(x)) without a sort. Only entries just written are
% read, so the scratch is never cleared; it is kept between calls because
% pools are built hundreds of times. With no arguments, lets it go.
persistent firstAt
if nargin == 0
    firstAt = [];
    y = [];
    return;
end
n = numel(x);
if n < 2
    y = x;
    return;
end
if numel(firstAt) < numPix
    firstAt = zeros(1, numPix, 'uint32');
end
x = reshape(x, 1, []);
firstAt(x(n:-1:1)) = n:-1:1;
y = x(firstAt(x) == 1:n);
end

function [lab, u] = pruneNode(pool, nb, kept, work, patch, mask, numKnown, bandMask, gap, ...
                              weight, guide, guideWeight)
% The K labels of POOL with the lowest data term plus best overlap cost
% against each pruned neighbour's kept labels (NB, rows of nbr), and their
% data terms.
M = size(work, 1);
N = size(work, 2);
K = size(kept, 2);
u = dataTerm(pool, work, patch, mask, numKnown, gap, weight, guide, guideWeight);
score = u;
for q = 1:size(nb, 1)
    dir = nb(q, 2);
    side = nb(q, 3);
    % minpaircost gathers the node's windows through ind2 and the
    % neighbour's through ind1.
    score = score + minpaircost(M, N, work, numel(pool), pool, K, kept(nb(q, 1), :), ...
                                bandMask{dir, 3 - side}, bandMask{dir, side}, gap);
end
[~, ord] = sort(score);
lab = pool(ord(1:K));
u = u(ord(1:K));
end

function vals = blendWindows(work, hole, chosen, nodeR, nodeC, gap, hr, hc, match)
% Each hole pixel as the weighted mean of the chosen windows that cover
% it, a Gaussian weight of width gap/2 around each window's centre: a
% window counts most where its own node is nearest, so neighbouring
% windows fade into each other instead of meeting at a seam. Sums run over
% the lattice's bounding box only. With MATCH, the fill is then moved by
% the smooth (harmonic) field that takes away its difference from the
% known pixels just outside the hole, so that windows copied from a
% lighter or darker place leave no outline.
[M, N, ~] = size(work);
rLo = min(nodeR) - gap;
cLo = min(nodeC) - gap;
bh = max(nodeR) + gap - rLo + 1;
bw = max(nodeC) + gap - cLo + 1;
acc = zeros(bh * bw, 3);
wsum = zeros(bh * bw, 1);
sigma = max(gap / 2, 0.5);
here = (nodeR - rLo + 1) + (nodeC - cLo) * bh;
for dc = -gap:gap
    for dr = -gap:gap
        w = exp(-(dr * dr + dc * dc) / (2 * sigma * sigma));
        tgt = here + dr + dc * bh;        % distinct for distinct nodes
        srcPix = chosen + dr + dc * M;
        wsum(tgt) = wsum(tgt) + w;
        for ch = 1:3
            acc(tgt, ch) = acc(tgt, ch) + w * work(srcPix + (ch - 1) * M * N);
        end
    end
end
loc = (hr - rLo + 1) + (hc - cLo) * bh;
vals = bsxfun(@rdivide, acc(loc, :), wsum(loc));
if ~match
    return;
end
% Laplace's equation over the hole pixels, 4-neighbours, with the
% difference between the photograph and the blend as the value on the
% known pixels next to the hole (the lattice's windows reach them all).
nh = numel(hr);
box = hole(rLo:rLo + bh - 1, cLo:cLo + bw - 1);
index = zeros(bh, bw);
index(loc) = 1:nh;
rows = zeros(4 * nh, 1);
cols = zeros(4 * nh, 1);
rhs = zeros(nh, 3);
numOff = 0;
steps = [-1 0; 1 0; 0 -1; 0 1];
for q = 1:4
    qr = hr - rLo + 1 + steps(q, 1);
    qc = hc - cLo + 1 + steps(q, 2);
    ql = qr + (qc - 1) * bh;
    inHole = box(ql);
    numOff = numOff + nnz(inHole);
    rows(numOff - nnz(inHole) + 1:numOff) = find(inHole);
    cols(numOff - nnz(inHole) + 1:numOff) = index(ql(inHole));
    edge = find(~inHole);
    if ~isempty(edge)
        pix = (qr(edge) + rLo - 1) + (qc(edge) + cLo - 2) * M;
        for ch = 1:3
            d = work(pix + (ch - 1) * M * N) - acc(ql(edge), ch) ./ wsum(ql(edge));
            rhs(edge, ch) = rhs(edge, ch) + d;
        end
    end
end
A = sparse([(1:nh)'; rows(1:numOff)], [(1:nh)'; cols(1:numOff)], ...
           [4 * ones(nh, 1); -ones(numOff, 1)], nh, nh);
vals = vals + A \ rhs;
end

function en = energyOf(x, U, P, edges)
% Energy of labelling x: data terms plus pairwise terms over all edges.
[K, n] = size(U);
E = size(edges, 1);
en = sum(U(sub2ind([K n], x, 1:n)));
if E > 0
    en = en + sum(P(sub2ind([K K E], x(edges(:, 1)), x(edges(:, 2)), 1:E)));
end
end

function say(verbose, varargin)
% Progress line, flushed at once so that it shows while the work goes on.
if verbose
    fprintf(varargin{:});
    if exist('OCTAVE_VERSION', 'builtin')
        fflush(stdout);
    end
end
end
