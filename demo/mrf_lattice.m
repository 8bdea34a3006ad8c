function lat = mrf_lattice(hole, gap, margin)
%MRF_LATTICE Nodes and edges of the random field over a hole.
%   LAT = MRF_LATTICE(HOLE, GAP, MARGIN) places a node on every point of a
%   lattice of spacing GAP that is the nearest lattice point of a pixel of
%   the logical M x N HOLE, and on the lattice points within MARGIN steps
%   of those. Lattice point (i, j) is pixel (r0 + (i-1-MARGIN)*GAP,
%   c0 + (j-1-MARGIN)*GAP), where r0 and c0 are the hole's first row and
%   column. LAT is a struct with
%     nodeR, nodeC  n x 1 row and column of each node (may lie outside
%                   the image; MRF_LEVEL pads the image so they do not)
%     hr, hc        rows and columns of the hole pixels, find(HOLE) order
%     owner         the nearest node of each hole pixel
%     numCore       nodes that are a hole pixel's nearest lattice point
%     edges         E x 2 node pairs, the second right of or below the
%                   first; edgeDir: 1 for left-right, 2 for up-down
%     bandMask      {dir, side}: the (2*GAP+1)^2 band that the two windows
%                   of a dir edge share, as its first (side 1) or second
%                   (side 2) node sees it

[hr, hc] = find(hole);
hr = hr(:);
hc = hc(:);
r0 = min(hr);
c0 = min(hc);
mg = margin;
kr = round((hr - r0) / gap) + 1 + mg;
kc = round((hc - c0) / gap) + 1 + mg;
gridSize = [max(kr) + mg, max(kc) + mg];
core = false(gridSize);
core(sub2ind(gridSize, kr, kc)) = true;
onGrid = conv2(double(core), ones(2 * mg + 1), 'same') > 0;
[gi, gj] = find(onGrid);
gi = gi(:);                        % find gives rows for a one-row grid
gj = gj(:);
n = numel(gi);
nodeId = zeros(gridSize);
nodeId(sub2ind(gridSize, gi, gj)) = 1:n;

% Edges to the right and downwards.
right = nodeId(:, 1:end-1) > 0 & nodeId(:, 2:end) > 0;
down = nodeId(1:end-1, :) > 0 & nodeId(2:end, :) > 0;
a1 = nodeId([right, false(gridSize(1), 1)]);
b1 = nodeId([false(gridSize(1), 1), right]);
a2 = nodeId([down; false(1, gridSize(2))]);
b2 = nodeId([false(1, gridSize(2)); down]);
s = 2 * gap + 1;
bandMask = cell(2, 2);
bandMask{1, 1} = zeros(s); bandMask{1, 1}(:, gap+1:s) = 1;   % right columns
bandMask{1, 2} = zeros(s); bandMask{1, 2}(:, 1:gap+1) = 1;   % left columns
bandMask{2, 1} = zeros(s); bandMask{2, 1}(gap+1:s, :) = 1;   % bottom rows
bandMask{2, 2} = zeros(s); bandMask{2, 2}(1:gap+1, :) = 1;   % top rows

lat = struct();
lat.nodeR = r0 + (gi - 1 - mg) * gap;
lat.nodeC = c0 + (gj - 1 - mg) * gap;
lat.hr = hr;
lat.hc = hc;
lat.owner = reshape(nodeId(sub2ind(gridSize, kr, kc)), [], 1);
lat.numCore = nnz(core);
lat.edges = [a1(:), b1(:); a2(:), b2(:)];
lat.edgeDir = [ones(numel(a1), 1); 2 * ones(numel(a2), 1)];
lat.bandMask = bandMask;
end
