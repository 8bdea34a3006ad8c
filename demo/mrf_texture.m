function tex = mrf_texture(work, unknown, scale)
%MRF_TEXTURE Texture image of a picture's known part: local gradient size.
%   TEX = MRF_TEXTURE(WORK, UNKNOWN) returns, for the M x N x 3 image
%   WORK, an M x N x 3 image whose channel c is the size of the gradient
%   of channel c, sqrt(dx^2 + dy^2), each of dx and dy the mean absolute
%   difference to the known neighbours along its axis, then averaged over
%   the known pixels of the 3 x 3 neighbourhood. Pixels where UNKNOWN is
%   true are never read and are 0 in TEX.
%   TEX = MRF_TEXTURE(WORK, UNKNOWN, SCALE) returns it times SCALE.
%
%   Compared through the same cost functions as the colours, it keeps a
%   smooth window from matching a textured context: squared colour
%   differences alone favour smooth windows, which cost a little against
%   everything.
%
% The image is taken in strips of columns, each with the two columns on
% either side that its values reach, so that the intermediates stay the
% size of a strip on a large photograph; every value is computed as over
% the whole image.
if nargin < 3
    scale = 1;
end
[M, N, C] = size(work);
tex = zeros(M, N, C);
width = max(1, floor(2 ^ 20 / M));          % strips of about a million pixels
for c0 = 1:width:N
    c1 = min(c0 + width - 1, N);
    a = max(c0 - 2, 1);
    b = min(c1 + 2, N);
    t = strip(work(:, a:b, :), unknown(:, a:b));
    tex(:, c0:c1, :) = scale * t(:, c0 - a + 1:c1 - a + 1, :);
end
end

function tex = strip(work, unknown)
% The texture image of a strip, exact in all but its two outer columns on
% either side where the strip is cut out of a wider image.
known = double(~unknown);
[M, N, C] = size(work);
tex = zeros(M, N, C);
% Known pairs of neighbours along columns (down) and along rows (right),
% and how many known neighbours each pixel has along each axis.
bothDown = known(1:M-1, :) .* known(2:M, :);
bothRight = known(:, 1:N-1) .* known(:, 2:N);
numDown = zeros(M, N);
numDown(1:M-1, :) = bothDown;
numDown(2:M, :) = numDown(2:M, :) + bothDown;
numRight = zeros(M, N);
numRight(:, 1:N-1) = bothRight;
numRight(:, 2:N) = numRight(:, 2:N) + bothRight;
numDown = max(numDown, 1);
numRight = max(numRight, 1);
% The 3 x 3 mean over known pixels, as a pass along columns and one along
% rows (in Octave faster than one two-dimensional pass).
box = [1 1 1];
seen = max(conv2(1, box, conv2(box, 1, known, 'same'), 'same'), 1);
for ch = 1:C
    x = work(:, :, ch);
    x(unknown) = 0;                       % unknown values never reach a sum
    step = abs(x(2:M, :) - x(1:M-1, :)) .* bothDown;
    dy = zeros(M, N);
    dy(1:M-1, :) = step;
    dy(2:M, :) = dy(2:M, :) + step;
    step = abs(x(:, 2:N) - x(:, 1:N-1)) .* bothRight;
    dx = zeros(M, N);
    dx(:, 1:N-1) = step;
    dx(:, 2:N) = dx(:, 2:N) + step;
    g = sqrt((dx ./ numRight) .^ 2 + (dy ./ numDown) .^ 2) .* known;
    tex(:, :, ch) = conv2(1, box, conv2(box, 1, g, 'same'), 'same') ./ seen .* known;
end
end
