function [y, taps, sd] = mrf_lowpass(x, seen, sigma)
%MRF_LOWPASS Gaussian low-pass over the known pixels only.
%   [Y, TAPS] = MRF_LOWPASS(X, SEEN, SIGMA) filters each channel of X with a
%   Gaussian of width SIGMA pixels (cut at 2 * SIGMA) over the pixels where
%   the logical SEEN is true; each result is divided by the weight it saw,
%   and is 0 where it saw none. Pixels not SEEN are never read. TAPS is
%   the filter's length, so a caller knows how far a result reaches.
%   [Y, TAPS, SD] = MRF_LOWPASS(...) also returns each channel's local
%   contrast: its standard deviation under the same weights.
%
% A pass along columns, then one along rows: in Octave three times as fast
% as conv2's two-vector form.
g = exp(-(-ceil(2 * sigma):ceil(2 * sigma)) .^ 2 / (2 * sigma ^ 2));
g = g / sum(g);
taps = numel(g);
wsum = conv2(1, g, conv2(g, 1, double(seen), 'same'), 'same');
den = max(wsum, eps);                   % the same for every channel
saw = wsum > 0;
unseen = ~seen;
y = zeros(size(x));
contrast = nargout > 2;
if contrast
    sd = zeros(size(x));
end
for ch = 1:size(x, 3)
    v = x(:, :, ch);
    v(unseen) = 0;
    y(:, :, ch) = conv2(1, g, conv2(g, 1, v, 'same'), 'same') ./ den .* saw;
    if contrast
        sq = conv2(1, g, conv2(g, 1, v .^ 2, 'same'), 'same') ./ den .* saw;
        sd(:, :, ch) = sqrt(max(sq - y(:, :, ch) .^ 2, 0));
    end
end
end
