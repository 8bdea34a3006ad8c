function tex = mrf_texture(work, unknown)
%MRF_TEXTURE Texture image of a picture's known part: local gradient size.
%   TEX = MRF_TEXTURE(WORK, UNKNOWN) returns, for the M x N x 3 image
%   WORK, an M x N x 3 image whose channel c is the size of the gradient
%   of channel c, sqrt(dx^2 + dy^2), each of dx and dy the mean absolute
%   difference to the known neighbours along its axis, then averaged over
%   the known pixels of the 3 x 3 neighbourhood. Pixels where UNKNOWN is
%   true are never read and are 0 in TEX.
%
%   Compared through the same cost functions as the colours, it keeps a
%   smooth window from matching a textured context: squared colour
%   differences alone favour smooth windows, which cost a little against
%   everything.

known = double(~unknown);
tex = zeros(size(work));
[M, N] = size(known);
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
for ch = 1:3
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
