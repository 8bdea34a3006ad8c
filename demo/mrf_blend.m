function vals = mrf_blend(work, smooth, hole, unknown, chosen, nodeR, nodeC, gap, hr, hc, nearest, ...
                          match, width)
%MRF_BLEND Fill of the hole pixels from the windows the nodes chose.
%   VALS = MRF_BLEND(WORK, SMOOTH, HOLE, UNKNOWN, CHOSEN, NODER, NODEC, GAP,
%   HR, HC, NEAREST, MATCH, WIDTH) returns numel(HR) x 3 values for the hole
%   pixels (HR, HC) of the image WORK, from the windows centred on the
%   pixels CHOSEN by the nodes at (NODER, NODEC). UNKNOWN marks the hole
%   and any padding around the image, whose values are never read. SMOOTH
%   is WORK's smooth band ('grain', MRF_LOWPASS) or empty; NEAREST, per
%   hole pixel, its source pixel in its nearest node's window.
%
% Each hole pixel is the weighted mean of the chosen windows that cover
% it, a Gaussian weight of width WIDTH * GAP around each window's centre: a
% window counts most where its own node is nearest, so neighbouring
% windows fade into each other instead of meeting at a seam. Sums run over
% the lattice's bounding box only. With MATCH, the fill is then moved by
% the smooth (harmonic) field that takes away its difference from the
% known pixels just outside the hole, so that windows copied from a
% lighter or darker place leave no outline.
%
% With a smooth band apart from the image, only that band is blended and
% matched; the rest, the grain finer than it, is copied from each pixel's
% nearest node's window, as it is: averaged, windows whose grain has
% different phases would cancel it, and the fill would come out flatter
% than its surroundings.
[M, N, ~] = size(work);
grain = ~isempty(smooth);
if ~grain
    smooth = work;
end
rLo = min(nodeR) - gap;
cLo = min(nodeC) - gap;
bh = max(nodeR) + gap - rLo + 1;
bw = max(nodeC) + gap - cLo + 1;
acc = zeros(bh * bw, 3);
wsum = zeros(bh * bw, 1);
sigma = max(width * gap, 0.5);
here = (nodeR - rLo + 1) + (nodeC - cLo) * bh;
for dc = -gap:gap
    for dr = -gap:gap
        w = exp(-(dr * dr + dc * dc) / (2 * sigma * sigma));
        tgt = here + dr + dc * bh;        % distinct for distinct nodes
        srcPix = chosen + dr + dc * M;
        wsum(tgt) = wsum(tgt) + w;
        for ch = 1:3
            acc(tgt, ch) = acc(tgt, ch) + w * smooth(srcPix + (ch - 1) * M * N);
        end
    end
end
loc = (hr - rLo + 1) + (hc - cLo) * bh;
vals = bsxfun(@rdivide, acc(loc, :), wsum(loc));
if grain
    for ch = 1:3
        at = nearest + (ch - 1) * M * N;
        vals(:, ch) = vals(:, ch) + (work(at) - smooth(at));
    end
end
if ~match
    return;
end
% The harmonic field over the hole whose values on the known pixels next to
% it are the differences between the photograph and the blend there (the
% lattice's windows reach them all); no other value outside the hole is
% read. Next to padding, the field's slope across the image's edge is zero.
box = hole(rLo:rLo + bh - 1, cLo:cLo + bw - 1);
known = ~unknown(rLo:rLo + bh - 1, cLo:cLo + bw - 1);
diffs = zeros(bh * bw, 3);
seen = wsum > 0 & known(:);
[br, bc] = find(reshape(seen, bh, bw));
pix = (br + rLo - 1) + (bc + cLo - 2) * M;
for ch = 1:3
    diffs(seen, ch) = smooth(pix + (ch - 1) * M * N) - acc(seen, ch) ./ wsum(seen);
end
% Solved to a ten-thousandth of the differences' size, far below a grey
% level.
vals = vals + mrf_harmonic(box, reshape(diffs, bh, bw, 3), 1e-4, reshape(seen, bh, bw));
end
