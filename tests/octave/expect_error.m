function expect_error(f, id, what, says)
% EXPECT_ERROR  Fails unless calling F raises an error with identifier ID
% whose message starts with the module's name (and holds the text SAYS, if
% given).
  try
    f();
  catch err
    if ~strcmp(err.identifier, id)
      error('test:error', '%s: raised %s (%s), expected %s', what, err.identifier, err.message, id);
    end
    module = strtok(id, ':');
    if ~strncmp(err.message, [module ': '], numel(module) + 2)
      error('test:error', '%s: message does not start with the module name: %s', what, err.message);
    end
    if nargin > 3 && isempty(strfind(err.message, says))
      error('test:error', '%s: message does not say "%s": %s', what, says, err.message);
    end
    return;
  end
  error('test:error', '%s: returned, expected error %s', what, id);
end
