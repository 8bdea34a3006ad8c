function run_readme(readme, toolboxDir)
% RUN_README Runs the code blocks of a Markdown file fenced as matlab, in
% order and in one workspace, and compares what each prints with the block
% fenced as text that follows it (only blank lines between the two).
% Blank lines and runs of spaces do not count. The blocks run in a scratch
% folder in which build/toolbox is TOOLBOX_DIR, so that
% addpath('build/toolbox') works as written. Fails on a block without an
% expected output, a block that stops with an error, a different output,
% or a file without any block to run.
  blocks = fencedBlocks(fileread(readme));
  codes = {};
  expected = {};
  where = [];
  for k = 1:numel(blocks)
    if ~strcmp(blocks(k).lang, 'matlab')
      continue;
    end
    if k == numel(blocks) || ~strcmp(blocks(k + 1).lang, 'text') || ~blocks(k + 1).adjacent
      error('run_readme:noOutput', '%s:%d: a matlab block without a text block right after it', ...
            readme, blocks(k).line);
    end
    codes{end + 1} = blocks(k).body;
    expected{end + 1} = blocks(k + 1).body;
    where(end + 1) = blocks(k).line;
  end
  if isempty(codes)
    error('run_readme:noBlocks', '%s: no block fenced as matlab', readme);
  end

  scratch = tempname();
  mkdir(fullfile(scratch, 'build'));
  [err, msg] = symlink(toolboxDir, fullfile(scratch, 'build', 'toolbox'));
  if err ~= 0
    error('run_readme:scratch', 'cannot link the toolbox: %s', msg);
  end
  here = pwd();
  oldPath = path();
  cleanup = onCleanup(@() restore(here, oldPath, scratch));
  cd(scratch);
  [outs, failed] = runBlocks(codes);

  bad = 0;
  for k = 1:numel(codes)
    if ~isempty(failed{k})
      printf('%s:%d: the block stopped with an error: %s\n', readme, where(k), failed{k});
      bad = bad + 1;
    elseif ~isequal(normalise(outs{k}), normalise(expected{k}))
      printf('%s:%d: the block printed\n%s\nbut the README says\n%s\n', readme, where(k), ...
             outs{k}, expected{k});
      bad = bad + 1;
    else
      printf('%s:%d: as the README says\n', readme, where(k));
    end
  end
  if bad > 0
    error('run_readme:mismatch', '%d of %d blocks do not print what the README says', bad, numel(codes));
  end
  printf('%d blocks print what the README says\n', numel(codes));
end

% Every block in one workspace of its own, whose names no README block uses.
function [mrfdocs__outs, mrfdocs__failed] = runBlocks(mrfdocs__codes)
  mrfdocs__outs = cell(size(mrfdocs__codes));
  mrfdocs__failed = cell(size(mrfdocs__codes));
  for mrfdocs__k = 1:numel(mrfdocs__codes)
    try
      mrfdocs__outs{mrfdocs__k} = evalc(mrfdocs__codes{mrfdocs__k});
    catch mrfdocs__err
      mrfdocs__failed{mrfdocs__k} = mrfdocs__err.message;
    end
  end
end

% The fenced blocks of a Markdown text: language, body, first line, and
% whether only blank lines lie between it and the block before.
function blocks = fencedBlocks(text)
  lines = strsplit(strrep(text, sprintf('\r'), ''), sprintf('\n'), 'CollapseDelimiters', false);
  blocks = struct('lang', {}, 'body', {}, 'line', {}, 'adjacent', {});
  k = 1;
  lastEnd = 0;
  while k <= numel(lines)
    t = regexp(lines{k}, '^```(\w*)\s*$', 'tokens', 'once');
    if isempty(t)
      k = k + 1;
      continue;
    end
    first = k;
    k = k + 1;
    while k <= numel(lines) && isempty(regexp(lines{k}, '^```\s*$', 'once'))
      k = k + 1;
    end
    between = lines(lastEnd + 1:first - 1);
    adjacent = lastEnd > 0 && all(cellfun(@(s) isempty(strtrim(s)), between));
    blocks(end + 1) = struct('lang', t{1}, 'body', strjoin(lines(first + 1:k - 1), sprintf('\n')), ...
                             'line', first, 'adjacent', adjacent);
    lastEnd = k;
    k = k + 1;
  end
end

function lines = normalise(text)
  lines = strsplit(strrep(text, sprintf('\r'), ''), sprintf('\n'), 'CollapseDelimiters', false);
  lines = regexprep(strtrim(lines), '\s+', ' ');
  lines = lines(~cellfun(@isempty, lines));
end

function restore(here, oldPath, scratch)
  cd(here);
  path(oldPath);
  confirm_recursive_rmdir(false, 'local');
  rmdir(scratch, 's');
end
