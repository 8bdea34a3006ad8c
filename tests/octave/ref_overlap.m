function e = ref_overlap(M, N, img, a, maskA, b, maskB, gap)
% REF_OVERLAP  Scalar-loop reference of one overlap cost: gather the pixels
% that each mask selects from its label's window, column by column, into
% three channel planes, then sum (A - B)^2 plane by plane, entry by entry.
  img = img(:); numPix = M * N; s = 2 * gap + 1;
  buf = {[], []}; labs = [a b]; masks = {maskA(:), maskB(:)};
  for side = 1:2
    p = fix(labs(side)) - 1;
    x = mod(p, M) + 1; y = floor(p / M) + 1;
    planes = {[], [], []};
    for jm = 1:s
      for im = 1:s
        if masks{side}((im - 1) + (jm - 1) * s + 1) ~= 0
          off = (x - gap + im - 2) + (y - gap + jm - 2) * M;
          for k = 0:2
            planes{k + 1}(end + 1) = img(off + k * numPix + 1);
          end
        end
      end
    end
    buf{side} = [planes{:}];
  end
  e = 0;
  for w = 1:numel(buf{1})
    t = buf{1}(w) - buf{2}(w);
    e = e + t * t;
  end
end
