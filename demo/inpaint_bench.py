#!/usr/bin/env python3
"""Time and peak memory of inpaint_mrf on large photographs.

Makes the photographs and holes of the measurements in docs/inpainting.md
(scikit-image's fundus photograph retina.jpg, 1411 x 1411 pixels, with a
blob of three discs across two vessels, about 3 % of the image; and the
same photograph enlarged bicubically, with the blob enlarged alike, to
reach 8 and 12 megapixels), then runs inpaint_eval_case on each in a fresh
Octave process RUNS times and prints every run and the median of seconds
and of the process's peak memory.

Usage: inpaint_bench.py --toolbox DIR --out DIR [--runs 3] [--only NAME...]
                        [--octave PROGRAM] [--taskset CPUS] [-- OPTION VALUE ...]
Options after -- go to inpaint_mrf (Octave values, e.g. -- "'coarse'" 0).
"""
import argparse
import os
import statistics
import subprocess
import sys

import numpy as np
from skimage import data, io, transform

HERE = os.path.dirname(os.path.abspath(__file__))
# name: enlargement of retina.jpg (1 keeps it as it is)
SIZES = {'retina-2mp': 1.0, 'retina-8mp': 2.0, 'retina-12mp': 2.455}
# the blob, in pixels of the original photograph: (row, col, radius)
BLOB = ((1000, 720, 100), (1040, 820, 90), (960, 640, 70))


def make_case(name, out):
    photo = os.path.join(out, name + '-photo.png')
    hole = os.path.join(out, name + '-hole.png')
    if os.path.exists(photo) and os.path.exists(hole):
        return photo, hole
    f = SIZES[name]
    img = data.retina()
    if f != 1.0:
        size = (int(round(img.shape[0] * f)), int(round(img.shape[1] * f)))
        img = np.clip(np.round(transform.resize(img, size, order=3) * 255), 0, 255).astype(np.uint8)
    rows, cols = np.mgrid[0:img.shape[0], 0:img.shape[1]]
    mask = np.zeros(img.shape[:2], bool)
    for r, c, rad in BLOB:
        mask |= (rows - r * f) ** 2 + (cols - c * f) ** 2 <= (rad * f) ** 2
    io.imsave(photo, img, check_contrast=False)
    io.imsave(hole, mask.astype(np.uint8) * 255, check_contrast=False)
    return photo, hole


def run_once(args, name, photo, hole, k, extra):
    base = os.path.join(args.out, '%s-run%d' % (name, k))
    opts = ''.join(', %s' % v for v in extra)
    expr = ("addpath('%s'); addpath('%s'); inpaint_eval_case('%s', '%s', '%s', '%s'%s)"
            % (args.toolbox, HERE, photo, hole, base + '.png', base + '.txt', opts))
    cmd = [args.octave, '--no-gui', '--norc', '--no-history', '--quiet', '--eval', expr]
    if args.taskset:
        cmd = ['taskset', '-c', args.taskset] + cmd
    with open(base + '.log', 'w') as log:
        if subprocess.call(cmd, stdout=log, stderr=subprocess.STDOUT) != 0:
            sys.exit('inpaint_mrf failed, see %s.log' % base)
    sec, mb = open(base + '.txt').read().split()
    return float(sec), float(mb)


def main():
    argv = sys.argv[1:]
    extra = []
    if '--' in argv:
        extra = argv[argv.index('--') + 1:]
        argv = argv[:argv.index('--')]
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument('--toolbox', required=True)
    ap.add_argument('--out', required=True)
    ap.add_argument('--runs', type=int, default=3)
    ap.add_argument('--octave', default='octave-cli')
    ap.add_argument('--taskset', help='run Octave pinned to these CPUs (taskset -c)')
    ap.add_argument('--only', nargs='*', help='case names: ' + ' '.join(SIZES))
    args = ap.parse_args(argv)
    os.makedirs(args.out, exist_ok=True)
    for name in SIZES:
        if args.only and name not in args.only:
            continue
        photo, hole = make_case(name, args.out)
        runs = [run_once(args, name, photo, hole, k, extra) for k in range(args.runs)]
        secs = [r[0] for r in runs]
        mbs = [r[1] for r in runs]
        print('%-12s runs: %s s, %s MB; median %.1f s, %.0f MB'
              % (name, ' '.join('%.1f' % s for s in secs), ' '.join('%.0f' % m for m in mbs),
                 statistics.median(secs), statistics.median(mbs)))
        sys.stdout.flush()


if __name__ == '__main__':
    main()
