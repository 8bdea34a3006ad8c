function [img, work, hole, grey] = mrf_inputs(img, hole)
%MRF_INPUTS The image and the hole of INPAINT_MRF, checked and made uniform.
%   [IMG, WORK, HOLE, GREY] = MRF_INPUTS(IMG, HOLE) accepts
%     IMG   an M x N x 3 colour or M x N grey image of any real numeric
%           class, or the name of an image file (read with IMREAD; a
%           palette image as its colours, in double)
%     HOLE  an M x N logical; an M x N or M x N x C numeric array (a 0/1
%           array or a mask image of any numeric class: a pixel is in the
%           hole where its largest channel is above half the array's
%           largest value, so 0/1, 0/255 and soft-edged masks all work);
%           or the name of such a mask image file
%   and returns IMG (read if it was a name), WORK (M x N x 3 double; a
%   grey image in all three channels), HOLE (M x N logical) and whether
%   the image is grey. Sparse arrays are taken as full ones. Every pixel
%   outside the hole must be finite; what the hole holds is never read.
%   Bad input stops with an 'inpaint_mrf:badImage' or 'inpaint_mrf:badHole'
%   error.

if ischar(img)
    img = readImage(img, 'inpaint_mrf:badImage');
end
if ~(isnumeric(img) && isreal(img)) || isempty(img) || ndims(img) > 3 || ...
        ~any(size(img, 3) == [1 3])
    error('inpaint_mrf:badImage', 'IMG must be an M x N x 3 colour or M x N grey numeric image');
end
if issparse(img)
    img = full(img);
end
[M, N, C] = size(img);
grey = C == 1;
work = double(img);
if grey
    work = repmat(work, [1 1 3]);
end

if ischar(hole)
    hole = readImage(hole, 'inpaint_mrf:badHole');
end
if issparse(hole)                   % Octave's any() along a third dimension gives nothing
    hole = full(hole);
end
if ~(islogical(hole) || (isnumeric(hole) && isreal(hole))) || ndims(hole) > 3 || ...
        size(hole, 1) ~= M || size(hole, 2) ~= N
    error('inpaint_mrf:badHole', 'HOLE must be an M x N logical, numeric mask or mask image file (%d x %d)', ...
          M, N);
end
if ~islogical(hole)
    v = double(hole);
    if any(isnan(v(:)))
        error('inpaint_mrf:badHole', 'HOLE holds NaN');
    end
    v = max(v, [], 3);
    top = max(v(:));
    hole = v > top / 2 & top > 0;
else
    hole = any(hole, 3);
end
if ~any(hole(:))
    error('inpaint_mrf:badHole', 'HOLE selects no pixel');
end
% A NaN or Inf beside the hole would spread into the whole fill.
if isfloat(img) && ~all(isfinite(work(:)))
    bad = ~all(isfinite(work), 3) & ~hole;
    if any(bad(:))
        [r, c] = find(bad, 1);
        error('inpaint_mrf:badImage', 'IMG holds NaN or Inf outside HOLE (row %d, column %d)', r, c);
    end
end
end

function x = readImage(name, id)
% The image in file NAME; a missing or unreadable file is an error ID.
if ~exist(name, 'file')
    error(id, 'no file ''%s''', name);
end
try
    [x, map] = imread(name);
catch err
    error(id, 'cannot read ''%s'': %s', name, err.message);
end
if ~isempty(map)                    % a palette image: its colours, not its indices
    x = ind2rgb(x, map);
end
end
