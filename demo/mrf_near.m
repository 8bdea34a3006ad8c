function out = mrf_near(a, M, N)
%MRF_NEAR The windows a node scans: on a large image, those near it.
%   NEAR = MRF_NEAR(CAND, M, N) makes the look-up for the labels CAND (a
%   row of linear pixel indices into an M x N image, ascending).
%   POOL = MRF_NEAR(NEAR, [R C]) returns, ascending, the labels a node
%   centred at row R, column C scans: on an image of more than 2^19
%   pixels, those centred in the square of 725 x 725 pixels around the
%   node, moved inside the image where it would cross its edge; on a
%   smaller image, every label. A scan thus costs no more than one over a
%   half-megapixel image, and the time of a small or thin hole grows with
%   the hole, not with the image's area.
%   SPAN = MRF_NEAR([LO HI], M) is the first and the last row that the
%   squares of the nodes centred in rows LO to HI of a large image of M
%   rows cover (and likewise of its columns, given its width).
%   PIXELS = MRF_NEAR() is that limit, also the size to which MRF_PYRAMID
%   reduces a large image where the hole allows.

PIXELS = 2 ^ 19;
SIDE = 2 * floor(sqrt(PIXELS) / 2) + 1;    % odd, the nearest to 2^19's root
if nargin == 0
    out = PIXELS;
elseif nargin == 2 && ~isstruct(a)
    out = [squareStart(a(1), M, SIDE), min(squareStart(a(2), M, SIDE) + SIDE - 1, M)];
elseif nargin == 3
    out = struct('cand', a, 'M', M, 'N', N, 'side', SIDE, 'all', M * N <= PIXELS, ...
                 'rows', [], 'colStart', []);
    if ~out.all
        cols = floor((a - 1) / M) + 1;
        out.rows = a - (cols - 1) * M;
        % colStart(c):colStart(c+1)-1 are the labels in column c.
        out.colStart = [1, cumsum(accumarray(cols(:), 1, [N 1]))' + 1];
    end
else
    near = a;
    if near.all
        out = near.cand;
        return;
    end
    r0 = squareStart(M(1), near.M, near.side);
    c0 = squareStart(M(2), near.N, near.side);
    c1 = min(c0 + near.side - 1, near.N);
    at = near.colStart(c0):near.colStart(c1 + 1) - 1;
    rows = near.rows(at);
    out = near.cand(at(rows >= r0 & rows < r0 + near.side));
end
end

function x0 = squareStart(x, M, side)
% First row (or column) of the square of SIDE around row X of M, moved
% inside.
x0 = min(max(x - (side - 1) / 2, 1), max(M - side + 1, 1));
end
