function out = mrf_distinct(x, ok)
%MRF_DISTINCT Each row's values, each once, in the order they first occur.
%   OUT = MRF_DISTINCT(X, OK) returns, for every row of the R x W array X,
%   its values where the logical OK holds, each once, in the order of their
%   first occurrence in the row: OUT{r} is a row vector (R x 1 cell). A
%   row's first of equal values is the first of them in a stable sort;
%   values where OK is false (they may equal others) take no part.
[R, W] = size(x);
x(~ok) = NaN;                           % equals nothing
[v, ix] = sort(x, 2);
first = false(R, W);
first(bsxfun(@plus, (1:R)', (ix - 1) * R)) = [true(R, 1), diff(v, 1, 2) ~= 0];
keep = ok & first;
x = x';
out = mat2cell(x(keep')', 1, sum(keep, 2)')';
end
