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
%   copied from the chosen window of its nearest node. Known pixels are
%   returned unchanged and OUT has the class of IMG.
%
%   [OUT, INFO] = INPAINT_MRF(...) also returns a struct with
%     nodes        n x 2 [row col] of the node centres
%     labels       1 x n chosen label of each node (linear pixel index)
%     initLabels   1 x n labelling before belief propagation
%     energy       energy of LABELS;  initEnergy  energy of INITLABELS
%     trace        energy of the labelling after each BP iteration
%     owner        node of each hole pixel, in the order of find(HOLE)
%     numCandidates, keep, edges (E x 2 node pairs, second right of or
%                  below the first)
%
%   Options, as name/value pairs after GAP:
%     'step'        grid step of the candidate source windows (default 2)
%     'keep'        labels kept per node after pruning (default 30)
%     'iters'       belief propagation iterations (default 30)
%     'margin'      lattice steps of known context around the hole
%                   (default 1)
%     'passes'      pruning passes over the nodes (default 2)
%     'dataweight'  weight of the data terms against the pairwise terms
%                   (default 1)
%     'shortlist'   how many candidates, those with the best data terms,
%                   a node that sees half its window or more takes into
%                   pruning (default 300)
%     'damping'     share of the old message kept in each update
%                   (default 0.5)
%     'verbose'     print progress (default true)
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

opts = struct('step', 2, 'keep', 30, 'iters', 30, 'margin', 1, 'passes', 2, ...
              'dataweight', 1, 'shortlist', 300, 'damping', 0.5, 'verbose', true);
if mod(numel(varargin), 2) ~= 0
    error('inpaint_mrf:badOption', 'options come as name/value pairs');
end
for k = 1:2:numel(varargin)
    if ~ischar(varargin{k}) || ~isfield(opts, lower(varargin{k}))
        error('inpaint_mrf:badOption', 'unknown option ''%s''', num2str(varargin{k}));
    end
    opts.(lower(varargin{k})) = varargin{k + 1};
end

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
if ~isscalar(gap) || gap < 1 || gap ~= round(gap)
    error('inpaint_mrf:badGap', 'GAP must be a whole number of 1 or more');
end
whole = [opts.step, opts.keep, opts.passes, opts.margin + 1, opts.shortlist, opts.iters + 1];
if any(whole < 1 | whole ~= round(whole))
    error('inpaint_mrf:badOption', ...
          'step, keep, passes and shortlist must be whole numbers of 1 or more, margin and iters of 0 or more');
end
if opts.damping < 0 || opts.damping >= 1 || opts.dataweight < 0
    error('inpaint_mrf:badOption', 'damping must lie in [0, 1) and dataweight be 0 or more');
end
s = 2 * gap + 1;
sizeOverlap = (gap + 1) * s;
verbose = opts.verbose;
work = double(img);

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

% ---- Candidate labels: window centres on a grid whose whole window is known.
touched = conv2(double(hole), ones(s), 'same') > 0;
[cr, cc] = ndgrid(gap+1:opts.step:M-gap, gap+1:opts.step:N-gap);
cand = sub2ind([M N], cr(:), cc(:));
cand = cand(~touched(cand))';
nc = numel(cand);
if nc == 0
    error('inpaint_mrf:noSource', 'no source window lies wholly in the known part');
end
K = min(opts.keep, nc);
say(verbose, 'lattice: %d nodes (%d in the hole cover, margin %d), %d edges, gap %d\n', ...
    n, nnz(core), mg, E, gap);
say(verbose, 'labels: %d candidate source windows (step %d), keeping %d per node\n', ...
    nc, opts.step, K);

% ---- Data term of every candidate for every node: the node's known pixels.
t = tic;
Ufull = zeros(n, nc);
known = zeros(n, 1);
for i = 1:n
    rows = nodeR(i) - gap : nodeR(i) + gap;
    cols = nodeC(i) - gap : nodeC(i) + gap;
    mask = ~hole(rows, cols);
    known(i) = nnz(mask);
    Ufull(i, :) = opts.dataweight * unarycost(M, N, work, work(rows, cols, :), mask, nc, cand, gap);
end
say(verbose, 'unarycost: %d nodes x %d labels in %.1f s\n', n, nc, toc(t));

% ---- Pruning. Each node keeps the K candidates with the lowest data term
% plus best overlap cost against each already pruned neighbour's kept
% labels (minpaircost). Nodes are taken in the order of how much of their
% window is pinned down, by known pixels or by pruned neighbours, so that
% the constraints grow inward from the hole's edge; later passes revisit
% every node against all its neighbours.
nbr = cell(n, 1);                  % rows [neighbour, dir, side of this node]
for e = 1:E
    nbr{edges(e, 1)} = [nbr{edges(e, 1)}; edges(e, 2), edgeDir(e), 1];
    nbr{edges(e, 2)} = [nbr{edges(e, 2)}; edges(e, 1), edgeDir(e), 2];
end
% A node that sees at least half its window shortlists the candidates
% with the best data terms, which keeps the overlap costs affordable.
shortlist = cell(n, 1);
P0 = min(max(opts.shortlist, K), nc);
for i = 1:n
    if known(i) >= s * s / 2 && P0 < nc
        [~, ord] = sort(Ufull(i, :));
        shortlist{i} = ord(1:P0);
    else
        shortlist{i} = 1:nc;
    end
end
keptIdx = zeros(n, K);             % indices into cand
done = false(n, 1);
t = tic;
for pass = 1:opts.passes
    order = zeros(n, 1);
    if pass == 1
        numDone = zeros(n, 1);
        for k = 1:n
            pri = known + sizeOverlap * numDone;
            pri(done) = -Inf;
            [~, i] = max(pri);
            order(k) = i;
            keptIdx(i, :) = pruneNode(i, shortlist{i}, Ufull, nbr, done, keptIdx, cand, work, bandMask, gap);
            done(i) = true;
            for q = 1:size(nbr{i}, 1)
                numDone(nbr{i}(q, 1)) = numDone(nbr{i}(q, 1)) + 1;
            end
        end
        firstOrder = order;
    else
        for k = 1:n
            i = firstOrder(k);
            keptIdx(i, :) = pruneNode(i, shortlist{i}, Ufull, nbr, done, keptIdx, cand, work, bandMask, gap);
        end
    end
    say(verbose, 'minpaircost: pruning pass %d of %d done after %.1f s\n', pass, opts.passes, toc(t));
end
labs = reshape(cand(keptIdx), n, K);   % n x K labels

% ---- Tables for belief propagation: U (K x n) and P (K x K x E), where
% P(a, b, e) is the cost of label a at edges(e,1) and b at edges(e,2).
U = zeros(K, n);
for i = 1:n
    U(:, i) = Ufull(i, keptIdx(i, :))';
end
t = tic;
P = zeros(K, K, E);
for e = 1:E
    ia = edges(e, 1);
    ib = edges(e, 2);
    pot = pairtable(M, N, work, K, labs(ia, :), K, labs(ib, :), ...
                    bandMask{edgeDir(e), 1}, bandMask{edgeDir(e), 2}, gap);
    P(:, :, e) = reshape(pot, K, K);
end
say(verbose, 'pairtable: %d tables of %d x %d in %.1f s\n', E, K, K, toc(t));

% ---- Min-sum loopy belief propagation, synchronous updates. Directed
% message d runs from src(d) to dst(d); messages 1..E run along the edges,
% E+1..2E against them, and rev(d) is the opposite message.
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
for it = 1:opts.iters
    belief = U + msg * into;
    h = belief(:, src) - msg(:, rev);
    m = min(bsxfun(@plus, reshape(h, K, 1, 2 * E), T), [], 1);
    m = reshape(m, K, 2 * E);
    m = bsxfun(@minus, m, min(m, [], 1));
    msg = opts.damping * msg + (1 - opts.damping) * m;
    [~, x] = min(U + msg * into, [], 1);
    energyTrace(it) = energyOf(x, U, P, edges);
    if energyTrace(it) < bestEnergy
        best = x;
        bestEnergy = energyTrace(it);
    end
    say(verbose, '  iteration %2d: energy %.6g (best %.6g)\n', it, energyTrace(it), bestEnergy);
end
say(verbose, 'energy before %.6g, after %.6g\n', initEnergy, bestEnergy);

% ---- Fill every hole pixel from the chosen window of its nearest node.
owner = reshape(nodeId(sub2ind(gridSize, kr, kc)), [], 1);
chosen = labs(sub2ind([n K], (1:n)', best(:)));
srcPix = chosen(owner) + (hr - nodeR(owner)) + (hc - nodeC(owner)) * M;
dstPix = sub2ind([M N], hr, hc);
out = img;
for ch = 0:2
    out(dstPix + ch * M * N) = img(srcPix + ch * M * N);
end

info = struct('nodes', [nodeR, nodeC], 'labels', chosen(:)', ...
              'initLabels', reshape(labs(:, 1), 1, n), 'energy', bestEnergy, ...
              'initEnergy', initEnergy, 'trace', energyTrace, 'owner', owner, ...
              'numCandidates', nc, 'keep', K, 'edges', edges);

end

function idx = pruneNode(i, pool, Ufull, nbr, done, keptIdx, cand, work, bandMask, gap)
% Kept candidates of node i, as indices into cand: of its shortlist pool,
% the K with the lowest data term plus best overlap cost against each
% pruned neighbour's kept labels.
M = size(work, 1);
N = size(work, 2);
K = size(keptIdx, 2);
score = Ufull(i, pool);
for q = 1:size(nbr{i}, 1)
    j = nbr{i}(q, 1);
    if ~done(j)
        continue;
    end
    dir = nbr{i}(q, 2);
    side = nbr{i}(q, 3);
    % minpaircost gathers the node's windows through ind2 and the
    % neighbour's through ind1.
    score = score + minpaircost(M, N, work, numel(pool), cand(pool), K, cand(keptIdx(j, :)), ...
                                bandMask{dir, 3 - side}, bandMask{dir, side}, gap);
end
[~, ord] = sort(score);
idx = pool(ord(1:K));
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
