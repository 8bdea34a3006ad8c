function mrf_say(verbose, varargin)
%MRF_SAY Progress line of INPAINT_MRF, shown at once.
%   MRF_SAY(VERBOSE, FORMAT, ...) prints as FPRINTF does when VERBOSE is
%   true, and flushes the output so that it shows while the work goes on.
if verbose
    fprintf(varargin{:});
    if exist('OCTAVE_VERSION', 'builtin')
        fflush(stdout);
    end
end
end
