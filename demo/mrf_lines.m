function [fixed, vals, lines] = mrf_lines(work, hole, known, gap, range)
%MRF_LINES Straight structures and gentle arcs that cross the hole.
%   [FIXED, VALS] = MRF_LINES(WORK, HOLE, KNOWN, GAP) finds the lines and
%   edges of the M x N x 3 image WORK that enter the HOLE and leave it
%   again: structures whose cross profile, a band of 2 * R + 1 pixels
%   across (R = 1.5 * GAP), is strong, steady along them for 3 * GAP
%   pixels before the hole and after it, and the same on both sides. A
%   straight one runs along the chord between the two places; a gentle
%   arc turns from the chord to opposite sides at its two ends, by at most
%   25 degrees each, and is drawn as the cubic with those end directions.
%   Each is carried through the hole: FIXED marks the hole pixels of its
%   band and VALS (nnz(FIXED) x 3, in the order of find(FIXED)) holds
%   there the two sides' profiles, blended along it. Only KNOWN pixels
%   are read. LINES has a row [direction at the first end, direction at
%   the second (degrees, equal on a straight one), score, length in
%   pixels] per structure carried, the straight ones first.
%
%   A harmonic fill blurs a line that crosses the hole into a faint
%   smudge, and a field that follows the fill paints the line out; with
%   the line's band fixed first, the fill has the structure deep inside.
%   A structure is looked for only between two pixels next to the same
%   hole (a region of HOLE, MRF_COMPONENTS) whose local orientations (the
%   image's structure tensor) both run near the chord between them, so
%   the work grows with the holes' outlines, not with their area.
%   Thresholds are shares of the image's range of values (MRF_RANGE, or
%   RANGE if given, not empty, as a fifth argument), so that any scale of
%   values behaves alike.

[M, N, C] = size(work);
g.R = round(1.5 * gap);                % half-width of a band
g.L = 3 * gap;                         % length of each outer segment
g.W = 2 * g.R;                         % half-width of the wider profile that checks
                                       % that the band holds the whole structure
if nargin < 5 || isempty(range)
    range = mrf_range(work, known);
end
g.minContrast = (0.04 * range) ^ 2;    % the band's variance across
g.unsteady = 0.5;                      % along-the-line variance, at most this share of it
g.mismatch = 0.5;                      % the two sides' difference, likewise
g.floor = (1e-3 * range) ^ 2;
fixed = false(M, N);
vals = zeros(0, C);
lines = zeros(0, 4);
% The ring: known pixels next to the hole, found over the hole's box.
% Each ring pixel belongs to the hole it is next to (a region of HOLE,
% MRF_COMPONENTS; between two, to the later): a structure joins two
% pixels of one hole's ring and crosses that hole, and each hole has its
% own share of candidates.
[hr, hc] = find(hole);
if isempty(hr) || ~(range > 0)
    return;
end
r0 = max(min(hr) - 1, 1);
c0 = max(min(hc) - 1, 1);
h = hole(r0:min(max(hr) + 1, M), c0:min(max(hc) + 1, N));
lab = mrf_components(h);
nextTo = max(max(shift(lab, 1, 0), shift(lab, -1, 0)), max(shift(lab, 0, 1), shift(lab, 0, -1)));
ring = known(r0:r0 + size(h, 1) - 1, c0:c0 + size(h, 2) - 1) & ~h & nextTo > 0;
[rr, rc] = find(ring);
rr = rr + r0 - 1;
rc = rc + c0 - 1;
if isempty(rr)
    return;
end
ringHole = nextTo(ring);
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
% ---- Pairs of candidates that one structure may join, at most 200
% candidates of each hole, the first in that order: the two ends are next
% to the same hole and look alike (gradients of like strength, within a
% factor of 4, and colours within a quarter of the range), the chord's
% middle lies in that hole (else it does not cross the hole in one run),
% and both orientations run within 50 degrees of the chord.
[sortedHole, byHole] = sort(ringHole(pick));          % stable
starts = find([true; diff(sortedHole(:)) ~= 0]);
ends = [starts(2:end) - 1; numel(pick)];
i = zeros(0, 1);
j = zeros(0, 1);
for q = 1:numel(starts)
    members = pick(byHole(starts(q):min(ends(q), starts(q) + 199)));
    [a, b] = find(triu(true(numel(members)), 1));
    i = [i; members(a(:))]; %#ok<AGROW>
    j = [j; members(b(:))]; %#ok<AGROW>
end
if isempty(i)                           % no pair
    return;
end
colourGap = sqrt(sum((work(bsxfun(@plus, rr(i) + (rc(i) - 1) * M, (0:C - 1) * M * N)) - ...
                      work(bsxfun(@plus, rr(j) + (rc(j) - 1) * M, (0:C - 1) * M * N))) .^ 2, 2) / C);
middle = lab(round((rr(i) + rr(j)) / 2) - r0 + 1 + (round((rc(i) + rc(j)) / 2) - c0) * size(h, 1));
middle = middle(:) == ringHole(i);
chord = mod(atan2(rr(j) - rr(i), rc(j) - rc(i)), pi);
off = [across(chord, theta(i)), across(chord, theta(j))];
pair = max(off, [], 2) <= 50 * pi / 180 & middle & colourGap <= range / 4 & ...
       strength(i) <= 4 * strength(j) & strength(j) <= 4 * strength(i);
i = i(pair);
j = j(pair);
widest = max(off(pair, :), [], 2);       % the end further off the chord
nearly = widest <= 30 * pi / 180;        % may be straight
bent = widest > 10 * pi / 180;           % may be an arc
[m, kept, score] = straight(work, hole, known, rr, rc, i(nearly), j(nearly), g);
[arc, kept] = gentleArcs(work, known, rr, rc, theta, i(bent), j(bent), g, m, kept, score);

% ---- Each kept structure's band of hole pixels, the straight ones first
% and each kind the strongest first: the two sides' profiles blended by
% the position along it.
allLin = zeros(0, 1);
allVals = zeros(0, C);
for q = kept'
    [tt, oo] = ndgrid(m.tIn(q) - 0.5:0.5:m.tOut(q) + 0.5, -g.R:0.5:g.R);
    pr = m.footR(q) + m.sn(q) * tt(:) + m.cs(q) * oo(:);
    pc = m.footC(q) + m.cs(q) * tt(:) - m.sn(q) * oo(:);
    [lin, r, cc] = bandPixels(hole, fixed, pr, pc);
    t = (r - m.footR(q)) * m.sn(q) + (cc - m.footC(q)) * m.cs(q);
    acrossBand = (r - m.footR(q)) * m.cs(q) - (cc - m.footC(q)) * m.sn(q);
    s = min(max((t - m.tIn(q)) / max(m.tOut(q) - m.tIn(q), 1), 0), 1);
    [fixed, allLin, allVals] = paint(fixed, allLin, allVals, lin, acrossBand, s, m.P1(q, :, :), m.P2(q, :, :), g);
    lines(end + 1, :) = [m.th(q) * 180 / pi, m.th(q) * 180 / pi, score(q), m.tOut(q) - m.tIn(q)]; %#ok<AGROW>
end
for q = 1:numel(arc)
    a = arc(q);
    % The cubic from one end to the other with the ends' directions,
    % sampled three times a pixel, with its unit tangents.
    len = hypot(a.end2(1) - a.end1(1), a.end2(2) - a.end1(2));
    u = linspace(0, 1, max(20, ceil(3 * len)))';
    basis = [2 * u .^ 3 - 3 * u .^ 2 + 1, u .^ 3 - 2 * u .^ 2 + u, -2 * u .^ 3 + 3 * u .^ 2, u .^ 3 - u .^ 2];
    curve = basis * [a.end1; len * [sin(a.th1), cos(a.th1)]; a.end2; len * [sin(a.th2), cos(a.th2)]];
    % (Differences over the samples either side, one-sided at the ends;
    % their length does not matter.)
    tangent = curve([2:end, end], :) - curve([1, 1:end - 1], :);
    tangent = bsxfun(@rdivide, tangent, max(hypot(tangent(:, 1), tangent(:, 2)), eps));
    [pr, pc] = ndgrid(floor(min(curve(:, 1))) - g.R - 1:ceil(max(curve(:, 1))) + g.R + 1, ...
                      floor(min(curve(:, 2))) - g.R - 1:ceil(max(curve(:, 2))) + g.R + 1);
    [lin, r, cc] = bandPixels(hole, fixed, pr(:), pc(:));
    [dist2, at] = min(bsxfun(@minus, r, curve(:, 1)') .^ 2 + bsxfun(@minus, cc, curve(:, 2)') .^ 2, [], 2);
    acrossBand = (r - curve(at, 1)) .* tangent(at, 2) - (cc - curve(at, 2)) .* tangent(at, 1);
    near = abs(acrossBand) <= g.R & dist2 <= (g.R + 1) ^ 2;
    [fixed, allLin, allVals] = paint(fixed, allLin, allVals, lin(near), acrossBand(near), u(at(near)), ...
                                    a.P1, a.P2, g);
    lines(end + 1, :) = [a.th1 * 180 / pi, a.th2 * 180 / pi, a.score, len]; %#ok<AGROW>
end
[~, ord] = sort(allLin);
vals = allVals(ord, :);
end

function d = across(x, y)
% How far apart two line directions in [0, pi) are, in [0, pi / 2].
d = min(abs(x - y), pi - abs(x - y));
end

function [lin, r, c] = bandPixels(hole, fixed, pr, pc)
% The hole pixels not yet fixed nearest to the points (PR, PC), once
% each, in order, with their rows and columns.
[M, N] = size(hole);
pr = round(pr);
pc = round(pc);
in = pr >= 1 & pr <= M & pc >= 1 & pc <= N;
lin = sort(pr(in) + (pc(in) - 1) * M);        % a column, as are PR and PC
lin = lin(diff([0; lin]) ~= 0);
lin = lin(hole(lin) & ~fixed(lin));
[r, c] = ind2sub([M, N], lin);
end

function [fixed, allLin, allVals] = paint(fixed, allLin, allVals, lin, acrossBand, s, P1, P2, g)
% The band's pixels LIN, ACROSSBAND from its centre and S of the way from
% the first end to the second: the ends' profiles P1 and P2 (1 x 2R+1 x
% C) blended.
C = size(P1, 3);
% Linear between the profiles' samples at -R, -R + 1, ..., R, and on
% along the end segments beyond them.
numO = size(P1, 2);
k = min(max(floor(acrossBand + g.R), 0), numO - 2);
f = acrossBand + g.R - k;
v = zeros(numel(lin), C);
for ch = 1:C
    p1 = P1(1, :, ch)';
    p2 = P2(1, :, ch)';
    v1 = p1(k + 1) .* (1 - f) + p1(k + 2) .* f;
    v2 = p2(k + 1) .* (1 - f) + p2(k + 2) .* f;
    v(:, ch) = (1 - s) .* v1 + s .* v2;
end
fixed(lin) = true;
allLin = [allLin; lin];
allVals = [allVals; v];
end

function [m, kept, score] = straight(work, hole, known, rr, rc, i, j, g)
% The straight lines between ring pixels I and J: a loose first look at
% each chord, its run taken as the stretch between the two pixels; then
% the survivors in 3 directions x 5 offsets across, which find the line's
% exact place, with their exact runs through the hole. Of lines alike
% (within 5 degrees, 2 R across, over the same stretch) the steadiest is
% kept, at most 24. M describes the lines tried, KEPT indexes it.
m = struct('th', []);
kept = [];
score = [];
if isempty(i)
    return;
end
chord = mod(atan2(rr(j) - rr(i), rc(j) - rc(i)), pi);
tj = (rr(j) - rr(i)) .* sin(chord) + (rc(j) - rc(i)) .* cos(chord);
tIn = min(tj + 1, 1);
tOut = max(tj - 1, -1);
m = measure(work, known, chord, rr(i), rc(i), tIn, tOut, g, true);
survive = passes(m, looseOf(g));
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
score = steadiness(m, good, g);
cand = find(good);
[~, ord] = sort(score(cand), 'descend');
for q = cand(ord)'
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
        if numel(kept) >= 24
            break;
        end
    end
end
end

function [arc, kept] = gentleArcs(work, known, rr, rc, theta, i, j, g, m, kept, lineScore)
% The gentle arcs between ring pixels I and J (see MRF_LINES): each end's
% direction, pointing from I towards J, turns from the chord to the side
% opposite the other's. A loose look at each end along its own
% orientation, and at how alike the two ends are; then each end in 7
% directions (4 degrees apart) x 5 offsets across, its steadiest profile;
% the arc kept where the two profiles pass as a line's do and each end
% turns by 25 degrees or less. Of arcs with an end within 2 R of a
% stronger one's the steadiest is kept, at most 12; a straight line (M,
% KEPT, LINESCORE) with an end that near is left out where the arc is
% steadier than it, and the arc where not: a structure that bends a
% little can pass as straight too, and then lies beside its band.
arc = struct('end1', {}, 'end2', {}, 'th1', {}, 'th2', {}, 'P1', {}, 'P2', {}, 'score', {});
if isempty(i)
    return;
end
chordDir = atan2(rr(j) - rr(i), rc(j) - rc(i));
t1 = pointing(theta(i), chordDir);
t2 = pointing(theta(j), chordDir);
b1 = turn(t1, chordDir);
b2 = turn(t2, chordDir);
sel = b1 .* b2 <= 0 & abs(b1) + abs(b2) <= pi / 2;
if ~any(sel)
    return;
end
[ok1, P1, C1] = looseEnd(work, known, rr(i(sel)), rc(i(sel)), t1(sel), -1, g);
[ok2, P2, C2] = looseEnd(work, known, rr(j(sel)), rc(j(sel)), t2(sel), 1, g);
loose = looseOf(g);
sel(sel) = ok1 & ok2 & rowMeans((P1 - P2) .^ 2, numel(ok1)) <= loose.mismatch * min(C1, C2);
i = i(sel);
j = j(sel);
if isempty(i)
    return;
end
e1 = steadiestEnd(work, known, rr(i), rc(i), t1(sel), -1, g);
e2 = steadiestEnd(work, known, rr(j), rc(j), t2(sel), 1, g);
chordDir = atan2(e2.footR - e1.footR, e2.footC - e1.footC);
b1 = turn(e1.th, chordDir);
b2 = turn(e2.th, chordDir);
% The two ends as a line's two sides, for the tests and score lines take.
ends2 = struct('ok', e1.ok & e2.ok, 'C1', e1.C, 'C2', e2.C, 'A1', e1.A, 'A2', e2.A, 'F1', e1.F, 'F2', e2.F, ...
               'D', rowMeans((e1.P - e2.P) .^ 2, numel(i)), 'centre', [e1.centre, e2.centre]);
good = passes(ends2, g) & b1 .* b2 <= 0 & abs(b1) <= 25 * pi / 180 & abs(b2) <= 25 * pi / 180;
score = steadiness(ends2, good, g);
% The straight lines' ends, two rows per line.
ends = zeros(0, 2);
for p = kept'
    ends = [ends; m.footR(p) + m.sn(p) * [m.tIn(p); m.tOut(p)], ...
            m.footC(p) + m.cs(p) * [m.tIn(p); m.tOut(p)]]; %#ok<AGROW>
end
near = @(pts, here) any(min(bsxfun(@minus, pts(:, 1), here(:, 1)') .^ 2 + ...
                            bsxfun(@minus, pts(:, 2), here(:, 2)') .^ 2, [], 2) <= (2 * g.R) ^ 2, 2);
dropped = false(numel(kept), 1);
cand = find(good);
[~, ord] = sort(score(cand), 'descend');
for q = cand(ord)'
    here = [e1.footR(q), e1.footC(q); e2.footR(q), e2.footC(q)];
    arcEnds = [vertcat(arc.end1); vertcat(arc.end2)];
    if ~isempty(arcEnds) && any(near(arcEnds, here))
        continue;
    end
    if ~isempty(ends)
        rival = near(ends, here);
        rival = any(reshape(rival, 2, []), 1)' & ~dropped;
        if any(lineScore(kept(rival)) >= score(q))
            continue;
        end
        dropped = dropped | rival;
    end
    arc(end + 1) = struct('end1', here(1, :), 'end2', here(2, :), 'th1', e1.th(q), 'th2', e2.th(q), ...
                          'P1', e1.P(q, :, :), 'P2', e2.P(q, :, :), 'score', score(q)); %#ok<AGROW>
    if numel(arc) >= 12
        break;
    end
end
kept = kept(~dropped);
end

function t = pointing(theta, dir)
% The direction THETA (in [0, pi)) or its opposite, whichever points
% along DIR.
t = theta + pi * (cos(theta - dir) < 0);
end

function b = turn(t, dir)
% How far the direction T turns from DIR, in (-pi, pi].
b = mod(t - dir + pi, 2 * pi) - pi;
end

function g = looseOf(g)
% The loose thresholds of a first look.
g.minContrast = g.minContrast / 2;
g.unsteady = 2 * g.unsteady;
g.mismatch = 4 * g.mismatch;
end

function [ok, P, Cc] = looseEnd(work, known, r, c, t, dirn, g)
% Whether the profile at each end (R, C) along its direction T, before
% it (DIRN -1) or after it (1), is loosely strong and steady; the
% profile P and its variance across Cc.
e.th = t;
e.sn = sin(t);
e.cs = cos(t);
e.footR = r;
e.footC = c;
g.W = g.R;
[P, A, Cc, ~, ok] = profiles(work, known, e, ones(numel(t), 1) * (dirn * (2:2:g.L + 1)), g);
loose = looseOf(g);
ok = ok & Cc >= loose.minContrast & A <= loose.unsteady * Cc;
end

function e = steadiestEnd(work, known, r, c, t, dirn, g)
% For each end (R, C) with direction T, of 7 directions 4 degrees apart x
% 5 offsets across, the profile before it (DIRN -1) or after it (1) that
% is steadiest for its strength, with its structure centred. Returns its
% direction TH, foot point, profile P, variances A and C, spread F,
% centre, and whether every pixel read is known.
n = numel(r);
[a, b, k] = ndgrid(1:n, (-3:3) * 4 * pi / 180, round([-0.5 -0.25 0 0.25 0.5] * g.R));
th = t(a(:)) + b(:);
e = variants(work, known, r(a(:)) + k(:) .* cos(th), c(a(:)) - k(:) .* sin(th), th, dirn * (2:g.L + 1), g, n);
end

function e = variants(work, known, r, c, th, steps, g, n)
% Profiles of N ends, each in numel(r) / N variants (the variant of end
% i at row i + (v - 1) * N), over STEPS along: the best variant of each
% by steadiness for its strength, its structure centred, described as in
% STEADIESTEND.
v.th = th;
v.sn = sin(th);
v.cs = cos(th);
v.footR = r;
v.footC = c;
[P, A, Cc, F, ok] = profiles(work, known, v, ones(numel(th), 1) * steps, g);
centre = centreOf(P, g);
quality = reshape(ok .* Cc ./ (A + F + g.floor) .* (abs(centre) <= g.R / 2), n, []);
[~, best] = max(quality, [], 2);
at = (1:n)' + (best - 1) * n;
e = struct('th', th(at), 'footR', r(at), 'footC', c(at), 'P', P(at, :, :), ...
           'A', A(at), 'C', Cc(at), 'F', F(at), 'centre', centre(at), 'ok', ok(at));
end

function ok = passes(m, g)
% Lines strong, steady and alike on both sides, their structure centred
% (M.CENTRE: a column per place it was taken, every one within R / 2).
Cm = min(m.C1, m.C2);
ok = m.ok & Cm >= g.minContrast & m.A1 <= g.unsteady * m.C1 & m.A2 <= g.unsteady * m.C2 & ...
     m.D <= g.mismatch * Cm & all(abs(m.centre) <= g.R / 2, 2);
end

function score = steadiness(m, good, g)
% The score of lines (or arcs) that pass: their strength against how much
% they vary along, differ between the two sides and spread beyond the band.
score = good .* min(m.C1, m.C2) ./ (m.A1 + m.A2 + m.D + m.F1 + m.F2 + g.floor);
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
J = ones(nl, 1) * (1:numel(ts));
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
m.D = rowMeans((m.P1 - m.P2) .^ 2, nl);
m.centre = centreOf((m.P1 + m.P2) / 2, g);
end

function c = centreOf(P, g)
% Where the structure of each profile P (rows x 2R+1 x C) lies across the
% band: the centre of the weight of its departure from its two ends' mean.
st = sum(abs(bsxfun(@minus, P, (P(:, 1, :) + P(:, end, :)) / 2)), 3);
c = (st * (-g.R:g.R)') ./ max(sum(st, 2), eps);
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
band = false(nk, no);
band(:, abs(o) <= g.R) = true;
band = band(:);                          % the band's rows of the (line, offset) matrices
nb = nnz(abs(o) <= g.R);
posR = reshape(bsxfun(@plus, bsxfun(@plus, m.footR, m.cs * o), reshape(bsxfun(@times, m.sn, tt), nk, 1, nt)), ...
               nk * no, nt);
posC = reshape(bsxfun(@plus, bsxfun(@minus, m.footC, m.sn * o), reshape(bsxfun(@times, m.cs, tt), nk, 1, nt)), ...
               nk * no, nt);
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
Cc = rowMeans(bsxfun(@minus, P, sum(P, 2) / size(P, 2)) .^ 2, nk);
F = zeros(nk, 1);
if g.W > g.R
    lo = bsxfun(@minus, Pw(:, 1:g.W - g.R, :), Pw(:, g.W - g.R + 1, :));
    hi = bsxfun(@minus, Pw(:, g.W + g.R + 2:end, :), Pw(:, g.W + g.R + 1, :));
    F = rowMeans(cat(2, lo, hi) .^ 2, nk);
end
end

function y = rowMeans(x, n)
% The mean of each of the N rows of X reshaped to N rows (as MEAN does it,
% without its checks, which cost more than the sum on these sizes).
y = sum(reshape(x, n, []), 2) / (numel(x) / n);
end

function [theta, strength] = orientation(work, known, rr, rc, gap)
% At the pixels (RR, RC): the direction THETA in [0, pi) of the isophote,
% across the strongest gradient of the structure tensor (central
% differences over known pixels, smoothed over them by a Gaussian of
% width GAP), and the tensor's anisotropy STRENGTH. Taken for the pixels
% of 128 rows at a time, each over their own box and as far around as the
% filter reads, which gives the same values as one box over all: a long
% slanted hole's box, most of a large image, is never held whole.
CHUNK = 128;
theta = zeros(size(rr));
strength = zeros(size(rr));
part = floor((rr - min(rr)) / CHUNK);
for k = unique(part(:))'
    at = find(part == k);
    [theta(at), strength(at)] = tensorAt(work, known, rr(at), rc(at), gap);
end
end

function [theta, strength] = tensorAt(work, known, rr, rc, gap)
% ORIENTATION over the one box around the pixels (RR, RC).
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
