function test_inpaint_mrf()
% Checks the demo's inpainting on tiny images: what it keeps, what it
% copies or blends, the energy it reports, that it finds a periodic
% texture, the candidates it scores and the options it refuses.
% Runs in Octave and MATLAB with the toolbox and demo/ on the path.

failures = 0;
failures = failures + runCase('known pixels unchanged, fill copied from the labels', @caseCopies);
failures = failures + runCase('uint8 image keeps its class and values', @caseUint8);
failures = failures + runCase('hole contents are never read', @caseHoleUnread);
failures = failures + runCase('energy recomputed, not above the initial labelling', @caseEnergy);
failures = failures + runCase('lowest energy seen is kept when BP oscillates', @caseKeepsBest);
failures = failures + runCase('belief propagation over many edges, in chunks, as over whole tables', @caseBpChunks);
failures = failures + runCase('periodic texture filled far better than the mean colour', @casePeriodic);
failures = failures + runCase('holes at the border are filled', @caseBorder);
failures = failures + runCase('a lone node without edges is filled', @caseLoneNode);
failures = failures + runCase('blended pixels lie within the windows that cover them', @caseBlendRange);
failures = failures + runCase('both searches and fills find a periodic texture', @casePeriodicAll);
failures = failures + runCase('matching to the hole''s edge is a harmonic correction', @caseMatch);
failures = failures + runCase('coherent candidates continue the pruned neighbours', @caseCoherentPools);
failures = failures + runCase('every pool of both passes follows the candidate rule exactly', @casePoolRule);
failures = failures + runCase('wrong options stop with an error naming them', @caseBadOptions);
failures = failures + runCase('the hole as numbers, a mask image or a file', @caseHoleForms);
failures = failures + runCase('grey images in and out', @caseGrey);
failures = failures + runCase('numbers of any class, sparse images, and no NaN beside the hole', @caseNumberClasses);
failures = failures + runCase('a default gap, printed with the estimated time', @caseDefaultGap);
failures = failures + runCase('the harmonic solve matches a direct solve', @caseHarmonic);
failures = failures + runCase('on a large image a node scans the windows near it', @caseNear);
failures = failures + runCase('the regions of a mask, numbered by their first pixel', @caseComponents);
failures = failures + runCase('the texture image and its shares of the energy', @caseTexture);
failures = failures + runCase('a tall image''s texture and windows, made in parts, as made whole', @caseInParts);
failures = failures + runCase('the smooth fills of colour and contrast, never reading the hole', @caseSmoothPrior);
failures = failures + runCase('straight structures and gentle arcs carried into the smooth fill, and only those', @caseLines);
failures = failures + runCase('the fill''s shading from the smooth fill where flat, and only there', @caseShade);
failures = failures + runCase('with grain: overlaps on the smooth band, grain copied, texture kept', @caseGrain);
failures = failures + runCase('coarser levels and pruning passes by the sizes', @caseLevels);
failures = failures + runCase('a coarser level guides the finer one to the right phase', @casePyramid);
failures = failures + runCase('the labels lifted from the coarser level follow their rule exactly', @caseLifted);
if failures > 0
    error('test_inpaint_mrf:failed', '%d case(s) failed', failures);
end
end

function failed = runCase(name, fn)
try
    fn();
    fprintf('ok    %s\n', name);
    failed = 0;
catch err
    fprintf('FAIL  %s: %s\n', name, err.message);
    failed = 1;
end
end

function check(cond, varargin)
if ~cond
    error('test_inpaint_mrf:check', varargin{:});
end
end

function [img, hole] = structuredImage()
% 36 x 40 colour image with a diagonal edge, gradients and fine noise, and
% a disc-shaped hole across the edge.
M = 36;
N = 40;
[c, r] = meshgrid(1:N, 1:M);
noise = hashNoise(M, N, 7);
edge = double(r + 0.6 * c > 30);
img = cat(3, 0.2 + 0.6 * edge, 0.3 + 0.01 * r, 0.8 - 0.5 * edge + 0.005 * c) + 0.05 * noise;
hole = (r - 18) .^ 2 + (c - 20) .^ 2 <= 5 ^ 2;
end

function x = hashNoise(M, N, seed)
% Fixed pseudo-random M x N x 3 values in [0, 1), the same in every host
% and leaving the random generators alone.
[c, r, k] = ndgrid(1:N, 1:M, 1:3);
x = permute(mod(sin(r * 12.9898 + c * 78.233 + k * 37.719 + seed) * 43758.5453, 1), [2 1 3]);
end

function [out, info] = runTiny(img, hole, varargin)
% The nearest-window copy, without the smooth fill's shading, unless the
% caller asks for more, so that the fill can be traced to single labels.
[out, info] = inpaint_mrf(img, hole, 2, 'step', 1, 'keep', 12, 'iters', 15, 'verbose', false, ...
                          'blend', false, 'shade', false, varargin{:});
end

function [id, msg] = errorOf(fn)
% The identifier and message of the error FN stops with; empty if none.
id = '';
msg = '';
try
    fn();
catch err
    id = err.identifier;
    msg = err.message;
end
end

function b = bits(x)
b = typecast(double(x(:)), 'uint64');
end

function caseCopies()
[img, hole] = structuredImage();
[out, info] = runTiny(img, hole);
[M, N, ~] = size(img);
gap = 2;
check(isequal(size(out), size(img)) && isa(out, 'double'), 'result has the wrong size or class');
known3 = repmat(~hole, [1 1 3]);
check(isequal(bits(out(known3)), bits(img(known3))), 'a known pixel changed');
[hr, hc] = find(hole);
check(numel(info.owner) == numel(hr), 'owner has %d entries for %d hole pixels', numel(info.owner), numel(hr));
for k = 1:numel(hr)
    o = info.owner(k);
    nr = info.nodes(o, 1);
    nc = info.nodes(o, 2);
    dr = hr(k) - nr;
    dc = hc(k) - nc;
    % the owner is the nearest node: within half a lattice step
    check(abs(dr) <= gap / 2 && abs(dc) <= gap / 2, 'pixel (%d,%d) owned by far node (%d,%d)', ...
          hr(k), hc(k), nr, nc);
    [lr, lc] = ind2sub([M N], info.labels(o));
    win = hole(lr - gap:lr + gap, lc - gap:lc + gap);
    check(~any(win(:)), 'label of node %d has a window touching the hole', o);
    sr = lr + dr;
    sc = lc + dc;
    check(isequal(bits(out(hr(k), hc(k), :)), bits(img(sr, sc, :))), ...
          'pixel (%d,%d) is not the known pixel (%d,%d) its node''s label implies', hr(k), hc(k), sr, sc);
end
% every hole pixel got a value from a known pixel, none is left as it was
check(all(isfinite(out(:))), 'result holds non-finite values');
end

function caseUint8()
% A copied fill is the same either way; a blended one is the double
% result rounded.
[img, hole] = structuredImage();
img8 = uint8(round(255 * img));
for blend = [false true]
    [out8, info8] = runTiny(img8, hole, 'blend', blend);
    [outD, infoD] = runTiny(double(img8), hole, 'blend', blend);
    check(isa(out8, 'uint8'), 'uint8 input gave a %s result', class(out8));
    check(isequal(double(out8), round(outD)), 'uint8 and double input give different fills (blend %d)', blend);
    check(isequal(info8.labels, infoD.labels), 'uint8 and double input give different labels');
    known3 = repmat(~hole, [1 1 3]);
    check(isequal(out8(known3), img8(known3)), 'a known pixel changed (blend %d)', blend);
end
end

function caseHoleUnread()
[img, hole] = structuredImage();
a = img;
b = img;
hole3 = repmat(hole, [1 1 3]);
a(hole3) = 0;
b(hole3) = NaN;
settings = {{}, {'blend', true}, {'search', 'full'}, {'blend', true, 'texture', 1}, ...
            {'blend', true, 'grain', 1}};
for k = 1:numel(settings)
    [outA, infoA] = runTiny(a, hole, settings{k}{:});
    [outB, infoB] = runTiny(b, hole, settings{k}{:});
    check(isequal(bits(outA), bits(outB)), 'the fill depends on what the hole holds (setting %d)', k);
    check(isequal(infoA.labels, infoB.labels) && infoA.energy == infoB.energy, ...
          'the labelling depends on what the hole holds (setting %d)', k);
end
end

function caseEnergy()
[img, hole] = structuredImage();
% The smooth fill's term is on by default (weight 1) in a coherent search
% without a coarser level; the full search has none.
settings = {'coherent', {}, 1; 'coherent', {'smoothweight', 0.3}, 0.3; 'coherent', {'smoothweight', 0}, 0; ...
            'full', {}, 0};
for k = 1:size(settings, 1)
    [~, info] = runTiny(img, hole, 'search', settings{k, 1}, settings{k, 2}{:});
    checkEnergies(img, hole, info, 1, settings{k, 3});
    check(~isequal(info.labels, info.initLabels), 'belief propagation changed nothing (weak fixture)');
    [~, info] = inpaint_mrf(img, hole, 2, 'step', 1, 'keep', 12, 'iters', 15, 'dataweight', 2.5, ...
                            'verbose', false, 'search', settings{k, 1}, settings{k, 2}{:});
    checkEnergies(img, hole, info, 2.5, settings{k, 3});
end
end

function checkEnergies(img, hole, info, weight, smooth)
eFinal = oracleEnergy(img, hole, 2, info.nodes, info.labels, weight) + ...
         smoothEnergy(img, hole, 2, info.nodes, info.labels, smooth);
eInit = oracleEnergy(img, hole, 2, info.nodes, info.initLabels, weight) + ...
        smoothEnergy(img, hole, 2, info.nodes, info.initLabels, smooth);
check(eFinal <= eInit, 'returned energy %.17g above the initial %.17g', eFinal, eInit);
check(abs(eFinal - info.energy) <= 1e-9 * max(1, eFinal), ...
      'reported energy %.17g, recomputed %.17g', info.energy, eFinal);
check(abs(eInit - info.initEnergy) <= 1e-9 * max(1, eInit), ...
      'reported initial energy %.17g, recomputed %.17g', info.initEnergy, eInit);
check(info.energy <= min(info.trace), 'the best energy seen was not kept');
end

function caseKeepsBest()
% Undamped, this fixture's energy goes up again at iterations 9 and 11, so
% the last labelling is not the best one seen.
[img, hole] = structuredImage();
[~, info] = inpaint_mrf(img, hole, 2, 'step', 1, 'keep', 12, 'iters', 11, 'damping', 0, ...
                        'verbose', false, 'smoothweight', 0);
check(info.trace(end) > min(info.trace), 'fixture no longer oscillates');
eFinal = oracleEnergy(img, hole, 2, info.nodes, info.labels, 1);
check(abs(eFinal - min([info.initEnergy, info.trace])) <= 1e-9 * eFinal, ...
      'returned labelling has energy %.17g, the lowest seen was %.17g', eFinal, min(info.trace));
end

function caseBpChunks()
% A 26 x 26 lattice of 1300 edges and 30 labels a node, more edges than
% belief propagation updates at once, against min-sum messages formed
% from all tables at once: the same labelling, energies and trace, bit
% for bit.
G = 26;
K = 30;
gap = 2;
img = 255 * hashNoise(40, 44, 3);
[M, N, ~] = size(img);
lat = mrf_lattice(true(1), gap, 0);           % for its band masks
lat.gap = gap;
id = reshape(1:G * G, G, G);
right = [reshape(id(:, 1:end - 1), [], 1), reshape(id(:, 2:end), [], 1)];
down = [reshape(id(1:end - 1, :), [], 1), reshape(id(2:end, :), [], 1)];
lat.edges = [right; down];
lat.edgeDir = [ones(size(right, 1), 1); 2 * ones(size(down, 1), 1)];
lat.nodeR = zeros(G * G, 1);
n = G * G;
% Labels: window centres gap or more inside the image, from a fixed sequence.
seq = reshape(mod((1:n * K) * 0.6180339887498949, 1), n, K);
lr = gap + 1 + floor(seq * (M - 2 * gap));
lc = gap + 1 + floor(mod(seq * 7.31, 1) * (N - 2 * gap));
kept = lr + (lc - 1) * M;
keptU = 1000 * mod(seq * 3.77, 1);
opts = struct('iters', 12, 'damping', 0.5, 'verbose', false);
[best, bestEnergy, initEnergy, trace] = mrf_bp(img, [], lat, kept, keptU, opts);
[rBest, rEnergy, rInit, rTrace] = wholeTableBp(img, lat, kept, keptU, opts);
check(numel(unique(best)) > 1 && ~isequal(best, ones(1, n)), 'belief propagation changed nothing (weak fixture)');
check(isequal(best, rBest), 'the labelling differs from whole-table messages');
check(isequal(bits([bestEnergy, initEnergy, trace]), bits([rEnergy, rInit, rTrace])), ...
      'the energies differ from whole-table messages');
end

function [best, bestEnergy, initEnergy, trace] = wholeTableBp(img, lat, kept, keptU, opts)
% Damped synchronous min-sum with each update over all tables at once:
% along an edge the minimum over P's rows, against it over its columns.
[M, N, ~] = size(img);
edges = lat.edges;
E = size(edges, 1);
n = numel(lat.nodeR);
K = size(kept, 2);
P = zeros(K, K, E);
for e = 1:E
    d = lat.edgeDir(e);
    P(:, :, e) = reshape(pairtable(M, N, img, K, kept(edges(e, 1), :), K, kept(edges(e, 2), :), ...
                                   lat.bandMask{d, 1}, lat.bandMask{d, 2}, lat.gap), K, K);
end
U = keptU';
energy = @(x) sum(U(sub2ind([K n], x, 1:n))) + sum(P(sub2ind([K K E], x(edges(:, 1)), x(edges(:, 2)), 1:E)));
src = [edges(:, 1); edges(:, 2)];
rev = [E + 1:2 * E, 1:E]';
into = sparse(1:2 * E, [edges(:, 2); edges(:, 1)], 1, 2 * E, n);
msg = zeros(K, 2 * E);
best = ones(1, n);
initEnergy = energy(best);
bestEnergy = initEnergy;
trace = zeros(1, opts.iters);
belief = U + msg * into;
for it = 1:opts.iters
    h = belief(:, src) - msg(:, rev);
    m = [reshape(min(bsxfun(@plus, reshape(h(:, 1:E), K, 1, E), P), [], 1), K, E), ...
         reshape(min(bsxfun(@plus, reshape(h(:, E + 1:end), 1, K, E), P), [], 2), K, E)];
    m = bsxfun(@minus, m, min(m, [], 1));
    msg = opts.damping * msg + (1 - opts.damping) * m;
    belief = U + msg * into;
    [~, x] = min(belief, [], 1);
    trace(it) = energy(x);
    if trace(it) < bestEnergy
        best = x;
        bestEnergy = trace(it);
    end
end
end

function en = oracleEnergy(img, hole, gap, nodes, labels, weight)
% Energy of a labelling from first principles: for every node, weighted,
% the squared difference over its known window pixels between its window
% and its label's window; for every pair of nodes gap apart in a row or a column
% the squared difference of their labels' windows over the shared band.
[M, N, ~] = size(img);
n = size(nodes, 1);
en = 0;
win = @(lab) img(lab(1) - gap:lab(1) + gap, lab(2) - gap:lab(2) + gap, :);
lab = zeros(n, 2);
for i = 1:n
    [lab(i, 1), lab(i, 2)] = ind2sub([M N], labels(i));
    own = win(nodes(i, :));
    cand = win(lab(i, :));
    known = repmat(~hole(nodes(i, 1) - gap:nodes(i, 1) + gap, nodes(i, 2) - gap:nodes(i, 2) + gap), [1 1 3]);
    d = own - cand;
    en = en + weight * sum(d(known) .^ 2);
end
s = 2 * gap + 1;
for i = 1:n
    for j = 1:n
        a = win(lab(i, :));
        b = win(lab(j, :));
        if nodes(j, 1) == nodes(i, 1) && nodes(j, 2) == nodes(i, 2) + gap
            d = a(:, gap + 1:s, :) - b(:, 1:gap + 1, :);
            en = en + sum(d(:) .^ 2);
        elseif nodes(j, 2) == nodes(i, 2) && nodes(j, 1) == nodes(i, 1) + gap
            d = a(gap + 1:s, :, :) - b(1:gap + 1, :, :);
            en = en + sum(d(:) .^ 2);
        end
    end
end
end

function casePeriodic(varargin)
% A pure periodic texture of 5 x 7 random colours: a fill that finds the
% right phase reproduces the truth; the mean colour is far off. A blend
% of misplaced windows would smear the colours towards their mean.
tile = hashNoise(5, 7, 11);
M = 40;
N = 44;
img = tile(mod(0:M - 1, 5) + 1, mod(0:N - 1, 7) + 1, :);
[c, r] = meshgrid(1:N, 1:M);
hole = (r - 20) .^ 2 + (c - 22) .^ 2 <= 6 ^ 2;
hole3 = repmat(hole, [1 1 3]);
[out, ~] = runTiny(img, hole, varargin{:});
errFill = sqrt(mean((out(hole3) - img(hole3)) .^ 2));
meanFill = img;
for ch = 1:3
    plane = img(:, :, ch);
    plane(hole) = mean(plane(~hole));
    meanFill(:, :, ch) = plane;
end
errMean = sqrt(mean((meanFill(hole3) - img(hole3)) .^ 2));
check(errFill < 0.05 * errMean, 'hole RMS error %.4g, mean-colour fill %.4g', errFill, errMean);
end

function caseBorder()
% Holes that touch the border, each side and a corner, and one across the
% whole height: the image is padded inside inpaint_mrf, so the known
% pixels stay, every label's window lies in the known part of the image,
% and on a periodic texture the copied fill finds the right phase.
tile = hashNoise(5, 7, 11);
M = 40;
N = 44;
img = tile(mod(0:M - 1, 5) + 1, mod(0:N - 1, 7) + 1, :);
gap = 2;
cases = {
    1:6,     15:24,   'top'
    35:40,   15:24,   'bottom'
    14:22,   1:5,     'left'
    14:22,   38:44,   'right'
    1:7,     1:8,     'top left corner'
    1:40,    20:23,   'the whole height'
};
usable = @(h) ~(conv2(double(h), ones(2 * gap + 1), 'same') > 0);
for k = 1:size(cases, 1)
    hole = false(M, N);
    hole(cases{k, 1}, cases{k, 2}) = true;
    hole3 = repmat(hole, [1 1 3]);
    for blend = [false true]
        [out, info] = runTiny(img, hole, 'blend', blend);
        check(isequal(bits(out(~hole3)), bits(img(~hole3))), '%s (blend %d): a known pixel changed', ...
              cases{k, 3}, blend);
        check(any(info.padding > 0), '%s: no padding reported', cases{k, 3});
        [lr, lc] = ind2sub([M N], info.labels);
        inside = lr > gap & lr <= M - gap & lc > gap & lc <= N - gap;
        check(all(inside), '%s: a label''s window leaves the image', cases{k, 3});
        ok = usable(hole);
        check(all(ok(info.labels)), '%s: a label''s window touches the hole', cases{k, 3});
        err = sqrt(mean((out(hole3) - img(hole3)) .^ 2));
        check(err < 0.02, '%s (blend %d): hole RMS error %.3g on a periodic texture', cases{k, 3}, blend, err);
    end
end
end

function casePeriodicAll()
settings = {{'blend', true}, {'blend', true, 'search', 'full'}, {'search', 'full'}, ...
            {'blend', true, 'passes', 1}, {'blend', true, 'coarse', 1}};
for k = 1:numel(settings)
    try
        casePeriodic(settings{k}{:});
    catch err
        error('test_inpaint_mrf:check', 'setting %d: %s', k, err.message);
    end
end
end

function caseBlendRange()
% Each blended pixel is a weighted mean of the chosen windows that cover
% it, so it lies between their smallest and largest value there, and
% known pixels stay as they were. Blending changes the fill, not the
% labelling.
[img, hole] = structuredImage();
[M, N, ~] = size(img);
gap = 2;
[out, info] = runTiny(img, hole, 'blend', true, 'match', false);
[copied, infoCopy] = runTiny(img, hole);
check(isequal(info.labels, infoCopy.labels), 'blending changed the labelling');
known3 = repmat(~hole, [1 1 3]);
check(isequal(bits(out(known3)), bits(img(known3))), 'a known pixel changed');
check(~isequal(out, copied), 'the blended fill equals the nearest-window copy (weak fixture)');
[hr, hc] = find(hole);
numShared = 0;
for k = 1:numel(hr)
    [cover, src] = windowsOver(info, hr(k), hc(k), gap, M, N);
    check(~isempty(cover), 'pixel (%d,%d) is covered by no window', hr(k), hc(k));
    numShared = numShared + (numel(cover) > 1);
    for ch = 1:3
        v = img(src + (ch - 1) * M * N);
        x = out(hr(k), hc(k), ch);
        slack = 1e-12 * max(1, max(abs(v)));
        check(x >= min(v) - slack && x <= max(v) + slack, ...
              'pixel (%d,%d,%d) = %.17g lies outside its %d windows'' range [%.17g, %.17g]', ...
              hr(k), hc(k), ch, x, numel(cover), min(v), max(v));
    end
end
check(numShared > numel(hr) / 2, 'most hole pixels should lie under several windows');
end

function [cover, src] = windowsOver(info, r, c, gap, M, N)
% The nodes whose windows cover pixel (r, c), and per node the pixel of
% its label's window that lands there (linear index in one channel).
dr = r - info.nodes(:, 1);
dc = c - info.nodes(:, 2);
cover = find(abs(dr) <= gap & abs(dc) <= gap);
[lr, lc] = ind2sub([M N], info.labels(cover));
src = sub2ind([M N], lr(:) + dr(cover), lc(:) + dc(cover));
end

function caseCoherentPools()
% In one pass every node after the first scores the windows that continue
% the kept labels of each neighbour pruned before it (a neighbour's
% label moved by the offset between the nodes), whenever such a window
% lies wholly in the known part; every pool holds usable windows only and
% no more than the given number.
[img, hole] = structuredImage();
[M, N, ~] = size(img);
gap = 2;
cap = 150;
[~, info] = runTiny(img, hole, 'passes', 1, 'candidates', cap, 'random', 10);
touched = conv2(double(hole), ones(2 * gap + 1), 'same') > 0;
n = size(info.nodes, 1);
rank = zeros(n, 1);
rank(info.order) = 1:n;
numChecked = 0;
for i = 1:n
    pool = info.pools{i};
    check(numel(pool) <= cap, 'node %d scored %d labels, more than %d', i, numel(pool), cap);
    check(numel(unique(pool)) == numel(pool), 'node %d scored a label twice', i);
    [pr, pc] = ind2sub([M N], pool);
    check(all(pr > gap & pr <= M - gap & pc > gap & pc <= N - gap), 'node %d scored a window off the image', i);
    check(~any(touched(sub2ind([M N], pr, pc))), 'node %d scored a window that touches the hole', i);
    check(all(ismember(info.kept(i, :), pool)), 'node %d kept a label it did not score', i);
    for e = find(info.edges(:, 1) == i | info.edges(:, 2) == i)'
        j = sum(info.edges(e, :)) - i;
        if rank(j) > rank(i)
            continue;
        end
        [lr, lc] = ind2sub([M N], info.kept(j, :));
        lr = lr + info.nodes(i, 1) - info.nodes(j, 1);
        lc = lc + info.nodes(i, 2) - info.nodes(j, 2);
        ok = lr > gap & lr <= M - gap & lc > gap & lc <= N - gap;
        ok(ok) = ~touched(sub2ind([M N], lr(ok), lc(ok)));
        want = sub2ind([M N], lr(ok), lc(ok));
        check(all(ismember(want, pool)), 'node %d lacks a window continuing node %d', i, j);
        numChecked = numChecked + numel(want);
    end
end
check(numChecked > 100, 'only %d continuing windows checked (weak fixture)', numChecked);
% The point of the coherent search: no node scores every window.
blind = find(cellfun(@numel, info.pools) < info.numCandidates);
check(numel(blind) == n, 'a node scored every window of the image');
end

function casePoolRule()
% Rebuilds every node's pool of both passes from the candidate rule,
% written out plainly below, and the labels the runs kept: pass 1 is the
% same whether a second pass follows or not, so a one-pass run gives the
% labels each node kept in pass 1. Besides the defaults: pools cut below
% keep (own labels cut off, extra draws, the fallback to all windows), a
% long thin hole whose reach sends draws off the image, and a larger
% image between the small ones.
[img, hole] = structuredImage();
bar = false(size(hole));
bar(17:19, 6:34) = true;
big = [img, img; img, img];
bigHole = false(72, 80);
bigHole(30:44, 30:46) = true;
settings = {{img, hole, {}}, {img, hole, {'candidates', 14, 'random', 8}}, ...
            {big, bigHole, {}}, {img, hole, {'candidates', 8, 'random', 4}}, {img, bar, {}}};
for k = 1:numel(settings)
    [im, h, opts] = settings{k}{:};
    [~, one] = runTiny(im, h, 'passes', 1, opts{:});
    [~, two] = runTiny(im, h, 'passes', 2, opts{:});
    check(isequal(one.order, two.order), 'setting %d: pass 1 took the nodes in another order', k);
    rule = poolRuleSetup(im, h, 2, 1, one, opts{:});
    rank = zeros(size(one.order));
    rank(one.order) = 1:numel(one.order);
    for i = 1:numel(one.order)
        before = rank < rank(i);
        expect = poolRule(rule, 1, i, [], before, one.kept);
        check(isequal(one.pools{i}, expect), 'setting %d: pass 1 pool of node %d breaks the rule', k, i);
        state = one.kept;
        state(before, :) = two.kept(before, :);
        expect = poolRule(rule, 2, i, one.kept(i, :), true(size(rank)), state);
        check(isequal(two.pools{i}, expect), 'setting %d: pass 2 pool of node %d breaks the rule', k, i);
    end
end
end

function rule = poolRuleSetup(img, hole, gap, step, info, varargin)
% What the candidate rule needs of a run: its options (runTiny's, then
% VARARGIN), the windows of the step grid, each node's best of them by
% data term (for a node that sees known pixels) and its neighbours.
opts = struct('candidates', 200, 'random', 20);
for k = 1:2:numel(varargin)
    opts.(varargin{k}) = varargin{k + 1};
end
[M, N, ~] = size(img);
s = 2 * gap + 1;
usable = false(M, N);
usable(gap + 1:M - gap, gap + 1:N - gap) = true;
usable = usable & ~(conv2(double(hole), ones(s), 'same') > 0);
[cr, cc] = ndgrid(gap + 1:step:M - gap, gap + 1:step:N - gap);
cand = sub2ind([M N], cr(:), cc(:));
cand = cand(usable(cand))';
[hr, hc] = find(hole);
n = size(info.nodes, 1);
rule = struct('usable', usable, 'cand', cand, 'nodes', info.nodes, 'edges', info.edges, ...
              'K', info.keep, 'budget', opts.candidates - opts.random, 'random', opts.random, ...
              'reach', max(max(hr) - min(hr), max(hc) - min(hc)) + 2 * s);
rule.sees = false(n, 1);
rule.best = cell(n, 1);
for i = 1:n
    rows = info.nodes(i, 1) - gap:info.nodes(i, 1) + gap;
    cols = info.nodes(i, 2) - gap:info.nodes(i, 2) + gap;
    mask = ~hole(rows, cols);
    rule.sees(i) = any(mask(:));
    own = info.nodes(i, 1) + (info.nodes(i, 2) - 1) * M;
    if all(mask(:))                     % its own window is the best
        rule.best{i} = own(usable(own));
    elseif rule.sees(i)
        u = unarycost(M, N, img, img(rows, cols, :), mask, numel(cand), cand, gap);
        [~, ord] = sort(u);
        rule.best{i} = cand(ord(1:min(rule.budget, numel(cand))));
    end
end
end

function pool = poolRule(rule, pass, i, own, pruned, kept)
% The candidate rule: node i's OWN labels of the last pass, then the
% windows that continue the kept labels of its PRUNED neighbours (exact
% shifts of rank 1 of every neighbour in the order of the edges, then of
% rank 2, and so on, then the one-pixel shifts by rank), at most half the
% non-random share for a node that sees known pixels; then its best
% windows by data term, up to that share; then pseudo-random windows near
% it that are not in the pool yet, drawn again while they fall on labels
% already there; all windows of the grid if that still leaves fewer than
% K. Only usable windows, each once, in that order.
[M, N] = size(rule.usable);
budgetCont = rule.budget;
if rule.sees(i)
    budgetCont = floor(rule.budget / 2);
end
cont = [];
ringR = [-1 0 1 -1 1 -1 0 1];
ringC = [-1 -1 -1 0 0 1 1 1];
exactR = [];
exactC = [];
for e = find(rule.edges(:, 1) == i | rule.edges(:, 2) == i)'
    j = sum(rule.edges(e, :)) - i;
    if pruned(j)
        [lr, lc] = ind2sub([M N], kept(j, :));
        exactR = [exactR; lr + rule.nodes(i, 1) - rule.nodes(j, 1)]; %#ok<AGROW>
        exactC = [exactC; lc + rule.nodes(i, 2) - rule.nodes(j, 2)]; %#ok<AGROW>
    end
end
if ~isempty(exactR)
    r = [exactR(:); reshape(bsxfun(@plus, ringR', exactR(:)'), [], 1)];
    c = [exactC(:); reshape(bsxfun(@plus, ringC', exactC(:)'), [], 1)];
    inside = r >= 1 & r <= M & c >= 1 & c <= N;
    cont = r(inside)' + (c(inside)' - 1) * M;
    cont = cont(rule.usable(cont));
end
pool = firstOccurrences([own, cont]);
pool = firstOccurrences([pool(1:min(end, max(budgetCont, numel(own)))), rule.best{i}]);
pool = pool(1:min(end, rule.budget));
want = rule.random + max(0, rule.K - numel(pool));
drawn = 0;
for attempt = 1:4
    if want <= 0
        break;
    end
    seq = i * 7919 + pass * 104729 + drawn + (1:4 * want);
    pr = rule.nodes(i, 1) + round((2 * mod(seq * 0.6180339887498949, 1) - 1) * rule.reach);
    pc = rule.nodes(i, 2) + round((2 * mod(seq * 0.4142135623730950, 1) - 1) * rule.reach);
    drawn = drawn + 4 * want;
    ok = pr >= 1 & pr <= M & pc >= 1 & pc <= N;
    pick = pr(ok) + (pc(ok) - 1) * M;
    pick = firstOccurrences(pick(rule.usable(pick)));
    before = numel(pool);
    pool = firstOccurrences([pool, pick(1:min(end, want))]);
    want = want - (numel(pool) - before);
end
if numel(pool) < rule.K
    pool = firstOccurrences([pool, rule.cand]);
end
end

function y = firstOccurrences(x)
% Each value of x once, where it first occurs.
[~, first] = unique(x, 'first');
y = x(sort(first));
end

function caseBadOptions()
% Each wrong option stops before any work, with the option's name in the
% message.
[img, hole] = structuredImage();
cases = {
    {'kep', 3},                 'kep'
    {3, 3},                     'double'
    {'keep'},                   'name/value'
    {'keep', 0},                'keep'
    {'keep', 2.5},              'keep'
    {'step', -1},               'step'
    {'passes', NaN},            'passes'
    {'passes', [2 0]},          'passes'
    {'passes', [1 2 3]},        'passes'
    {'iters', 'many'},          'iters'
    {'margin', [1 2]},          'margin'
    {'damping', 1},             'damping'
    {'dataweight', -1},         'dataweight'
    {'blend', 'yes'},           'blend'
    {'blend', 2},               'blend'
    {'verbose', []},            'verbose'
    {'lines', 'yes'},           'lines'
    {'shade', [1 1]},           'shade'
    {'search', 'greedy'},       'search'
    {'search', 3},              'search'
    {'candidates', 0},          'candidates'
    {'random', 200},            'random'
    {'shortlist', Inf},         'shortlist'
    {'coarse', -2},             'coarse'
    {'coarseweight', -1},       'coarseweight'
    {'texture', -0.5},          'texture'
    {'texture', Inf},           'texture'
    {'blendwidth', 'wide'},     'blendwidth'
    {'smoothweight', -1},       'smoothweight'
    {'smoothweight', NaN},      'smoothweight'
    {'detailweight', -2},       'detailweight'
    {'detailweight', 'on'},     'detailweight'
    {'grain', -1},              'grain'
    {'grain', [1 2]},           'grain'
};
for k = 1:size(cases, 1)
    [id, msg] = errorOf(@() inpaint_mrf(img, hole, 2, 'verbose', false, cases{k, 1}{:}));
    check(strcmp(id, 'inpaint_mrf:badOption'), 'case %d: expected inpaint_mrf:badOption, got ''%s'' (%s)', ...
          k, id, msg);
    check(~isempty(strfind(msg, cases{k, 2})), 'case %d: message ''%s'' does not name ''%s''', ...
          k, msg, cases{k, 2});
end
end

function caseMatch()
% The match adds a harmonic field to the blend: the labels stay, known
% pixels stay, and by the maximum principle the change at every hole pixel
% lies within the range of the differences between the photograph and the
% blend on the known pixels next to the hole. A ramp added to the image
% makes those differences far from zero.
[img, hole] = structuredImage();
[M, N, ~] = size(img);
[c, r] = meshgrid(1:N, 1:M);
img = img + repmat(0.02 * r, [1 1 3]);
[plain, infoPlain] = runTiny(img, hole, 'blend', true, 'match', false);
[matched, info] = runTiny(img, hole, 'blend', true);
check(isequal(info.labels, infoPlain.labels), 'matching changed the labelling');
known3 = repmat(~hole, [1 1 3]);
check(isequal(bits(matched(known3)), bits(img(known3))), 'a known pixel changed');
% The blend's values on the ring of known pixels around the hole, from the
% chosen windows with the same weights.
gap = 2;
ring = conv2(double(hole), [0 1 0; 1 1 1; 0 1 0], 'same') > 0 & ~hole;
[qr, qc] = find(ring);
[lr, lc] = ind2sub([M N], info.labels);
sigma = gap / 2;
for ch = 1:3
    d = zeros(numel(qr), 1);
    for k = 1:numel(qr)
        dr = qr(k) - info.nodes(:, 1);
        dc = qc(k) - info.nodes(:, 2);
        cover = find(abs(dr) <= gap & abs(dc) <= gap);
        w = exp(-(dr(cover) .^ 2 + dc(cover) .^ 2) / (2 * sigma ^ 2));
        v = img(sub2ind([M N 3], lr(cover)' + dr(cover), lc(cover)' + dc(cover), ch * ones(numel(cover), 1)));
        d(k) = img(qr(k), qc(k), ch) - sum(w .* v) / sum(w);
    end
    change = matched(:, :, ch) - plain(:, :, ch);
    change = change(hole);
    slack = 1e-9;
    check(all(change >= min(d) - slack & change <= max(d) + slack), ...
          'channel %d: a change of %.3g lies outside the edge differences [%.3g, %.3g]', ...
          ch, max(abs(change)), min(d), max(d));
    check(max(abs(change)) > 1e-3, 'channel %d: matching changed nothing (weak fixture)', ch);
end
end

function caseLoneNode()
% One hole pixel and no margin: a lattice of one node and no edges.
[img, hole] = structuredImage();
hole(:) = false;
hole(18, 20) = true;
[M, N, ~] = size(img);
for blend = [false true]
    [out, info] = runTiny(img, hole, 'margin', 0, 'blend', blend);
    check(size(info.nodes, 1) == 1 && isempty(info.edges), 'expected one node and no edges');
    known3 = repmat(~hole, [1 1 3]);
    check(isequal(bits(out(known3)), bits(img(known3))), 'a known pixel changed (blend %d)', blend);
    [lr, lc] = ind2sub([M N], info.labels);
    if ~blend
        check(isequal(bits(out(18, 20, :)), bits(img(lr, lc, :))), 'the pixel is not its label''s centre');
    end
    check(all(isfinite(out(:))), 'non-finite fill (blend %d)', blend);
end
end

function caseHoleForms()
% Every form of the hole gives the fill of the logical one; wrong holes
% stop with inpaint_mrf:badHole.
[img, hole] = structuredImage();
[M, N, ~] = size(img);
ref = runTiny(img, hole, 'blend', true);
soft = uint16(20000 * ~hole + 50000 * hole);      % below and above half of the top
soft(1, 1) = 65535;
file = [tempname(), '.png'];
imwrite(uint8(255 * hole), file);
removeFile = onCleanup(@() delete(file));
forms = {
    double(hole),                       'double 0/1'
    single(hole),                       'single 0/1'
    uint8(255 * hole),                  'uint8 0/255'
    int16(hole),                        'int16 0/1'
    soft,                               'uint16 with a grey background'
    repmat(uint8(255 * hole), [1 1 3]), 'M x N x 3 uint8 mask image'
    file,                               'file name'
    sparse(hole),                       'sparse logical'
    sparse(double(hole)),               'sparse double 0/1'
};
for k = 1:size(forms, 1)
    expect = ref;
    if k == 5
        want = hole;
        want(1, 1) = true;
        expect = runTiny(img, want, 'blend', true);
    end
    out = runTiny(img, forms{k, 1}, 'blend', true);
    check(isequal(bits(out), bits(expect)), '%s: the fill differs from the logical hole''s', forms{k, 2});
end
bad = {
    true(M - 1, N),                        'one row short'
    [double(hole(:, 1:end-1)), NaN(M, 1)], 'NaN'
    zeros(M, N),                           'all zero'
    false(M, N),                           'all false'
    [file, '.missing'],                    'missing file'
    {hole},                                'a cell'
};
for k = 1:size(bad, 1)
    id = errorOf(@() runTiny(img, bad{k, 1}));
    check(strcmp(id, 'inpaint_mrf:badHole'), '%s: expected inpaint_mrf:badHole, got ''%s''', bad{k, 2}, id);
end
end

function caseGrey()
% A grey image is filled as the colour image of three equal channels and
% comes back grey, of its class, its known pixels unchanged; a file name
% works too, and a palette file is read as its colours.
[img, hole] = structuredImage();
greys = {img(:, :, 2), uint8(round(255 * img(:, :, 2)))};
for k = 1:numel(greys)
    g = greys{k};
    for blend = [false true]
        out = runTiny(g, hole, 'blend', blend);
        check(isequal(size(out), size(g)) && strcmp(class(out), class(g)), ...
              'grey %s gave a %s %s result', class(g), mat2str(size(out)), class(out));
        check(isequal(bits(out(~hole)), bits(g(~hole))), 'a known grey pixel changed');
        colour = runTiny(repmat(g, [1 1 3]), hole, 'blend', blend);
        check(isequal(bits(out), bits(colour(:, :, 1))), 'grey %s (blend %d) differs from its colour fill', ...
              class(g), blend);
    end
end
file = [tempname(), '.png'];
imwrite(greys{2}, file);
removeFile = onCleanup(@() delete(file));
check(isequal(runTiny(file, hole), runTiny(greys{2}, hole)), 'the image file gave another fill');
% A palette file is filled as its colours, not as its indices.
idx = uint8(mod((1:size(g, 1))' + (1:size(g, 2)), 4));
map = [0 0 0; 255 0 0; 0 255 0; 128 128 255] / 255;    % exact in the file's 8 bits
imwrite(idx, map, file);
check(isequal(runTiny(file, hole), runTiny(ind2rgb(idx, map), hole)), 'a palette file was filled as indices');
end

function caseNumberClasses()
% GAP and the options in an integer class, and a sparse grey image, give
% the fill of full doubles (integer arithmetic would saturate in the
% sizes). A NaN or Inf in a known pixel stops with inpaint_mrf:badImage
% naming its place; one in the hole is never read (caseHoleUnread).
[img, hole] = structuredImage();
numbers = {'step', 1, 'keep', 8, 'iters', 5, 'dataweight', 2, 'coarse', 0, 'damping', 0.5};
ref = inpaint_mrf(img, hole, 2, 'verbose', false, numbers{:});
cls = {'int8', 'uint8', 'int16', 'single'};
for k = 1:numel(cls)
    given = numbers;
    for q = 2:2:numel(given) - 2                % damping 0.5 has no integer form
        given{q} = cast(given{q}, cls{k});
    end
    out = inpaint_mrf(img, hole, cast(2, cls{k}), 'verbose', false, given{:});
    check(isequal(bits(out), bits(ref)), 'GAP and options as %s gave another fill', cls{k});
end
g = img(:, :, 2);
g(g < 0.5) = 0;
check(isequal(runTiny(sparse(g), hole), runTiny(g, hole)), 'a sparse image gave another fill');
[r, c] = find(~hole & circshift(hole, [0 1]), 1);   % a known pixel right of the hole
for v = [NaN, Inf, -Inf]
    bad = img;
    bad(r, c, 3) = v;
    [id, msg] = errorOf(@() runTiny(bad, hole));
    check(strcmp(id, 'inpaint_mrf:badImage'), '%g beside the hole: expected inpaint_mrf:badImage, got ''%s''', v, id);
    check(~isempty(strfind(msg, sprintf('row %d, column %d', r, c))), 'the message ''%s'' does not give the place', msg);
end
end

function caseDefaultGap()
% Without GAP (left out, empty, or options right after HOLE) the gap is
% chosen: 2 on this small image and narrow hole, the same fill as GAP 2.
% The first line printed names it and the estimated time.
[img, hole] = structuredImage();
opts = {'step', 1, 'keep', 12, 'iters', 15, 'verbose', false};
[ref, refInfo] = inpaint_mrf(img, hole, 2, opts{:});
[a, infoA] = inpaint_mrf(img, hole, opts{:});
[b, infoB] = inpaint_mrf(img, hole, [], opts{:});
check(infoA.gap == 2 && infoB.gap == 2 && refInfo.gap == 2, 'the chosen gap is %d, not 2', infoA.gap);
check(isequal(bits(a), bits(ref)) && isequal(bits(b), bits(ref)), 'the default gap gave another fill');
txt = evalc('inpaint_mrf(img, hole, ''step'', 1, ''keep'', 12, ''iters'', 2);');
lines = strsplit(strtrim(txt), sprintf('\n'));
check(~isempty(strfind(lines{1}, 'gap 2 (chosen')) && ~isempty(strfind(lines{1}, 'estimated time')), ...
      'first line printed: ''%s''', lines{1});
end

function caseHarmonic()
% The solve against a direct sparse solve built here, with boundary values
% fixed on some outside pixels and free (zero slope) on others, on a
% region of two blobs joined by a thin bar: a small one, which the solve
% takes directly, and the same three times the size (about 4000 pixels),
% which it takes by multigrid-preconditioned conjugate gradients; and on a
% scratch and a ring three pixels wide, far smaller than their boxes,
% which it takes by conjugate gradients on their own pixels.
for scale = [1 3]
    [c, r] = meshgrid((1:41 * scale) / scale, (1:30 * scale) / scale);
    inside = (r - 12) .^ 2 + (c - 10) .^ 2 < 7 ^ 2 | (r - 16) .^ 2 + (c - 30) .^ 2 < 9 ^ 2 | ...
             (abs(r - 14) <= 1 & c > 10 & c < 30);
    check(xor(scale == 1, nnz(inside) > 2500), 'scale %d: %d pixels, on the wrong side of the direct solve''s limit', ...
          scale, nnz(inside));
    % the right side's rim is free
    harmonicAgainstDirect(inside, ~inside & c < 25, r, c, sprintf('blobs at scale %d', scale));
end
[c, r] = meshgrid(1:1500, 1:1300);
scratch = abs(c - 0.8 * r - 300) < 1.5 & r > 20 & r < 1280;
ring = abs(sqrt((r - 650) .^ 2 + (c - 750) .^ 2) - 400) < 1.5;
check(nnz(scratch) > 2500 && nnz(ring) > 2500, 'the thin regions are small enough to be solved directly');
harmonicAgainstDirect(scratch, ~scratch & r < 900, r, c, 'scratch');
harmonicAgainstDirect(ring, ~ring, r, c, 'ring');
% Two regions apart, a small one and one of about 4500 pixels, at a loose
% tolerance: the small one is solved as alone, directly, bit for bit,
% whatever the large one's residual.
[c, r] = meshgrid(1:150, 1:60);
small = (r - 30) .^ 2 + (c - 20) .^ 2 < 8 ^ 2;
large = r > 5 & r < 56 & c > 50 & c < 140;
bnd = cat(3, sin(r / 3) + c / 10, cos(c / 4), r .* c / 100);
x = mrf_harmonic(small | large, bnd, 1e-2);
order = zeros(size(small));
order(small | large) = 1:nnz(small | large);
check(isequal(x(order(small), :), mrf_harmonic(small, bnd, 1e-2)), ...
      'a small region beside a large one is not solved as alone');
end

function caseNear()
% The windows a node scans, against the square of 725 x 725 pixels around
% it, moved inside the image: at the corners, the edges and inside, on
% images larger than 2^19 pixels (one of them less tall than the square)
% and on a smaller one, where it scans every window.
sizes = [1000 900; 700 800; 600 600];
for k = 1:size(sizes, 1)
    M = sizes(k, 1);
    N = sizes(k, 2);
    noise = hashNoise(M, N, k);
    lab = find(noise(:, :, 1) > 0.7)';
    near = mrf_near(lab, M, N);
    [lr, lc] = ind2sub([M N], lab);
    for at = [1 1; M N; 1 N; M 1; 400 450; 363 363; 364 364; M - 362 N - 362]'
        if M * N <= 2 ^ 19
            want = lab;
        else
            r0 = min(max(at(1) - 362, 1), max(M - 724, 1));
            c0 = min(max(at(2) - 362, 1), max(N - 724, 1));
            want = lab(lr >= r0 & lr <= r0 + 724 & lc >= c0 & lc <= c0 + 724);
        end
        check(isequal(mrf_near(near, at'), want), '%d x %d, node at %s: not the windows of its square', ...
              M, N, mat2str(at'));
    end
end
check(mrf_near() == 2 ^ 19, 'the limit is not half a megapixel');
% Through the fill: a textured image of 400 x 1400 pixels whose hole's
% surroundings are copied 1200 columns away. Scanning every window finds
% the copy; scanning near, no label comes from there.
M = 400;
N = 1400;
noise = hashNoise(M, N, 3);
img = (noise + circshift(noise, [1 0]) + circshift(noise, [0 1])) / 3;
img(170:230, 1270:1330, :) = img(170:230, 70:130, :);
[c, r] = meshgrid(1:N, 1:M);
hole = (r - 200) .^ 2 + (c - 100) .^ 2 <= 5 ^ 2;
[~, infoNear] = runTiny(img, hole, 'coarse', 0);
pooled = [infoNear.pools{:}];
check(max(ceil(pooled / M)) < 725 + 60, 'a node scanning near scored a window %d columns in', ...
      max(ceil(pooled / M)));
[~, infoFull] = runTiny(img, hole, 'search', 'full');
check(any(ceil(infoFull.labels / M) > 1200), 'scanning every window, the fill took nothing from the copy (weak fixture)');
% A small hole in the middle of 1300 x 1300 pixels: the level works on the
% part its scans read and gives, in the image's frame, the fill and the
% labels it gives on the middle 1000 x 1000 pixels, which it takes whole
% (their scans read more than half of them). On the default grid of
% step 2, set an even number of pixels in.
noise = hashNoise(1300, 1300, 5);
img = (noise + circshift(noise, [1 1])) / 2;
[c, r] = meshgrid(1:1300, 1:1300);
hole = (r - 650) .^ 2 + (c - 630) .^ 2 <= 6 ^ 2;
settings = {'coarse', 0, 'step', 2, 'lines', false};
[out, info] = runTiny(img, hole, settings{:});
check(all(info.padding < 0), 'the level did not leave out the far parts (padding %s)', mat2str(info.padding));
mid = 151:1150;
[outMid, infoMid] = runTiny(img(mid, mid, :), hole(mid, mid), settings{:});
check(all(infoMid.padding == 0), 'the middle part was cut too (weak fixture)');
check(isequal(bits(out(mid, mid, :)), bits(outMid)), 'the fill differs from the one on the middle part');
[lr, lc] = ind2sub([1000 1000], infoMid.labels);
check(isequal(info.labels, sub2ind([1300 1300], lr + 150, lc + 150)), 'the labels are not in the image''s frame');
hole3 = repmat(hole, [1 1 3]);
check(isequal(bits(out(~hole3)), bits(img(~hole3))), 'a known pixel changed');
end

function caseComponents()
% Against a flood fill, on masks with none, one pixel, two regions that
% touch by a corner only (one region), a ring around a gap, a single row
% and column, and random ones.
[c, r] = meshgrid(1:9, 1:7);
noise = hashNoise(30, 40, 1);
masks = {false(5, 6), r == 4 & c == 5, (r == 2 & c == 2) | (r == 3 & c == 3) | (r == 6 & c == 8), ...
         abs(max(abs(r - 4), abs(c - 5)) - 2) < 0.5, mod(1:7, 3) > 0, (mod(1:8, 3) > 0)', ...
         noise(:, :, 1) > 0.55, noise(:, :, 2) > 0.4};
for q = 1:numel(masks)
    [lab, count] = mrf_components(masks{q});
    ref = floodRegions(masks{q});
    check(isequal(lab, ref) && count == max([0; ref(:)]), 'mask %d: regions %s, not as a flood fill finds them', ...
          q, mat2str(lab));
end
end

function lab = floodRegions(mask)
% The regions of MASK by a flood fill over the eight neighbours, numbered
% as found in storage order.
[M, N] = size(mask);
lab = zeros(M, N);
count = 0;
for s = reshape(find(mask), 1, [])
    if lab(s) > 0
        continue;
    end
    count = count + 1;
    lab(s) = count;
    stack = s;
    while ~isempty(stack)
        [r, c] = ind2sub([M, N], stack(end));
        stack(end) = [];
        for dr = -1:1
            for dc = -1:1
                rr = r + dr;
                cc = c + dc;
                if rr >= 1 && rr <= M && cc >= 1 && cc <= N && mask(rr, cc) && lab(rr, cc) == 0
                    lab(rr, cc) = count;
                    stack(end + 1) = rr + (cc - 1) * M; %#ok<AGROW>
                end
            end
        end
    end
end
end

function harmonicAgainstDirect(inside, fixed, r, c, name)
% The field over INSIDE, boundary values on FIXED made from the rows R and
% columns C, against the direct solve.
[H, W] = size(inside);
bnd = cat(3, sin(r / 3) + c / 10, cos(c / 4), r .* c / 100);
x = mrf_harmonic(inside, bnd, 1e-12, fixed);
nh = nnz(inside);
id = zeros(H, W);
id(inside) = 1:nh;
[hr, hc] = find(inside);
I = [];
J = [];
rhs = zeros(nh, 3);
deg = zeros(nh, 1);
for q = [-1 0; 1 0; 0 -1; 0 1]'
    qi = hr + q(1) + (hc + q(2) - 1) * H;
    isIn = inside(qi);
    isFixed = fixed(qi);
    I = [I; find(isIn)]; %#ok<AGROW>
    J = [J; id(qi(isIn))]; %#ok<AGROW>
    deg = deg + isIn + isFixed;
    for ch = 1:3
        rhs(isFixed, ch) = rhs(isFixed, ch) + bnd(qi(isFixed) + (ch - 1) * H * W);
    end
end
A = sparse([(1:nh)'; I], [(1:nh)'; J], [deg; -ones(numel(I), 1)], nh, nh);
y = A \ rhs;
check(max(abs(x(:) - y(:))) < 1e-9 * max(abs(y(:))), '%s: largest difference %.3g', name, ...
      max(abs(x(:) - y(:))));
end

function caseInParts()
% A photograph tall enough that the texture image is made in strips of
% columns and the windows of its many nodes in blocks: every value is the
% one made over the whole. The texture of each column, with the hole
% crossing the strips' edges, against that of a crop of five columns
% around it (one strip: all its middle column's values reach); every
% window against the one cut out alone.
M = 20000;
N = 110;
x = 255 * rand(M, N, 3);
hole = rand(M, N) < 0.3;
hole(1000:1200, 40:70) = true;
tex = mrf_texture(x, hole, 1.5);
for j = 3:N - 2
    crop = mrf_texture(x(:, j - 2:j + 2, :), hole(:, j - 2:j + 2), 1.5);
    check(isequal(tex(:, j, :), crop(:, 3, :)), 'texture column %d differs from its crop''s', j);
end
check(isequal(tex, 1.5 * mrf_texture(x, hole)), 'the scale is not applied as a product');
gap = 4;
r = [5:8:M - 4, 5]';                 % more windows than a block holds
c = mod(7 * (1:numel(r))', N - 8) + 5;
w = mrf_windows(x, r, c, gap);
check(isequal(size(w), [numel(r), 1]), 'windows: %d x %d cells', size(w, 1), size(w, 2));
for i = 1:numel(r)
    check(isequal(w{i}, x(r(i) - gap:r(i) + gap, c(i) - gap:c(i) + gap, :)), 'window %d differs', i);
end
m = mrf_windows(hole, r, c, gap);
check(islogical(m{1}) && isequal(m{end}, hole(r(end) - gap:r(end) + gap, c(end) - gap:c(end) + gap)), ...
      'a mask window differs or is not logical');
end

function caseTexture()
% The texture image: the gradient size of each channel from known pixels
% only (a ramp's slope inside, the same whatever the hole holds, 0 in the
% hole), and with 'texture' W the energy is the colours' plus that of the
% texture image scaled by sqrt(W), data and pair terms alike.
[img, hole] = structuredImage();
[M, N, ~] = size(img);
[c, r] = meshgrid(1:N, 1:M);
ramp = cat(3, 0.03 * c, 0.02 * r, 0.01 * (r + c));
tex = mrf_texture(ramp, hole);
far = ~(conv2(double(hole), ones(5), 'same') > 0);
far([1:2, M-1:M], :) = false;
far(:, [1:2, N-1:N]) = false;
want = [0.03, 0.02, sqrt(2) * 0.01];
for ch = 1:3
    t = tex(:, :, ch);
    check(max(abs(t(far) - want(ch))) < 1e-12, 'channel %d: slope %.4g, not %.4g', ch, max(t(far)), want(ch));
    check(all(t(hole) == 0), 'channel %d: texture inside the hole', ch);
end
poisoned = ramp;
poisoned(repmat(hole, [1 1 3])) = NaN;
check(isequal(mrf_texture(poisoned, hole), tex), 'the texture image reads the hole');
w = 2.5;
[~, info] = runTiny(img, hole, 'texture', w);
T = sqrt(w) * mrf_texture(img, hole);
expect = oracleEnergy(img, hole, 2, info.nodes, info.labels, 1) + ...
         oracleEnergy(T, hole, 2, info.nodes, info.labels, 1) + ...
         smoothEnergy(img, hole, 2, info.nodes, info.labels, 1);
check(abs(info.energy - expect) <= 1e-9 * expect, 'energy %.17g, recomputed %.17g', info.energy, expect);
[~, plain] = runTiny(img, hole, 'texture', 0);
check(~isequal(plain.labels, info.labels), 'the texture term changed no label (weak fixture)');
% 'detailweight' W: the local contrast against its own smooth fill, on the
% hole pixels, weighted W, beside the colours' smooth fill.
w = 3;
[~, info] = runTiny(img, hole, 'detailweight', w);
expect = oracleEnergy(img, hole, 2, info.nodes, info.labels, 1) + ...
         smoothEnergy(img, hole, 2, info.nodes, info.labels, 1) + ...
         smoothEnergy(img, hole, 2, info.nodes, info.labels, w, true);
check(abs(info.energy - expect) <= 1e-9 * expect, 'detail: energy %.17g, recomputed %.17g', info.energy, expect);
check(~isequal(plain.labels, info.labels), 'the detail term changed no label (weak fixture)');
end

function en = smoothEnergy(img, hole, gap, nodes, labels, weight, detail)
% The smooth fill's share of the energy: for every node, weighted, the
% squared difference over its window's hole pixels between the low-passed
% image over its label's window and the low-passed smooth fill over its
% own; with DETAIL, the same of the local contrast and its fill.
en = 0;
if weight == 0
    return;
end
[M, N, ~] = size(img);
if nargin > 6 && detail
    [~, ~, ~, ~, guide, view] = mrf_smoothprior(img, hole, hole, nodes(:, 1), nodes(:, 2), gap, true);
else
    [guide, view] = mrf_smoothprior(img, hole, hole, nodes(:, 1), nodes(:, 2), gap, true);
end
for i = 1:size(nodes, 1)
    [lr, lc] = ind2sub([M N], labels(i));
    inHole = repmat(hole(nodes(i, 1) - gap:nodes(i, 1) + gap, nodes(i, 2) - gap:nodes(i, 2) + gap), [1 1 3]);
    d = view(lr - gap:lr + gap, lc - gap:lc + gap, :) - guide{i};
    en = en + weight * sum(d(inHole) .^ 2);
end
end

function caseSmoothPrior()
% The smooth fill reproduces a ramp through the hole (a harmonic field;
% within a third of the steepest channel's step per pixel, as it is
% solved loosely), never reads the hole, and its guide is the low-passed
% ramp itself; its share of the energy is checked with the others'.
M = 40;
N = 44;
[c, r] = meshgrid(1:N, 1:M);
ramp = cat(3, 0.03 * c, 0.02 * r, 0.01 * (r + c));
hole = (r - 20) .^ 2 + (c - 22) .^ 2 <= 36;
nodes = [20 22; 17 19; 23 25];
[guide, view] = mrf_smoothprior(ramp, hole, hole, nodes(:, 1), nodes(:, 2), 2, true);
[want, ~] = mrf_smoothprior(ramp, false(M, N), false(M, N), nodes(:, 1), nodes(:, 2), 2, true);
for i = 1:3
    check(max(abs(guide{i}(:) - want{i}(:))) < 0.01, 'node %d: the fill is not the ramp', i);
end
poisoned = ramp;
poisoned(repmat(hole, [1 1 3])) = NaN;
[g2, v2] = mrf_smoothprior(poisoned, hole, hole, nodes(:, 1), nodes(:, 2), 2, true);
check(isequal(g2, guide) && isequal(v2, view), 'the smooth fill reads the hole');
% The local contrast: a checkerboard of +-0.1 on the ramp's right half,
% the ramp alone on its left; inside the hole, whose left and right rims
% see those two, the fill of the contrast is about as much as its side
% has around it, and the hole's values never reach it.
board = ramp;
checker = 0.1 * (2 * mod(r + c, 2) - 1);
board(:, 23:end, :) = board(:, 23:end, :) + repmat(checker(:, 23:end), [1 1 3]);
[~, ~, ~, ~, gd, vd] = mrf_smoothprior(board, hole, hole, nodes(:, 1), nodes(:, 2), 2, true);
far = vd(5:35, 30:40, :);
check(all(abs(far(:) - 0.1) < 0.01), 'the contrast of the checkerboard is %.3g, not 0.1', max(abs(far(:) - 0.1)));
leftD = gd{2}(:, 1, :);                 % node 2's window reaches the left rim
rightD = gd{3}(:, end, :);              % node 3's the right one
check(mean(rightD(:)) > 2 * mean(leftD(:)), 'the fill of the contrast does not follow its sides');
poisoned = board;
poisoned(repmat(hole, [1 1 3])) = NaN;
[~, ~, ~, ~, gd2, vd2] = mrf_smoothprior(poisoned, hole, hole, nodes(:, 1), nodes(:, 2), 2, true);
check(isequal(gd2, gd) && isequal(vd2, vd), 'the contrast fill reads the hole');
end

function caseLines()
% A bar three pixels wide crosses a round hole: MRF_LINES fixes a band of
% hole pixels along it, the bar's colour on its centre line and nothing
% far from it, the same for the image at any scale and never reading the
% hole, and the smooth fill then carries the bar to the hole's centre; a
% bar along a gentle arc is carried along the arc.
% A bar that ends at the hole, one whose far side has another colour, and
% noise carry nothing.
M = 64;
N = 64;
[c, r] = meshgrid(1:N, 1:M);
noise = hashNoise(M, N, 3);
d = (r - 0.5 * c - 16) / sqrt(1.25);            % distance from the bar's centre line
bar = double(abs(d) <= 1.5);
hole = (r - 32) .^ 2 + (c - 32) .^ 2 <= 9 ^ 2;
colour = [0.9 0.8 0.2];
paint = @(b) cat(3, 0.3 + 0.6 * b, 0.4 + 0.4 * b, 0.5 - 0.3 * b) + 0.03 * noise;
img = paint(bar);
[fixed, vals, lines] = mrf_lines(img, hole, ~hole, 2);
check(size(lines, 1) >= 1, 'the bar through the hole is not found');
check(all(hole(fixed)), 'a fixed pixel lies outside the hole');
onBar = hole & abs(d) <= 0.5;
check(all(fixed(onBar)), '%d of the %d hole pixels on the bar are not fixed', nnz(onBar & ~fixed), nnz(onBar));
check(~any(fixed(hole & abs(d) > 5)), 'pixels far from the bar are fixed');
at = zeros(M, N);
at(fixed) = 1:nnz(fixed);
onVals = vals(at(onBar), :);
check(max(max(abs(bsxfun(@minus, onVals, colour)))) < 0.05, 'the bar''s band is %s, not its colour', ...
      mat2str(mean(onVals, 1), 3));
% The range is the image's, over all channels: with the bar in green
% and blue only, on a red channel that is the same everywhere, it is
% found alike.
flatRed = img;
flatRed(:, :, 1) = 0.3;
[fRed, ~, lRed] = mrf_lines(flatRed, hole, ~hole, 2);
check(size(lRed, 1) >= 1 && all(fRed(onBar)), 'a bar in green and blue alone is not found');
[f255, v255] = mrf_lines(255 * img, hole, ~hole, 2);
check(isequal(f255, fixed) && max(abs(v255(:) / 255 - vals(:))) < 1e-12, 'the lines depend on the scale of values');
poisoned = img;
poisoned(repmat(hole, [1 1 3])) = NaN;
[fp, vp] = mrf_lines(poisoned, hole, ~hole, 2);
check(isequal(fp, fixed) && isequal(vp, vals), 'the lines read the hole');
nodes = [32 32; 30 30];
carried = mrf_smoothprior(img, hole, hole, nodes(:, 1), nodes(:, 2), 2, true);
plain = mrf_smoothprior(img, hole, hole, nodes(:, 1), nodes(:, 2), 2, false);
check(carried{1}(3, 3, 1) > 0.65 && plain{1}(3, 3, 1) < 0.45, ...
      'the smooth fill at the hole''s centre is %.2f with the bar carried and %.2f without', ...
      carried{1}(3, 3, 1), plain{1}(3, 3, 1));
% A slot 600 rows tall crossed by six bars: each is carried, at every
% height (the orientations are taken 128 rows at a time).
[c2, r2] = meshgrid(1:40, 1:640);
slot = r2 >= 20 & r2 <= 620 & abs(c2 - 20) <= 2;
bars = double(mod(r2 - 60, 110) <= 2 & r2 < 620);
slotImg = cat(3, 0.3 + 0.6 * bars, 0.4 + 0.4 * bars, 0.5 - 0.3 * bars) + 0.03 * hashNoise(640, 40, 4);
fixedSlot = mrf_lines(slotImg, slot, ~slot, 2);
for row = 61:110:600
    check(all(fixedSlot(row, 18:22)), 'the bar at row %d is not carried through the slot', row);
end
% A bar along an arc of radius 40, its lowest point in the hole's middle:
% carried as an arc (its ends' directions differ), in the bar's colour,
% where the straight line between its ends would miss it.
d = hypot(r - (32 - 40), c - 32) - 40;
arcImg = paint(double(abs(d) <= 1.5));
[fixed, vals, lines] = mrf_lines(arcImg, hole, ~hole, 2);
check(size(lines, 1) == 1 && abs(lines(1, 1) - lines(1, 2)) > 10, 'the arc is not carried as one: %s', ...
      mat2str(lines, 3));
onArc = hole & abs(d) <= 0.5;
at = zeros(M, N);
at(fixed) = 1:nnz(fixed);
check(all(fixed(onArc)) && ~any(fixed(hole & abs(d) > 5)), 'the arc''s band is not along it');
check(max(max(abs(bsxfun(@minus, vals(at(onArc), :), colour)))) < 0.1, 'the arc''s band is %s, not its colour', ...
      mat2str(mean(vals(at(onArc), :), 1), 3));
beyond = r >= 32;
others = {paint(bar .* ~beyond), ...                                      % ends at the hole
          paint(bar) + bsxfun(@times, bar .* beyond, cat(3, -0.6, -0.4, 0.5)), ... % another colour
          0.3 + 0.5 * noise, ...
          repmat(tanh(c - 33.5), [1 1 3]), ...                                % an edge, and
          0.3 + 0.5 * repmat(double(r < 5 & c < 5), [1 1 3])};                % flat near the hole
holes = {hole, hole, hole, r == 33 & c == 33, hole};                 % one pixel on the edge
names = {'a bar that ends at the hole', 'a bar of another colour beyond it', 'noise', ...
         'one pixel on an edge (a single candidate)', 'flat surroundings (no candidate)'};
for q = 1:numel(others)
    [f, ~, l] = mrf_lines(others{q}, holes{q}, ~holes{q}, 2);
    check(isempty(l) && ~any(f(:)), '%s: %d line(s) carried', names{q}, size(l, 1));
end
% Each hole has its own share of candidates: a faint bar through a small
% hole is carried as alone beside a large hole in strong rings, whose rim
% gives more candidates than a hole may have, all stronger than the bar's.
[c, r] = meshgrid(1:260, 1:160);
rad = hypot(r - 80, c - 80);
img = repmat(0.4 + 0.2 * double(abs(r - 80) <= 1.5 & c > 170), [1 1 3]);
img(:, 1:165, :) = repmat(0.5 + 0.5 * sign(sin(rad(:, 1:165) * 2 * pi / 7)), [1 1 3]);
large = rad <= 60;
small = (r - 80) .^ 2 + (c - 215) .^ 2 <= 7 ^ 2;
alone = mrf_lines(img, small, ~small, 2);
f = mrf_lines(img, large | small, ~(large | small), 2);
check(any(alone(:)) && isequal(f & small, alone), 'beside a large hole, the small hole''s bar is not carried as alone');
end

function caseShade()
% Where the surroundings are flat, the fill's low band becomes the smooth
% fill's: a fill 0.02 too light over flat grey comes out grey wherever its
% Gaussian sees only the hole, and between the two nearer the rim. Its
% fine grain (a checkerboard of 0.01) stays, while a strong checkerboard
% (0.4 of the range), which nothing around it brought in, gives way to
% the smooth fill. A flat fill where an edge meets the hole, or in a hole
% open to the image's edge, stays as it is, bit for bit. The hole's values
% are never read. On a curved gradient the whole run's fill is then far
% nearer the truth than without.
M = 40;
N = 40;
[c, r] = meshgrid(1:N, 1:M);
hole = (r - 20) .^ 2 + (c - 20) .^ 2 <= 8 ^ 2;
work = 0.5 * ones(M, N, 3);
work(1:3, 1:3, :) = 0;                  % the range: 0 to 1
work(1:3, 4:6, :) = 1;
numHole = nnz(hole);
smoothHole = 0.5 * ones(numHole, 3);
gap = 2;                                % a Gaussian of 1.5, 3 pixels each way
out = mrf_shade(work, hole, hole, 0.52 * ones(numHole, 3), smoothHole, gap);
[hr, hc] = find(hole);
deep = hypot(hr - 20, hc - 20) <= 8 - 4;
check(max(max(abs(out(deep, :) - 0.5))) < 1e-12, 'deep in the hole the fill is %.4f, not 0.5', max(out(deep, 1)));
check(all(out(:) >= 0.5 - 1e-12 & out(:) <= 0.52 + 1e-12), 'the fill leaves [0.5, 0.52]');
board = 2 * mod(hr + hc, 2) - 1;
grain = repmat(0.52 + 0.01 * board, [1 3]);
kept = mrf_shade(work, hole, hole, grain, smoothHole, gap);
check(max(max(abs(kept(deep, :) - 0.5 - 0.01 * board(deep)))) < 1e-3, 'the fill''s fine grain is lost');
busy = repmat(0.5 + 0.4 * board, [1 3]);
gone = mrf_shade(work, hole, hole, busy, smoothHole, gap);
check(max(abs(gone(:) - 0.5)) < 1e-12, 'a strong checkerboard in flat surroundings stays (%.3f off)', ...
      max(abs(gone(:) - 0.5)));
poisoned = work;
poisoned(repmat(hole, [1 1 3])) = NaN;
check(isequal(mrf_shade(poisoned, hole, hole, 0.52 * ones(numHole, 3), smoothHole, gap), out), ...
      'the shading reads the hole');
% An edge through the hole: the fill continues it, each side flat and
% 0.02 off, and the smooth fill mixes the sides into a ramp. Though the
% fill is flat away from its step, the edge where it meets the ring keeps
% the whole fill as it is.
edge = 0.2 + 0.6 * double(c > 20);
edgeWork = repmat(edge, [1 1 3]);
edgeFill = repmat(edge(hole) + 0.02, [1 3]);
edgeSmooth = repmat(0.5 + 0.3 * (hc - 20.5) / 8, [1 3]);
check(isequal(bits(mrf_shade(edgeWork, hole, hole, edgeFill, edgeSmooth, gap)), bits(edgeFill)), ...
      'a fill across an edge takes the smooth fill''s ramp');
% Each hole is judged by its own ring: the flat grey beside the edge
% image, a hole in each, in one call; the flat one is shaded as alone,
% the one across the edge left as it is.
both = [work, edgeWork];
twoHoles = [hole, hole];
pair = mrf_shade(both, twoHoles, twoHoles, [0.52 * ones(numHole, 3); edgeFill], [smoothHole; edgeSmooth], gap);
check(isequal(pair(1:numHole, :), out) && isequal(bits(pair(numHole + 1:end, :)), bits(edgeFill)), ...
      'two holes in one call are not each judged as alone');
% A hole at the image's edge, or next to unknown padding, on the flat
% grey: the harmonic field has no ring there to follow, so the fill stays.
lower = work;                           % the range's marks away from the padding
lower(38:40, 1:6, :) = work(1:3, 1:6, :);
lower(1:3, 1:6, :) = 0.5;
for q = 1:2
    if q == 1
        atEdge = r <= 6 & c >= 15 & c <= 25;
        unknown = atEdge;
    else
        atEdge = r >= 5 & r <= 10 & c >= 15 & c <= 25;
        unknown = atEdge | r <= 4;
    end
    fill = 0.52 * ones(nnz(atEdge), 3);
    check(isequal(bits(mrf_shade(lower, atEdge, unknown, fill, 0.5 * ones(nnz(atEdge), 3), gap)), bits(fill)), ...
          'a hole open to the edge (%d) takes the smooth fill''s shading', q);
end
M = 48;
N = 52;
[c, r] = meshgrid(1:N, 1:M);
x = (c - 26) / 26;
y = (r - 24) / 24;
img = cat(3, 0.5 + 0.3 * (x .^ 2 - y .^ 2), 0.4 + 0.3 * x .* y, 0.5 + 0.2 * x);
hole = (r - 22) .^ 2 + (c - 28) .^ 2 <= 8 ^ 2;
h3 = repmat(hole, [1 1 3]);
shaded = inpaint_mrf(img, hole, 2, 'verbose', false);
plain = inpaint_mrf(img, hole, 2, 'verbose', false, 'shade', false);
rms = @(x) sqrt(mean((x(h3) - img(h3)) .^ 2));
check(rms(shaded) < 0.5 * rms(plain), 'on a gradient the fill is %.4f RMS off with the shading, %.4f without', ...
      rms(shaded), rms(plain));
check(isequal(shaded(~h3), img(~h3)), 'known pixels changed');
end

function caseGrain()
% With 'grain' S the pair terms compare the labels' windows on the
% image's smooth band (MRF_LOWPASS at S over the known pixels), the known
% pixels' data terms stay on the image, and the contrast terms weigh in at
% 0.7 unless given. The fill is the blend of the smooth band plus, at each
% hole pixel, the rest of its nearest node's window.
[img, hole] = structuredImage();
[M, N, ~] = size(img);
gap = 2;
sg = 1.2;
smooth = mrf_lowpass(img, ~hole, sg);
for detail = [0.7, 0]
    if detail > 0
        [~, info] = runTiny(img, hole, 'grain', sg);
    else
        [~, info] = runTiny(img, hole, 'grain', sg, 'detailweight', 0);
    end
    nodes = info.nodes;
    labels = info.labels;
    expect = oracleEnergy(img, hole, gap, nodes, labels, 1) - oracleEnergy(img, hole, gap, nodes, labels, 0) + ...
             oracleEnergy(smooth, hole, gap, nodes, labels, 0) + ...
             smoothEnergy(img, hole, gap, nodes, labels, 1) + ...
             smoothEnergy(img, hole, gap, nodes, labels, detail, true);
    check(abs(info.energy - expect) <= 1e-9 * expect, 'detailweight %g: energy %.17g, recomputed %.17g', ...
          detail, info.energy, expect);
end
% The fill, without the match.
[out, info] = runTiny(img, hole, 'grain', sg, 'blend', true, 'match', false);
sigma = 0.5 * gap;
[hr, hc] = find(hole);
worst = 0;
for k = 1:numel(hr)
    [cover, src] = windowsOver(info, hr(k), hc(k), gap, M, N);
    w = exp(-((hr(k) - info.nodes(cover, 1)) .^ 2 + (hc(k) - info.nodes(cover, 2)) .^ 2) / (2 * sigma ^ 2));
    own = src(cover == info.owner(k));
    for ch = 1:3
        at = (ch - 1) * M * N;
        want = sum(w .* smooth(src + at)) / sum(w) + img(own + at) - smooth(own + at);
        worst = max(worst, abs(out(hr(k), hc(k), ch) - want));
    end
end
check(worst <= 1e-12, 'fill differs from the smooth blend plus the nearest grain by %.3g', worst);
known3 = repmat(~hole, [1 1 3]);
check(isequal(bits(out(known3)), bits(img(known3))), 'a known pixel changed');
% Grain beside a flat part of the same colour, a hole in the grain: flat
% windows agree with each other better than grainy ones, so the plain
% fill comes out flat; with 'grain' it keeps about as much as is around.
[c, r] = meshgrid(1:60, 1:40);
grainy = 0.5 + 0.3 * (hashNoise(40, 60, 3) - 0.5) .* repmat(c <= 30, [1 1 3]);
hole = max(abs(r - 20.5), abs(c - 15.5)) <= 6;
ring = ~hole & max(abs(r - 20.5), abs(c - 15.5)) <= 10;
flat = inpaint_mrf(grainy, hole, 2, 'verbose', false);
kept = inpaint_mrf(grainy, hole, 2, 'verbose', false, 'grain', 1);
ratioFlat = gradEnergy(flat, hole) / gradEnergy(grainy, ring);
ratioKept = gradEnergy(kept, hole) / gradEnergy(grainy, ring);
check(ratioKept >= 0.7, 'grain kept %.2f of the surroundings'' gradient energy', ratioKept);
check(ratioFlat < 0.5 * ratioKept, 'the plain fill kept %.2f, with grain %.2f (weak fixture)', ...
      ratioFlat, ratioKept);
end

function e = gradEnergy(x, m)
% Mean over the pixels M of the squared central-difference gradient,
% summed over the channels (0 on the image's edge).
g = zeros(size(x));
g(2:end-1, :, :) = ((x(3:end, :, :) - x(1:end-2, :, :)) / 2) .^ 2;
g(:, 2:end-1, :) = g(:, 2:end-1, :) + ((x(:, 3:end, :) - x(:, 1:end-2, :)) / 2) .^ 2;
g = reshape(g, [], size(x, 3));
e = mean(sum(g(m(:), :), 2));
end

function caseLevels()
% How many coarser levels the default call takes: as many as bring the
% image to half a megapixel or less, no more than leave the hole four
% windows across; none for a small image or a hole of a few windows.
opts = mrf_options({}, 3);
cases = {
    % image size    hole rows    hole cols    gap  levels
    [512 512],      101:228,     101:228,     4,   0      % a quarter megapixel: its own size
    [1024 1024],    201:456,     201:456,     4,   1      % a megapixel: to a quarter
    [2048 2048],    401:912,     401:912,     4,   2      % 4 megapixels: to a quarter
    [2048 2048],    401:656,     401:656,     8,   1      % but the hole four windows across only once
    [2048 2048],    401:440,     401:440,     4,   0      % a hole of a few windows
    };
for k = 1:size(cases, 1)
    sz = cases{k, 1};
    hole = false(sz);
    hole(cases{k, 2}, cases{k, 3}) = true;
    pyr = mrf_pyramid(zeros([sz 3]), hole, cases{k, 4}, opts);
    check(numel(pyr) - 1 == cases{k, 5}, 'case %d: %d coarser levels, expected %d', k, numel(pyr) - 1, ...
          cases{k, 5});
end
% And the pruning passes of each level: two on the coarsest unless its
% lattice is large, one on a guided level, as given when given.
given = mrf_options({'passes', [3 2]}, 3);
passes = {
    % options  guided  nodes  passes
    opts,      false,  100,   2
    opts,      false,  1000,  1
    opts,      true,   100,   1
    given,     false,  1000,  3
    given,     true,   1000,  2
    };
for k = 1:size(passes, 1)
    got = mrf_passes(passes{k, 1}, passes{k, 2}, passes{k, 3});
    check(got == passes{k, 4}, 'passes case %d: %d, expected %d', k, got, passes{k, 4});
end
end

function casePyramid()
% A hole large enough for a coarser level, in the middle and
% against the top border: the coarse labels, scaled up into the finer
% level (padded at both levels in the second case), lead it to the right
% phase of a periodic texture, and the finer level scores no more than
% 'candidates' labels per node.
tile = hashNoise(5, 7, 11);
M = 100;
N = 104;
img = tile(mod(0:M - 1, 5) + 1, mod(0:N - 1, 7) + 1, :);
places = {31:74, 1:44};
for k = 1:numel(places)
    hole = false(M, N);
    hole(places{k}, 30:73) = true;
    hole3 = repmat(hole, [1 1 3]);
    [out, info] = inpaint_mrf(img, hole, 2, 'step', 1, 'keep', 12, 'iters', 10, 'verbose', false, 'coarse', 1);
    check(info.levels == 1, 'case %d: %d coarser levels, expected 1', k, info.levels);
    check(max(cellfun(@numel, info.pools)) <= 200, 'case %d: a pool above 200 labels', k);
    check(isequal(bits(out(~hole3)), bits(img(~hole3))), 'case %d: a known pixel changed', k);
    err = sqrt(mean((out(hole3) - img(hole3)) .^ 2));
    check(err < 0.02, 'case %d: hole RMS error %.3g on a periodic texture', k, err);
    % The coarser level on its own (the image reduced 2 x 2, a pixel in the
    % hole if any of its four is): every finer node scores the window that
    % repeats, doubled, the displacement of its nearest coarse node's label.
    small = (img(1:2:M, 1:2:N, :) + img(2:2:M, 1:2:N, :) + img(1:2:M, 2:2:N, :) + img(2:2:M, 2:2:N, :)) / 4;
    holeS = hole(1:2:M, 1:2:N) | hole(2:2:M, 1:2:N) | hole(1:2:M, 2:2:N) | hole(2:2:M, 2:2:N);
    [~, ci] = inpaint_mrf(small, holeS, 2, 'step', 1, 'keep', 12, 'iters', 10, 'verbose', false, 'coarse', 0);
    [lr, lc] = ind2sub([M N] / 2, ci.labels(:));
    usable = ~(conv2(double(hole), ones(5), 'same') > 0);
    numChecked = 0;
    for i = 1:size(info.nodes, 1)
        node = info.nodes(i, :);
        [~, near] = min(abs(2 * ci.nodes(:, 1) - node(1)) + abs(2 * ci.nodes(:, 2) - node(2)));
        want = node + 2 * ([lr(near), lc(near)] - ci.nodes(near, :));
        if all(want > 2) && want(1) <= M - 2 && want(2) <= N - 2 && usable(want(1), want(2))
            check(any(info.pools{i} == want(1) + (want(2) - 1) * M), ...
                  'case %d: node %d does not score its coarse label scaled up', k, i);
            numChecked = numChecked + 1;
        end
    end
    check(numChecked > size(info.nodes, 1) / 2, 'case %d: only %d nodes checked (weak fixture)', k, numChecked);
end
end

function caseLifted()
% The labels a finer level's nodes take from the coarser level, against
% their rule from first principles: per node, the four coarse nodes
% nearest it (city-block distance from twice the coarse node's position
% moved by the padding; at equal distance the lower index first), their
% labels' displacements doubled, moved by each of the 25 shifts of up to
% two pixels (the exact one first, then by size), for each shift the four
% in turn; those inside the image whose windows are usable, each once, in
% the order found. The nodes reach past the coarse lattice's edge, a few
% of its points have no node, and they are more than one block of nodes.
gap = 2;
offset = [2 0];
[ci, cj] = ndgrid(1:12, 1:15);
coarseNodes = [3 + gap * ci(:), 4 + gap * cj(:)];
coarseNodes = coarseNodes(mod(ci(:) * 7 + cj(:) * 3, 11) ~= 0, :);
nc = size(coarseNodes, 1);
seq = mod((1:nc)' * 0.6180339887498949, 1);
labels = coarseNodes + [round(seq * 12) - 6, round(mod(seq * 7.3, 1) * 12) - 6];
prior = struct('fill', hashNoise(45, 50, 5), 'nodes', coarseNodes, 'labels', labels);
M = 90;
N = 100;
noise = hashNoise(M, N, 9);
usable = noise(:, :, 1) > 0.2;
n = 4100;
seqF = mod((1:n)' * 0.7548776662466927, 1);
nodeR = 6 + floor(seqF * 56);
nodeC = 6 + floor(mod(seqF * 3.17, 1) * 68);
[~, lifted] = mrf_guide(prior, offset, nodeR, nodeC, gap, usable);
check(numel(lifted) == n, 'expected %d nodes'' labels, got %d', n, numel(lifted));
[ringC, ringR] = meshgrid(-2:2, -2:2);
[~, ord] = sort(abs(ringR(:)) + abs(ringC(:)));
dispR = 2 * (labels(:, 1) - coarseNodes(:, 1));
dispC = 2 * (labels(:, 2) - coarseNodes(:, 2));
far = 0;
for i = 1:n
    d = abs(2 * coarseNodes(:, 1) + offset(1) - nodeR(i)) + abs(2 * coarseNodes(:, 2) + offset(2) - nodeC(i));
    [ds, o] = sort(d);
    near = o(1:4);
    far = far + (ds(4) >= 5 * gap);
    rr = bsxfun(@plus, nodeR(i) + dispR(near)', ringR(ord));      % 25 x 4: by shift, then node
    cc = bsxfun(@plus, nodeC(i) + dispC(near)', ringC(ord));
    rr = reshape(rr', 1, []);
    cc = reshape(cc', 1, []);
    in = rr >= 1 & rr <= M & cc >= 1 & cc <= N;
    lin = rr(in) + (cc(in) - 1) * M;
    want = firstOccurrences(lin(usable(lin)));
    check(isequal(reshape(lifted{i}, 1, []), reshape(want, 1, [])), 'node %d at (%d, %d): lifted labels differ', ...
          i, nodeR(i), nodeC(i));
end
check(far > 10 && far < n / 2, '%d nodes past the coarse lattice''s edge (weak fixture)', far);
end
