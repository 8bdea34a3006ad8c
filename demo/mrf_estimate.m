function sec = mrf_estimate(pyr, gap, opts)
%MRF_ESTIMATE Rough time INPAINT_MRF will take on the levels PYR.
%   SEC = MRF_ESTIMATE(PYR, GAP, OPTS) counts, per level, the lattice's
%   nodes and edges (MRF_LATTICE) and, on the level that scans the image
%   (the coarsest, unguided one), the nodes that see known pixels times
%   the candidate windows each scans (MRF_NEAR), and weighs them by costs
%   per window and window pixel measured on an AMD EPYC core in Octave
%   (with the default options it came within 40 % of the time taken from
%   0.25 to 12 megapixels, for object-sized holes and scratches; a small
%   hole on a large image takes up to twice its estimate, in handling the
%   image). The 'texture' terms, a busy machine or a slower one take
%   longer.

s = 2 * gap + 1;
perScanned = [1.2e-8, 1.3e-10];   % s per node and window scanned, and per window pixel
perScored = 1.3e-8;       % the same in a pool, with the overlap costs
perNode = 2.6e-4;         % s per node and pass, the interpreter's share
perTable = 2.6e-9;        % s per table entry and BP iteration
perHole = 1.3e-6;         % s per hole pixel, blend and harmonic correction
K = opts.keep;
sec = 0;
for l = 1:numel(pyr)
    lev = pyr{l};
    lat = mrf_lattice(lev.hole, gap, opts.margin);
    n = numel(lat.nodeR);
    E = size(lat.edges, 1);
    passes = mrf_passes(opts, l < numel(pyr), n);
    sec = sec + passes * n * (perNode + perScored * s * s * opts.candidates) ...
          + perTable * K * K * E * (opts.iters + 1) + perHole * nnz(lev.hole);
    if l == numel(pyr) && strcmp(opts.search, 'coherent')
        [M, N] = size(lev.hole);
        numCand = min((M - 2 * gap) * (N - 2 * gap), mrf_near()) / opts.step ^ 2;   % see MRF_NEAR
        box = ones(s, 1);
        sees = conv2(1, box', conv2(box, 1, double(~lev.unknown), 'same'), 'same') > 0.5;
        in = lat.nodeR >= 1 & lat.nodeR <= M & lat.nodeC >= 1 & lat.nodeC <= N;
        seeing = nnz(sees(lat.nodeR(in) + (lat.nodeC(in) - 1) * M));
        sec = sec + (perScanned(1) + perScanned(2) * s * s) * seeing * numCand;
    end
end
end
