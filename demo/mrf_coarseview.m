function view = mrf_coarseview(work, unknown)
%MRF_COARSEVIEW The image as a coarser level sees it, at full size.
%   VIEW = MRF_COARSEVIEW(WORK, UNKNOWN) reduces the M x N x 3 image WORK
%   2 x 2 as MRF_PYRAMID does (unknown pixels count as 0 and are never
%   read), scales it up and smooths it exactly as MRF_GUIDE makes the
%   coarse fill over a window: pixel replication (the last coarse row or
%   column again where M or N is odd), then the 3 x 3 binomial filter.
%   A window of VIEW whose displacement from a node is even thus equals
%   what MRF_GUIDE gives the node when the coarser level copied that
%   window's reduced source, so the guide's data term does not ask a
%   window to be as smooth as the coarse fill, only to have its layout.

[M, N, ~] = size(work);
Mc = floor(M / 2);
Nc = floor(N / 2);
w0 = work;
w0(repmat(unknown, [1 1 3])) = 0;
r = 1:2:2 * Mc;
c = 1:2:2 * Nc;
small = (w0(r, c, :) + w0(r + 1, c, :) + w0(r, c + 1, :) + w0(r + 1, c + 1, :)) / 4;
clear w0;
up = small([kron(1:Mc, [1 1]), Mc * ones(1, M - 2 * Mc)], [kron(1:Nc, [1 1]), Nc * ones(1, N - 2 * Nc)], :);
b = [1 2 1]' * [1 2 1] / 16;
view = zeros(M, N, 3);
for ch = 1:3
    view(:, :, ch) = conv2(up(:, :, ch), b, 'same');
end
end
