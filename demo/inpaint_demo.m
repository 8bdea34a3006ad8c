% INPAINT_DEMO Cuts a hole into a photograph and fills it with INPAINT_MRF.
%   Reads coffee.png beside this script, cuts two round holes into it, one
%   across the rim of the saucer and one in the wood of the table, fills
%   them and writes two PNG files to outDir:
%     inpaint_demo.png    the image with the holes (magenta) and the filled
%                         result side by side, each pixel drawn 2 x 2
%     inpaint_result.png  the filled result alone, at its own size
%   Set toolboxDir (the folder with the built functions) and outDir before
%   running it to change where it looks and writes; by default they are
%   build/toolbox and build/demo of the project.

here = fileparts(mfilename('fullpath'));
if ~exist('toolboxDir', 'var')
    toolboxDir = fullfile(here, '..', 'build', 'toolbox');
end
if ~exist('outDir', 'var')
    outDir = fullfile(here, '..', 'build', 'demo');
end
addpath(toolboxDir);
addpath(here);

img = imread(fullfile(here, 'coffee.png'));
[M, N, ~] = size(img);
[cc, rr] = meshgrid(1:N, 1:M);
hole = (rr - 112) .^ 2 + (cc - 92) .^ 2 <= 14 ^ 2 ...    % saucer rim
     | (rr - 45) .^ 2 + (cc - 140) .^ 2 <= 15 ^ 2;        % wood
fprintf('image: %d x %d pixels, hole: %d pixels\n', M, N, nnz(hole));

% Windows of 9 x 9 pixels (gap 4), candidates every second pixel, data
% terms weighted 2 against the overlap terms so that the windows at the
% hole's edge keep close to the known pixels around it.
t0 = tic;
[out, info] = inpaint_mrf(img, hole, 4, 'step', 2, 'dataweight', 2);
fprintf('inpaint_mrf took %.1f s\n', toc(t0));

holed = img;
magenta = uint8([255 0 255]);
for ch = 1:3
    plane = holed(:, :, ch);
    plane(hole) = magenta(ch);
    holed(:, :, ch) = plane;
end
strip = 255 * ones(M, 4, 3, 'uint8');
both = [holed, strip, out];
both = both(kron(1:M, [1 1]), kron(1:size(both, 2), [1 1]), :);
if ~exist(outDir, 'dir')
    mkdir(outDir);
end
sideBySide = fullfile(outDir, 'inpaint_demo.png');
alone = fullfile(outDir, 'inpaint_result.png');
imwrite(both, sideBySide);
imwrite(out, alone);
% The photograph is whole, so the fill can be compared with what was there.
hole3 = repmat(hole, [1 1 3]);
truth = double(img(hole3));
meanFill = zeros(size(truth));
for ch = 1:3
    plane = double(img(:, :, ch));
    meanFill((ch - 1) * nnz(hole) + (1:nnz(hole))) = mean(plane(~hole));
end
fprintf('hole RMS difference from the photograph: %.1f grey levels (mean-colour fill: %.1f)\n', ...
        sqrt(mean((double(out(hole3)) - truth) .^ 2)), sqrt(mean((meanFill - truth) .^ 2)));
fprintf('wrote %s\n      %s\n', sideBySide, alone);
