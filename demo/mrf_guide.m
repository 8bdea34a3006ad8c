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
for i = 1:n
    guide{i} = up(nodeR(i) - gap - r0 + 1:nodeR(i) + gap - r0 + 1, nodeC(i) - gap - c0 + 1:nodeC(i) + gap - c0 + 1, :);
end
% Displacement of each coarse node's label from the node, in full pixels.
% Displacements do not depend on the frame; the coarse nodes' positions are
% moved into this level's padded one.
dispR = 2 * (prior.labels(:, 1) - prior.nodes(:, 1));
dispC = 2 * (prior.labels(:, 2) - prior.nodes(:, 2));
cn = bsxfun(@plus, prior.nodes, offset(:)' / 2);
[ringC, ringR] = meshgrid(-2:2, -2:2);
[~, ord] = sort(abs(ringR(:)) + abs(ringC(:)));     % the exact shift first
ringR = ringR(ord)';
ringC = ringC(ord)';
for i = 1:n
    dist = abs(2 * cn(:, 1) - nodeR(i)) + abs(2 * cn(:, 2) - nodeC(i));
    [~, near] = sort(dist);
    near = near(1:min(4, end));
    rr = bsxfun(@plus, nodeR(i) + dispR(near), ringR);
    cc = bsxfun(@plus, nodeC(i) + dispC(near), ringC);
    rr = reshape(rr, 1, []);
    cc = reshape(cc, 1, []);
    ok = rr >= 1 & rr <= M & cc >= 1 & cc <= N;
    lin = rr(ok) + (cc(ok) - 1) * M;
    lin = lin(usable(lin));
    [sorted, at] = sort(lin);                   % stable: first occurrences first
    keep = [true, diff(sorted) ~= 0];
    first = at(keep(1:numel(lin)));
    lifted{i} = lin(sort(first));
end
end
