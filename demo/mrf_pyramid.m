function pyr = mrf_pyramid(work, hole, gap, opts)
%MRF_PYRAMID The levels INPAINT_MRF solves, finest first.
%   PYR = MRF_PYRAMID(WORK, HOLE, GAP, OPTS) returns a cell of structs with
%   fields work (image), hole and unknown (logical), the first for the
%   M x N x 3 image WORK itself, each next one reduced 2 x 2 from the one
%   before: a reduced pixel is the mean of its four known pixels' values
%   and in the hole (or unknown) if any of its four is. The number of
%   reduced levels is opts.coarse, or with -1 as many as bring the
%   coarsest image to half a megapixel (2^19 pixels) or less, whose scan
%   of every window is then quick, but no more than leave the hole at
%   least four windows across (it holds a square of 4 * (2*GAP+1)
%   pixels) and the image at least eight windows across. A smaller image
%   is solved at its own size: there the smooth fill (MRF_SMOOTHPRIOR)
%   keeps rim-only matches out, and a coarser level's guesses would only
%   be copied up. Only a coherent search uses coarser levels.

s = 2 * gap + 1;
levels = opts.coarse;
if ~strcmp(opts.search, 'coherent')
    levels = 0;
elseif levels < 0
    levels = autoLevels(hole, s);
end
pyr = {struct('work', work, 'hole', hole, 'unknown', hole)};
for l = 1:levels
    prev = pyr{end};
    [M, N] = size(prev.hole);
    Mc = floor(M / 2);
    Nc = floor(N / 2);
    if Mc < s || Nc < s
        break;
    end
    r = 1:2:2 * Mc;
    c = 1:2:2 * Nc;
    % A reduced pixel that touches the hole is unknown, so the hole's
    % values are never read, whatever they hold (even NaN).
    w0 = prev.work;
    w0(repmat(prev.unknown, [1 1 3])) = 0;
    small = (w0(r, c, :) + w0(r + 1, c, :) + w0(r, c + 1, :) + w0(r + 1, c + 1, :)) / 4;
    w0 = [];
    anyOf = @(m) m(r, c) | m(r + 1, c) | m(r, c + 1) | m(r + 1, c + 1);
    pyr{end + 1} = struct('work', small, 'hole', anyOf(prev.hole), 'unknown', anyOf(prev.unknown)); %#ok<AGROW>
end
end

function levels = autoLevels(hole, s)
% Halvings until the image has at most MAX_PIXELS, but only those after
% which the hole still holds a 4s x 4s square of its own pixels and the
% image is at least 8s across. Two small holes far apart thus take no
% coarser level, however wide the box around both.
MAX_PIXELS = mrf_near();       % what a node's scan covers at most
[hr, hc] = find(hole);
mask = hole(min(hr):max(hr), min(hc):max(hc));
w = 4 * s;
levels = 0;
while numel(hole) / 4 ^ levels > MAX_PIXELS && min(size(hole)) / 2 ^ (levels + 1) >= 8 * s
    [h, wd] = size(mask);
    r = 1:2:2 * floor(h / 2);
    c = 1:2:2 * floor(wd / 2);
    if isempty(r) || isempty(c)
        break;
    end
    mask = mask(r, c) | mask(r + 1, c) | mask(r, c + 1) | mask(r + 1, c + 1);
    if any(size(mask) < w)
        break;
    end
    full = conv2(ones(w, 1), ones(1, w), double(mask), 'valid') > w * w - 0.5;
    if ~any(full(:))
        break;
    end
    levels = levels + 1;
end
end
