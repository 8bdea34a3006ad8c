function two_outputs(f, args)
% TWO_OUTPUTS  Calls F(ARGS{:}) asking for two results.
  [a, b] = f(args{:});
end
