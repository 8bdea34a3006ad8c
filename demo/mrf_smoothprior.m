function [guide, view] = mrf_smoothprior(work, hole, unknown, nodeR, nodeC, gap)
%MRF_SMOOTHPRIOR A smooth fill's guide for a level with no coarser one.
%   [GUIDE, VIEW] = MRF_SMOOTHPRIOR(WORK, HOLE, UNKNOWN, NODER, NODEC, GAP)
%   fills the HOLE of the M x N x 3 image WORK with the harmonic field of
%   the known pixels around it (MRF_HARMONIC) and returns, per node at
%   (NODER, NODEC), GUIDE{i}, that fill over the node's window, and VIEW,
%   the image, both low-passed alike: a Gaussian of width GAP / 2 over the
%   known pixels only (UNKNOWN pixels are never read).
%
%   Compared on the hole pixels, the low-passed window of a label against
%   the low-passed smooth fill costs a label its colour and its layout at
%   the window's scale, not its detail: a window that matches only the
%   hole's rim, with a colour from elsewhere (a dark spot, a pale streak,
%   black from beyond a photograph's frame), costs more than one that
%   carries the surroundings' colours inward.

[M, N, ~] = size(work);
known = ~unknown;
% ---- The harmonic fill over the hole's bounding box, one pixel wider;
% a loose tolerance, as it is low-passed before use.
[hr, hc] = find(hole);
r0 = max(min(hr) - 1, 1);
r1 = min(max(hr) + 1, M);
c0 = max(min(hc) - 1, 1);
c1 = min(max(hc) + 1, N);
h = r1 - r0 + 1;
w = c1 - c0 + 1;
inside = false(h + 2, w + 2);
inside(2:end-1, 2:end-1) = hole(r0:r1, c0:c1);
fixed = false(h + 2, w + 2);
fixed(2:end-1, 2:end-1) = known(r0:r1, c0:c1);
bnd = zeros(h + 2, w + 2, 3);
box = work(r0:r1, c0:c1, :);
box(repmat(~known(r0:r1, c0:c1), [1 1 3])) = 0;
bnd(2:end-1, 2:end-1, :) = box;
vals = mrf_harmonic(inside, bnd, 1e-2, fixed);
% ---- Both low-passed over what may be read: the known pixels, and for
% the fill the hole as well. The fill is read only over the nodes'
% windows: it is made and low-passed over their bounding box and as much
% around it as the filter reaches.
sigma = max(gap / 2, 0.5);
g = exp(-(-ceil(2 * sigma):ceil(2 * sigma)) .^ 2 / (2 * sigma ^ 2));
g = g / sum(g);
view = lowpass(work, known, g);
reach = numel(g);
b0 = max(min(nodeR) - gap - reach, 1);
b1 = min(max(nodeR) + gap + reach, M);
d0 = max(min(nodeC) - gap - reach, 1);
d1 = min(max(nodeC) + gap + reach, N);
seen = known(b0:b1, d0:d1);
filled = work(b0:b1, d0:d1, :);
filled(repmat(~seen, [1 1 3])) = 0;
at = find(hole(b0:b1, d0:d1));           % the order of VALS: by column, then row
numBox = numel(seen);
for ch = 1:3
    filled(at + (ch - 1) * numBox) = vals(:, ch);
end
smooth = lowpass(filled, seen | hole(b0:b1, d0:d1), g);
n = numel(nodeR);
guide = cell(n, 1);
for i = 1:n
    guide{i} = smooth(nodeR(i) - gap - b0 + 1:nodeR(i) + gap - b0 + 1, ...
                      nodeC(i) - gap - d0 + 1:nodeC(i) + gap - d0 + 1, :);
end
end

function y = lowpass(x, seen, g)
% Separable Gaussian G over the pixels SEEN, each result divided by the
% weight it saw (0 where it saw none). A pass along columns, then one
% along rows: in Octave three times as fast as conv2's two-vector form.
wsum = conv2(1, g, conv2(g, 1, double(seen), 'same'), 'same');
y = zeros(size(x));
for ch = 1:3
    v = x(:, :, ch);
    v(~seen) = 0;
    y(:, :, ch) = conv2(1, g, conv2(g, 1, v, 'same'), 'same') ./ max(wsum, eps) .* (wsum > 0);
end
end

