function [lab, count] = mrf_components(mask)
%MRF_COMPONENTS The separate regions of a logical mask.
%   [LAB, COUNT] = MRF_COMPONENTS(MASK) numbers the regions of MASK's true
%   pixels, pixels that touch by a side or a corner being of one region:
%   LAB is MASK's size, 1 to COUNT on the regions in the order of their
%   first pixel in storage order, 0 elsewhere.
%
% The pixels are taken as runs down each column; runs in neighbouring
% columns that touch are joined, and the regions are the connected
% components of the runs' graph, which the Dulmage-Mendelsohn
% decomposition of its (symmetric) matrix gives as its blocks. So the
% work is a few passes over the pixels and a graph of runs, not of pixels.
[M, N] = size(mask);
at = find(mask(:));                     % a column, whatever the shape
lab = zeros(M, N);
count = 0;
if isempty(at)
    return;
end
starts = mask & ~[false(1, N); mask(1:M - 1, :)];
runOf = zeros(M * N, 1);                % by pixel, a column whatever MASK's shape
runOf(at) = cumsum(starts(at));         % runs numbered in storage order
numRuns = runOf(at(end));
isIn = mask(:);
r = mod(at - 1, M) + 1;
c = (at - r) / M + 1;
I = (1:numRuns)';
J = I;
for dr = -1:1                           % the left, upper left and lower left neighbours
    ok = c > 1 & r + dr >= 1 & r + dr <= M;
    from = at(ok);
    nb = from - M + dr;
    hit = isIn(nb);
    I = [I; runOf(from(hit))]; %#ok<AGROW>
    J = [J; runOf(nb(hit))]; %#ok<AGROW>
end
A = sparse(I, J, 1, numRuns, numRuns);
[p, ~, blocks] = dmperm(A + A');
first = zeros(numRuns, 1);
first(blocks(1:end - 1)) = 1;
compOfRun = zeros(numRuns, 1);
compOfRun(p) = cumsum(first);
count = numel(blocks) - 1;
% Renumbered by each region's first run, which holds its first pixel.
[sorted, byRun] = sort(compOfRun);
firstRun = byRun([true; diff(sorted) ~= 0]);
[~, ord] = sort(firstRun);
renumber = zeros(count, 1);
renumber(ord) = 1:count;
lab(at) = renumber(compOfRun(runOf(at)));
end
