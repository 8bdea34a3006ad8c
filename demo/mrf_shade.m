function vals = mrf_shade(work, hole, unknown, vals, smoothHole, gap, range)
%MRF_SHADE The fill's shading taken from the smooth fill where all is flat.
%   VALS = MRF_SHADE(WORK, HOLE, UNKNOWN, VALS, SMOOTHHOLE, GAP) takes the
%   fill VALS of the HOLE pixels of the M x N x 3 image WORK (nnz(HOLE) x
%   3, in the order of find(HOLE)) and SMOOTHHOLE, the smooth fill
%   low-passed at the same pixels (MRF_SMOOTHPRIOR), and, where the known
%   surroundings are flat all round, moves the fill toward the smooth
%   fill:
%     - by a weight that follows the known surroundings' local contrast
%       (each channel's standard deviation under a Gaussian of width
%       0.75 * GAP, RMS over the channels), its largest on the ring of
%       known pixels around the hole: weight 1 up to 3 % of the image's
%       range, 0 from 8 %, linearly between; 0 where the hole meets the
%       image's edge or other UNKNOWN pixels;
%     - to the smooth fill plus the fill's own detail (the fill less its
%       low band, that Gaussian over the known pixels and the fill), kept
%       by the fill's own local contrast alike: in full up to 3 %, none
%       from 8 %.
%   Each hole, a region of HOLE (MRF_COMPONENTS), is judged on its own.
%   UNKNOWN pixels are never read. The range is MRF_RANGE's, or RANGE if
%   given as a seventh argument.
%
% On a smooth gradient, windows copied from elsewhere along it carry their
% own place's shade, and the fill shows as a blotch a few grey levels off,
% where the harmonic field holds the gradient. Where windows from places
% of two shades meet, the fill has a step, a thin bar, that no edge of the
% ring brought in. But where an edge meets the hole anywhere around it,
% the harmonic field mixes the two sides far into the hole (a dark band
% along a red rim), while the copied windows keep each side's colour. So
% only a hole whose surroundings are flat all round takes the smooth
% fill's shading, and keeps of its own detail only what is as fine as
% such surroundings' grain; a hole open to the image's edge has no
% surroundings there, and is left as copied.
FLAT = [0.03 0.08];                     % shares of the range
[M, N, ~] = size(work);
[hr, hc] = find(hole);
sigma = max(0.75 * gap, 0.5);
reach = ceil(2 * sigma);
rows = max(min(hr) - reach, 1):min(max(hr) + reach, M);
cols = max(min(hc) - reach, 1):min(max(hc) + reach, N);
holeBox = hole(rows, cols);
known = ~unknown(rows, cols);
at = find(holeBox(:));                  % a column, whatever the box's shape
numBox = numel(holeBox);
if nargin < 7
    range = mrf_range(work, ~unknown);
end
range = max(range, eps);
% ---- The surroundings' contrast: its largest on the ring of known
% pixels around each hole (each region of HOLE on its own).
box = work(rows, cols, :);
box(repmat(~known, [1 1 3])) = 0;
ringC = localContrast(box, known, sigma) / range;
[lab, count] = mrf_components(holeBox);
lab = lab(:);                           % indexed by pixel only
[H, W] = size(holeBox);
[pr, pc] = ind2sub([H, W], at);
ringMax = zeros(count, 1);
open = false(count, 1);
for d = [-1 1 0 0; 0 0 -1 1]            % each hole pixel's four neighbours
    nr = pr + d(1);
    nc = pc + d(2);
    % A hole open to the image's edge (the box reaches beyond the holes
    % wherever the image does) or to padding, which is unknown, has no
    % ring there, and the harmonic field runs flat toward the edge where
    % the image would go on: it is left as copied.
    out = nr < 1 | nr > H | nc < 1 | nc > W;
    open(lab(at(out))) = true;
    nb = nr(~out) + (nc(~out) - 1) * H;
    k = lab(at(~out));
    isRing = known(nb);
    open(k(~isRing & ~holeBox(nb))) = true;
    ringMax = max(ringMax, accumarray(k(isRing), ringC(nb(isRing)), [count, 1], @max));
end
w = ramp(ringMax, FLAT);
w(open) = 0;                            % (a hole without a ring is open)
if ~any(w)
    return;
end
w = w(lab(at));                          % per hole pixel
% ---- The fill's own contrast and low band: its detail is kept where it
% is as flat as the surroundings may be.
f = box;
for ch = 1:3
    f(at + (ch - 1) * numBox) = vals(:, ch);
end
seen = known | holeBox;
[fillC, low] = localContrast(f, seen, sigma);
keep = ramp(fillC(at) / range, FLAT);
for ch = 1:3
    detail = vals(:, ch) - low(at + (ch - 1) * numBox);
    vals(:, ch) = (1 - w) .* vals(:, ch) + w .* (smoothHole(:, ch) + keep .* detail);
end
end

function [c, low] = localContrast(x, seen, sigma)
% RMS over the channels of MRF_LOWPASS' local contrast, and the
% low-passed X.
[low, ~, sd] = mrf_lowpass(x, seen, sigma);
c = sqrt(sum(sd .^ 2, 3) / size(x, 3));
end

function w = ramp(c, flat)
% 1 up to flat(1), 0 from flat(2), linear between.
w = min(max((flat(2) - c) / (flat(2) - flat(1)), 0), 1);
end
