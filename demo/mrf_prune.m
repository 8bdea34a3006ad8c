function [kept, keptU, pools, order, seconds] = mrf_prune(work, pairImage, tex, hole, unknown, lat, ...
                                                     cand, usable, priors, lifted, opts, K, guided)
%MRF_PRUNE The few labels each node keeps for belief propagation.
%   [KEPT, KEPTU, POOLS, ORDER, SECONDS] = MRF_PRUNE(WORK, PAIRIMAGE, TEX,
%   HOLE, UNKNOWN, LAT, CAND, USABLE, PRIORS, LIFTED, OPTS, K, GUIDED)
%   scores, for every node of the lattice LAT (MRF_LATTICE), a pool of
%   source windows and keeps the K with the lowest data term plus best
%   overlap cost against the labels its already pruned neighbours kept
%   (MINPAIRCOST).
%     WORK        the M x N x 3 double image
%     PAIRIMAGE   the image the overlaps are compared on: WORK or its
%                 smooth band
%     TEX         its texture image (MRF_TEXTURE, weighted), whose data
%                 terms are added to the colours', or empty
%     HOLE        the pixels to fill
%     UNKNOWN     HOLE and any padding around the image: the pixels no
%                 data term reads
%     CAND        the windows of the candidate grid
%     USABLE      every window centre whose window lies wholly in the
%                 known part
%     PRIORS      what the hole pixels' data terms compare with, a
%                 struct array (see MRF_LEVEL) of: view, an image as
%                 the prior sees it (a low-passed one); guide, per node,
%                 the window the node's hole pixels should look like in
%                 that view; weight. Empty: the hole pixels cost nothing
%     LIFTED      per node, the coarser level's labels scaled up
%     GUIDED      true on a level with a coarser one: then no node scans
%                 the candidate grid, so the time grows with the hole
%   Returns the kept labels (n x K, linear pixel indices) and their
%   weighted data terms, each node's last pool, the order in which the
%   nodes were taken and the time of the scan and of the pruning.

% The pool builders keep scratch arrays the size of the image between their
% calls; they are let go when this call ends, by error too.
scratchKept = onCleanup(@releaseScratch);
[M, N, ~] = size(work);
gap = (size(lat.bandMask{1, 1}, 1) - 1) / 2;
s = 2 * gap + 1;
sizeOverlap = (gap + 1) * s;
nodeR = lat.nodeR;
nodeC = lat.nodeC;
edges = lat.edges;
edgeDir = lat.edgeDir;
bandMask = lat.bandMask;
n = numel(nodeR);
E = size(edges, 1);
nc = numel(cand);
verbose = opts.verbose;
coherent = strcmp(opts.search, 'coherent');
seconds = struct();
% ---- Data terms. Each node's known pixels and, for the nodes that see
% any, the labels of the best windows by data term. Only this shortlist is
% kept, never a node x window matrix, so memory grows with the hole.
t = tic;
masks = mrf_windows(~unknown, nodeR, nodeC, gap);
known = cellfun(@nnz, masks);
patches = mrf_windows(work, nodeR, nodeC, gap);     % each node's own window of the image
texPatches = cell(n, 1);                            % and of the texture image
if ~isempty(tex)
    texPatches = mrf_windows(tex, nodeR, nodeC, gap);
end
guideMasks = cell(n, 1);                            % the hole pixels the priors compare
if ~isempty(priors)
    guideMasks = mrf_windows(hole, nodeR, nodeC, gap);
    guideMasks(cellfun(@nnz, guideMasks) == 0) = {[]};    % nothing to compare
end
if coherent
    numBest = min(opts.candidates - opts.random, nc);
    scanned = find(known > 0 & known < s * s);
    if guided
        scanned = [];
    end
else
    numBest = min(max(opts.shortlist, K), nc);
    scanned = find(known >= s * s / 2);
    if numBest >= nc
        scanned = [];
    end
end
bestLab = cell(n, 1);
if coherent && ~guided
    % A node that sees its whole window is its own best window: it needs no
    % scan, its neighbours in the hole continue its label.
    whole = find(known == s * s);
    own = nodeR(whole) + (nodeC(whole) - 1) * M;
    for q = find(usable(own(:)'))
        bestLab{whole(q)} = own(q);
    end
end
lastNote = 0;
if coherent && ~isempty(scanned)
    near = mrf_near(cand, M, N);
end
most = 0;
for q = 1:numel(scanned)
    i = scanned(q);
    % The shortlist by the colours of the known pixels alone: the texture
    % and the smooth fill's terms rank the pool in pruning, at a share of
    % the cost of the scan. A coherent search scans near the node on a
    % large image.
    scan = cand;
    if coherent
        scan = mrf_near(near, [nodeR(i), nodeC(i)]);
        if isempty(scan)                % nothing usable near: the whole image
            scan = cand;
        end
    end
    most = max(most, numel(scan));
    u = dataTerm(scan, work, [], patches{i}, [], masks{i}, known(i), gap, 1, [], i, []);
    bestLab{i} = scan(smallest(u, min(numBest, numel(scan))));
    % On a large image, say how long the scan will take.
    el = toc(t);
    if el - lastNote > 5 && q < numel(scanned)
        say(verbose, '  unarycost: %d of %d nodes after %.0f s, about %.0f s left\n', ...
            q, numel(scanned), el, el / q * (numel(scanned) - q));
        lastNote = el;
    end
end
seconds.unarycost = toc(t);
if ~isempty(scanned)
    say(verbose, 'unarycost: %d nodes scanned up to %d windows each in %.1f s\n', numel(scanned), most, ...
        seconds.unarycost);
end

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
% What every pool shares, made once (see coherentPool).
ctx = struct('usable', usable, 'usableG', usableG, 'cand', cand, 'M', M, 'numPix', M * N, ...
             'budget', opts.candidates - opts.random, 'random', opts.random, 'reach', opts.reach, ...
             'K', K, 'ring', [-1 0 1 -1 1 -1 0 1]' + M * [-1 -1 -1 0 0 1 1 1]');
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
% How much of each node's window is pinned down: its known pixels plus a
% band per pruned neighbour; -Inf once it is pruned itself.
pinned = known;
t = tic;
lastNote = 0;
for pass = 1:opts.passes
    for k = 1:n
        if pass == 1
            [~, i] = max(pinned);
            order(k) = i;
        else
            i = order(k);
        end
        rows = nbr{i};
        nb = rows(done(rows(:, 1)), :);            % the pruned neighbours
        if coherent
            pool = coherentPool(i, pass, bestLab{i}, lifted{i}, firstDraws{i, pass}, kept, nb, ...
                                nodeR(i), nodeC(i), ctx, known(i) > 0);
        elseif isempty(bestLab{i})
            pool = cand;
        else
            pool = bestLab{i};
        end
        pools{i} = pool;
        u = dataTerm(pool, work, tex, patches{i}, texPatches{i}, masks{i}, known(i), gap, opts.dataweight, ...
                     priors, i, guideMasks{i});
        [kept(i, :), keptU(i, :)] = pruneNode(pool, u, nb, kept, pairImage, bandMask, gap);
        if pass == 1
            pinned(rows(:, 1)) = pinned(rows(:, 1)) + sizeOverlap;
            pinned(i) = -Inf;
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
end

function u = dataTerm(labs, work, tex, patch, texPatch, mask, numKnown, gap, weight, priors, i, guideMask)
% Data term of labels LABS at node I, whose window of the image is PATCH
% and whose NUMKNOWN known pixels MASK marks: WEIGHT times the cost over
% the known pixels (of the colours and, unless TEX is empty, of the
% texture image, whose window is TEXPATCH), plus, for each of PRIORS,
% its weight times the cost over the node's hole pixels (GUIDEMASK) of
% its view of the image against its guide for the node (see MRF_LEVEL).
% Zero, without a call, for a node that sees nothing and has no guide.
[M, N, ~] = size(work);
nl = numel(labs);
if numKnown > 0
    u = unarycost(M, N, work, patch, mask, nl, labs, gap);
    if ~isempty(tex)
        u = u + unarycost(M, N, tex, texPatch, mask, nl, labs, gap);
    end
    u = weight * u;
else
    u = zeros(1, nl);
end
if ~isempty(guideMask)
    for q = 1:numel(priors)
        p = priors(q);
        u = u + p.weight * unarycost(M, N, p.view, p.guide{i}, guideMask, nl, labs, gap);
    end
end
end

function idx = smallest(u, k)
% Positions of the k smallest values of u, in the order of a stable sort.
% On a long vector a sorted subsample (every 8th value, or sparser to keep
% it near 2000 values) gives a threshold first, so that only the few
% values up to it are sorted; they come first in the stable order of all,
% so the result is the same. Any threshold gives that result, so where the
% host can select a rank without sorting (Octave's nth_element), it does,
% and sorts only the values up to the k-th smallest: those kept, and any
% tied with the last of them, which the stable order settles.
persistent canSelect
if isempty(canSelect)
    canSelect = exist('nth_element', 'builtin') ~= 0;
end
nu = numel(u);
if nu > 20 * k
    sub = u(1:max(8, floor(nu / 2000)):nu);
    place = min(numel(sub), ceil(4 * k / nu * numel(sub)) + 10);
    if canSelect
        thr = nth_element(sub, place);
    else
        sub = sort(sub);
        thr = sub(place);
    end
    pos = find(u <= thr);
    if numel(pos) >= k
        if canSelect            % and then only those up to the k-th smallest
            v = u(pos);
            pos = pos(v <= nth_element(v, k));
        end
        [~, ord] = sort(u(pos));
        idx = pos(ord(1:k));
        return;
    end
end
[~, ord] = sort(u);
idx = ord(1:k);
end

function pool = coherentPool(i, pass, bestLab, lifted, firstDraw, kept, nb, nodeR, nodeC, ctx, sees)
% Labels node i scores: its own kept labels of the last pass, the first
% four of the coarse level's labels scaled up (LIFTED: the exact
% displacements, where usable), the windows that continue its pruned
% neighbours' kept labels (exact shifts first, best-ranked first, then the
% windows one pixel around them), the rest of LIFTED (the windows around
% the exact displacements), the best windows by data term and a
% pseudo-random sample, in that order of precedence, unique, at most
% opts.candidates (more only to reach K). A node that sees known pixels
% and has a shortlist of best windows (BESTLAB, not on a guided level)
% gives at most half of the non-random share to continuations, so its own
% context always weighs in. NB holds the rows of nbr of the pruned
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
numPix = ctx.numPix;
if numel(inPool) < numPix || stamp > 65000
    inPool = zeros(1, numPix, 'uint16');
    stamp = 0;
end
budget = ctx.budget;
if sees && ~isempty(bestLab)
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
    ring = bsxfun(@plus, ctx.ring, exact(:)');
    cont = [exact(:)', ring(:)'];
    cont = cont(ctx.usableG(cont + (ctx.M + 1)));
end
coherentPart = uniqueStable([own, lifted(1:min(end, 4)), cont, lifted], numPix);
pool = coherentPart(1:min(end, numCont));
stamp = stamp + 1;
inPool(pool) = stamp;
pool = [pool, bestLab(inPool(bestLab) ~= stamp)];      % bestLab is unique
pool = pool(1:min(end, budget));
stamp = stamp + 1;                  % the labels cut off are out again
inPool(pool) = stamp;
% Then ctx.random pseudo-random windows that are not in the pool yet,
% and as many more as the pool lacks to reach K, drawn again (up to four
% times) while draws fall on windows already in the pool.
want = ctx.random + max(0, ctx.K - numel(pool));
k = 0;
for attempt = 1:4
    if want <= 0
        break;
    end
    if k == 0 && want == ctx.random
        pick = firstDraw;
    else
        pick = nearDraws(i, pass, k, want, nodeR, nodeC, ctx.usable, ctx.reach);
        pick = pick{1};
    end
    k = k + 4 * want;
    pick = pick(1:min(end, want));
    pick = pick(inPool(pick) ~= stamp);                % draws are unique
    inPool(pick) = stamp;
    pool = [pool, pick];
    want = want - numel(pick);
end
if numel(pool) < ctx.K
    pool = uniqueStable([pool, ctx.cand], numPix);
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
% A draw outside the image may share its linear index with a usable one,
% so only the usable ones take part.
draws = mrf_distinct(lin, ok);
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

function [lab, u] = pruneNode(pool, u, nb, kept, pairImage, bandMask, gap)
% The K labels of POOL with the lowest data term U plus best overlap cost
% against each pruned neighbour's kept labels (NB, rows of nbr), and their
% data terms. The overlap costs are the colours' alone; belief
% propagation's tables add the texture's.
[M, N, ~] = size(pairImage);
K = size(kept, 2);
score = u;
for q = 1:size(nb, 1)
    dir = nb(q, 2);
    side = nb(q, 3);
    % minpaircost gathers the node's windows through ind2 and the
    % neighbour's through ind1.
    score = score + minpaircost(M, N, pairImage, numel(pool), pool, K, kept(nb(q, 1), :), ...
                                bandMask{dir, 3 - side}, bandMask{dir, side}, gap);
end
[~, ord] = sort(score);
lab = pool(ord(1:K));
u = u(ord(1:K));
end


function say(verbose, varargin)
mrf_say(verbose, varargin{:});
end
