% pairtable.mex against the scalar-loop reference, bit for bit, and against
% minpaircost; its errors and its help text.
rand('seed', 3); randn('seed', 3);

% Fixed cases.
img = cat(3, [0 4 16; 1 9 25], zeros(2, 3), zeros(2, 3));   % pixels 1..6 hold 0, 1, 4, 9, 16, 25
assert_bits(pairtable(2, 3, img, 2, [2 5], 3, [1 4 6], 1, 1, 0), [1 256 64 49 576 81], 'node label fastest');
px = cat(3, [10 13], [20 16], [30 38]);
assert_bits(pairtable(1, 2, px, 1, 1, 1, 2, 1, NaN, 0), 89, 'gap 0 single pixel');
assert_bits(pairtable(1, 2, cat(3, [1e8 0], [1 0], [1 0]), 1, 1, 1, 2, 1, 1, 0), 1e16, 'channels 1e8, 1, 1');
assert_bits(pairtable(1, 2, cat(3, [1 0], [1 0], [1e8 0]), 1, 1, 1, 2, 1, 1, 0), 1e16 + 2, 'channels 1, 1, 1e8');
assert_bits(pairtable(2, 3, img, 2, [2 5], 0, [], 1, 1, 0), zeros(1, 0), 'nnbrlab 0 gives 1 x 0');
assert_bits(pairtable(2, 3, img, 0, [], 3, [1 4 6], 1, 1, 0), zeros(1, 0), 'nlab 0 gives 1 x 0');
assert_bits(pairtable(2.5, 3.2, img, 1.5, [5.9 2], 3.75, [1 4 6 2], -1, 7, 0.3), [256 49 81], ...
            'scalars and labels act by their integer part');

% Matching overlap: a neighbour gap columns to the right, or gap rows below.
for gap = 1:2
  s = 2 * gap + 1; M = 4 * gap + 3; N = 4 * gap + 4; img = randn(M, N, 3);
  a = sub2ind([M N], gap + 1, gap + 2);
  for rows = [false true]
    far = zeros(s); near = zeros(s);
    if rows
      far(gap+1:end, :) = 1; near(1:gap+1, :) = 1; step = gap;
    else
      far(:, gap+1:end) = 1; near(:, 1:gap+1) = 1; step = gap * M;
    end
    pot = pairtable(M, N, img, 1, a, 2, [a + step, a + step + 1], far, near, gap);
    assert_bits(pot(1), 0, sprintf('matching overlap, gap %d, rows %d', gap, rows));
    if ~(pot(2) > 0), error('test:overlap', 'a neighbour one pixel off matches'); end
    assert_bits(pairtable(M, N, img, 1, a, 1, a, near, near, gap), 0, 'same label, same mask');
  end
end

% Random cases, against the reference and against minpaircost with the
% masks exchanged: the row minima of the table, capped at 1e9, NaN passed over.
for round = 1:40
  c = random_pair_case(mod(round, 3));
  pot = pairtable(c.M, c.N, c.img, c.nlab, c.lab, c.nnbr, c.nbr, c.ind1, c.ind2, c.gap);
  what = sprintf('random case %d', round);
  assert_bits(pot, ref_pairtable(c.M, c.N, c.img, c.nlab, c.lab, c.nnbr, c.nbr, c.ind1, c.ind2, c.gap), what);
  t = reshape(pot, c.nlab, c.nnbr);
  t(isnan(t) | t > 1e9) = 1e9;
  want = min([t, 1e9 * ones(c.nlab, 1)], [], 2).';
  assert_bits(minpaircost(c.M, c.N, c.img, c.nlab, c.lab, c.nnbr, c.nbr, c.ind2, c.ind1, c.gap), ...
              reshape(want, 1, c.nlab), [what ' against minpaircost']);
end

% The help example: zero on the diagonal.
gap = 2; s = 2*gap+1;
ind1 = zeros(s); ind1(:, gap+1:end) = 1;
ind2 = zeros(s); ind2(:, 1:gap+1) = 1;
img = rand(20, 20, 3); M = 20;
lab = sub2ind([M 20], [10 12], [8 8]);
pot = reshape(pairtable(M, 20, img, 2, lab, 2, lab + gap*M, ind1, ind2, gap), 2, 2);
assert_bits(diag(pot), [0; 0], 'help example diagonal');
if ~all(pot([2 3]) > 0), error('test:help', 'help example: off-diagonal costs are not positive'); end

% Errors, each followed at the end by a valid call.
img = rand(5, 6, 3); L1 = zeros(3); L1(:, 1:2) = 1; R1 = zeros(3); R1(:, 2:3) = 1;
f = @(varargin) pairtable(varargin{:});
ok = {5, 6, img, 2, [7 13], 3, [8 18 24], L1, R1, 1};
with = @(pos, v) [ok(1:pos-1), {v}, ok(pos+1:end)];
expect_error(@() f(ok{:}, 1), 'pairtable:inputCount', '11 inputs');
c = with(1, 'x'); expect_error(@() f(c{:}), 'pairtable:notNumeric', 'M char');
c = with(6, -2); expect_error(@() f(c{:}), 'pairtable:outOfRange', 'nnbrlab -2');
c = with(10, 3e9); expect_error(@() f(c{:}), 'pairtable:outOfRange', 'gap 3e9');
c = with(4, 65536); c{6} = 32768; expect_error(@() f(c{:}), 'pairtable:tooLarge', 'nlab x nnbrlab too large');
c = with(10, 20000); expect_error(@() f(c{:}), 'pairtable:tooLarge', 'window too large');
c = with(3, complex(img)); expect_error(@() f(c{:}), 'pairtable:notReal', 'img complex');
c = with(8, ones(2)); expect_error(@() f(c{:}), 'pairtable:wrongSize', 'ind1 2 x 2');
m = L1; m(2, 3) = 1; c = with(8, m); expect_error(@() f(c{:}), 'pairtable:maskSelection', 'ind1 selects 7');
m = R1; m(1, 2) = 0; c = with(9, m); expect_error(@() f(c{:}), 'pairtable:maskSelection', 'ind2 selects 5');
c = with(5, [7 Inf]); expect_error(@() f(c{:}), 'pairtable:labelNotFinite', 'lab Inf');
c = with(5, [7 27]); expect_error(@() f(c{:}), 'pairtable:labelOutsideImage', 'lab over the right edge');
c = with(7, [8 2 24]); expect_error(@() f(c{:}), 'pairtable:labelOutsideImage', 'neighbour label on the left edge');
c = with(6, 0); c{7} = []; c{5} = [7 1];
expect_error(@() f(c{:}), 'pairtable:labelOutsideImage', 'lab checked when nnbrlab is 0');
c = with(4, 0); c{5} = []; c{7} = [NaN 0 99];
assert_bits(f(c{:}), zeros(1, 0), 'nlab 0 leaves the neighbour labels alone');
assert_bits(f(ok{:}), ref_pairtable(ok{:}), 'valid call after errors');

expect_help('pairtable', 'PAIRTABLE(M, N, IMG, NLAB, LAB, NNBRLAB, NEIGHBOURLABELS, IND1, IND2, GAP)');
