function view = mrf_coarseview(work, unknown)
%MRF_COARSEVIEW The image as a coarser level sees it, at full size.
%   VIEW = MRF_COARSEVIEW(WORK, UNKNOWN) reduces the M x N x 3 image WORK
%   2 x 2 as MRF_PYRAMID does (unknown pixels count as 0 and are never
%   read), scales it up and smooths it exactly as MRF_GUIDE makes the
%   coarse fill over a window: pixel replication (the last coarse row or
%   column again where M or N is odd), then the binomial filter
%   [1 2 1]/4 along columns and rows.
%   A window of VIEW whose displacement from a node is even thus equals
%   what MRF_GUIDE gives the node when the coarser level copied that
%   window's reduced source, so the guide's data term does not ask a
%   window to be as smooth as the coarse fill, only to have its layout.

[M, N, ~] = size(work);
Mc = floor(M / 2);
Nc = floor(N / 2);
r = 1:2:2 * Mc;
c = 1:2:2 * Nc;
rowsUp = [kron(1:Mc, [1 1]), Mc * ones(1, M - 2 * Mc)];
colsUp = [kron(1:Nc, [1 1]), Nc * ones(1, N - 2 * Nc)];
f = [1 2 1] / 4;
view = zeros(M, N, 3);
for ch = 1:3                        % a plane at a time, to spare memory
    x = work(:, :, ch);
    x(unknown) = 0;
    small = (x(r, c) + x(r + 1, c) + x(r, c + 1) + x(r + 1, c + 1)) / 4;
    view(:, :, ch) = conv2(1, f, conv2(f, 1, small(rowsUp, colsUp), 'same'), 'same');
end
end
