% Run with MRFCOST_ISA set to a name that is no path's: every module stops
% a valid call with MODULE:unknownIsa, naming the variable and the names it
% takes.
img = reshape(1:12, 2, 2, 3);
one = 1;
calls = {@() unarycost(2, 2, img, zeros(1, 1, 3), true, 1, 4, 0), 'unarycost:unknownIsa'; ...
         @() minpaircost(2, 2, img, 1, 1, 1, 4, one, one, 0), 'minpaircost:unknownIsa'; ...
         @() pairtable(2, 2, img, 1, 1, 1, 4, one, one, 0), 'pairtable:unknownIsa'};
for k = 1:size(calls, 1)
  expect_error(calls{k, 1}, calls{k, 2}, calls{k, 2});
  try
    calls{k, 1}();
  catch err
    if isempty(strfind(err.message, 'MRFCOST_ISA')) || isempty(strfind(err.message, 'avx2'))
      error('test:unknownIsa', 'the message does not name the variable and its paths: %s', err.message);
    end
  end
end
