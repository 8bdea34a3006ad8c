function [best, bestEnergy, initEnergy, energyTrace, seconds] = mrf_bp(work, tex, lat, kept, keptU, opts)
%MRF_BP Labelling of the field by min-sum loopy belief propagation.
%   [BEST, ENERGY, INITENERGY, TRACE, SECONDS] = MRF_BP(WORK, TEX, LAT,
%   KEPT, KEPTU, OPTS) builds the pairwise tables of the lattice LAT's
%   edges over the labels each node kept (PAIRTABLE on the image WORK,
%   the one the overlaps are compared on, plus on the texture image TEX
%   unless it is empty) and runs
%   opts.iters synchronous, damped min-sum updates. BEST (1 x n) is, per
%   node, the position in KEPT(i, :) of its label in the lowest-energy
%   labelling seen, starting from every node's first kept label;
%   INITENERGY is that start's energy and TRACE the energy after each
%   iteration.
%
%   Memory: the tables P (K x K x E doubles), their transpose and, during
%   an update, intermediates of a few megabytes: the edges are updated in
%   chunks, as an intermediate of all the tables at every update takes
%   several times as long on a large lattice.

% Edges updated at once: an intermediate of at most this many doubles.
CHUNK_DOUBLES = 2 ^ 19;
[M, N, ~] = size(work);
edges = lat.edges;
n = numel(lat.nodeR);
E = size(edges, 1);
K = size(kept, 2);
verbose = opts.verbose;
seconds = struct();

% Tables: U (K x n) and P (K x K x E), where P(a, b, e) is the cost of
% label a at edges(e,1) and b at edges(e,2).
U = keptU';
t = tic;
P = zeros(K, K, E);
bandMask = lat.bandMask;            % out of the struct once, not per edge
edgeDir = lat.edgeDir;
gap = lat.gap;
withTex = ~isempty(tex);
for e = 1:E
    la = kept(edges(e, 1), :);
    lb = kept(edges(e, 2), :);
    d = edgeDir(e);
    pot = pairtable(M, N, work, K, la, K, lb, bandMask{d, 1}, bandMask{d, 2}, gap);
    if withTex
        pot = pot + pairtable(M, N, tex, K, la, K, lb, bandMask{d, 1}, bandMask{d, 2}, gap);
    end
    P(:, :, e) = reshape(pot, K, K);
end
seconds.pairtable = toc(t);
mrf_say(verbose, 'pairtable: %d tables of %d x %d in %.1f s\n', E, K, K, seconds.pairtable);
% Pt(b, a, e) = P(a, b, e): the messages against the edges then take their
% minimum along the first dimension as well, which is several times as
% fast as along the second.
Pt = permute(P, [2 1 3]);
chunk = max(1, floor(CHUNK_DOUBLES / (K * K)));

% Directed message d runs from src(d) to dst(d); messages 1..E run along
% the edges, E+1..2E against them, and rev(d) is the opposite message.
t = tic;
src = [edges(:, 1); edges(:, 2)];
rev = [E+1:2*E, 1:E]';
into = sparse(1:2*E, [edges(:, 2); edges(:, 1)], 1, 2*E, n);
msg = zeros(K, 2 * E);
x0 = ones(1, n);
initEnergy = energyOf(x0, U, P, edges);
best = x0;
bestEnergy = initEnergy;
energyTrace = zeros(1, opts.iters);
mrf_say(verbose, 'belief propagation: initial energy %.6g\n', initEnergy);
belief = U + msg * into;
for it = 1:opts.iters
    h = belief(:, src) - msg(:, rev);
    m = zeros(K, 2 * E);
    % Along an edge the sender's label is P's row, against it Pt's.
    for e0 = 1:chunk:E
        e = e0:min(e0 + chunk - 1, E);
        c = numel(e);
        m(:, e) = reshape(min(bsxfun(@plus, reshape(h(:, e), K, 1, c), P(:, :, e)), [], 1), K, c);
        m(:, E + e) = reshape(min(bsxfun(@plus, reshape(h(:, E + e), K, 1, c), Pt(:, :, e)), [], 1), K, c);
    end
    m = bsxfun(@minus, m, min(m, [], 1));
    msg = opts.damping * msg + (1 - opts.damping) * m;
    belief = U + msg * into;            % also the next iteration's
    [~, x] = min(belief, [], 1);
    energyTrace(it) = energyOf(x, U, P, edges);
    if energyTrace(it) < bestEnergy
        best = x;
        bestEnergy = energyTrace(it);
    end
    if mod(it, 5) == 0 || it == opts.iters
        mrf_say(verbose, '  iteration %2d: energy %.6g (best %.6g)\n', it, energyTrace(it), bestEnergy);
    end
end
seconds.bp = toc(t);
mrf_say(verbose, 'belief propagation: energy before %.6g, after %.6g, %d iterations in %.1f s\n', ...
        initEnergy, bestEnergy, opts.iters, seconds.bp);
end

function en = energyOf(x, U, P, edges)
% Energy of labelling x: data terms plus pairwise terms over all edges.
[K, n] = size(U);
E = size(edges, 1);
en = sum(U(sub2ind([K n], x, 1:n)));
if E > 0
    en = en + sum(P(sub2ind([K K E], x(edges(:, 1)), x(edges(:, 2)), 1:E)));
end
end
