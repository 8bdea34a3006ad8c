function out = mrf_near(a, M, N)
%MRF_NEAR The windows a node scans: on a large image, those near it.
%   NEAR = MRF_NEAR(CAND, M, N) makes the look-up for the labels CAND (a
%   row of linear pixel indices into an M x N image, ascending).
%   POOL = MRF_NEAR(NEAR, [R C]) returns, ascending, the labels a node
%   centred at row R, column C scans: on an image of more than 2^19
%   pixels, those centred in the square of 724 x 724 pixels around the
%   node, moved inside the image where it would cross its edge; on a
%   smaller image, every label. A scan thus costs no more than one over a
%   half-megapixel image, and the time of a small or thin hole grows with
%   the hole, not with the image's area.
%   PIXELS = MRF_NEAR() is that limit, also the size to which MRF_PYRAMID
%   reduces a large image where the hole allows.

PIXELS = 2 ^ 19;
SIDE = 2 * floor(sqrt(PIXELS) / 2) + 1;
if nargin == 0
    out = PIXELS;
elseif nargin == 3
    out = struct('cand', a, 'M', M, 'N', N, 'all', M * N <= PIXELS, 'rows', [], 'colStart', []);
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
    half = (SIDE - 1) / 2;
    r0 = min(max(M(1) - half, 1), max(near.M - SIDE + 1, 1));
    c0 = min(max(M(2) - half, 1), max(near.N - SIDE + 1, 1));
    c1 = min(c0 + SIDE - 1, near.N);
    at = near.colStart(c0):near.colStart(c1 + 1) - 1;
    rows = near.rows(at);
    out = near.cand(at(rows >= r0 & rows < r0 + SIDE));
end
end
