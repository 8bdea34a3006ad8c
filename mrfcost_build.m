function mrfcost_build()
%MRFCOST_BUILD Compile the mrfcost modules with this host's own mex command.
%   MRFCOST_BUILD, in MATLAB or GNU Octave, compiles unarycost, minpaircost
%   and pairtable from the sources beside this file into build/toolbox/
%   there, copies their help files beside them and prints each file it
%   made. Then addpath('build/toolbox') to use them.
%
%   The modules are compiled as C++17, optimised, without floating-point
%   contraction and without fast-math, so their results are the same bits
%   as those of the released modules; the SSE2, AVX2 or AVX-512 path is
%   still chosen at run time on the processor the module runs on.
%
%   In MATLAB, choose the compiler with mex -setup C++ first: gcc on Linux,
%   MinGW-w64 or Visual C++ on Windows, Xcode's clang on macOS. In Octave
%   the build goes through Octave's own mex, mkoctfile --mex.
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

if isOctave
    compiler = 'Octave mex';
    % mkoctfile hands -std, -O and -f options to the compiler only through
    % the environment's CXXFLAGS; ours go after the host's own, which that
    % variable would otherwise replace.
    mkoctfileProgram = fullfile(strtrim(mkoctfile('-p', 'BINDIR')), 'mkoctfile');
    oldFlags = getenv('CXXFLAGS');
    restoreFlags = onCleanup(@() setenv('CXXFLAGS', oldFlags));
    setenv('CXXFLAGS', [strtrim(mkoctfile('-p', 'CXXFLAGS')) ...
        ' -std=c++17 -O2 -ffp-contract=off -fno-fast-math -Wall -Wextra']);
else
    cc = mex.getCompilerConfigurations('C++', 'Selected');
    if isempty(cc)
        error('mrfcost_build:noCompiler', ...
              'mrfcost_build: no C++ compiler is selected for mex; run mex -setup C++');
    end
    compiler = cc.Name;
    if strncmpi(cc.ShortName, 'MSVC', 4)
        % /fp:precise keeps to source order; Visual C++ 2022 contracts into
        % fused multiply-add only with /fp:contract.
        flags = {'COMPFLAGS=$COMPFLAGS /std:c++17 /fp:precise /W4', 'OPTIMFLAGS=/O2 /DNDEBUG'};
    else
        % gcc, MinGW-w64 and clang all take the GNU options.
        flags = {'CXXFLAGS=$CXXFLAGS -std=c++17 -ffp-contract=off -fno-fast-math -Wall -Wextra', ...
                 'CXXOPTIMFLAGS=-O2 -DNDEBUG'};
    end
    % The sources declare the host calls in their 32-bit compatible form.
    common = [{'-O', '-compatibleArrayDims', '-outdir', outDir, ['-I' root]}, flags];
end

if ~exist(outDir, 'dir')
    mkdir(outDir);
end
fprintf('mrfcost_build: compiling with %s into %s\n', compiler, outDir);
for k = 1:numel(modules)
    m = modules{k};
    src = fullfile(root, [m '.cpp']);
    target = fullfile(outDir, [m '.' mexext]);
    % A loaded module keeps its file open on some hosts; let go of it.
    clear(m);
    if isOctave
        % Octave's mex runs mkoctfile --mex but lets the compiler's messages
        % go straight to the terminal; run directly, with them folded into
        % its output, it lets the error carry them.
        args = {mkoctfileProgram, '--mex', '-DOCTAVE', ['-I' root], '-o', target, src};
        q = char(34);
        [status, output] = system([sprintf([q '%s' q ' '], args{:}) '2>&1']);
        failed = status ~= 0;
    else
        failed = false;
        try
            output = evalc('mex(common{:}, src)');
        catch err
            output = err.message;
            failed = true;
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
