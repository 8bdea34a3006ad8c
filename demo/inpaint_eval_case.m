function inpaint_eval_case(photoFile, holeFile, outFile, statsFile, varargin)
%INPAINT_EVAL_CASE One case of make demo-eval: fill a photograph's hole.
%   INPAINT_EVAL_CASE(PHOTO, HOLE, OUT, STATS) reads the colour photograph
%   PHOTO and the hole mask HOLE (a PNG, nonzero in the hole), fills the
%   hole with INPAINT_MRF as the demo does (gap 4, data terms weighted 2),
%   writes the result to OUT and one line "seconds peakMB" to STATS: the
%   time of INPAINT_MRF and the peak resident memory of this process (0
%   where the host does not report it). Options after STATS go to
%   INPAINT_MRF; a first one that is a number or [] is the gap instead of
%   4 ([]: inpaint_mrf's own choice). Run it in a fresh process per case,
%   so that the peak belongs to that case.

img = imread(photoFile);
hole = imread(holeFile) > 0;
if size(hole, 3) > 1
    hole = hole(:, :, 1);
end
gap = 4;
if ~isempty(varargin) && ~ischar(varargin{1})
    gap = varargin{1};
    varargin(1) = [];
end
t = tic;
out = inpaint_mrf(img, hole, gap, 'dataweight', 2, varargin{:});
sec = toc(t);
imwrite(out, outFile);
f = fopen(statsFile, 'w');
fprintf(f, '%.3f %.1f\n', sec, peakMegabytes());
fclose(f);
fprintf('inpaint_mrf: %.1f s, peak memory of the process %.0f MB\n', sec, peakMegabytes());
end

function mb = peakMegabytes()
% Linux keeps a process's peak resident size in /proc (VmHWM, in kB).
mb = 0;
f = fopen('/proc/self/status', 'r');
if f < 0
    return;
end
txt = fgetl(f);
while ischar(txt)
    if strncmp(txt, 'VmHWM:', 6)
        mb = sscanf(txt(7:end), '%f') / 1024;
    end
    txt = fgetl(f);
end
fclose(f);
end
