function [guide, lifted] = mrf_guide(prior, offset, nodeR, nodeC, gap, usable)
%MRF_GUIDE What a coarser level's solution tells the nodes of this one.
%   [GUIDE, LIFTED] = MRF_GUIDE(PRIOR, OFFSET, NODER, NODEC, GAP, USABLE)
%   takes the solution of the level reduced 2 x 2 (PRIOR.fill, its image
%   with the hole filled; PRIOR.nodes and PRIOR.labels, [row col] of its
%   nodes and of their labels) and returns, per node of this level at
%   (NODER, NODEC), whose pixel (r, c) lies over coarse pixel
%   (ceil((r - OFFSET(1)) / 2), ceil((c - OFFSET(2)) / 2)) (OFFSET is
%   padding this level added) and whose windows USABLE allows:
%     GUIDE{i}   the coarse fill over the node's window, scaled up and
%                smoothed, for the data terms of its hole pixels
%     LIFTED{i}  the labels that repeat the displacements (label minus
%                node) of the four nearest coarse nodes, doubled, and the
%                windows up to two pixels around them, those that USABLE
%                allows, exact displacements first
%   The coarse labels carry the fill's layout, found where the hole is
%   only a few windows across; searched near, they keep a window that only
%   matches the hole's rim from winning at this level.

n = numel(nodeR);
guide = cell(n, 1);
lifted = cell(n, 1);
[M, N] = size(usable);
[Mc, Nc, ~] = size(prior.fill);
% The nodes' windows and a pixel around them, up from the coarse fill by
% pixel replication (the nearest coarse pixel beyond the coarse image's
% edge), then the binomial filter [1 2 1]/4 along columns and rows, which
% removes the 2 x 2 steps; done once over the windows' bounding box.
f = [1 2 1] / 4;
r0 = min(nodeR) - gap - 1;
c0 = min(nodeC) - gap - 1;
rows = min(max(ceil(((r0:max(nodeR) + gap + 1) - offset(1)) / 2), 1), Mc);
cols = min(max(ceil(((c0:max(nodeC) + gap + 1) - offset(2)) / 2), 1), Nc);
up = prior.fill(rows, cols, :);
for ch = 1:3
    up(:, :, ch) = conv2(1, f, conv2(f, 1, up(:, :, ch), 'same'), 'same');
end
guide = mrf_windows(up, nodeR - r0 + 1, nodeC - c0 + 1, gap);
% Displacement of each coarse node's label from the node, in full pixels.
% Displacements do not depend on the frame; the coarse nodes' positions are
% moved into this level's padded one.
% As rows, so that indexing them by a block's nodes keeps the block's shape.
dispR = 2 * (prior.labels(:, 1) - prior.nodes(:, 1))';
dispC = 2 * (prior.labels(:, 2) - prior.nodes(:, 2))';
cn = bsxfun(@plus, prior.nodes, offset(:)' / 2);
[ringC, ringR] = meshgrid(-2:2, -2:2);
[~, ord] = sort(abs(ringR(:)) + abs(ringC(:)));     % the exact shift first
ringR = reshape(ringR(ord), 1, 1, []);
ringC = reshape(ringC(ord), 1, 1, []);
% Nodes a block at a time, so that the block's arrays stay small.
BLOCK = 4096;
for b0 = 1:BLOCK:n
    b = (b0:min(b0 + BLOCK - 1, n))';
    near = nearestFour(nodeR(b), nodeC(b), 2 * cn(:, 1)', 2 * cn(:, 2)', gap);
    have = near > 0;
    near(~have) = 1;
    % Row q: for each ring offset in turn, the four nearest coarse nodes'
    % displacements from node b(q) moved by it.
    rr = reshape(bsxfun(@plus, nodeR(b) + dispR(near), ringR), numel(b), []);
    cc = reshape(bsxfun(@plus, nodeC(b) + dispC(near), ringC), numel(b), []);
    ok = repmat(have, 1, numel(ringR)) & rr >= 1 & rr <= M & cc >= 1 & cc <= N;
    lin = rr + (cc - 1) * M;
    ok(ok) = usable(lin(ok));
    lifted(b) = mrf_distinct(lin, ok);
end
end

function near = nearestFour(r, c, pr, pc, gap)
% Per node (R(q), C(q)), the four coarse nodes (at (PR(j), PC(j)), PR and
% PC rows) nearest it by city-block distance, nearest first and, at equal
% distance, the lower index first: what a stable sort of the distances to
% all of them gives; 0 where there are fewer than four. The coarse nodes lie on a lattice of spacing
% 2 * GAP, so only its points within two steps of the nearest are measured:
% any node beyond them lies at least 5 * GAP away, so the four found are
% the four of all unless one of them is that far (near the coarse lattice's
% edge); then all are measured.
step = 2 * gap;
nc = numel(pr);
li = round((pr - min(pr)) / step) + 3;      % lattice points, two spare around
lj = round((pc - min(pc)) / step) + 3;
at = zeros(max(li) + 2, max(lj) + 2);
at(li + (lj - 1) * size(at, 1)) = 1:nc;
[H, W] = size(at);
[dj, di] = meshgrid(-2:2, -2:2);
I = bsxfun(@plus, round((r(:) - min(pr)) / step) + 3, di(:)');
J = bsxfun(@plus, round((c(:) - min(pc)) / step) + 3, dj(:)');
inside = I >= 1 & I <= H & J >= 1 & J <= W;
ids = zeros(size(I));
ids(inside) = at(I(inside) + (J(inside) - 1) * H);
seen = max(ids, 1);
dist = abs(pr(seen) - repmat(r(:), 1, size(I, 2))) + abs(pc(seen) - repmat(c(:), 1, size(I, 2)));
% Whole-number distances and indices in one key: by distance, then index.
key = dist * (nc + 1) + ids;
key(ids == 0) = Inf;
key = sort(key, 2);
near = mod(key(:, 1:4), nc + 1);
near(~isfinite(key(:, 1:4))) = 0;
far = ~(isfinite(key(:, 4)) & floor(key(:, 4) / (nc + 1)) < 5 * gap);
for q = find(far)'
    [~, order] = sort(abs(pr - r(q)) + abs(pc - c(q)));
    m = min(4, nc);
    near(q, :) = 0;
    near(q, 1:m) = order(1:m);
end
end
