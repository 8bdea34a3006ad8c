% MRFCOST Cost terms of a patch-based Markov random field for inpainting.
% Version 1.0.0 21-Dec-2026
%
% Cost terms
%   unarycost   - Masked data cost of every candidate label of one node.
%   minpaircost - Best overlap cost of every candidate label against a neighbour.
%   pairtable   - Overlap cost of every pair of candidate labels of two neighbours.
%
% Inpainting
%   inpaint_mrf  - Fills a hole in a colour or grey image with these cost terms.
%
% Demo (in the demo folder)
%   inpaint_demo - Fills two holes in demo/coffee.png and writes the pictures.
%
% Every cost is summed one rounded double term at a time in a fixed order,
% so the results are the same to the last bit on every platform. Type
% help unarycost (or minpaircost, pairtable) for the calling form.
