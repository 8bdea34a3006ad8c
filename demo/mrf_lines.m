function [fixed, vals, lines] = mrf_lines(work, hole, known, gap)
%MRF_LINES Straight structures that cross the hole, for its smooth fill.
%   [FIXED, VALS] = MRF_LINES(WORK, HOLE, KNOWN, GAP) finds the straight
%   lines and edges of the M x N x 3 image WORK that enter the HOLE and
%   leave it again: lines whose cross profile, a band of 2 * R + 1 pixels
%   across (R = 1.5 * GAP), is strong, steady along the line for 3 * GAP
%   pixels before the hole and after it, and the same on both sides. Each
%   is carried through the hole: FIXED marks the hole pixels of its band
%   and VALS (nnz(FIXED) x 3, in the order of find(FIXED)) holds there
%   the two sides' profiles, blended along the line. Only KNOWN pixels
%   are read. LINES has a row [angle (degrees), offset, score, first
%   step, last step] per line carried, the strongest first.
%
%   A harmonic fill blurs a line that crosses the hole into a faint
%   smudge, and a field that follows the fill paints the line out; with
%   the line's band fixed first, the fill has the structure deep inside.
%   A line is looked for only between two pixels next to the hole whose
%   local orientations (the image's structure tensor) both run along the
%   chord between them, so the work grows with the hole's outline, not
%   with its area. Thresholds are shares of the image's range of values,
%   so that any scale of values behaves alike.

[M, N, C] = size(work);
g.R = round(1.5 * gap);                % half-width of a line's band
g.L = 3 * gap;                         % length of each outer segment
g.W = 2 * g.R;                         % half-width of the wider profile that checks
                                       % that the band holds the whole structure
range = max(work(known)) - min(work(known));
g.minContrast = (0.04 * range) ^ 2;    % the band's variance across
g.unsteady = 0.5;                      % along-the-line variance, at most this share of it
g.mismatch = 0.5;                      % the two sides' difference, likewise
g.floor = (1e-3 * range) ^ 2;
maxLines = 24;
fixed = false(M, N);
vals = zeros(0, C);
lines = zeros(0, 5);
% The ring: known pixels next to the hole, found over the hole's box.
[hr, hc] = find(hole);
if isempty(hr) || ~(range > 0)
    return;
end
r0 = max(min(hr) - 1, 1);
c0 = max(min(hc) - 1, 1);
h = hole(r0:min(max(hr) + 1, M), c0:min(max(hc) + 1, N));
ring = known(r0:r0 + size(h, 1) - 1, c0:c0 + size(h, 2) - 1) & ~h & ...
       (shift(h, 1, 0) | shift(h, -1, 0) | shift(h, 0, 1) | shift(h, 0, -1));
[rr, rc] = find(ring);
rr = rr + r0 - 1;
rc = rc + c0 - 1;
if isempty(rr)
    return;
end
g.S = ceil(hypot(max(hr) - min(hr), max(hc) - min(hc))) + g.R + 2;   % no run is longer

% ---- Candidates: ring pixels with a strong local orientation (the
% structure tensor's), the strongest of each bin of position (R pixels)
% and direction (5 degrees).
[theta, strength] = orientation(work, known, rr, rc, gap);
keep = find(strength >= g.minContrast / 2);
if numel(keep) < 2
    return;
end
key = (round(rr(keep) / g.R) * 1e4 + round(rc(keep) / g.R)) * 100 + round(theta(keep) / (pi / 36));
[~, byStrength] = sort(strength(keep), 'descend');
[sortedKey, byKey] = sort(key(byStrength));           % stable: the strongest first in a bin
first = byKey([true; diff(sortedKey(:)) ~= 0]);
pick = keep(byStrength(sort(first)));
pick = pick(1:min(end, 200));
% ---- Pairs of candidates that one straight line joins: the chord
% between them runs along both their orientations (within 30 degrees).
if numel(pick) < 2
    return;
end
[i, j] = find(triu(true(numel(pick)), 1));
i = pick(i);
j = pick(j);
chord = mod(atan2(rr(j) - rr(i), rc(j) - rc(i)), pi);
near = @(x, y) min(abs(x - y), pi - abs(x - y)) <= 30 * pi / 180;
% The two ends of one structure look alike: gradients of like strength
% (within a factor of 4) and colours within a quarter of the range.
colourGap = sqrt(sum((work(bsxfun(@plus, rr(i) + (rc(i) - 1) * M, (0:C - 1) * M * N)) - ...
                      work(bsxfun(@plus, rr(j) + (rc(j) - 1) * M, (0:C - 1) * M * N))) .^ 2, 2) / C);
% A chord whose middle is known does not cross the hole in one run.
middle = hole(round((rr(i) + rr(j)) / 2) + (round((rc(i) + rc(j)) / 2) - 1) * M);
pair = near(chord, theta(i)) & near(chord, theta(j)) & middle & ...
       strength(i) <= 4 * strength(j) & strength(j) <= 4 * strength(i) & colourGap <= range / 4;
i = i(pair);
j = j(pair);
chord = chord(pair);
if isempty(i)
    return;
end
% ---- A loose first look at each chord, its run taken as the stretch
% between the two pixels; then the survivors in 3 directions x 5 offsets
% across, which find the line's exact place, with their exact runs
% through the hole.
sn = sin(chord);
cs = cos(chord);
tj = (rr(j) - rr(i)) .* sn + (rc(j) - rc(i)) .* cs;
tIn = min(tj + 1, 1);
tOut = max(tj - 1, -1);
m = measure(work, known, chord, rr(i), rc(i), tIn, tOut, g, true);
loose = g;
loose.minContrast = g.minContrast / 2;
loose.unsteady = 2 * g.unsteady;
loose.mismatch = 4 * g.mismatch;
survive = passes(m, loose);
i = i(survive);
chord = chord(survive);
if isempty(i)
    return;
end
[a, b, c] = ndgrid(1:numel(i), [-1 0 1] * pi / 180, round([-0.5 -0.25 0 0.25 0.5] * g.R));
th = mod(chord(a(:)) + b(:), pi);
footR = rr(i(a(:))) + c(:) .* cos(th);
footC = rc(i(a(:))) - c(:) .* sin(th);
[tIn, tOut, ok] = runs(hole, th, footR, footC, g);
m = measure(work, known, th, footR, footC, tIn, tOut, g, false);
m.ok = m.ok & ok;
good = passes(m, g);
score = good .* min(m.C1, m.C2) ./ (m.A1 + m.A2 + m.D + m.F1 + m.F2 + g.floor);

% ---- The best lines, one for each structure: a line like a stronger
% one (within 5 degrees, 2 R across, over the same stretch) is left out.
cand = find(good);
[~, ord] = sort(score(cand), 'descend');
cand = cand(ord);
kept = [];
for q = cand'
    clash = false;
    for p = kept'
        dt = abs(m.th(q) - m.th(p));
        sgn = 1 - 2 * (dt > pi / 2);         % nearly parallel, drawn the other way
        if min(dt, pi - dt) < 5 * pi / 180 && abs(m.rho(q) - sgn * m.rho(p)) <= 2 * g.R
            sp = m.span(p, :) * sgn;
            if m.span(q, 1) <= max(sp) && m.span(q, 2) >= min(sp)
                clash = true;
                break;
            end
        end
    end
    if ~clash
        kept(end + 1, 1) = q; %#ok<AGROW>
        if numel(kept) >= maxLines
            break;
        end
    end
end

% ---- Each kept line's band of hole pixels, the stronger lines first:
% the two sides' profiles blended by the position along the run.
o = -g.R:g.R;
allLin = zeros(0, 1);
allVals = zeros(0, C);
for q = kept'
    [tt, oo] = ndgrid(m.tIn(q) - 0.5:0.5:m.tOut(q) + 0.5, -g.R:0.5:g.R);
    pr = round(m.footR(q) + m.sn(q) * tt(:) + m.cs(q) * oo(:));
    pc = round(m.footC(q) + m.cs(q) * tt(:) - m.sn(q) * oo(:));
    in = pr >= 1 & pr <= M & pc >= 1 & pc <= N;
    lin = unique(pr(in) + (pc(in) - 1) * M);
    lin = lin(hole(lin) & ~fixed(lin));
    if isempty(lin)
        continue;
    end
    [r, cc] = ind2sub([M, N], lin);
    t = (r - m.footR(q)) * m.sn(q) + (cc - m.footC(q)) * m.cs(q);
    across = (r - m.footR(q)) * m.cs(q) - (cc - m.footC(q)) * m.sn(q);
    s = min(max((t - m.tIn(q)) / max(m.tOut(q) - m.tIn(q), 1), 0), 1);
    v = zeros(numel(lin), C);
    for ch = 1:C
        v1 = interp1(o, m.P1(q, :, ch), across, 'linear', 'extrap');
        v2 = interp1(o, m.P2(q, :, ch), across, 'linear', 'extrap');
        v(:, ch) = (1 - s) .* v1 + s .* v2;
    end
    fixed(lin) = true;
    allLin = [allLin; lin]; %#ok<AGROW>
    allVals = [allVals; v]; %#ok<AGROW>
    lines(end + 1, :) = [m.th(q) * 180 / pi, m.rho(q), score(q), m.tIn(q), m.tOut(q)]; %#ok<AGROW>
end
[~, ord] = sort(allLin);
vals = allVals(ord, :);
end

function ok = passes(m, g)
% Lines strong, steady and alike on both sides, their structure centred.
Cm = min(m.C1, m.C2);
ok = m.ok & Cm >= g.minContrast & m.A1 <= g.unsteady * m.C1 & m.A2 <= g.unsteady * m.C2 & ...
     m.D <= g.mismatch * Cm & abs(m.centre) <= g.R / 2;
end

function [tIn, tOut, ok] = runs(hole, th, footR, footC, g)
% The hole's run along each line of direction TH (sin TH, cos TH) in
% (row, column) through (FOOTR, FOOTC) that starts nearest the foot
% point (within R + 2 steps), from step TIN to TOUT; OK where there is one
% that ends inside the image.
[M, N] = size(hole);
nl = numel(th);
ts = -g.S:g.S;
inHole = lookup(hole, bsxfun(@plus, footR, sin(th) * ts), bsxfun(@plus, footC, cos(th) * ts), M, N);
dist = bsxfun(@plus, abs(ts) + (abs(ts) > g.R + 2) * 1e9, ~inHole * 1e9);
[dmin, at0] = min(dist, [], 2);
% The run is bounded by the nearest samples outside the hole either side.
J = repmat(1:numel(ts), nl, 1);
out = ~inHole;
i0 = max(J .* bsxfun(@lt, J, at0) .* out, [], 2) + 1;
J(~(bsxfun(@gt, J, at0) & out)) = numel(ts) + 1;
i1 = min(J, [], 2) - 1;
ok = dmin < 1e9 & i0 > 1 & i1 < numel(ts);
tIn = ts(i0)';
tOut = ts(min(i1, numel(ts)))';
end

function m = measure(work, known, th, footR, footC, tIn, tOut, g, quick)
% The lines of directions TH through (FOOTR, FOOTC) whose run through the
% hole goes from step TIN to TOUT: the profiles before it and after it
% (PROFILES), how much they differ (D), where their structure lies across
% the band (CENTRE), and the line's offset and stretch in the image's
% own terms (RHO, SPAN), to compare lines found from different pixels.
% QUICK: every second step along, and no wider profile (F is 0).
m.th = th;
m.sn = sin(th);
m.cs = cos(th);
m.footR = footR;
m.footC = footC;
m.tIn = tIn;
m.tOut = tOut;
nl = numel(th);
m.rho = footR .* m.cs - footC .* m.sn;
tFoot = footR .* m.sn + footC .* m.cs;
m.span = [tFoot + m.tIn, tFoot + m.tOut];
steps = 1:1 + quick:g.L;
if quick
    g.W = g.R;
end
[m.P1, m.A1, m.C1, m.F1, ok1] = profiles(work, known, m, bsxfun(@minus, m.tIn - 1, steps), g);
[m.P2, m.A2, m.C2, m.F2, ok2] = profiles(work, known, m, bsxfun(@plus, m.tOut + 1, steps), g);
m.ok = ok1 & ok2;
m.D = mean(reshape((m.P1 - m.P2) .^ 2, nl, []), 2);
% Where the structure lies across the band: the centre of its weight.
Pm = (m.P1 + m.P2) / 2;
st = sum(abs(bsxfun(@minus, Pm, (Pm(:, 1, :) + Pm(:, end, :)) / 2)), 3);
m.centre = (st * (-g.R:g.R)') ./ max(sum(st, 2), eps);
end

function [P, A, Cc, F, ok] = profiles(work, known, m, tt, g)
% The profile across each line over the steps tt (a row per line) along
% it: P (lines x 2R+1 x C), the mean over the steps; A, the variance
% along them; Cc, the variance of P across; F, how far the wider profile
% moves away from P's ends beyond the band; ok, whether every pixel read
% is known. Samples are held as (line, offset) x step matrices, one
% channel at a time.
[M, N, C] = size(work);
nk = numel(m.th);
nt = size(tt, 2);
o = -g.W:g.W;
no = numel(o);
band = repmat(abs(o) <= g.R, nk, 1);
band = band(:);                          % the band's rows of the (line, offset) matrices
nb = nnz(band) / nk;
offR = reshape(m.cs * o, [], 1);          % line fastest, then offset
offC = reshape(-m.sn * o, [], 1);
lineOf = repmat((1:nk)', no, 1);
posR = bsxfun(@plus, m.footR(lineOf) + offR, bsxfun(@times, m.sn(lineOf), tt(lineOf, :)));
posC = bsxfun(@plus, m.footC(lineOf) + offC, bsxfun(@times, m.cs(lineOf), tt(lineOf, :)));
[isKnown, idx] = lookup(known, posR, posC, M, N);
ok = all(reshape(all(isKnown, 2), nk, no), 2);
P = zeros(nk, nb, C);
Pw = zeros(nk, no, C);
A = zeros(nk, 1);
for ch = 1:C
    V = work(idx + (ch - 1) * M * N);
    mean_ = sum(V, 2) / nt;
    Pw(:, :, ch) = reshape(mean_, nk, no);
    Vb = V(band, :);
    mb = mean_(band);
    A = A + sum(reshape(sum(bsxfun(@minus, Vb, mb) .^ 2, 2), nk, nb), 2);
    P(:, :, ch) = reshape(mb, nk, nb);
end
A = A / (nb * nt * C);
Cc = mean(reshape(bsxfun(@minus, P, mean(P, 2)) .^ 2, nk, []), 2);
F = zeros(nk, 1);
if g.W > g.R
    lo = bsxfun(@minus, Pw(:, 1:g.W - g.R, :), Pw(:, g.W - g.R + 1, :));
    hi = bsxfun(@minus, Pw(:, g.W + g.R + 2:end, :), Pw(:, g.W + g.R + 1, :));
    F = mean(reshape(cat(2, lo, hi) .^ 2, nk, []), 2);
end
end

function [theta, strength] = orientation(work, known, rr, rc, gap)
% At the pixels (RR, RC): the direction THETA in [0, pi) of the isophote,
% across the strongest gradient of the structure tensor (central
% differences over known pixels, smoothed over them by a Gaussian of
% width GAP), and the tensor's anisotropy STRENGTH.
[M, N, C] = size(work);
sigma = max(gap, 1);
reach = ceil(2 * sigma) + 1;            % the filter's half-width and the differences'
b0 = max(min(rr) - reach, 1);
b1 = min(max(rr) + reach, M);
d0 = max(min(rc) - reach, 1);
d1 = min(max(rc) + reach, N);
w = work(b0:b1, d0:d1, :);
kn = known(b0:b1, d0:d1);
[H, W] = size(kn);
ok = false(H, W);                        % both neighbours known, along rows and columns
ok(2:H - 1, 2:W - 1) = kn(1:H - 2, 2:W - 1) & kn(3:H, 2:W - 1) & kn(2:H - 1, 1:W - 2) & kn(2:H - 1, 3:W);
gr = zeros(H, W, C);
gc = zeros(H, W, C);
gr(2:H - 1, :, :) = (w(3:H, :, :) - w(1:H - 2, :, :)) / 2;
gc(:, 2:W - 1, :) = (w(:, 3:W, :) - w(:, 1:W - 2, :)) / 2;
T = mrf_lowpass(cat(3, sum(gr .^ 2, 3), sum(gr .* gc, 3), sum(gc .^ 2, 3)), ok, sigma);
at = (rr - b0 + 1) + (rc - d0) * size(kn, 1);
nb = numel(kn);
Trr = T(at);
Trc = T(at + nb);
Tcc = T(at + 2 * nb);
strength = sqrt((Trr - Tcc) .^ 2 + 4 * Trc .^ 2);
% The strongest gradient lies at phi from the row axis towards the
% column axis; the isophote runs across it.
phi = 0.5 * atan2(2 * Trc, Trr - Tcc);
theta = mod(pi - phi, pi);
end

function y = shift(x, dr, dc)
% X moved by DR rows and DC columns, zero (false) where nothing moved in:
% y(r, c) = x(r - dr, c - dc).
y = zeros(size(x), class(x));
[H, W, ~] = size(x);
y(max(1, 1 + dr):min(H, H + dr), max(1, 1 + dc):min(W, W + dc), :) = ...
    x(max(1, 1 - dr):min(H, H - dr), max(1, 1 - dc):min(W, W - dc), :);
end

function [v, idx] = lookup(mask, r, c, M, N)
% MASK at the pixels nearest to (R, C), false outside the image; IDX
% their linear indices (1 outside).
r = round(r);
c = round(c);
inside = r >= 1 & r <= M & c >= 1 & c <= N;
idx = ones(size(r));
idx(inside) = r(inside) + (c(inside) - 1) * M;
v = mask(idx) & inside;
end
