function expect_help(name, calling)
% EXPECT_HELP  Fails unless HELP NAME shows the help text with its calling form.
  txt = evalc(['help ' name]);
  if isempty(strfind(txt, calling)) || isempty(strfind(txt, 'See also'))
    error('test:help', 'help %s does not show the help text:\n%s', name, txt);
  end
end
