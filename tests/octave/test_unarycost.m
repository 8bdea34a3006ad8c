% unarycost.mex against the scalar-loop reference, bit for bit; its errors
% and its help text.
rand('seed', 1); randn('seed', 1);

% Fixed cases.
img = reshape(1:12, 2, 2, 3);
assert_bits(unarycost(2, 2, img, zeros(1, 1, 3), true, 1, 4, 0), 224, '2 x 2 example');
assert_bits(unarycost(2, 2, img, zeros(1, 1, 3), true, 2, [1 4], 0), [107 224], 'help example');
assert_bits(unarycost(1, 1, cat(3, 1e8, 1, 1), zeros(1, 1, 3), true, 1, 1, 0), 1e16, 'channel order 1e8, 1, 1');
assert_bits(unarycost(1, 1, cat(3, 1, 1, 1e8), zeros(1, 1, 3), true, 1, 1, 0), 1e16 + 2, 'channel order 1, 1, 1e8');
w = zeros(3, 3, 3); w(2, 1, 1) = 1e8; w(1, 2, 1) = 1; w(1, 3, 1) = 1;
assert_bits(unarycost(3, 3, w, zeros(3, 3, 3), true(3), 1, 5, 1), 1e16, 'walk order: columns outside');
assert_bits(unarycost(2, 2, img, zeros(1, 1, 3), false, 1, 4, 0), 0, 'mask off gives +0');
assert_bits(unarycost(2, 2, img, zeros(1, 1, 3), true, 3.75, [1 4 2 3], 0.5), [107 224 2^2+6^2+10^2], ...
            'nlab 3.75 acts as 3');
assert_bits(unarycost(2, 2, img, zeros(1, 1, 3), true, 0, [], 0), zeros(1, 0), 'nlab 0 gives 1 x 0');

% Random cases.
for round = 1:20
  gap = mod(round, 3); s = 2 * gap + 1;
  M = s + randi([0 5]); N = s + randi([0 5]);
  img = randn(M, N, 3) * 100; patch = randn(s, s, 3) * 100;
  img(rand(size(img)) < 0.02) = NaN;
  mask = rand(s) < 0.6;
  nlab = randi([0 5]);
  lab = (gap + randi([1, M - 2 * gap], 1, nlab)) + (gap + randi([1, N - 2 * gap], 1, nlab) - 1) * M + 0.5;
  assert_bits(unarycost(M, N, img, patch, mask, nlab, lab, gap), ...
              ref_unarycost(M, N, img, patch, mask, nlab, lab, gap), sprintf('random case %d', round));
end

% Errors.
img = reshape(1:12, 2, 2, 3); p = zeros(1, 1, 3);
expect_error(@() unarycost(2, 2, img, p, true, 1, 4), 'unarycost:inputCount', '7 inputs');
expect_error(@() two_outputs(@unarycost, {2, 2, img, p, true, 1, 4, 0}), 'unarycost:outputCount', '2 outputs');
expect_error(@() unarycost([2 2], 2, img, p, true, 1, 4, 0), 'unarycost:notScalar', 'M not scalar');
expect_error(@() unarycost(2, 'a', img, p, true, 1, 4, 0), 'unarycost:notNumeric', 'N char');
expect_error(@() unarycost(2, 2, img, p, true, NaN, 4, 0), 'unarycost:notFinite', 'nlab NaN');
expect_error(@() unarycost(2, 2, img, p, true, -1, 4, 0), 'unarycost:outOfRange', 'nlab -1');
expect_error(@() unarycost(2, 2, single(img), p, true, 1, 4, 0), 'unarycost:wrongClass', 'img single', ...
             'argument 3 (img): expected a double array, got single');
expect_error(@() unarycost(2, 2, uint8(img), p, true, 1, 4, 0), 'unarycost:wrongClass', 'img uint8', 'got uint8');
expect_error(@() unarycost(2, 2, img(:, :, 1:2), p, true, 1, 4, 0), 'unarycost:wrongSize', 'img 2 x 2 x 2');
expect_error(@() unarycost(2, 2, img, p, 1, 1, 4, 0), 'unarycost:wrongClass', 'double mask', ...
             'expected a logical array, got double');
expect_error(@() unarycost(2, 2, img, p, sparse(true), 1, 4, 0), 'unarycost:notFull', 'sparse mask');
expect_error(@() unarycost(2, 2, img, p, true, 2, 4, 0), 'unarycost:tooFewLabels', 'one label for nlab 2');
expect_error(@() unarycost(2, 2, img, p, true, 1, NaN, 0), 'unarycost:labelNotFinite', 'label NaN');
expect_error(@() unarycost(2, 2, img, p, true, 1, 5, 0), 'unarycost:labelOutsideImage', 'label 5');
expect_error(@() unarycost(2, 2, img, zeros(3, 3, 3), true(3), 1, 4, 1), 'unarycost:labelOutsideImage', ...
             'window outside');
assert_bits(unarycost(2, 2, img, p, true, 1, 4, 0), 224, 'valid call after errors');

expect_help('unarycost', 'UNARYCOST(M, N, IMG, PATCH, MASK, NLAB, LAB, GAP)');
