% minpaircost.mex against the scalar-loop reference, bit for bit; its
% errors and its help text.
rand('seed', 2); randn('seed', 2);

% Fixed cases: gap 0 on a 2 x 2 image holding 0, 1, 5, 3 in channel 0.
img = cat(3, [0 5; 1 3], zeros(2), zeros(2));
assert_bits(minpaircost(2, 2, img, 2, [1 4], 2, [2 3], 1, 1, 0), [1 4], '2 x 2 example');
assert_bits(minpaircost(2, 2, img, 2, [1.9 4.2], 2, [2.99 3.5], 1, 1, 0), [1 4], 'fractional labels');
assert_bits(minpaircost(2, 2, img, 2, [1 4], 4, [2 3 3 2], 1, 1, 0), [1 4], 'repeated neighbour labels');
nan1 = img; nan1(2, 1, 2) = NaN;
assert_bits(minpaircost(2, 2, nan1, 2, [1 4], 2, [2 3], 1, 1, 0), [25 4], 'NaN costs passed over');
nan1(1, 2, 2) = NaN;
assert_bits(minpaircost(2, 2, nan1, 2, [1 4], 2, [2 3], 1, 1, 0), [1e9 1e9], 'all NaN gives 1e9');
big = cat(3, [0 4e4; 3e4 0], zeros(2), zeros(2));
assert_bits(minpaircost(2, 2, big, 1, 1, 2, [2 3], 1, 1, 0), 9e8, '9e8 is kept');
assert_bits(minpaircost(2, 2, big, 1, 1, 1, 3, 1, 1, 0), 1e9, '1.6e9 does not replace 1e9');
assert_bits(minpaircost(2, 2, img, 2, [1 4], 0, [], 1, 1, 0), [1e9 1e9], 'L 0 gives 1e9');
assert_bits(minpaircost(2, 2, img, 0, [], 2, [2 3], 1, 1, 0), zeros(1, 0), 'nlab 0 gives 1 x 0');
assert_bits(minpaircost(2.9, 2, img, 1.75, [4 1], 2.5, [2 3], 1, 1, 0.9), 4, 'scalars act by their integer part');

% Mask roles: M = 3, N = 4, gap 1, label 5 (row 2, column 2), neighbour 8
% (row 2, column 3).
img = randn(3, 4, 3);
first = zeros(3); first(:, 1:2) = 1; last = zeros(3); last(:, 2:3) = 1;
assert_bits(minpaircost(3, 4, img, 1, 5, 1, 8, first, last, 1), 0, 'ind2 gathers lab, ind1 the neighbour');
x = minpaircost(3, 4, img, 1, 5, 1, 8, last, first, 1);
assert_bits(x, ref_minpaircost(3, 4, img, 1, 5, 1, 8, last, first, 1), 'masks exchanged');
if ~(x > 0), error('test:roles', 'exchanging the masks does not change the result'); end

% Random cases.
for round = 1:40
  c = random_pair_case(mod(round, 3));
  assert_bits(minpaircost(c.M, c.N, c.img, c.nlab, c.lab, c.nnbr, c.nbr, c.ind1, c.ind2, c.gap), ...
              ref_minpaircost(c.M, c.N, c.img, c.nlab, c.lab, c.nnbr, c.nbr, c.ind1, c.ind2, c.gap), ...
              sprintf('random case %d', round));
end

% The help example: the label one window step to the right matches exactly.
gap = 2; s = 2*gap+1;
ind2 = zeros(s); ind2(:, gap+1:end) = 1;
ind1 = zeros(s); ind1(:, 1:gap+1) = 1;
img = rand(20, 20, 3); M = 20; lab = sub2ind([M 20], 10, 8);
assert_bits(minpaircost(M, 20, img, 1, lab, 2, [lab + gap*M, lab], ind1, ind2, gap), 0, 'help example');

% Errors, each followed at the end by a valid call.
img = rand(5, 6, 3); L1 = zeros(3); L1(:, 1:2) = 1; R1 = zeros(3); R1(:, 2:3) = 1;
f = @(varargin) minpaircost(varargin{:});
ok = {5, 6, img, 2, [7 13], 3, [8 18 24], L1, R1, 1};
with = @(pos, v) [ok(1:pos-1), {v}, ok(pos+1:end)];
expect_error(@() f(ok{1:9}), 'minpaircost:inputCount', '9 inputs');
expect_error(@() two_outputs(@minpaircost, ok), 'minpaircost:outputCount', '2 outputs');
c = with(6, [3 3]); expect_error(@() f(c{:}), 'minpaircost:notScalar', 'L not scalar');
c = with(10, 1i); expect_error(@() f(c{:}), 'minpaircost:notReal', 'gap complex');
c = with(4, Inf); expect_error(@() f(c{:}), 'minpaircost:notFinite', 'nlab Inf');
c = with(3, img(:, :, 1)); expect_error(@() f(c{:}), 'minpaircost:wrongSize', 'img one plane');
c = with(5, int32([7 13])); expect_error(@() f(c{:}), 'minpaircost:wrongClass', 'lab int32');
c = with(7, [8 18]); expect_error(@() f(c{:}), 'minpaircost:tooFewLabels', 'two neighbour labels for L 3');
c = with(8, logical(L1)); expect_error(@() f(c{:}), 'minpaircost:wrongClass', 'ind1 logical');
c = with(9, sparse(R1)); expect_error(@() f(c{:}), 'minpaircost:notFull', 'ind2 sparse');
m = L1; m(1, 3) = 1; c = with(8, m); expect_error(@() f(c{:}), 'minpaircost:maskSelection', 'ind1 selects 7');
m = R1; m(3, 3) = 0; c = with(9, m); expect_error(@() f(c{:}), 'minpaircost:maskSelection', 'ind2 selects 5');
m = R1; m(1, 1) = NaN; c = with(9, m); expect_error(@() f(c{:}), 'minpaircost:maskSelection', 'ind2 selects 6 and a NaN');
c = with(5, [7 NaN]); expect_error(@() f(c{:}), 'minpaircost:labelNotFinite', 'lab NaN');
c = with(5, [7 6]); expect_error(@() f(c{:}), 'minpaircost:labelOutsideImage', 'lab over the top edge');
c = with(7, [8 18 30]); expect_error(@() f(c{:}), 'minpaircost:labelOutsideImage', 'neighbour label in the corner');
c = with(4, 0); c{5} = []; c{7} = [NaN 0 99];
assert_bits(f(c{:}), zeros(1, 0), 'nlab 0 leaves the neighbour labels alone');
assert_bits(f(ok{:}), ref_minpaircost(ok{:}), 'valid call after errors');

expect_help('minpaircost', 'MINPAIRCOST(M, N, IMG, NLAB, LAB, L, NEIGHBOURLABELS, IND1, IND2, GAP)');
