%PAIRTABLE Overlap cost of every pair of candidate labels of two neighbours.
%   POT = PAIRTABLE(M, N, IMG, NLAB, LAB, NNBRLAB, NEIGHBOURLABELS, IND1, IND2, GAP)
%   returns the sum of squared differences, over the region that two
%   neighbouring nodes' windows share and all three colour channels, for
%   every pair of a node label LAB(l) and a neighbour label
%   NEIGHBOURLABELS(k).
%
%   M, N             Image height and width in pixels (numeric scalars).
%   IMG              M x N x 3 double image.
%   NLAB             Number of the node's labels (numeric scalar, 0 or more).
%   LAB              Double array of at least NLAB labels (1-based linear
%                    indices of window centres in one M x N plane).
%   NNBRLAB          Number of the neighbour's labels (numeric scalar).
%   NEIGHBOURLABELS  Double array of at least NNBRLAB labels.
%   IND1             (2*GAP+1) x (2*GAP+1) double mask of the shared region
%                    as seen from the NODE's window.
%   IND2             Same for the NEIGHBOUR's window. Nonzero (NaN too)
%                    selects; each mask selects exactly (GAP+1)*(2*GAP+1)
%                    pixels.
%   GAP              Window half-width (numeric scalar, 0 or more).
%
%   POT    1 x NLAB*NNBRLAB double, node label fastest:
%          reshape(POT, NLAB, NNBRLAB) holds the cost of LAB(l) against
%          NEIGHBOURLABELS(k) in row l, column k. Each cost is summed one
%          rounded term at a time: all selected pixels of channel 1, then
%          channel 2, then channel 3, each channel's pixels column by
%          column through the window, each column top to bottom.
%
%   Every window must lie inside the image. Bad arguments stop with an
%   error whose identifier starts with 'pairtable:'.
%
%   Example: the neighbour lies GAP columns to the right, so the node's
%   right GAP+1 window columns meet the neighbour's left GAP+1 columns.
%      gap = 2; s = 2*gap+1;
%      ind1 = zeros(s); ind1(:, gap+1:end) = 1;   % node: right columns
%      ind2 = zeros(s); ind2(:, 1:gap+1) = 1;     % neighbour: left columns
%      img = rand(20, 20, 3); M = 20;
%      lab = sub2ind([M 20], [10 12], [8 8]);
%      pot = pairtable(M, 20, img, 2, lab, 2, lab + gap*M, ind1, ind2, gap);
%      reshape(pot, 2, 2)   % zero on the diagonal
%
%   See also MINPAIRCOST, UNARYCOST.
