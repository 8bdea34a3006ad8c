function [x, iters] = mrf_harmonic(inside, bnd, tol, fixed)
%MRF_HARMONIC Harmonic field over a region with given values around it.
%   X = MRF_HARMONIC(INSIDE, BND) solves Laplace's equation (4-neighbour
%   differences) on the pixels where the H x W logical INSIDE is true,
%   with the H x W x C values BND on the pixels just outside as boundary
%   values; only those are read. Beyond the array's edge there is no
%   neighbour. X is nnz(INSIDE) x C, in the order of find(INSIDE).
%   [X, ITERS] = MRF_HARMONIC(INSIDE, BND, TOL) stops when the residual of
%   every channel is below TOL (default 1e-10) times its right-hand side's
%   and also returns the number of iterations (0 for a direct solve; of
%   separate regions, below, the most any took).
%   X = MRF_HARMONIC(INSIDE, BND, TOL, FIXED) takes boundary values only
%   where the logical FIXED is true; a neighbour outside that is neither
%   in the region nor fixed is left out of the differences (the field's
%   slope across it is zero). The region must have a fixed neighbour.
%
%   A region of up to 2500 pixels is solved directly (a sparse Cholesky
%   factorisation that small uses no dense kernels). A larger thin one (a
%   scratch or a ring, at most four pixels per pixel on its edge), whose
%   system is well conditioned but whose bounding box may be a thousand
%   times its size, is solved by conjugate gradients on its own pixels,
%   preconditioned by the diagonal. Both systems are built from the
%   region's pixels and their neighbours alone, with no array the size of
%   the box. Any other by conjugate gradients
%   preconditioned by one multigrid V-cycle on the region's own masks
%   (2 x 2 reductions down to a few pixels; damped Jacobi smoothing,
%   bilinear transfer), every step an array operation over the region's
%   bounding box. So the time grows with the region, about linearly, and
%   no step calls the dense linear algebra libraries, whose thread pools
%   can stall a process that may use only a few of the machine's cores.
%
%   Separate regions (MRF_COMPONENTS) are solved each on its own, over its
%   own bounding box: their fields do not depend on each other, a small
%   one is then solved directly beside a large one, and one region's
%   residual does not set another's tolerance.

if nargin < 3
    tol = 1e-10;
end
if nargin < 4
    fixed = ~inside;
end
fixed = fixed & ~inside;
[lab, count] = mrf_components(inside);
if count <= 1
    [x, iters] = solveRegion(inside, bnd, tol, fixed);
    return;
end
% Each region over its box, one pixel wider where the array allows: no
% pixel of another region is a neighbour of it, as regions do not touch.
[H, W, C] = size(bnd);
at = find(inside(:));                   % columns, whatever the array's shape
x = zeros(numel(at), C);
iters = 0;
[byRegion, ord] = sort(reshape(lab(at), [], 1));
ends = [find(diff(byRegion)); numel(at)];
from = 1;
for k = 1:count
    pos = ord(from:ends(k));            % this region's pixels, by position in AT
    from = ends(k) + 1;
    r = mod(at(pos) - 1, H) + 1;
    c = (at(pos) - r) / H + 1;
    rows = max(min(r) - 1, 1):min(max(r) + 1, H);
    cols = max(min(c) - 1, 1):min(max(c) + 1, W);
    [x(pos, :), it] = solveRegion(lab(rows, cols) == k, bnd(rows, cols, :), tol, fixed(rows, cols));
    iters = max(iters, it);
end
end

function [x, iters] = solveRegion(inside, bnd, tol, fixed)
% The field of MRF_HARMONIC over one region (or the whole of INSIDE).
% Regions up to this many pixels are solved directly: the sparse Cholesky
% factorisation of so small a system stays simplicial, without the dense
% kernels, and takes a millisecond or two.
DIRECT_MAX = 2500;
% Larger regions with at most this many pixels per pixel on their edge
% are thin.
THIN = 4;
% Small and thin regions: the system of the region's own pixels, built
% from their neighbours, without arrays the size of the box, which a
% slanted scratch's is a thousand times.
n = nnz(inside);
if n <= DIRECT_MAX
    [A, rhs] = regionSystem(inside, fixed, bnd);
    x = A \ rhs;
    iters = 0;
    return;
end
if n <= THIN * (n - nnz(interior(inside)))
    % well conditioned: conjugate gradients on the region's pixels
    [A, rhs] = regionSystem(inside, fixed, bnd);
    [x, iters] = thinSolve(A, rhs, tol);
    return;
end
% A ring of pixels that are neither in the region nor fixed, so that no
% neighbour of the region lies beyond the array.
[H, W, C] = size(bnd);
inside = [false(1, W + 2); false(H, 1), inside, false(H, 1); false(1, W + 2)];
fixed = [false(1, W + 2); false(H, 1), fixed, false(H, 1); false(1, W + 2)];
ring = zeros(H + 2, W + 2, C);
ring(2:H + 1, 2:W + 1, :) = bnd;
bnd = ring;
ring = [];
[H, W, C] = size(bnd);
outside = bsxfun(@times, bnd, double(fixed));
b = bsxfun(@times, neighbourSum(outside), double(inside));
count = conv2(double(inside | fixed), [0 1 0; 1 0 1; 0 1 0], 'same');
% masks{l} and diags{l}: the region and the diagonal of its matrix on each
% level; on the coarser ones, only a preconditioner, every neighbour counts.
masks = {inside};
diags = {count .* inside + ~inside};
while min(size(masks{end})) > 4 && nnz(masks{end}) > 16
    masks{end + 1} = reduceMask(masks{end}); %#ok<AGROW>
    diags{end + 1} = 4 * ones(size(masks{end})); %#ok<AGROW>
end
[x, iters] = conjugateGradients(@(p) applyA(p, masks{1}, diags{1}), @(r) vcycle(r, masks, diags, 1), ...
                                @(u) sum(sum(u, 1), 2), b, tol, 500);
x = reshape(x, H * W, C);
x = x(inside(:), :);
end

function s = neighbourSum(x)
% Sum of the four neighbours of every pixel, zero beyond the array.
s = convn(x, [0 1 0; 1 0 1; 0 1 0], 'same');
end

function y = smooth121(x)
% The separable [1 2 1]/4 filter along rows and columns, zero beyond the
% array; after a 2 x 2 copy it makes the copy a bilinear interpolation.
y = convn(x, [1 2 1]' * [1 2 1] / 16, 'same');
end

function y = applyA(x, mask, d)
% The system's matrix, of diagonal D, on a field that is zero outside MASK.
y = bsxfun(@times, bsxfun(@times, d, x) - neighbourSum(x), mask);
end

function m = reduceMask(mask)
% A coarse pixel is in the region if any of its 2 x 2 fine pixels is.
[H, W] = size(mask);
m = false(ceil(H / 2), ceil(W / 2));
for dr = 1:2
    for dc = 1:2
        part = mask(dr:2:H, dc:2:W);
        m(1:size(part, 1), 1:size(part, 2)) = m(1:size(part, 1), 1:size(part, 2)) | part;
    end
end
end

function x = vcycle(r, masks, diags, level)
% One V-cycle for A x = r on masks{level}: a damped Jacobi sweep, the
% residual taken to the next mask by the transpose of bilinear
% interpolation and solved there with the same stencil, the correction
% interpolated back, and one sweep more. A fixed linear and symmetric map,
% as conjugate gradients needs of a preconditioner.
mask = double(masks{level});
w = 0.8 * mask ./ diags{level};
d = diags{level};
x = bsxfun(@times, w, r);
if level == numel(masks)
    for k = 1:4
        x = x + bsxfun(@times, w, r - applyA(x, mask, d));
    end
    return;
end
res = smooth121(r - applyA(x, mask, d));
[H, W, C] = size(r);
Hc = ceil(H / 2);
Wc = ceil(W / 2);
rc = zeros(Hc, Wc, C);
for dr = 1:2
    for dc = 1:2
        part = res(dr:2:H, dc:2:W, :);
        rc(1:size(part, 1), 1:size(part, 2), :) = rc(1:size(part, 1), 1:size(part, 2), :) + part;
    end
end
rc = bsxfun(@times, rc, double(masks{level + 1}));
xc = vcycle(rc, masks, diags, level + 1);
up = smooth121(xc(kron(1:Hc, [1 1]), kron(1:Wc, [1 1]), :));
x = x + bsxfun(@times, up(1:H, 1:W, :), mask);
x = x + bsxfun(@times, w, r - applyA(x, mask, d));
end

function m = interior(inside)
% The pixels of INSIDE whose four neighbours are all in it (none beyond
% the array is), from shifted logical copies: a byte a pixel.
m = inside;
m([1 end], :) = false;
m(:, [1 end]) = false;
m(2:end - 1, :) = m(2:end - 1, :) & inside(1:end - 2, :) & inside(3:end, :);
m(:, 2:end - 1) = m(:, 2:end - 1) & inside(:, 1:end - 2) & inside(:, 3:end);
end

function [A, rhs] = regionSystem(inside, fixed, bnd)
% The region's system, one row per pixel of INSIDE in the order of find:
% on the diagonal its neighbours in the region or FIXED, -1 for each one
% in the region, and on the right the sum of the fixed ones' values BND;
% beyond the array there is no neighbour.
[H, W, C] = size(bnd);
at = find(inside);
n = numel(at);
r = mod(at - 1, H) + 1;
c = (at - r) / H + 1;
id = sparse(at, 1, 1:n, H * W, 1);
rows = (1:n)';
deg = zeros(n, 1);
rhs = zeros(n, C);
I = rows;
J = rows;
for step = [-1 0; 1 0; 0 -1; 0 1]'
    rq = r + step(1);
    cq = c + step(2);
    nb = rq + (cq - 1) * H;
    there = rq >= 1 & rq <= H & cq >= 1 & cq <= W;
    isIn = false(n, 1);
    isIn(there) = inside(nb(there));
    isFixed = false(n, 1);
    isFixed(there) = fixed(nb(there));
    deg = deg + isIn + isFixed;
    I = [I; rows(isIn)]; %#ok<AGROW>
    J = [J; full(id(nb(isIn)))]; %#ok<AGROW>
    for ch = 1:C
        rhs(isFixed, ch) = rhs(isFixed, ch) + bnd(nb(isFixed) + (ch - 1) * H * W);
    end
end
A = sparse(I, J, [deg; -ones(numel(I) - n, 1)], n, n);
end

function [x, iters] = thinSolve(A, b, tol)
% Conjugate gradients on A x = b, preconditioned by A's diagonal.
d = full(diag(A));
[x, iters] = conjugateGradients(@(p) A * p, @(r) bsxfun(@rdivide, r, d), @(u) sum(u, 1), b, tol, 2000);
end

function [x, iters] = conjugateGradients(applyA, precond, total, b, tol, maxIters)
% Preconditioned conjugate gradients on every channel of B at once: APPLYA
% and PRECOND map a field of B's shape to another, TOTAL sums a field over
% its pixels, one value a channel. Stops when every channel's residual is
% below TOL times its right-hand side's, or after MAXITERS iterations.
x = zeros(size(b));
r = b;
normB = sqrt(total(b .^ 2));
normB(normB == 0) = 1;
z = precond(r);
p = z;
rz = total(r .* z);
iters = 0;
for it = 1:maxIters
    if all(sqrt(total(r .^ 2)) <= tol * normB)
        break;
    end
    iters = it;
    q = applyA(p);
    pq = total(p .* q);
    alpha = rz ./ pq;
    alpha(pq == 0) = 0;
    x = x + bsxfun(@times, alpha, p);
    r = r - bsxfun(@times, alpha, q);
    z = precond(r);
    rzNew = total(r .* z);
    beta = rzNew ./ rz;
    beta(rz == 0) = 0;
    p = z + bsxfun(@times, beta, p);
    rz = rzNew;
end
end
