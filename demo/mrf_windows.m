function w = mrf_windows(img, r, c, gap)
%MRF_WINDOWS The windows of an image centred on given pixels.
%   W = MRF_WINDOWS(IMG, R, C, GAP) returns, per centre (R(i), C(i)), W{i},
%   the (2*GAP+1)-square window of IMG (all its channels) around it, as
%   an n x 1 cell. Every window must lie inside IMG.
w = cell(numel(r), 1);
for i = 1:numel(r)
    w{i} = img(r(i) - gap:r(i) + gap, c(i) - gap:c(i) + gap, :);
end
end
