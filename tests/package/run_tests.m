function run_tests(modules, where)
% RUN_TESTS  Runs the test of each module (tests/octave/test_NAME.m) against
% the module that the path resolves, after checking that it is a compiled
% one, with this host's own extension (mexext: .mex in Octave, .mexa64,
% .mexw64 or .mexmaca64 in MATLAB), under the folder WHERE (so a stray copy
% elsewhere on the path cannot pass for it). The one entry point of the
% host-level tests in either host; tests/octave must be on the path.
%   run_tests({'unarycost', 'minpaircost', 'pairtable'}, '/path/to/toolbox/')
  for k = 1:numel(modules)
    m = modules{k};
    got = which(m);
    [~, name, ext] = fileparts(got);
    if ~strncmp(got, where, numel(where)) || ~strcmp([name ext], [m '.' mexext])
      error('test:which', '%s resolves to %s, not to a %s module under %s', m, got, mexext, where);
    end
    run_one(['test_' m]);
    fprintf('run_tests: test_%s passed against %s\n', m, got);
  end
end

function run_one(name)
% Each test script gets a workspace of its own.
  eval(name);
end
