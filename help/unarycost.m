%UNARYCOST Masked data cost of every candidate label of one node.
%   DIFF = UNARYCOST(M, N, IMG, PATCH, MASK, NLAB, LAB, GAP) returns, for
%   each candidate label LAB(l), the sum of squared differences between the
%   (2*GAP+1) x (2*GAP+1) window of IMG centred on pixel LAB(l) and the
%   target PATCH, over the window pixels that MASK selects and all three
%   colour channels.
%
%   M, N   Image height and width in pixels (numeric scalars).
%   IMG    M x N x 3 double image.
%   PATCH  (2*GAP+1) x (2*GAP+1) x 3 double target patch.
%   MASK   (2*GAP+1) x (2*GAP+1) logical; true selects a window pixel.
%   NLAB   Number of labels to score (numeric scalar, 0 or more).
%   LAB    Double array of at least NLAB labels; a label is the 1-based
%          linear index of a window centre in one M x N plane, and its
%          whole window must lie inside the image.
%   GAP    Window half-width (numeric scalar, 0 or more).
%
%   DIFF   1 x NLAB double: DIFF(l) is the cost of LAB(l). The sum runs
%          column by column through the window, each column top to bottom,
%          channels 1, 2, 3 per pixel, one rounded term at a time, so the
%          result is the same to the last bit on every platform.
%
%   Scalars act by their integer part, as does a fractional label. Bad
%   arguments stop with an error whose identifier starts with 'unarycost:'.
%
%   Example:
%      img = reshape(1:12, 2, 2, 3);       % 2 x 2 image
%      d = unarycost(2, 2, img, zeros(1,1,3), true, 2, [1 4], 0)
%      % d = [107 224]: 1^2+5^2+9^2 and 4^2+8^2+12^2
%
%   See also MINPAIRCOST, PAIRTABLE.
