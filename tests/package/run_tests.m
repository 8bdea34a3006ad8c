function run_tests(modules, where)
% RUN_TESTS  Runs the Octave test of each module against the module that
% the path resolves, after checking that it is a compiled one under the
% folder WHERE (so a stray copy elsewhere on the path cannot pass for it).
  for k = 1:numel(modules)
    m = modules{k};
    got = which(m);
    [~, name, ext] = fileparts(got);
    if ~strncmp(got, where, numel(where)) || ~strcmp([name ext], [m '.mex'])
      error('test:which', '%s resolves to %s, not to a module under %s', m, got, where);
    end
    run_one(['test_' m]);
    fprintf('run_tests: test_%s passed against %s\n', m, got);
  end
end

function run_one(name)
% Each test script gets a workspace of its own.
  eval(name);
end
