function opts = mrf_options(args, first)
%MRF_OPTIONS Options of INPAINT_MRF with their defaults, checked.
%   OPTS = MRF_OPTIONS(ARGS, FIRST) takes the name/value pairs ARGS (a
%   cell), the first of them argument FIRST of INPAINT_MRF, and returns a
%   struct of all options. Each value is checked on its own so that the
%   error names the option at fault: a wrong name or value stops with an
%   'inpaint_mrf:badOption' error.

opts = struct('blend', true, 'search', 'coherent', 'candidates', 200, 'random', 20, ...
              'coarse', -1, 'coarseweight', 0.5, 'match', true, ...
              'step', 2, 'keep', 30, 'iters', 30, 'margin', 1, 'passes', [2 1], ...
              'dataweight', 1, 'shortlist', 300, 'damping', 0.5, 'verbose', true, ...
              'texture', 0, 'blendwidth', 0.5, 'smoothweight', 1, 'detailweight', 0, 'grain', 0, ...
              'lines', true, 'shade', true);
if mod(numel(args), 2) ~= 0
    error('inpaint_mrf:badOption', 'options come as name/value pairs, got %d arguments', numel(args));
end
for k = 1:2:numel(args)
    name = args{k};
    if ~ischar(name) || ~isfield(opts, lower(name))
        if ischar(name)
            shown = name;
        else
            shown = sprintf('<%s argument %d>', class(name), k + first - 1);
        end
        error('inpaint_mrf:badOption', 'unknown option ''%s''', shown);
    end
    opts.(lower(name)) = args{k + 1};
end
wholeMin = {'step', 1; 'keep', 1; 'shortlist', 1; 'candidates', 1; ...
            'random', 0; 'margin', 0; 'iters', 0};
for q = 1:size(wholeMin, 1)
    v = opts.(wholeMin{q, 1});
    if ~isRealScalar(v) || v < wholeMin{q, 2} || v ~= round(v) || isinf(v)
        error('inpaint_mrf:badOption', 'option ''%s'' must be a whole number of %d or more', ...
              wholeMin{q, 1}, wholeMin{q, 2});
    end
    opts.(wholeMin{q, 1}) = double(v);      % integer classes saturate in sums
end
% passes: one number for every level, or [levels without a coarser one,
% levels guided by one].
v = opts.passes;
if ~isnumeric(v) || ~isreal(v) || ~any(numel(v) == [1 2]) || any(isnan(v) | isinf(v) | v < 1 | v ~= round(v))
    error('inpaint_mrf:badOption', 'option ''passes'' must be one or two whole numbers of 1 or more');
end
opts.passes = double([v(1), v(end)]);
% Unless given, a large lattice takes one pass (see MRF_LEVEL).
opts.passesGiven = any(strcmpi('passes', args(1:2:end)));
if ~isRealScalar(opts.damping) || ~(opts.damping >= 0 && opts.damping < 1)
    error('inpaint_mrf:badOption', 'option ''damping'' must be a number in [0, 1)');
end
opts.damping = double(opts.damping);
weights = {'dataweight', 'coarseweight', 'texture', 'blendwidth', 'smoothweight', 'detailweight', 'grain'};
for q = 1:numel(weights)
    v = opts.(weights{q});
    if ~isRealScalar(v) || ~(v >= 0) || isinf(v)
        error('inpaint_mrf:badOption', 'option ''%s'' must be a finite number of 0 or more', weights{q});
    end
    opts.(weights{q}) = double(v);
end
% With 'grain', the contrast terms ask the hole for its surroundings'
% detail unless told otherwise.
if opts.grain > 0 && ~any(strcmpi('detailweight', args(1:2:end)))
    opts.detailweight = 0.7;
end
v = opts.coarse;
if ~isRealScalar(v) || v < -1 || v ~= round(v) || isinf(v)
    error('inpaint_mrf:badOption', 'option ''coarse'' must be -1 (by the hole''s size) or a whole number of 0 or more');
end
opts.coarse = double(v);
flags = {'blend', 'verbose', 'match', 'lines', 'shade'};
for q = 1:numel(flags)
    v = opts.(flags{q});
    if ~isscalar(v) || ~(islogical(v) || (isnumeric(v) && (v == 0 || v == 1)))
        error('inpaint_mrf:badOption', 'option ''%s'' must be true or false', flags{q});
    end
    opts.(flags{q}) = logical(v);
end
if ~ischar(opts.search) || ~any(strcmpi(opts.search, {'coherent', 'full'}))
    error('inpaint_mrf:badOption', 'option ''search'' must be ''coherent'' or ''full''');
end
opts.search = lower(opts.search);
if strcmp(opts.search, 'coherent') && opts.random >= opts.candidates
    error('inpaint_mrf:badOption', 'option ''random'' must be below ''candidates'' (%d)', ...
          opts.candidates);
end
end

function ok = isRealScalar(v)
ok = isnumeric(v) && isscalar(v) && isreal(v) && ~isnan(v);
end
