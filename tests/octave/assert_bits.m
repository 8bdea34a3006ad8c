function assert_bits(got, want, what)
% ASSERT_BITS  Fails unless GOT and WANT have the same size and the same
% bit pattern in every element (so +0 and -0 differ, NaN matches NaN).
  if ~isa(got, 'double') || ~isequal(size(got), size(want)) || ...
     ~isequal(typecast(double(got(:)), 'uint64'), typecast(double(want(:)), 'uint64'))
    error('test:bits', '%s: got [%s] (%s), expected [%s] (%s)', what, ...
          num2str(got(:).', 17), mat2str(size(got)), num2str(want(:).', 17), mat2str(size(want)));
  end
end
