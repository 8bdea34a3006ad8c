function mrfcost_build()
%MRFCOST_BUILD Compile the mrfcost modules with this host's own mex command.
%   MRFCOST_BUILD, in MATLAB or GNU Octave, compiles unarycost, minpaircost
%   and pairtable from the sources beside this file into build/toolbox/
%   there, copies their help files beside them and prints each file it
%   made. Then addpath('build/toolbox') to use them.
%
%   Each module is its gateway (gateways/NAME.cpp), its kernel
%   (kernels/NAME/, the kernel source compiled once per instruction-set
%   path) and core/isa.cpp. The flags are those of cmake/flags.txt, which
%   every build of the toolbox reads: C++17, optimised, without
%   floating-point contraction and without fast-math, so the results are the
%   same bits as those of the released modules; the SSE2, AVX2 or AVX-512
%   path is still chosen at run time on the processor the module runs on.
%
%   The kernels need a GNU-compatible C++ compiler. In MATLAB, choose it
%   with mex -setup C++ first: gcc on Linux, MinGW-w64 on Windows, Xcode's
%   clang on macOS; Visual C++ cannot compile them. In Octave the build
%   goes through Octave's own mex, mkoctfile --mex.
%
%   A module that does not compile stops the build with an error (identifier
%   mrfcost_build:compileFailed) that names the module and shows the
%   compiler's message.
%
%   See also UNARYCOST, MINPAIRCOST, PAIRTABLE.

root = fileparts(mfilename('fullpath'));
outDir = fullfile(root, 'build', 'toolbox');
modules = moduleList(root);
isOctave = exist('OCTAVE_VERSION', 'builtin') ~= 0;
flagsFile = fileread(fullfile(root, 'cmake', 'flags.txt'));

if isOctave
    compiler = 'Octave mex';
    arch = computer();
    x86 = ~isempty(regexp(arch, '^(x86_64|i.86)', 'once'));
    x86_32 = ~isempty(regexp(arch, '^i.86', 'once'));
    % mkoctfile hands -std, -O, -f and -m options to the compiler only
    % through the environment's CXXFLAGS (set for each compile below).
    oldFlags = getenv('CXXFLAGS');
    restoreFlags = onCleanup(@() setenv('CXXFLAGS', oldFlags));
else
    cc = mex.getCompilerConfigurations('C++', 'Selected');
    if isempty(cc)
        error('mrfcost_build:noCompiler', ...
              'mrfcost_build: no C++ compiler is selected for mex; run mex -setup C++');
    end
    compiler = cc.Name;
    if strncmpi(cc.ShortName, 'MSVC', 4)
        error('mrfcost_build:unsupportedCompiler', ...
              ['mrfcost_build: %s cannot compile the kernels, which need a GNU-compatible ' ...
               'compiler; install MinGW-w64 and choose it with mex -setup C++'], compiler);
    end
    arch = computer('arch');
    x86 = ~strcmp(arch, 'maca64');   % glnxa64, win64, win32 and maci64 are x86
    x86_32 = strcmp(arch, 'win32');
end
exact = flagSet(flagsFile, 'exact');
if x86_32
    exact = [exact ' ' flagSet(flagsFile, 'exact-x86-32')];
end
if ~isOctave && ispc
    exact = [exact ' ' flagSet(flagsFile, 'mingw')];   % MinGW-w64, the one compiler for Windows
end
% Optimised, without the debug information of the hosts' default flags.
exact = [exact ' -O2 -g0 -Wall -Wextra'];
if x86
    paths = regexp(flagsFile, '^path-([a-z0-9]+):', 'tokens', 'lineanchors');
    paths = cellfun(@(t) t{1}, paths, 'UniformOutput', false);
else
    paths = {'portable'};
end

if ~exist(outDir, 'dir')
    mkdir(outDir);
end
objDir = tempname();
mkdir(objDir);
removeObjects = onCleanup(@() rmdir(objDir, 's'));
fprintf('mrfcost_build: compiling with %s into %s\n', compiler, outDir);
for k = 1:numel(modules)
    m = modules{k};
    % The gateway is compiled last, with the kernel's objects: each entry
    % below is a source, its defines and its extra flags.
    parts = {fullfile(root, 'core', 'isa.cpp'), {}, ''; ...
             fullfile(root, 'kernels', m, 'dispatch.cpp'), {}, ''};
    for p = 1:numel(paths)
        parts(end + 1, :) = {fullfile(root, 'kernels', m, [m '.cpp']), {['-DMRF_PATH=' paths{p}]}, ...
                             flagSet(flagsFile, ['path-' paths{p}])};
    end
    target = fullfile(outDir, [m '.' mexext]);
    % A loaded module keeps its file open on some hosts; let go of it.
    clear(m);
    objects = {};
    for i = 1:size(parts, 1)
        obj = fullfile(objDir, sprintf('%s_%d', m, i));
        [failed, output, objFile] = compileObject(isOctave, parts{i, 1}, parts{i, 2}, ...
                                                  [exact ' ' parts{i, 3}], obj, root);
        objects{end + 1} = objFile;
        if failed
            break;
        end
    end
    % Linked under a temporary name and renamed into place, so that a
    % session that has the old file loaded keeps its mapping of it.
    fresh = fullfile(outDir, [m '_new.' mexext]);
    if ~failed
        src = fullfile(root, 'gateways', [m '.cpp']);
        [failed, output] = linkModule(isOctave, src, objects, exact, fresh, root);
    end
    if ~failed
        [moved, message] = movefile(fresh, target, 'f');
        if ~moved
            error('mrfcost_build:replaceFailed', ...
                  'mrfcost_build: cannot replace %s (%s); clear %s or restart, then build again', ...
                  target, message, m);
        end
    end
    output = strtrim(output);
    if failed
        error('mrfcost_build:compileFailed', 'mrfcost_build: %s does not compile with %s:\n%s', ...
              m, compiler, output);
    end
    if ~isempty(output)
        fprintf('%s\n', output);
    end
    fprintf('mrfcost_build: built %s\n', target);
    copyfile(fullfile(root, 'help', [m '.m']), outDir);
    fprintf('mrfcost_build: copied help %s\n', fullfile(outDir, [m '.m']));
end
fprintf('mrfcost_build: done; addpath(''%s'') to use the functions\n', outDir);
end

function [failed, output, objFile] = compileObject(isOctave, src, defines, flags, obj, root)
% One source into an object file of its own (obj, with the host's ending).
if isOctave
    objFile = [obj '.o'];
    setenv('CXXFLAGS', [strtrim(mkoctfile('-p', 'CXXFLAGS')) ' ' flags]);
    [failed, output] = runMkoctfile([{'-c', ['-I' root]}, defines, {'-o', objFile, src}]);
else
    % mex -c names the object after its source, so each goes to a folder
    % of its own.
    mkdir(obj);
    [failed, output] = runMex([{'-c', '-O', '-compatibleArrayDims', '-outdir', obj, ['-I' root], ...
                                ['CXXFLAGS=$CXXFLAGS ' flags], 'CXXOPTIMFLAGS=-O2 -DNDEBUG'}, defines, {src}]);
    found = dir(fullfile(obj, '*.o*'));
    objFile = '';
    if ~failed && ~isempty(found)
        objFile = fullfile(obj, found(1).name);
    end
end
end

function [failed, output] = linkModule(isOctave, src, objects, flags, target, root)
% The gateway with the kernel's objects into the module file.
if isOctave
    setenv('CXXFLAGS', [strtrim(mkoctfile('-p', 'CXXFLAGS')) ' ' flags]);
    [failed, output] = runMkoctfile([{'--mex', '-DOCTAVE', ['-I' root], '-o', target, src}, objects]);
else
    [outDir, name] = fileparts(target);
    [failed, output] = runMex([{'-O', '-compatibleArrayDims', '-outdir', outDir, '-output', name, ['-I' root], ...
                                ['CXXFLAGS=$CXXFLAGS ' flags], 'CXXOPTIMFLAGS=-O2 -DNDEBUG', src}, objects]);
end
end

function [failed, output] = runMkoctfile(args)
% Octave's mex runs mkoctfile --mex but lets the compiler's messages go
% straight to the terminal; run directly, with them folded into its output,
% it lets the error carry them.
program = fullfile(strtrim(mkoctfile('-p', 'BINDIR')), 'mkoctfile');
q = char(34);
command = sprintf([q '%s' q ' '], program, args{:});
[status, output] = system([command '2>&1']);
failed = status ~= 0;
end

function [failed, output] = runMex(args)
failed = false;
try
    output = evalc('mex(args{:})');
catch err
    output = err.message;
    failed = true;
end
end

function flags = flagSet(text, name)
% The flags of one set of cmake/flags.txt, the line NAME: FLAGS.
tok = regexp(text, ['^' name ':([^\n]*)$'], 'tokens', 'once', 'lineanchors');
if isempty(tok)
    error('mrfcost_build:noFlags', 'mrfcost_build: no line %s: in cmake/flags.txt', name);
end
flags = strtrim(tok{1});
end

function modules = moduleList(root)
% The module names, from the one list that the make build uses too.
text = fileread(fullfile(root, 'cmake', 'modules.cmake'));
tok = regexp(text, 'set\(MRF_MODULES\s+([^)]*)\)', 'tokens', 'once');
if isempty(tok)
    error('mrfcost_build:noModules', 'mrfcost_build: no set(MRF_MODULES ...) in %s', ...
          fullfile(root, 'cmake', 'modules.cmake'));
end
modules = regexp(strtrim(tok{1}), '\s+', 'split');
end
