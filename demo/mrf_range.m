function range = mrf_range(work, known)
%MRF_RANGE The range of values of an image's known pixels.
%   RANGE = MRF_RANGE(WORK, KNOWN) is the largest less the smallest value
%   of the M x N x C image WORK over the pixels where the M x N logical
%   KNOWN is true, in any channel; 0 where none is known. Thresholds
%   taken as shares of it behave alike at any scale of values.
range = 0;
if ~any(known(:))
    return;
end
hi = -Inf;
lo = Inf;
for ch = 1:size(work, 3)                % a channel at a time: no copy of all
    v = work(:, :, ch);
    v = v(known);
    hi = max(hi, max(v));
    lo = min(lo, min(v));
end
range = hi - lo;
end
