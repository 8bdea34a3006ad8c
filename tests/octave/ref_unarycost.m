function d = ref_unarycost(M, N, img, patch, mask, nlab, lab, gap)
% REF_UNARYCOST  Scalar-loop reference: one running sum per label, window
% column by column, each column top to bottom, channels in order.
  M = fix(M); nlab = fix(nlab); gap = fix(gap);
  img = img(:); patch = patch(:); mask = mask(:);
  numPix = M * fix(N); s = 2 * gap + 1; npp = s * s;
  d = zeros(1, nlab);
  for l = 1:nlab
    p = fix(lab(l)) - 1;
    x = mod(p, M) + 1; y = floor(p / M) + 1;
    e = 0;
    for jm = 1:s
      j = y - gap + jm - 1;
      for im = 1:s
        i = x - gap + im - 1;
        nm = (im - 1) + (jm - 1) * s;
        if mask(nm + 1)
          for k = 0:2
            t = img((i - 1) + (j - 1) * M + k * numPix + 1) - patch(nm + k * npp + 1);
            e = e + t * t;
          end
        end
      end
    end
    d(l) = e;
  end
end
