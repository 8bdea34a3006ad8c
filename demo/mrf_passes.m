function passes = mrf_passes(opts, guided, numNodes)
%MRF_PASSES Pruning passes over the nodes of one level.
%   PASSES = MRF_PASSES(OPTS, GUIDED, NUMNODES) is opts.passes(1) on a
%   level without a coarser one and opts.passes(2) on a level GUIDED by
%   one. Unless the caller gave 'passes', a lattice of more than 500 nodes
%   takes one pass: the coarser labels or the smooth fill hold a large
%   lattice together, and a second pass would double its time.

passes = opts.passes(1 + guided);
if ~opts.passesGiven && numNodes > 500
    passes = 1;
end
end
