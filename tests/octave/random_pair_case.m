function c = random_pair_case(gap)
% RANDOM_PAIR_CASE  A random valid call of minpaircost or pairtable: image,
% labels with fractional parts, and two masks that each select
% (gap + 1) * (2 * gap + 1) elements, some of them NaN, some others -0.
  s = 2 * gap + 1;
  c.gap = gap; c.M = s + randi([0 5]); c.N = s + randi([0 5]);
  scales = [10 3e3 2e4 6e4];
  c.img = (2 * rand(c.M, c.N, 3) - 1) * scales(randi(4));
  c.img(rand(size(c.img)) < 0.01) = NaN;
  for side = 1:2
    m = zeros(s);
    m(randperm(s * s)(1:s * (gap + 1))) = 1;
    m(m == 1 & rand(s) < 0.3) = NaN;
    m(m == 0 & rand(s) < 0.5) = -0;
    masks{side} = m;
  end
  c.ind1 = masks{1}; c.ind2 = masks{2};
  pick = @(n) (gap + randi([1, c.M - 2 * gap], 1, n)) + (gap + randi([1, c.N - 2 * gap], 1, n) - 1) * c.M ...
              + floor(rand(1, n) * 4) / 4;
  c.nlab = randi([0 4]); c.lab = pick(c.nlab);
  c.nnbr = randi([0 5]); c.nbr = pick(c.nnbr);
end
