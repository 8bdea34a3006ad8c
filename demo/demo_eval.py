#!/usr/bin/env python3
"""make demo-eval: inpaint_mrf on full-size photographs, beside other methods.

Cuts three kinds of hole into each of four of scikit-image's sample
photographs (a round hole of 31 pixels across in texture, one across a
strong edge, and a rectangle of about 6 % of the image, as in object
removal), and adds object removals with irregular masks (the cameraman's
tripod, a grey photograph; the motorcycle's kickstand and mirror) and the
fundus photograph with a blob across two vessels, at its own 2 megapixels
and enlarged to 8. Fills each with inpaint_mrf in a fresh Octave process
(so that its peak memory is its own) and with the peers that are
installed: OpenCV's cv2.inpaint (Telea, Navier-Stokes), cv2.xphoto.inpaint
(shift-map, FSR fast) and scikit-image's biharmonic inpainting (the last
two left out above 4 megapixels, where they take minutes). Writes, to the
output folder, one montage per case (CASE.png: the hole in magenta, each
fill, the original; CASE_zoom.png: the hole's surroundings of every panel
at twice the size, or at their own size for large holes), table.md, and
prints the table: seconds, PSNR and SSIM inside the hole, and two measures
that PSNR misses:

  seam     mean gradient size on the hole's boundary (its pixels next to
           known ones) against that on the ring of known pixels within 8
           pixels of the hole: above 1 where the fill meets its
           surroundings with a step
  texture  mean squared gradient size inside the hole against the ring's:
           well below 1 where the fill is flatter than its surroundings

(both on the mean of the channels), the original's own values for
reference, and a summary per method: mean and worst of each measure, mean
and longest time.

With --heldout it runs instead a round hole and a rectangle in each of
six photographs that no choice of inpaint_mrf was tuned on (grass,
gravel, brick, the moon, stained tissue, the Hubble deep field). With
--random it runs three round holes and a square of 80 pixels placed at
random (a fixed draw) on each of fourteen photographs, six of them not
used otherwise.

Usage: demo_eval.py --toolbox DIR --out DIR [--octave PROGRAM] [--only NAME...] [--heldout | --random]
                    [--options ARGS]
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
HELDOUT_KINDS = ('texture', 'rect')
# Photographs the fills were never tuned on, for --heldout: (round hole,
# rectangle) each, placed once, before any fill was looked at.
HELDOUT = {
    'grass': ((280, 180), (200, 250, 126, 126)),                 # grey, blades of grass
    'gravel': ((280, 180), (200, 250, 126, 126)),                # grey, stones
    'brick': ((280, 180), (200, 250, 126, 126)),                 # grey, wall and mortar
    'moon': ((280, 180), (200, 250, 126, 126)),                  # grey, craters
    'immunohistochemistry': ((280, 180), (200, 250, 126, 126)),  # stained tissue
    'hubble_deep_field': ((476, 350), (350, 500, 230, 230)),     # galaxies on black
}
# For --random: on each of these photographs three round holes and one
# square of 80 pixels, placed by a fixed pseudo-random draw, none looked
# at before it was placed.
RANDOM_PHOTOS = ('astronaut', 'chelsea', 'coffee', 'rocket', 'coins', 'page', 'clock', 'cell', 'text',
                 'camera', 'brick', 'colorwheel', 'gravel', 'grass')
RANDOM_SEED = 7
SQUARE = 80
RING = 8                          # width of the ring of known pixels the measures compare with
BIG = 4e6                         # pixels above which the slow peers are left out
SLOW_PEERS = ('shift-map', 'biharmonic')
# The fundus blob, as in demo/inpaint_bench.py: (row, col, radius) in the
# 1411 x 1411 photograph.
BLOB = ((1000, 720, 100), (1040, 820, 90), (960, 640, 70))


def polyline_mask(shape, points, radius):
    """Pixels within RADIUS of the polyline through POINTS ((row, col) ...)."""
    rows, cols = np.mgrid[0:shape[0], 0:shape[1]]
    mask = np.zeros(shape[:2], bool)
    for (r0, c0), (r1, c1) in zip(points[:-1], points[1:]):
        dr, dc = r1 - r0, c1 - c0
        t = ((rows - r0) * dr + (cols - c0) * dc) / float(dr * dr + dc * dc)
        t = np.clip(t, 0, 1)
        mask |= (rows - r0 - t * dr) ** 2 + (cols - c0 - t * dc) ** 2 <= radius ** 2
    return mask


def blob_mask(shape, scale):
    rows, cols = np.mgrid[0:shape[0], 0:shape[1]]
    mask = np.zeros(shape[:2], bool)
    for r, c, rad in BLOB:
        mask |= (rows - r * scale) ** 2 + (cols - c * scale) ** 2 <= (rad * scale) ** 2
    return mask


def retina(scale):
    img = data.retina()
    if scale != 1:
        from skimage import transform
        size = (int(round(img.shape[0] * scale)), int(round(img.shape[1] * scale)))
        img = np.clip(np.round(transform.resize(img, size, order=3) * 255), 0, 255).astype(np.uint8)
    return img


def tripod(shape):
    # the pole under the camera, its hub and handle, the two legs in front
    # (both down to the image's bottom edge), the bars between the feet and
    # the cable from the camera: (polyline, radius)
    parts = [([(192, 292), (480, 292)], 9), ([(322, 280), (335, 310)], 12),
             ([(315, 305), (301, 338)], 7), ([(330, 285), (515, 233)], 12),
             ([(330, 307), (515, 408)], 9), ([(485, 238), (480, 292), (481, 392)], 8),
             ([(185, 303), (247, 303)], 5), ([(458, 252), (476, 272)], 7)]
    mask = np.zeros(shape[:2], bool)
    for points, radius in parts:
        mask |= polyline_mask(shape, points, radius)
    return mask


def moto_parts(shape):
    # the kickstand and the left mirror
    return (polyline_mask(shape, [(372, 330), (400, 333), (432, 330)], 10)
            | polyline_mask(shape, [(112, 335), (122, 360), (133, 372)], 12))


# name: (the photograph, the hole), for the object removals and the fundus
OBJECTS = {
    'camera-tripod': (lambda: data.camera(), tripod),
    'motorcycle-parts': (lambda: data.stereo_motorcycle()[0], moto_parts),
    'retina-blob': (lambda: retina(1), lambda shape: blob_mask(shape, 1)),
    'retina8mp-blob': (lambda: retina(2), lambda shape: blob_mask(shape, 2)),
}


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


def grad_size(img):
    """Gradient size of the mean of the channels, central differences."""
    grey = img.astype(float).mean(axis=2)
    gr, gc = np.gradient(grey)
    return np.sqrt(gr ** 2 + gc ** 2)


def ring_masks(hole):
    """The hole's boundary (its pixels with a known 4-neighbour) and the ring
    of known pixels within RING pixels of the hole."""
    pad = np.pad(hole, 1, constant_values=True)
    inner = hole & ~(pad[:-2, 1:-1] & pad[2:, 1:-1] & pad[1:-1, :-2] & pad[1:-1, 2:])
    grown = hole.copy()
    for _ in range(RING):
        g = np.pad(grown, 1)
        grown = grown | g[:-2, 1:-1] | g[2:, 1:-1] | g[1:-1, :-2] | g[1:-1, 2:]
    return inner, grown & ~hole


def measures(result, hole, inner, ring):
    """Seam and texture measures of a fill (see the top of this file)."""
    g = grad_size(result)
    seam = g[inner].mean() / max(g[ring].mean(), 1e-9)
    texture = (g[hole] ** 2).mean() / max((g[ring] ** 2).mean(), 1e-9)
    return float(seam), float(texture)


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


def run_ours(octave, toolbox, img_file, hole_file, out_file, stats_file, log_file, options=''):
    expr = ("addpath('%s'); addpath('%s'); inpaint_eval_case('%s', '%s', '%s', '%s'%s)"
            % (toolbox, HERE, img_file, hole_file, out_file, stats_file,
               ', ' + options if options else ''))
    with open(log_file, 'w') as log:
        rc = subprocess.call([octave, '--no-gui', '--norc', '--no-history', '--quiet', '--eval', expr],
                             stdout=log, stderr=subprocess.STDOUT)
    if rc != 0:
        sys.exit('inpaint_mrf failed, see %s' % log_file)
    sec, mb = open(stats_file).read().split()
    return float(sec), float(mb)


def random_holes(shape, rng):
    """Three round holes and a square, in that order, drawn by RNG."""
    rows, cols = np.mgrid[0:shape[0], 0:shape[1]]
    for k in range(3):
        r, c = rng.integers(30, shape[0] - 30), rng.integers(30, shape[1] - 30)
        yield (rows - r) ** 2 + (cols - c) ** 2 <= RADIUS ** 2
    r, c = rng.integers(20, shape[0] - SQUARE - 20), rng.integers(20, shape[1] - SQUARE - 20)
    yield (rows >= r) & (rows < r + SQUARE) & (cols >= c) & (cols < c + SQUARE)


def case_names(heldout=False, random=False):
    """The names of all_cases' cases, in its order, without making them."""
    if random:
        return ['%s-random%d' % (photo, k) for photo in RANDOM_PHOTOS for k in range(4)]
    if heldout:
        return ['%s-%s' % (photo, kind) for photo in HELDOUT for kind in HELDOUT_KINDS]
    return ['%s-%s' % (photo, kind) for photo in CASES for kind in KINDS] + list(OBJECTS)


def all_cases(only, heldout=False, random=False):
    """(name, photograph, hole) of every case, in order, made when asked for;
    with HELDOUT, those of the held-out photographs instead, with RANDOM
    the randomly placed holes."""
    if random:
        rng = np.random.default_rng(RANDOM_SEED)
        for photo in RANDOM_PHOTOS:
            img = getattr(data, photo)()
            if img.ndim == 3:
                img = img[:, :, :3]
            for k, hole in enumerate(random_holes(img.shape, rng)):
                case = '%s-random%d' % (photo, k)
                if not only or case in only:
                    yield case, img, hole
        return
    if heldout:
        for photo, placements in HELDOUT.items():
            for kind, where in zip(HELDOUT_KINDS, placements):
                case = '%s-%s' % (photo, kind)
                if not only or case in only:
                    img = getattr(data, photo)()
                    yield case, img, hole_mask(img.shape, kind, where)
        return
    for photo, placements in CASES.items():
        for kind, where in zip(KINDS, placements):
            case = '%s-%s' % (photo, kind)
            if not only or case in only:
                img = getattr(data, photo)()[:, :, :3]
                yield case, img, hole_mask(img.shape, kind, where)
    for case, (photo, hole) in OBJECTS.items():
        if not only or case in only:
            img = photo()
            yield case, img, hole(img.shape)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument('--toolbox', required=True)
    ap.add_argument('--out', required=True)
    ap.add_argument('--octave', default='octave-cli')
    ap.add_argument('--only', nargs='*', help='case names such as coffee-rect')
    ap.add_argument('--heldout', action='store_true',
                    help='the photographs no fill was tuned on (HELDOUT) in place of the usual cases')
    ap.add_argument('--random', action='store_true',
                    help='holes placed at random on RANDOM_PHOTOS in place of the usual cases')
    ap.add_argument('--options', default='',
                    help="more arguments of inpaint_eval_case, in Octave, e.g. \"'texture', 1\"")
    args = ap.parse_args()
    work = os.path.join(args.out, 'cases')
    os.makedirs(work, exist_ok=True)
    methods = peers()
    names = ['inpaint_mrf'] + [m[0] for m in methods]
    if cv2 is None:
        print('demo-eval: python3-opencv is missing, running without the OpenCV peers')
    rows = []
    for case, img, hole in all_cases(args.only, args.heldout, args.random):
        base = os.path.join(work, case)
        # A grey photograph goes to inpaint_mrf as it is; the peers, the
        # measures and the montages take it as three equal channels.
        io.imsave(base + '-photo.png', img, check_contrast=False)
        io.imsave(base + '-hole.png', hole.astype(np.uint8) * 255, check_contrast=False)
        if img.ndim == 2:
            img = np.repeat(img[:, :, None], 3, axis=2)
        sec, mb = run_ours(args.octave, args.toolbox, base + '-photo.png', base + '-hole.png',
                           base + '-mrf.png', base + '-stats.txt', base + '.log', args.options)
        ours = io.imread(base + '-mrf.png')
        if ours.ndim == 2:
            ours = np.repeat(ours[:, :, None], 3, axis=2)
        results = {'inpaint_mrf': ours[:, :, :3]}
        seconds = {'inpaint_mrf': sec}
        for name, fn in methods:
            if hole.size > BIG and name in SLOW_PEERS:
                continue
            t = time.perf_counter()
            results[name] = fn(img, hole)
            seconds[name] = time.perf_counter() - t
        inner, ring = ring_masks(hole)
        quality = {}
        for name in results:
            quality[name] = scores(img, results[name], hole) + measures(results[name], hole, inner, ring)
        reference = measures(img, hole, inner, ring)
        rows.append((case, img.shape, hole.sum(), mb, seconds, quality, reference))
        q = quality['inpaint_mrf']
        print('%-17s %4d x %-4d hole %6d px (%4.1f %%)  inpaint_mrf %5.1f s, %4.0f MB  '
              'PSNR %5.2f  SSIM %.3f  seam %.2f  texture %.2f (original %.2f, %.2f)'
              % (case, img.shape[0], img.shape[1], hole.sum(), 100.0 * hole.sum() / hole.size, sec, mb,
                 q[0], q[1], q[2], q[3], reference[0], reference[1]))
        sys.stdout.flush()

        holed = img.copy()
        holed[hole] = (255, 0, 255)
        panels = [('hole', holed)] + [(n, results[n]) for n in names if n in results] + [('original', img)]
        step = max(1, int(np.ceil(max(img.shape[:2]) / 1000.0)))    # large photographs shrunk
        io.imsave(os.path.join(args.out, case + '.png'),
                  grid([(n, p[::step, ::step]) for n, p in panels], 4), check_contrast=False)
        r0, r1, c0, c1 = zoom_box(hole, img.shape)
        enlarge = 2 if max(r1 - r0, c1 - c0) < 300 else 1
        crops = [(n, np.kron(p[r0:r1, c0:c1], np.ones((enlarge, enlarge, 1), np.uint8))) for n, p in panels]
        io.imsave(os.path.join(args.out, case + '_zoom.png'), grid(crops, 4), check_contrast=False)

    table = format_table(rows, names) + '\n' + format_summary(rows, names)
    with open(os.path.join(args.out, 'table.md'), 'w') as f:
        f.write(table)
    print()
    print(table)
    print('montages in %s' % args.out)


def format_table(rows, names):
    head = '| case | size | hole px | inpaint_mrf MB | original seam / texture | ' + ' | '.join(names) + ' |\n'
    rule = '|---|---|---|---|---|' + '---|' * len(names) + '\n'
    lines = ['Seconds; PSNR (dB) / SSIM inside the hole; seam / texture measure. The best PSNR of a '
             'row in bold; n/a: left out at this size.\n\n', head, rule]
    for case, shape, area, mb, seconds, quality, reference in rows:
        best = max(quality[n][0] for n in quality)
        cells = []
        for n in names:
            if n not in quality:
                cells.append('n/a')
                continue
            psnr, ssim, seam, texture = quality[n]
            p = '%.2f' % psnr
            if psnr == best:
                p = '**%s**' % p
            cells.append('%.1f s; %s / %.3f; %.2f / %.2f' % (seconds[n], p, ssim, seam, texture))
        lines.append('| %s | %d x %d | %d | %.0f | %.2f / %.2f | %s |\n'
                     % (case, shape[0], shape[1], area, mb, reference[0], reference[1], ' | '.join(cells)))
    return ''.join(lines)


def format_summary(rows, names):
    """Per method: mean and worst PSNR, SSIM, seam (worst: largest) and
    texture (worst: smallest), mean and longest time, over its cases."""
    lines = ['Summary over the cases each method ran: mean (worst).\n\n',
             '| method | cases | PSNR | SSIM | seam | texture | seconds (longest) |\n',
             '|---|---|---|---|---|---|---|\n']
    for n in names:
        qs = [r[5][n] for r in rows if n in r[5]]
        ts = [r[4][n] for r in rows if n in r[4]]
        if not qs:
            continue
        col = lambda k: [q[k] for q in qs]
        lines.append('| %s | %d | %.2f (%.2f) | %.3f (%.3f) | %.2f (%.2f) | %.2f (%.2f) | %.1f (%.1f) |\n'
                     % (n, len(qs), np.mean(col(0)), min(col(0)), np.mean(col(1)), min(col(1)),
                        np.mean(col(2)), max(col(2)), np.mean(col(3)), min(col(3)),
                        np.mean(ts), max(ts)))
    return ''.join(lines)


if __name__ == '__main__':
    main()
