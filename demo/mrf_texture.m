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
box = ones(3);
seen = conv2(known, box, 'same');
for ch = 1:3
    x = work(:, :, ch);
    x(unknown) = 0;                       % unknown values never reach a sum
    dx = axisDiff(x, known, 2);
    dy = axisDiff(x, known, 1);
    g = sqrt(dx .^ 2 + dy .^ 2) .* known;
    tex(:, :, ch) = conv2(g, box, 'same') ./ max(seen, 1) .* known;
end
end

function d = axisDiff(x, known, dim)
% Mean absolute difference of each pixel to its known neighbours along
% dimension DIM (0 where it has none).
if dim == 2
    x = x.';
    known = known.';
end
[M, N] = size(x);
sum1 = zeros(M, N);
num = zeros(M, N);
both = known(1:M-1, :) .* known(2:M, :);
step = abs(x(2:M, :) - x(1:M-1, :)) .* both;
sum1(1:M-1, :) = sum1(1:M-1, :) + step;
sum1(2:M, :) = sum1(2:M, :) + step;
num(1:M-1, :) = num(1:M-1, :) + both;
num(2:M, :) = num(2:M, :) + both;
d = sum1 ./ max(num, 1);
if dim == 2
    d = d.';
end
end
