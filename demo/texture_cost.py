#!/usr/bin/env python3
"""What texture of the right amount costs in PSNR when its phase is unknown.

For every case of make demo-eval whose photograph is the truth (the round
holes and rectangles, usual and held out, and the fundus at 2 megapixels),
takes the better of Telea's and Navier-Stokes' fills and adds to it, inside
the hole, real texture of the same photograph: its fine band (the
photograph less its Gaussian low-pass of width SIGMA) from the place near
the hole where that band is as strong as on the ring around the hole, so
that it has the surroundings' statistics but not the lost pixels' phase,
as any fill that copies texture from elsewhere has. The
texture is scaled until the fill's texture measure (as in demo_eval.py)
reaches 0.7, and the table gives the PSNR inside the hole before and
after: the cost of meeting that texture measure for a fill whose smooth
part is as good as the better peer's.

Usage: texture_cost.py [--only CASE ...]
"""
import argparse

import numpy as np
from scipy.ndimage import gaussian_filter

import demo_eval as ev

SIGMA = 1.5          # the fine band: finer than this many pixels
TARGET = 0.7         # the texture measure asked for


def fine_band(img):
    """The photograph less its Gaussian low-pass, per channel."""
    f = img.astype(float)
    return f - gaussian_filter(f, sigma=(SIGMA, SIGMA, 0))


def donor_shift(hole, band):
    """The shift (dr, dc) that moves the hole wholly onto known pixels inside
    the photograph, a ring's width clear of it, where the fine band BAND is
    as strong as on the ring (mean square, the closest ratio), or None."""
    rs, cs = np.nonzero(hole)
    h = rs.max() - rs.min() + 1 + 2 * ev.RING
    w = cs.max() - cs.min() + 1 + 2 * ev.RING
    ring = ev.ring_masks(hole)[1]
    strength = lambda r, c: np.mean(band[r, c] ** 2)
    want = strength(*np.nonzero(ring))
    best, shift = None, None
    for i in range(-2, 3):
        for j in range(-2, 3):
            r, c = rs + i * h, cs + j * w
            if (i, j) == (0, 0) or r.min() < 0 or c.min() < 0 or r.max() >= hole.shape[0] \
                    or c.max() >= hole.shape[1]:
                continue
            gap = abs(np.log(max(strength(r, c), 1e-12) / want))
            if best is None or gap < best:
                best, shift = gap, (i * h, j * w)
    return shift


def with_texture(fill, band, hole, shift, a):
    """FILL with A times BAND, taken SHIFT away, added inside the hole."""
    out = fill.astype(float)
    rs, cs = np.nonzero(hole)
    out[rs, cs] += a * band[rs + shift[0], cs + shift[1]]
    return np.clip(np.round(out), 0, 255).astype(np.uint8)


def scale_for(fill, band, hole, shift, inner, ring):
    """The least scale at which the texture measure reaches TARGET (by
    bisection; the measure grows with the scale), or None past 8."""
    texture = lambda a: ev.measures(with_texture(fill, band, hole, shift, a), hole, inner, ring)[1]
    if texture(0) >= TARGET:
        return 0.0
    if texture(8) < TARGET:
        return None
    lo, hi = 0.0, 8.0
    for _ in range(30):
        mid = (lo + hi) / 2
        lo, hi = (mid, hi) if texture(mid) < TARGET else (lo, mid)
    return hi


def cases(only):
    """The cases with a true answer, usual and held out (the object
    removals have none; the 8-megapixel fundus repeats the 2-megapixel
    one)."""
    skip = ('camera-tripod', 'motorcycle-parts', 'retina8mp-blob')
    names = ev.case_names() + ev.case_names(heldout=True)
    wanted = [case for case in names if case not in skip and (not only or case in only)]
    if not wanted:
        return
    for heldout in (False, True):
        for case, img, hole in ev.all_cases(wanted, heldout):
            if img.ndim == 2:
                img = np.repeat(img[:, :, None], 3, axis=2)
            yield case, img, hole


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument('--only', nargs='*', help='case names such as coffee-rect')
    args = ap.parse_args()
    diffusion = [m for m in ev.peers() if m[0] in ('Telea', 'Navier-Stokes')]
    if len(diffusion) < 2:
        raise SystemExit('texture_cost: needs OpenCV (python3-opencv)')
    print('| case | original texture | better peer | its PSNR, texture | scale | PSNR, texture with texture '
          '| cost dB |')
    print('|---|---|---|---|---|---|---|')
    costs = []
    for case, img, hole in cases(args.only):
        inner, ring = ev.ring_masks(hole)
        fills = [(name, fn(img, hole)) for name, fn in diffusion]
        name, fill = max(fills, key=lambda nf: ev.scores(img, nf[1], hole)[0])
        psnr0 = ev.scores(img, fill, hole)[0]
        tex0 = ev.measures(fill, hole, inner, ring)[1]
        orig = ev.measures(img, hole, inner, ring)[1]
        band = fine_band(img)
        shift = donor_shift(hole, band)
        a = None if shift is None else scale_for(fill, band, hole, shift, inner, ring)
        if a is None:
            print('| %s | %.2f | %s | %.2f, %.2f | n/a | n/a | n/a |' % (case, orig, name, psnr0, tex0))
            continue
        textured = with_texture(fill, band, hole, shift, a)
        psnr1 = ev.scores(img, textured, hole)[0]
        tex1 = ev.measures(textured, hole, inner, ring)[1]
        costs.append(psnr0 - psnr1)
        print('| %s | %.2f | %s | %.2f, %.2f | %.2f | %.2f, %.2f | %.2f |'
              % (case, orig, name, psnr0, tex0, a, psnr1, tex1, psnr0 - psnr1))
    if costs:
        print('\ncost over %d cases: median %.2f dB, least %.2f, most %.2f; above 0.5 dB in %d'
              % (len(costs), np.median(costs), min(costs), max(costs), sum(c > 0.5 for c in costs)))


if __name__ == '__main__':
    main()
