function assert_bits(got, want, what)
% ASSERT_BITS  Fails unless GOT and WANT have the same size and the same
% bit pattern in every element (so +0 and -0 differ), except that any NaN
% matches any NaN: which NaN a sum of NaNs passes on is not promised.
  ok = isa(got, 'double') && isequal(size(got), size(want));
  if ok
    g = double(got(:)); w = double(want(:));
    gone = isnan(g);
    ok = isequal(gone, isnan(w)) && isequal(typecast(g(~gone), 'uint64'), typecast(w(~gone), 'uint64'));
  end
  if ~ok
    error('test:bits', '%s: got [%s] (%s), expected [%s] (%s)', what, ...
          num2str(got(:).', 17), mat2str(size(got)), num2str(want(:).', 17), mat2str(size(want)));
  end
end
