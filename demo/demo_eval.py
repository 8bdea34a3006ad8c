#!/usr/bin/env python3
"""make demo-eval: inpaint_mrf on full-size photographs, beside other methods.

Cuts three kinds of hole into each of scikit-image's sample photographs (a
round hole of 31 pixels across in texture, one across a strong edge, and a
rectangle of about 6 % of the image, as in object removal), fills each with
inpaint_mrf in a fresh Octave process (so that its peak memory is its own)
and with the peers that are installed: OpenCV's cv2.inpaint (Telea,
Navier-Stokes), cv2.xphoto.inpaint (shift-map, FSR fast) and scikit-image's
biharmonic inpainting. Writes, to the output folder, one montage per case
(CASE.png: the hole in magenta, each fill, the original; CASE_zoom.png: the
hole's surroundings of every panel at twice the size), table.md, and prints
the table: seconds, PSNR and SSIM inside the hole.

Usage: demo_eval.py --toolbox DIR --out DIR [--octave PROGRAM] [--only NAME...]
"""
import argparse
import os
import subprocess
import sys
import time

import numpy as np
from skimage import data, io
from skimage.metrics import structural_similarity

try:
    import cv2
except ImportError:               # the table then lists inpaint_mrf and biharmonic
    cv2 = None

HERE = os.path.dirname(os.path.abspath(__file__))
RADIUS = 15                       # round holes 31 pixels across

# photo: (round hole in texture, round hole across an edge, rectangle
# (top, left, height, width)), rows and columns counted from 0.
CASES = {
    'astronaut': ((420, 90), (283, 470), (330, 120, 126, 126)),   # suit fabric; table edge; mission patch
    'chelsea': ((50, 230), (120, 385), (180, 30, 90, 90)),         # forehead fur; cheek against background; whiskers
    'coffee': ((80, 500), (240, 82), (215, 305, 120, 120)),        # wood; saucer rim; the spoon
    'rocket': ((200, 600), (240, 310), (140, 140, 128, 128)),      # tower lattice; rocket against sky; mast
}
KINDS = ('texture', 'edge', 'rect')


def hole_mask(shape, kind, where):
    rows, cols = np.mgrid[0:shape[0], 0:shape[1]]
    if kind == 'rect':
        top, left, h, w = where
        return (rows >= top) & (rows < top + h) & (cols >= left) & (cols < left + w)
    return (rows - where[0]) ** 2 + (cols - where[1]) ** 2 <= RADIUS ** 2


def peers():
    """The peer methods that are installed, as (name, function of image, hole)."""
    out = []
    if cv2 is not None:
        def cv_inpaint(flag):
            def run(img, hole):
                bgr = cv2.cvtColor(img, cv2.COLOR_RGB2BGR)
                res = cv2.inpaint(bgr, hole.astype(np.uint8) * 255, 3, flag)
                return cv2.cvtColor(res, cv2.COLOR_BGR2RGB)
            return run

        out.append(('Telea', cv_inpaint(cv2.INPAINT_TELEA)))
        out.append(('Navier-Stokes', cv_inpaint(cv2.INPAINT_NS)))
        if hasattr(cv2, 'xphoto'):
            def xphoto(algorithm, lab):
                def run(img, hole):
                    src = cv2.cvtColor(img, cv2.COLOR_RGB2Lab) if lab else img.copy()
                    src[hole] = 0
                    dst = np.zeros_like(src)
                    # xphoto's mask marks the known pixels, not the hole
                    cv2.xphoto.inpaint(src, (~hole).astype(np.uint8) * 255, dst, algorithm)
                    return cv2.cvtColor(dst, cv2.COLOR_Lab2RGB) if lab else dst
                return run

            out.append(('shift-map', xphoto(cv2.xphoto.INPAINT_SHIFTMAP, True)))
            out.append(('FSR fast', xphoto(cv2.xphoto.INPAINT_FSR_FAST, False)))

    def biharmonic(img, hole):
        from skimage.restoration import inpaint_biharmonic
        res = inpaint_biharmonic(img, hole, channel_axis=-1)
        return np.clip(np.round(res * 255), 0, 255).astype(np.uint8)

    out.append(('biharmonic', biharmonic))
    return out


def scores(truth, result, hole):
    """PSNR and mean SSIM over the hole's pixels (all three channels)."""
    d = truth[hole].astype(float) - result[hole].astype(float)
    mse = np.mean(d ** 2)
    psnr = float('inf') if mse == 0 else 10 * np.log10(255.0 ** 2 / mse)
    _, smap = structural_similarity(truth, result, channel_axis=2, data_range=255, full=True)
    return psnr, float(np.mean(smap[hole]))


def label(panel, text):
    out = panel.copy()
    if cv2 is not None:
        cv2.rectangle(out, (0, 0), (8 + 9 * len(text), 20), (0, 0, 0), -1)
        cv2.putText(out, text, (4, 15), cv2.FONT_HERSHEY_SIMPLEX, 0.45, (255, 255, 255), 1, cv2.LINE_AA)
    return out


def grid(panels, columns):
    h, w = panels[0][1].shape[:2]
    rows = (len(panels) + columns - 1) // columns
    sheet = np.full((rows * (h + 4), columns * (w + 4), 3), 255, np.uint8)
    for k, (name, p) in enumerate(panels):
        r, c = divmod(k, columns)
        sheet[r * (h + 4):r * (h + 4) + h, c * (w + 4):c * (w + 4) + w] = label(p, name)
    return sheet


def zoom_box(hole, shape, pad=24):
    rs, cs = np.nonzero(hole)
    return (max(rs.min() - pad, 0), min(rs.max() + pad + 1, shape[0]),
            max(cs.min() - pad, 0), min(cs.max() + pad + 1, shape[1]))


def run_ours(octave, toolbox, img_file, hole_file, out_file, stats_file, log_file):
    expr = ("addpath('%s'); addpath('%s'); inpaint_eval_case('%s', '%s', '%s', '%s')"
            % (toolbox, HERE, img_file, hole_file, out_file, stats_file))
    with open(log_file, 'w') as log:
        rc = subprocess.call([octave, '--no-gui', '--norc', '--no-history', '--quiet', '--eval', expr],
                             stdout=log, stderr=subprocess.STDOUT)
    if rc != 0:
        sys.exit('inpaint_mrf failed, see %s' % log_file)
    sec, mb = open(stats_file).read().split()
    return float(sec), float(mb)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument('--toolbox', required=True)
    ap.add_argument('--out', required=True)
    ap.add_argument('--octave', default='octave-cli')
    ap.add_argument('--only', nargs='*', help='case names such as coffee-rect')
    args = ap.parse_args()
    work = os.path.join(args.out, 'cases')
    os.makedirs(work, exist_ok=True)
    methods = peers()
    names = ['inpaint_mrf'] + [m[0] for m in methods]
    if cv2 is None:
        print('demo-eval: python3-opencv is missing, running without the OpenCV peers')
    rows = []
    for photo, placements in CASES.items():
        img = getattr(data, photo)()[:, :, :3]
        for kind, where in zip(KINDS, placements):
            case = '%s-%s' % (photo, kind)
            if args.only and case not in args.only:
                continue
            hole = hole_mask(img.shape, kind, where)
            base = os.path.join(work, case)
            io.imsave(base + '-photo.png', img, check_contrast=False)
            io.imsave(base + '-hole.png', hole.astype(np.uint8) * 255, check_contrast=False)
            sec, mb = run_ours(args.octave, args.toolbox, base + '-photo.png', base + '-hole.png',
                               base + '-mrf.png', base + '-stats.txt', base + '.log')
            results = {'inpaint_mrf': io.imread(base + '-mrf.png')[:, :, :3]}
            seconds = {'inpaint_mrf': sec}
            for name, fn in methods:
                t = time.perf_counter()
                results[name] = fn(img, hole)
                seconds[name] = time.perf_counter() - t
            quality = {name: scores(img, results[name], hole) for name in names}
            rows.append((case, img.shape, hole.sum(), mb, seconds, quality))
            print('%-16s %4d x %-4d hole %5d px (%4.1f %%)  inpaint_mrf %5.1f s, %4.0f MB  '
                  'PSNR %5.2f  SSIM %.3f' % (case, img.shape[0], img.shape[1], hole.sum(),
                                             100.0 * hole.sum() / hole.size, sec, mb,
                                             quality['inpaint_mrf'][0], quality['inpaint_mrf'][1]))
            sys.stdout.flush()

            holed = img.copy()
            holed[hole] = (255, 0, 255)
            panels = [('hole', holed)] + [(n, results[n]) for n in names] + [('original', img)]
            io.imsave(os.path.join(args.out, case + '.png'), grid(panels, 4), check_contrast=False)
            r0, r1, c0, c1 = zoom_box(hole, img.shape)
            crops = [(n, np.kron(p[r0:r1, c0:c1], np.ones((2, 2, 1), np.uint8))) for n, p in panels]
            io.imsave(os.path.join(args.out, case + '_zoom.png'), grid(crops, 4), check_contrast=False)

    table = format_table(rows, names)
    with open(os.path.join(args.out, 'table.md'), 'w') as f:
        f.write(table)
    print()
    print(table)
    print('montages in %s' % args.out)


def format_table(rows, names):
    head = '| case | size | hole px | inpaint_mrf MB | ' + ' | '.join(names) + ' |\n'
    rule = '|---|---|---|---|' + '---|' * len(names) + '\n'
    lines = ['Seconds, then PSNR (dB) / SSIM inside the hole; the best PSNR of a row in bold.\n\n',
             head, rule]
    for case, shape, area, mb, seconds, quality in rows:
        best = max(quality[n][0] for n in names)
        cells = []
        for n in names:
            psnr, ssim = quality[n]
            p = '%.2f' % psnr
            if psnr == best:
                p = '**%s**' % p
            cells.append('%.1f s, %s / %.3f' % (seconds[n], p, ssim))
        lines.append('| %s | %d x %d | %d | %.0f | %s |\n' % (case, shape[0], shape[1], area, mb,
                                                          ' | '.join(cells)))
    return ''.join(lines)


if __name__ == '__main__':
    main()
