function mrfcost_check()
%MRFCOST_CHECK Check that the modules of this folder load and work here.
%   MRFCOST_CHECK calls unarycost, minpaircost and pairtable once each on a
%   tiny input and prints whether each loaded and gave the known result.
%   In GNU Octave the .mex files of this folder load only in Octave
%   @OCTAVE_SERIES@.x, the series they were built for; in another, this check
%   names both versions, and the Octave package of this release
%   (pkg install mrfcost-@VERSION@.tar.gz) compiles the modules for yours.

builtFor = '@OCTAVE_SERIES@';
img = zeros(2, 2, 3);
img(:, :, 1) = [0 5; 1 3];
calls = {'unarycost', @() unarycost(2, 2, reshape(1:12, 2, 2, 3), zeros(1, 1, 3), true, 2, [1 4], 0), [107 224]; ...
         'minpaircost', @() minpaircost(2, 2, img, 2, [1 4], 2, [2 3], 1, 1, 0), [1 4]; ...
         'pairtable', @() pairtable(2, 2, img, 2, [1 4], 2, [2 3], 1, 1, 0), [1 4 25 4]};
failed = 0;
for k = 1:size(calls, 1)
    name = calls{k, 1};
    try
        got = calls{k, 2}();
        if isequal(got, calls{k, 3})
            fprintf('mrfcost_check: %s loads and gives the known result\n', name);
        else
            fprintf('mrfcost_check: %s gives %s, expected %s\n', name, mat2str(got), mat2str(calls{k, 3}));
            failed = failed + 1;
        end
    catch err
        fprintf('mrfcost_check: %s does not run: %s\n', name, err.message);
        failed = failed + 1;
    end
end
if failed > 0 && exist('OCTAVE_VERSION', 'builtin') ~= 0
    fprintf(['mrfcost_check: the .mex files of this folder are built for Octave %s.x; this is Octave %s. ' ...
             'In another series, install the package instead: pkg install mrfcost-@VERSION@.tar.gz\n'], ...
            builtFor, OCTAVE_VERSION);
end
if failed > 0
    error('mrfcost_check:failed', 'mrfcost_check: %d of %d functions failed', failed, size(calls, 1));
end
fprintf('mrfcost_check: all %d functions work\n', size(calls, 1));
end
