function w = mrf_windows(img, r, c, gap)
%MRF_WINDOWS The windows of an image centred on given pixels.
%   W = MRF_WINDOWS(IMG, R, C, GAP) returns, per centre (R(i), C(i)), W{i},
%   the (2*GAP+1)-square window of IMG (all its channels) around it, as
%   an n x 1 cell. Every window must lie inside IMG.
%
% The windows of a block of centres are gathered side by side in one
% indexing operation and split with mat2cell: four times as fast in
% Octave as cutting them out one by one. Blocks of about 2^18 pixels keep
% the index arrays small beside the windows themselves.
[M, N, C] = size(img);
s = 2 * gap + 1;
n = numel(r);
w = cell(n, 1);
if n == 0
    return;
end
if min(r) - gap < 1 || max(r) + gap > M || min(c) - gap < 1 || max(c) + gap > N
    error('mrf_windows:outside', 'a window reaches beyond the image');
end
off = (-gap:gap)';
chans = reshape((0:C - 1) * (M * N), 1, 1, C);
block = max(1, floor(2 ^ 18 / (s * s * C)));
for b0 = 1:block:n
    b = b0:min(b0 + block - 1, n);
    nb = numel(b);
    rows = bsxfun(@plus, off, reshape(r(b), 1, nb));        % s x nb: each window's rows
    cols = bsxfun(@plus, off, reshape(c(b), 1, nb));        % and columns
    lin = bsxfun(@plus, reshape(rows, s, 1, nb), reshape((cols - 1) * M, 1, s, nb));
    lin = bsxfun(@plus, reshape(lin, s, s * nb), chans);
    w(b) = mat2cell(img(lin), s, repmat(s, 1, nb), C)';
end
end
