function same_results(action, file)
% SAME_RESULTS  Calls every function on fixed inputs large enough to take
% the vector tiles and the bound sums, with whatever modules are on the
% path. 'save' writes the results to FILE; 'compare' fails unless they have
% the same bits as the ones saved there (a build with other flags or other
% headers would differ somewhere).
  rand('seed', 7); randn('seed', 7);
  M = 48; N = 40;
  r = {};
  for gap = [1 3 4]
    s = 2 * gap + 1;
    img = round(rand(M, N, 3) * 255);
    noisy = randn(M, N, 3) * 100;
    noisy(rand(size(noisy)) < 0.003) = NaN;
    left = zeros(s); left(:, 1:gap + 1) = 1;
    right = zeros(s); right(:, gap + 1:end) = 1;
    pick = @(n) (gap + randi([1, M - 2 * gap], 1, n)) + (gap + randi([1, N - 2 * gap], 1, n) - 1) * M;
    lab = pick(600); nbr = pick(70);
    mask = rand(s) < 0.6;
    for im = {img, noisy}
      x = im{1};
      r{end + 1} = unarycost(M, N, x, randn(s, s, 3) * 50, mask, numel(lab), lab, gap);
      r{end + 1} = minpaircost(M, N, x, numel(lab), lab, numel(nbr), nbr, left, right, gap);
      r{end + 1} = pairtable(M, N, x, 90, lab, numel(nbr), nbr, right, left, gap);
    end
  end
  switch action
    case 'save'
      save('-binary', file, 'r');
    case 'compare'
      want = load(file);
      if numel(want.r) ~= numel(r)
        error('test:results', 'expected %d results, got %d', numel(want.r), numel(r));
      end
      for k = 1:numel(r)
        assert_bits(r{k}, want.r{k}, sprintf('result %d', k));
      end
      fprintf('same_results: %d results, same bits\n', numel(r));
    otherwise
      error('test:action', 'unknown action %s', action);
  end
end
