function d = ref_minpaircost(M, N, img, nlab, lab, L, nbr, ind1, ind2, gap)
% REF_MINPAIRCOST  Reference: lab through ind2, neighbour labels through
% ind1; the smallest cost below 1e9 that is not NaN, else 1e9.
  M = fix(M); N = fix(N); nlab = fix(nlab); L = fix(L); gap = fix(gap);
  d = zeros(1, nlab);
  for l = 1:nlab
    m = 1e9;
    for k = 1:L
      c = ref_overlap(M, N, img, lab(l), ind2, nbr(k), ind1, gap);
      if m > c
        m = c;
      end
    end
    d(l) = m;
  end
end
