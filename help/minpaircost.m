%MINPAIRCOST Best overlap cost of every candidate label against a neighbour.
%   DIFF = MINPAIRCOST(M, N, IMG, NLAB, LAB, L, NEIGHBOURLABELS, IND1, IND2, GAP)
%   returns, for each candidate label LAB(l) of a node, the smallest sum of
%   squared differences over the region that its window shares with the
%   window of any of the L candidate labels NEIGHBOURLABELS of a
%   neighbouring node, all three colour channels, capped at 1e9.
%
%   M, N             Image height and width in pixels (numeric scalars).
%   IMG              M x N x 3 double image.
%   NLAB             Number of the node's labels (numeric scalar, 0 or more).
%   LAB              Double array of at least NLAB labels (1-based linear
%                    indices of window centres in one M x N plane).
%   L                Number of the neighbour's labels (numeric scalar).
%   NEIGHBOURLABELS  Double array of at least L labels.
%   IND1             (2*GAP+1) x (2*GAP+1) double mask of the shared region
%                    as seen from the NEIGHBOUR's window.
%   IND2             Same for the NODE's window. Nonzero (NaN too) selects;
%                    each mask selects exactly (GAP+1)*(2*GAP+1) pixels.
%   GAP              Window half-width (numeric scalar, 0 or more).
%
%   DIFF   1 x NLAB double: DIFF(l) is the smallest cost of LAB(l) against
%          any neighbour label that is below 1e9 and not NaN, else 1e9
%          (also when L is 0). Each cost is summed one rounded term at a
%          time: all selected pixels of channel 1, then channel 2, then
%          channel 3, each channel's pixels column by column through the
%          window, each column top to bottom.
%
%   Integer-valued images, such as DOUBLE of an 8-bit image, are the
%   fastest: their values map exactly onto the small integers with which
%   most pairs are ruled out before they are summed. The result does not
%   depend on it.
%
%   Every window must lie inside the image. Bad arguments stop with an
%   error whose identifier starts with 'minpaircost:'.
%
%   Example: the neighbour lies GAP columns to the right, so the node's
%   right GAP+1 window columns meet the neighbour's left GAP+1 columns.
%      gap = 2; s = 2*gap+1;
%      ind2 = zeros(s); ind2(:, gap+1:end) = 1;   % node: right columns
%      ind1 = zeros(s); ind1(:, 1:gap+1) = 1;     % neighbour: left columns
%      img = rand(20, 20, 3); M = 20; lab = sub2ind([M 20], 10, 8);
%      d = minpaircost(M, 20, img, 1, lab, 2, [lab + gap*M, lab], ind1, ind2, gap)
%      % d = 0: the label one window step to the right matches exactly
%
%   See also PAIRTABLE, UNARYCOST.
