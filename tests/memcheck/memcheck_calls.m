% A representative run of the three modules in Octave, for valgrind's
% memcheck: valid calls of several shapes, empty results, NaN pixels and
% masks, and bad calls of every kind of fault, each of which must stop with
% an error of the module (caught here) and leave nothing behind.
function memcheck_calls()
  M = 9; N = 8; gap = 1; side = 2 * gap + 1;
  img = reshape(mod((1:3*M*N) * 7, 23), M, N, 3);
  img(4, 4, 2) = NaN;
  lab = [11 12 20 30 42];            % windows inside the 9 x 8 image
  nbr = [21 22 31 40];
  colL = [ones(side, gap + 1) zeros(side, gap)];   % left gap+1 columns
  colR = fliplr(colL);
  colR(1, end) = NaN;                % NaN selects
  patch = reshape(1:3*side^2, side, side, 3);
  mask = logical(mod(reshape(1:side^2, side, side), 2));

  for rep = 1:3
    d = unarycost(M, N, img, patch, mask, numel(lab), lab, gap);
    assert(size(d), [1 numel(lab)]);
    d = minpaircost(M, N, img, numel(lab), lab, numel(nbr), nbr, colL, colR, gap);
    assert(size(d), [1 numel(lab)]);
    p = pairtable(M, N, img, numel(lab), lab, numel(nbr), nbr, colR, colL, gap);
    assert(size(p), [1 numel(lab) * numel(nbr)]);
    assert(size(unarycost(M, N, img, patch, mask, 0, [], gap)), [1 0]);
    assert(size(minpaircost(M, N, img, 2, lab, 0, [], colL, colR, gap)), [1 2]);
    assert(size(pairtable(M, N, img, 0, [], 3, nbr, colL, colR, gap)), [1 0]);
    assert(pairtable(2, 2, ones(2, 2, 3), 1, 1, 1, 4, 1, 1, 0), 0);
  end

  expect_error(@() unarycost(M, N, img, patch, mask, 1, lab), 'unarycost:inputCount');
  expect_error(@() unarycost(M, N, img, patch, double(mask), 1, lab, gap), 'unarycost:wrongClass');
  expect_error(@() unarycost(M, N, img, patch, mask, 1, 1, gap), 'unarycost:labelOutsideImage');
  expect_error(@() unarycost(M, N, img, patch, mask, 1, NaN, gap), 'unarycost:labelNotFinite');
  expect_error(@() unarycost(NaN, N, img, patch, mask, 1, lab, gap), 'unarycost:notFinite');
  expect_error(@() unarycost(M, N, img(:, 1:end-1, :), patch, mask, 1, lab, gap), 'unarycost:wrongSize');
  expect_error(@() unarycost(M, N, img, patch, mask, 1e9, lab, gap), 'unarycost:tooFewLabels');
  expect_error(@() unarycost(M, N, img, patch, mask, 1, lab, 1e9), 'unarycost:tooLarge');
  expect_error(@() minpaircost(M, N, img, 1, lab, 1, nbr, colL, ones(side), gap), 'minpaircost:maskSelection');
  expect_error(@() minpaircost(M, N, img, 1, lab, 1, 72, colL, colR, gap), 'minpaircost:labelOutsideImage');
  expect_error(@() minpaircost(M, N, img, -1, lab, 1, nbr, colL, colR, gap), 'minpaircost:outOfRange');
  expect_error(@() minpaircost(M, N, single(img), 1, lab, 1, nbr, colL, colR, gap), 'minpaircost:wrongClass');
  expect_error(@() pairtable(M, N, img, 1, lab, 1, nbr, colL, colR), 'pairtable:inputCount');
  expect_error(@() pairtable(M, N, img, 1, lab + 1i, 1, nbr, colL, colR, gap), 'pairtable:notReal');
  expect_error(@() pairtable(M, N, img, 1, sparse(lab), 1, nbr, colL, colR, gap), 'pairtable:notFull');
  expect_error(@() pairtable(M, N, img, 1e5, lab, 1e5, nbr, colL, colR, gap), 'pairtable:tooLarge');
  expect_error(@() pairtable(M, N, img, 1, lab, 1, nbr, colL, colR, [1 1]), 'pairtable:notScalar');
  expect_error(@() pairtable(M, N, img, 1, lab, 6, [nbr Inf], colL, colR, gap), 'pairtable:tooFewLabels');
  printf('memcheck_calls: all calls behaved\n');
end

function expect_error(f, id)
  try
    f();
  catch err
    assert(err.identifier, id);
    return;
  end
  error('memcheck_calls:noError', 'expected %s', id);
end
