function pot = ref_pairtable(M, N, img, nlab, lab, nnbrlab, nbr, ind1, ind2, gap)
% REF_PAIRTABLE  Reference: lab through ind1, neighbour labels through ind2,
% node label fastest.
  M = fix(M); N = fix(N); nlab = fix(nlab); nnbrlab = fix(nnbrlab); gap = fix(gap);
  pot = zeros(1, nlab * nnbrlab);
  for k = 1:nnbrlab
    for l = 1:nlab
      pot((k - 1) * nlab + l) = ref_overlap(M, N, img, lab(l), ind1, nbr(k), ind2, gap);
    end
  end
end
