function vals = mrf_shade(work, hole, unknown, vals, smoothHole, gap)
%MRF_SHADE The fill's shading taken from the smooth fill where it is flat.
%   VALS = MRF_SHADE(WORK, HOLE, UNKNOWN, VALS, SMOOTHHOLE, GAP) takes the
%   fill VALS of the HOLE pixels of the M x N x 3 image WORK (nnz(HOLE) x
%   3, in the order of find(HOLE)) and SMOOTHHOLE, the smooth fill low-passed
%   at the same pixels (MRF_SMOOTHPRIOR), and moves the fill's low band,
%   a Gaussian of width 0.75 * GAP over the known pixels and the fill, to
%   the smooth fill's: wholly where the fill's local contrast (the
%   standard deviation under that Gaussian, RMS over the channels) is at
%   most 5 % of the image's range, not at all from 15 %, linearly between.
%   UNKNOWN pixels are never read.
%
% On a smooth gradient, windows copied from elsewhere along it carry
% their own place's shade, and the fill shows as a blotch a few grey
% levels off; the harmonic field holds the gradient. Where the fill has
% an edge or texture, the harmonic field would blur it, so it is left.
[M, N, ~] = size(work);
[hr, hc] = find(hole);
sigma = max(0.75 * gap, 0.5);
reach = ceil(2 * sigma);
rows = max(min(hr) - reach, 1):min(max(hr) + reach, M);
cols = max(min(hc) - reach, 1):min(max(hc) + reach, N);
f = work(rows, cols, :);
holeBox = hole(rows, cols);
seen = ~unknown(rows, cols) | holeBox;
at = find(holeBox);
numBox = numel(holeBox);
for ch = 1:3
    f(at + (ch - 1) * numBox) = vals(:, ch);
end
f(repmat(~seen, [1 1 3])) = 0;
lo = mrf_lowpass(cat(3, f, f .^ 2), seen, sigma);
known = work(repmat(~unknown, [1 1 3]));
range = max(known) - min(known);
variance = zeros(numel(at), 1);
low = zeros(numel(at), 3);
for ch = 1:3
    low(:, ch) = lo(at + (ch - 1) * numBox);
    variance = variance + max(lo(at + (ch + 2) * numBox) - low(:, ch) .^ 2, 0);
end
contrast = sqrt(variance / 3) / max(range, eps);
w = min(max((0.15 - contrast) / 0.10, 0), 1);
vals = vals + bsxfun(@times, w, smoothHole - low);
end
