function post_install(desc)
% Called by pkg install once the files are in place. Octave's help reads the
% text of a MEX function only from the NAME.m beside NAME.mex, but pkg puts
% compiled modules in an architecture folder of their own; so each help
% file moves next to its module. That also keeps the help file, which holds
% no code, from ever shadowing the module on the path.
  mods = dir(fullfile(desc.archprefix, '*', '*.mex'));
  if isempty(mods)
    error('mrfcost:install', 'post_install: no module was built under %s', desc.archprefix);
  end
  for k = 1:numel(mods)
    [~, name] = fileparts(mods(k).name);
    help_file = fullfile(desc.dir, [name '.m']);
    if exist(help_file, 'file')
      [ok, msg] = movefile(help_file, mods(k).folder);
      if ~ok
        error('mrfcost:install', 'post_install: cannot move %s: %s', help_file, msg);
      end
    end
  end
end
