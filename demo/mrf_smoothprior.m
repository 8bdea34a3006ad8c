function [guide, view, lines, smoothHole, guideD, viewD] = mrf_smoothprior(work, hole, unknown, nodeR, nodeC, ...
                                                                           gap, carry, range)
%MRF_SMOOTHPRIOR A smooth fill's guide for a level with no coarser one.
%   [GUIDE, VIEW] = MRF_SMOOTHPRIOR(WORK, HOLE, UNKNOWN, NODER, NODEC, GAP,
%   CARRY) fills the HOLE of the M x N x 3 image WORK with the harmonic
%   field of the known pixels around it (MRF_HARMONIC), after the bands of
%   the lines and gentle arcs that cross it (MRF_LINES) if CARRY is true,
%   and returns, per node at (NODER, NODEC), GUIDE{i}, that fill over the
%   node's window, and VIEW, the image, both low-passed alike: a Gaussian
%   of width 0.75 * GAP, about half the window, over the known pixels only
%   (UNKNOWN pixels are never read). Narrower, the comparison would also
%   cost a sharp edge through the hole against the fill's gentle ramp.
%
%   Compared on the hole pixels, the low-passed window of a label against
%   the low-passed smooth fill costs a label its colour and its layout at
%   the window's scale, not its detail: a window that matches only the
%   hole's rim, with a colour from elsewhere (a dark spot, a pale streak,
%   black from beyond a photograph's frame), costs more than one that
%   carries the surroundings' colours inward.
%
%   [GUIDE, VIEW, LINES] = MRF_SMOOTHPRIOR(...) also returns MRF_LINES'
%   table of the structures carried (empty without CARRY). An eighth
%   argument RANGE is the known values' range (MRF_RANGE) if the caller
%   has it.
%
%   [GUIDE, VIEW, LINES, SMOOTHHOLE] = MRF_SMOOTHPRIOR(...) also returns the
%   low-passed fill at the hole pixels, nnz(HOLE) x 3 in the order of
%   find(HOLE), for the fill's shading (MRF_SHADE).
%
%   [GUIDE, VIEW, LINES, SMOOTHHOLE, GUIDED, VIEWD] = MRF_SMOOTHPRIOR(...)
%   also returns the same for the image's local contrast: VIEWD, each
%   channel's standard deviation under that Gaussian, and GUIDED{i}, its
%   harmonic fill over the node's window. Compared alike, they ask each
%   part of the hole for as much detail as is around it, so that a flat
%   window cannot fill a textured surrounding. The contrast's fill takes
%   no structures.

[M, N, ~] = size(work);
known = ~unknown;
sigma = max(0.75 * gap, 0.5);
detail = nargout > 4;
C = 3;
if detail
    [view, reach, viewD] = mrf_lowpass(work, known, sigma);
    C = 6;
else
    [view, reach] = mrf_lowpass(work, known, sigma);
end
% ---- The harmonic fill over the hole's bounding box, one pixel wider;
% a loose tolerance, as it is low-passed before use.
[hr, hc] = find(hole);
r0 = max(min(hr) - 1, 1);
r1 = min(max(hr) + 1, M);
c0 = max(min(hc) - 1, 1);
c1 = min(max(hc) + 1, N);
box = work(r0:r1, c0:c1, :);
if detail
    box = cat(3, box, viewD(r0:r1, c0:c1, :));
end
box(repmat(~known(r0:r1, c0:c1), [1 1 C])) = 0;
holeBox = hole(r0:r1, c0:c1);
knownBox = known(r0:r1, c0:c1);
lines = zeros(0, 4);                      % MRF_LINES' table, empty
fixed = false(0, 0);
if carry
    if nargin < 8
        range = [];                       % MRF_LINES makes it
    end
    [fixed, lineVals, lines] = mrf_lines(work, hole, known, gap, range);
end
if any(fixed(:))
    % The structures' bands are fixed values of the colours' field; the
    % rest of the hole is harmonic between them and the known pixels.
    fixed = fixed(r0:r1, c0:c1);
    at = find(fixed);
    numBox = numel(fixed);
    for ch = 1:3
        box(at + (ch - 1) * numBox) = lineVals(:, ch);
    end
    free = holeBox & ~fixed;
    order = zeros(size(holeBox));
    order(holeBox) = 1:nnz(holeBox);
    vals = zeros(nnz(holeBox), C);
    vals(order(free), 1:3) = mrf_harmonic(free, box(:, :, 1:3), 1e-2, knownBox | fixed);
    vals(order(fixed), 1:3) = lineVals;
    if detail
        vals(:, 4:6) = mrf_harmonic(holeBox, box(:, :, 4:6), 1e-2, knownBox);
    end
else
    vals = mrf_harmonic(holeBox, box, 1e-2, knownBox);
end
% ---- The fills over the nodes' windows: made over their bounding box
% and as much around it as the filter reaches; the colours' low-passed
% like the image (over the known pixels and the hole).
b0 = max(min(nodeR) - gap - reach, 1);
b1 = min(max(nodeR) + gap + reach, M);
d0 = max(min(nodeC) - gap - reach, 1);
d1 = min(max(nodeC) + gap + reach, N);
seen = known(b0:b1, d0:d1);
at = find(hole(b0:b1, d0:d1));           % the order of VALS: by column, then row
smooth = mrf_lowpass(filledBox(work, b0:b1, d0:d1, seen, at, vals(:, 1:3)), seen | hole(b0:b1, d0:d1), sigma);
guide = mrf_windows(smooth, nodeR - b0 + 1, nodeC - d0 + 1, gap);
if nargout > 3
    numBox = numel(seen);
    smoothHole = [smooth(at), smooth(at + numBox), smooth(at + 2 * numBox)];
end
if detail
    guideD = mrf_windows(filledBox(viewD, b0:b1, d0:d1, seen, at, vals(:, 4:6)), nodeR - b0 + 1, nodeC - d0 + 1, gap);
end
end

function f = filledBox(img, rows, cols, seen, at, vals)
% IMG over ROWS x COLS, 0 where not SEEN, with VALS at the box pixels AT.
f = img(rows, cols, :);
f(repmat(~seen, [1 1 3])) = 0;
numBox = numel(seen);
for ch = 1:3
    f(at + (ch - 1) * numBox) = vals(:, ch);
end
end
