function sec = mrf_estimate(pyr, gap, opts)
%MRF_ESTIMATE Rough time INPAINT_MRF will take on the levels PYR.
%   SEC = MRF_ESTIMATE(PYR, GAP, OPTS) counts, per level, the lattice's
%   nodes and edges (MRF_LATTICE) and, on the level that scans the image
%   (the coarsest, unguided one), the nodes that see known pixels times
%   the candidate windows, and weighs them by costs per window pixel
%   measured on an AMD EPYC core in Octave. Within a factor of about two
%   on an idle machine; a busy one takes longer.

s = 2 * gap + 1;
perScanned = 3.2e-10;     % s per node, candidate window and window pixel, scanning
perScored = 2.0e-8;       % the same in a pool, with the overlap costs
perNode = 4e-4;           % s per node and pass, the interpreter's share
perTable = 1.2e-8;        % s per table entry and BP iteration
perHole = 2e-6;           % s per hole pixel, blend and harmonic correction
K = opts.keep;
sec = 0;
for l = 1:numel(pyr)
    lev = pyr{l};
    lat = mrf_lattice(lev.hole, gap, opts.margin);
    n = numel(lat.nodeR);
    E = size(lat.edges, 1);
    sec = sec + opts.passes * n * (perNode + perScored * s * s * opts.candidates) ...
          + perTable * K * K * E * (opts.iters + 1) + perHole * nnz(lev.hole);
    if l == numel(pyr) && strcmp(opts.search, 'coherent')
        [M, N] = size(lev.hole);
        numCand = (M - 2 * gap) * (N - 2 * gap) / opts.step ^ 2;
        sees = conv2(double(~lev.unknown), ones(s), 'same') > 0;
        in = lat.nodeR >= 1 & lat.nodeR <= M & lat.nodeC >= 1 & lat.nodeC <= N;
        seeing = nnz(sees(lat.nodeR(in) + (lat.nodeC(in) - 1) * M));
        sec = sec + perScanned * seeing * numCand * s * s;
    end
end
end
