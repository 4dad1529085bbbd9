#!/usr/bin/env python3
"""Draws the app's symbols as single-colour SVGs (24 x 24) into this folder.

Black is ink, white is a hole cut into the ink below it (the app recolours
the ink and makes the holes transparent). Run after changing a drawing and
commit the SVGs and the resource list (symbole.qrc) it writes.
"""
import math
import os

W = 2.0  # default stroke width


def attrs(farbe, gefuellt, breite):
    if gefuellt:
        return f'fill="{farbe}" stroke="none"'
    return (f'fill="none" stroke="{farbe}" stroke-width="{breite:g}" '
            'stroke-linecap="round" stroke-linejoin="round"')


def linie(x1, y1, x2, y2, c="#000", w=W):
    return f'<line x1="{x1:g}" y1="{y1:g}" x2="{x2:g}" y2="{y2:g}" {attrs(c, False, w)}/>'


def zug(punkte, c="#000", w=W, zu=False, gefuellt=False):
    p = " ".join(f"{x:g},{y:g}" for x, y in punkte)
    tag = "polygon" if (zu or gefuellt) else "polyline"
    return f'<{tag} points="{p}" {attrs(c, gefuellt, w)}/>'


def kreis(cx, cy, r, c="#000", gefuellt=False, w=W):
    return f'<circle cx="{cx:g}" cy="{cy:g}" r="{r:g}" {attrs(c, gefuellt, w)}/>'


def ellipse(cx, cy, rx, ry, c="#000", gefuellt=False, w=W):
    return f'<ellipse cx="{cx:g}" cy="{cy:g}" rx="{rx:g}" ry="{ry:g}" {attrs(c, gefuellt, w)}/>'


def rechteck(x, y, b, h, r=0, c="#000", gefuellt=False, w=W):
    return (f'<rect x="{x:g}" y="{y:g}" width="{b:g}" height="{h:g}" rx="{r:g}" ry="{r:g}" '
            f'{attrs(c, gefuellt, w)}/>')


def pfad(d, c="#000", gefuellt=False, w=W):
    return f'<path d="{d}" {attrs(c, gefuellt, w)}/>'


def gruppe(inhalt, s=1.0, dx=0.0, dy=0.0, drehen=0.0):
    t = f"translate({dx:g},{dy:g}) scale({s:g})"
    if drehen:
        t += f" rotate({drehen:g},12,12)"
    return f'<g transform="{t}">' + "".join(inhalt) + "</g>"


def mittig(inhalt, s):
    """The 24-box drawing scaled by s about the centre."""
    d = 12 * (1 - s)
    return gruppe(inhalt, s, d, d)


# ---- glyphs: functions of the ink colour --------------------------------

def xmark(c="#000", w=W):
    return [linie(6, 6, 18, 18, c, w), linie(18, 6, 6, 18, c, w)]


def haken(c="#000", w=W):
    return [zug([(5, 12.5), (10, 17.5), (19, 7)], c, w)]


def plus(c="#000", w=W):
    return [linie(12, 5, 12, 19, c, w), linie(5, 12, 19, 12, c, w)]


def minus(c="#000", w=W):
    return [linie(5, 12, 19, 12, c, w)]


def info(c="#000", w=W):
    return [kreis(12, 6.5, 1.7, c, True), linie(12, 11, 12, 18.5, c, w + 0.4)]


def ausruf(c="#000", w=W):
    return [linie(12, 5, 12, 13.5, c, w + 0.4), kreis(12, 18.5, 1.7, c, True)]


def frage(c="#000", w=W):
    return [pfad("M8.3 8.6 A3.7 3.7 0 1 1 13.4 12 C12.4 12.5 12 13.1 12 14.2 V14.6", c, False, w + 0.2),
            kreis(12, 18.6, 1.6, c, True)]


def pfeil_hoch(c="#000", w=W):
    return [linie(12, 19, 12, 5, c, w), zug([(6, 11), (12, 5), (18, 11)], c, w)]


def pfeil_runter(c="#000", w=W):
    return [linie(12, 5, 12, 19, c, w), zug([(6, 13), (12, 19), (18, 13)], c, w)]


def pfeil_rechts(c="#000", w=W):
    return [linie(5, 12, 19, 12, c, w), zug([(13, 6), (19, 12), (13, 18)], c, w)]


def punkte3(c="#000", w=W):
    return [kreis(x, 12, 1.8, c, True) for x in (6, 12, 18)]


def uturn(c="#000", w=W):
    return [pfad("M9 5 L4.5 9.5 L9 14", c, False, w), pfad("M4.5 9.5 H14.5 A5 5 0 0 1 14.5 19.5 H10", c, False, w)]


def stern_punkte(r1=10, r2=4.2, cx=12, cy=12.6):
    pts = []
    for i in range(10):
        r = r1 if i % 2 == 0 else r2
        a = -math.pi / 2 + i * math.pi / 5
        pts.append((round(cx + r * math.cos(a), 2), round(cy + r * math.sin(a), 2)))
    return pts


def stern(c="#000", gefuellt=False, w=W):
    return [zug(stern_punkte(), c, w, zu=True, gefuellt=gefuellt)]


BLATT = "M6 2.5 H14 L19 7.5 V20 A1.5 1.5 0 0 1 17.5 21.5 H6.5 A1.5 1.5 0 0 1 5 20 V4 A1.5 1.5 0 0 1 6.5 2.5 Z"


def blatt(c="#000", gefuellt=False, w=W):
    if gefuellt:
        return [pfad(BLATT, c, True), zug([(14, 2.5), (14, 7.5), (19, 7.5)], "#fff", 1.2)]
    return [pfad(BLATT, c, False, w), zug([(14, 2.5), (14, 7.5), (19, 7.5)], c, w)]


MAPPE = ("M3 6.5 A1.5 1.5 0 0 1 4.5 5 H9.5 L11.5 7 H19.5 A1.5 1.5 0 0 1 21 8.5 V17.5 "
         "A1.5 1.5 0 0 1 19.5 19 H4.5 A1.5 1.5 0 0 1 3 17.5 Z")

WOLKE = ("M7 18.5 A4.5 4.5 0 0 1 6.4 9.55 A6 6 0 0 1 17.6 9.2 A4.7 4.7 0 0 1 17.3 18.5 Z")


def wolke(c="#000", gefuellt=False, w=W):
    return [pfad(WOLKE, c, gefuellt, w)]


def person(c="#000", gefuellt=False, w=W, dx=0.0, s=1.0):
    inhalt = [kreis(12, 7.5, 4, c, gefuellt, w),
              pfad("M4 20.5 A8 7 0 0 1 20 20.5 Z" if gefuellt else "M4.5 20.5 A7.5 6.5 0 0 1 19.5 20.5", c, gefuellt, w)]
    return [gruppe(inhalt, s, dx, 12 * (1 - s))]


def plakette(glyphe, c="#000"):
    """A small round badge at the lower right: a white ring that clears the
    drawing below it, then the filled disc with the glyph cut out."""
    return [kreis(18, 18, 6.2, "#fff", True), kreis(18, 18, 5, c, True),
            gruppe(glyphe("#fff", 2.6), 0.42, 18 - 12 * 0.42, 18 - 12 * 0.42)]


def im_kreis(glyphe, gefuellt):
    if gefuellt:
        return [kreis(12, 12, 10, "#000", True)] + [mittig(glyphe("#fff", 2.6), 0.62)]
    return [kreis(12, 12, 9.5, "#000", False, 1.8)] + [mittig(glyphe("#000", 2.6), 0.58)]


def schloss_koerper(gefuellt, w=W):
    return [rechteck(5, 10.5, 14, 10.5, 2.2, "#000", gefuellt, w)]


# ---- the symbols ---------------------------------------------------------

S = {}

S["xmark.circle"] = im_kreis(xmark, False)
S["xmark.circle.fill"] = im_kreis(xmark, True)
S["checkmark.circle"] = im_kreis(haken, False)
S["checkmark.circle.fill"] = im_kreis(haken, True)
S["minus.circle.fill"] = im_kreis(minus, True)
S["info.circle"] = im_kreis(info, False)
S["info.circle.fill"] = im_kreis(info, True)
S["questionmark.circle"] = im_kreis(frage, False)
S["arrow.down.circle"] = im_kreis(pfeil_runter, False)
S["arrow.up.circle"] = im_kreis(pfeil_hoch, False)
S["arrow.up.circle.fill"] = im_kreis(pfeil_hoch, True)
S["arrow.uturn.backward"] = uturn()
S["arrow.uturn.backward.circle"] = im_kreis(uturn, False)
S["ellipsis.circle"] = im_kreis(punkte3, False)
S["circle"] = [kreis(12, 12, 9.5, "#000", False, 1.8)]
S["circle.fill"] = [kreis(12, 12, 10, "#000", True)]
S["plus"] = plus(w=2.2)
S["chevron.right"] = [zug([(9, 4.5), (16.5, 12), (9, 19.5)], w=2.4)]
S["chevron.down"] = [zug([(4.5, 9), (12, 16.5), (19.5, 9)], w=2.4)]
S["chevron.up"] = [zug([(4.5, 15), (12, 7.5), (19.5, 15)], w=2.4)]
S["chevron.up.chevron.down"] = [zug([(7, 9), (12, 4), (17, 9)], w=2.2), zug([(7, 15), (12, 20), (17, 15)], w=2.2)]
S["chevron.left.forwardslash.chevron.right"] = [zug([(7, 6.5), (1.8, 12), (7, 17.5)], w=2.2),
                                                  zug([(17, 6.5), (22.2, 12), (17, 17.5)], w=2.2),
                                                  linie(14, 4.5, 10, 19.5, w=2.2)]
S["star"] = stern()
S["star.fill"] = stern(gefuellt=True)
S["star.slash"] = stern() + [linie(3, 3, 21, 21, "#fff", 4.5), linie(3.5, 3.5, 20.5, 20.5)]
S["doc"] = blatt()
S["doc.fill"] = blatt(gefuellt=True)
S["doc.text.fill"] = blatt(gefuellt=True) + [linie(8.5, y, 15.5, y, "#fff", 1.5) for y in (11.5, 14.5, 17.5)]
S["doc.richtext.fill"] = blatt(gefuellt=True) + [
    zug([(8, 18), (10.8, 14.2), (12.6, 16.4), (14, 15), (16, 18)], "#fff", gefuellt=True),
    kreis(10, 11, 1.4, "#fff", True)]
S["doc.zipper"] = blatt() + [linie(10.5, y, 12, y, w=1.5) for y in (5, 8, 11)] + \
    [linie(12, y, 13.5, y, w=1.5) for y in (6.5, 9.5, 12.5)] + [rechteck(10.2, 14, 3.6, 4, 1, gefuellt=True)]
S["doc.on.doc"] = [gruppe(blatt(), 0.78, 5.2, 0.4), rechteck(3, 7, 10.5, 14.5, 1.6, "#fff", True),
                   rechteck(3.5, 7.5, 10, 13.5, 1.5, w=1.8)]
S["arrow.up.doc"] = blatt() + [gruppe(pfeil_hoch(w=2.4), 0.5, 6, 7.5)]
S["folder"] = [pfad(MAPPE)]
S["folder.fill"] = [pfad(MAPPE, gefuellt=True)]
S["folder.badge.plus"] = [pfad(MAPPE)] + plakette(plus)
S["photo.fill"] = [rechteck(2.5, 4.5, 19, 15, 2.5, gefuellt=True),
                   zug([(5, 17), (10, 10.5), (13.5, 14.5), (15.5, 12.5), (19, 17)], "#fff", gefuellt=True),
                   kreis(16.5, 8.5, 1.8, "#fff", True)]
S["photo.on.rectangle"] = [rechteck(5.5, 2.5, 16, 13, 2, w=1.6), rechteck(1.5, 6.5, 17, 14, 2.2, "#fff", True),
                           rechteck(2.5, 7.5, 15.5, 12.5, 2, gefuellt=True),
                           zug([(4.5, 18), (8.5, 12.5), (11.5, 16), (13, 14.5), (16, 18)], "#fff", gefuellt=True)]
S["film.fill"] = [rechteck(3, 3, 18, 18, 2, gefuellt=True)] + \
    [rechteck(x, y, 2, 2, 0.4, "#fff", True) for x in (4.6, 17.4) for y in (5, 9, 13, 17)] + \
    [rechteck(8.2, 5, 7.6, 14, 0.8, "#fff", True)]
S["waveform"] = [linie(x, 12 - h, x, 12 + h, w=2) for x, h in
                 ((3, 2), (6, 5), (9, 8), (12, 4), (15, 9), (18, 5.5), (21, 2.5))]
S["tablecells.fill"] = [rechteck(2.5, 4, 19, 16, 2.2, gefuellt=True)] + \
    [linie(2.5, y, 21.5, y, "#fff", 1.4) for y in (9.4, 14.7)] + [linie(x, 4, x, 20, "#fff", 1.4) for x in (8.8, 15.2)]
S["rectangle.on.rectangle.angled.fill"] = [gruppe([rechteck(5, 5.5, 15, 11, 1.8, gefuellt=True)], 1, 1, -1.5, -12),
                                           rechteck(2.5, 9.5, 16, 11.5, 2, "#fff", True),
                                           rechteck(3.5, 10.5, 14, 9.5, 1.8, gefuellt=True)]
S["shippingbox.fill"] = [zug([(12, 2.5), (21, 7), (21, 17), (12, 21.5), (3, 17), (3, 7)], gefuellt=True),
                         zug([(3, 7), (12, 11.5), (21, 7)], "#fff", 1.4), linie(12, 11.5, 12, 21.5, "#fff", 1.4),
                         linie(7.5, 4.8, 16.5, 9.3, "#fff", 1.4)]
S["lock"] = schloss_koerper(False) + [pfad("M8 10.5 V7.5 A4 4 0 0 1 16 7.5 V10.5")]
S["lock.fill"] = schloss_koerper(True) + [pfad("M8 10.5 V7.5 A4 4 0 0 1 16 7.5 V10.5", w=2.2)]
S["lock.open"] = schloss_koerper(False) + [pfad("M16 10.5 V7 A4 4 0 0 1 24 7 V8")]
S["cloud.fill"] = wolke(gefuellt=True)
S["icloud.slash"] = wolke() + [linie(3.5, 3, 20.5, 21.5, "#fff", 4.5), linie(4, 3.5, 20, 21)]
S["exclamationmark.icloud"] = wolke() + [gruppe(ausruf(w=2.4), 0.45, 6.6, 7.6)]
S["exclamationmark.triangle.fill"] = [pfad("M10.3 3.6 a2 2 0 0 1 3.4 0 L21.7 17.8 a2 2 0 0 1 -1.7 3 H4 a2 2 0 0 1 -1.7 -3 Z",
                                           gefuellt=True), gruppe(ausruf("#fff", 2.6), 0.6, 4.8, 6.3)]
S["person.fill"] = person(gefuellt=True)
S["person.2"] = person(w=1.8, dx=-3.6, s=0.85) + [gruppe([pfad("M12.5 4.2 A3.4 3.4 0 1 1 15 10.6", w=1.6),
                                                          pfad("M16.5 13.8 A6.4 5.5 0 0 1 23 20.5", w=1.6)])]
S["person.2.fill"] = person(gefuellt=True, dx=-3.6, s=0.85) + [kreis(17.3, 7.2, 3.1, gefuellt=True),
                                                              pfad("M14.6 20.5 A7 5.8 0 0 1 23.5 20.5 A6.4 5.5 0 0 0 16 13.4 Z",
                                                                   gefuellt=True)]
S["person.crop.circle"] = [kreis(12, 12, 9.5, w=1.8), kreis(12, 9.5, 3.3, w=1.8),
                           pfad("M5.7 18.8 A7 5.6 0 0 1 18.3 18.8", w=1.8)]
S["person.crop.circle.badge.exclamationmark"] = S["person.crop.circle"] + plakette(ausruf)
S["person.badge.plus"] = person(w=1.8, dx=-2, s=0.9) + plakette(plus)
S["person.badge.minus"] = person(w=1.8, dx=-2, s=0.9) + plakette(minus)
S["trash"] = [linie(3.5, 6, 20.5, 6), pfad("M9 6 V4 A1 1 0 0 1 10 3 H14 A1 1 0 0 1 15 4 V6"),
              pfad("M5.5 6 L6.6 19.7 A2 2 0 0 0 8.6 21.5 H15.4 A2 2 0 0 0 17.4 19.7 L18.5 6"),
              linie(10, 10, 10, 17.5, w=1.6), linie(14, 10, 14, 17.5, w=1.6)]
S["tag"] = [pfad("M3 4.5 A1.5 1.5 0 0 1 4.5 3 H11 L21 13 L13 21 L3 11 Z"), kreis(7.8, 7.8, 1.6, gefuellt=True)]
S["link"] = [gruppe([rechteck(1.8, 8.3, 11.5, 7.4, 3.7, w=2.1), rechteck(10.7, 8.3, 11.5, 7.4, 3.7, w=2.1)],
                    1, 0, 0, -45)]
S["link.badge.plus"] = S["link"] + plakette(plus)
S["magnifyingglass"] = [kreis(10, 10, 6.5, w=2.2), linie(14.8, 14.8, 20.5, 20.5, w=2.6)]
S["clock"] = [kreis(12, 12, 9.5, w=1.8), zug([(12, 6.5), (12, 12), (15.8, 14.2)], w=1.8)]
S["clock.arrow.circlepath"] = [pfad("M4.6 13.5 A7.8 7.8 0 1 0 6.2 6.6", w=1.8), zug([(2.8, 4.8), (6.6, 6.8), (7.3, 2.9)], w=1.8),
                               zug([(12.5, 8), (12.5, 12.5), (15.5, 14.3)], w=1.8)]
S["globe"] = [kreis(12, 12, 9.5, w=1.6), ellipse(12, 12, 4.2, 9.5, w=1.6), linie(2.5, 12, 21.5, 12, w=1.6),
              pfad("M4 7 Q12 9.5 20 7", w=1.4), pfad("M4 17 Q12 14.5 20 17", w=1.4)]
S["iphone"] = [rechteck(6.5, 2, 11, 20, 2.5, w=1.8), linie(10.5, 4.7, 13.5, 4.7, w=1.4)]
S["laptopcomputer"] = [rechteck(4.5, 5, 15, 10.5, 1.5, w=1.8), pfad("M1.5 18.5 H22.5 L21.5 19.8 H2.5 Z", gefuellt=True)]
S["desktopcomputer"] = [rechteck(2.5, 3.5, 19, 13, 1.6, w=1.8), linie(12, 16.5, 12, 20, w=1.8), linie(8, 20.5, 16, 20.5, w=1.8)]
S["laptopcomputer.and.iphone"] = [rechteck(3, 5, 13, 9, 1.3, w=1.6), pfad("M0.8 17 H14.5 V18.4 H1.5 Z", gefuellt=True),
                                  rechteck(16, 8, 7, 13, 1.5, "#fff", True), rechteck(17, 9, 5.5, 11.5, 1.4, w=1.5)]
S["key"] = [kreis(7.5, 12, 4.5, w=1.9), linie(12, 12, 21.5, 12, w=1.9), linie(18.5, 12, 18.5, 15.5, w=1.9),
            linie(15.5, 12, 15.5, 14.5, w=1.9)]
S["eye"] = [pfad("M1.8 12 Q12 1.2 22.2 12 Q12 22.8 1.8 12 Z", w=1.8), kreis(12, 12, 3.3, gefuellt=True)]
S["pencil"] = [gruppe([rechteck(10, 1.5, 4, 16, 0.8, w=1.8), zug([(10, 17.5), (12, 22), (14, 17.5)], w=1.8)], 1, 0, 0, 45)]
S["list.bullet"] = [kreis(4.5, y, 1.6, gefuellt=True) for y in (6, 12, 18)] + [linie(9, y, 21, y) for y in (6, 12, 18)]
S["list.bullet.indent"] = [kreis(4.5, 5, 1.5, gefuellt=True), linie(8.5, 5, 21, 5),
                           kreis(9.5, 12, 1.5, gefuellt=True), linie(13.5, 12, 21, 12),
                           kreis(9.5, 19, 1.5, gefuellt=True), linie(13.5, 19, 21, 19)]
S["list.bullet.rectangle"] = [rechteck(2, 3.5, 20, 17, 2.5, w=1.8)] + \
    [kreis(6.5, y, 1.2, gefuellt=True) for y in (8.5, 12, 15.5)] + [linie(9.5, y, 18, y, w=1.6) for y in (8.5, 12, 15.5)]
S["slider.horizontal.3"] = [linie(3, y, 21, y, w=1.6) for y in (6, 12, 18)] + \
    [kreis(x, y, 2.4, "#fff", True) for x, y in ((15, 6), (8, 12), (13, 18))] + \
    [kreis(x, y, 2.4, w=1.6) for x, y in ((15, 6), (8, 12), (13, 18))]
S["square.grid.2x2"] = [rechteck(x, y, 7.5, 7.5, 1.8, w=1.8) for x in (3, 13.5) for y in (3, 13.5)]
S["square.and.arrow.up"] = [pfad("M8 9.5 H6.5 A1.5 1.5 0 0 0 5 11 V20 A1.5 1.5 0 0 0 6.5 21.5 H17.5 "
                                 "A1.5 1.5 0 0 0 19 20 V11 A1.5 1.5 0 0 0 17.5 9.5 H16", w=1.8),
                            linie(12, 15, 12, 2.5, w=1.8), zug([(8, 6.5), (12, 2.5), (16, 6.5)], w=1.8)]
S["square.and.arrow.up.on.square"] = [rechteck(8, 8, 13.5, 13.5, 2, w=1.6), rechteck(2, 2, 14, 14, 2.2, "#fff", True),
                                      pfad("M6 7 H4.5 A1.5 1.5 0 0 0 3 8.5 V14 A1.5 1.5 0 0 0 4.5 15.5 H13.5 "
                                           "A1.5 1.5 0 0 0 15 14 V8.5 A1.5 1.5 0 0 0 13.5 7 H12", w=1.6),
                                      linie(9, 11, 9, 2, w=1.6), zug([(6.5, 4.5), (9, 2), (11.5, 4.5)], w=1.6)]
S["plus.square.on.square"] = [rechteck(8, 8, 13.5, 13.5, 2, w=1.6), rechteck(2, 2, 14, 14, 2.2, "#fff", True),
                              rechteck(2.5, 2.5, 13, 13, 2, w=1.6), linie(9, 5.5, 9, 12.5, w=1.6), linie(5.5, 9, 12.5, 9, w=1.6)]
S["rectangle.portrait.and.arrow.right"] = [pfad("M13.5 7 V4.5 A1.5 1.5 0 0 0 12 3 H5 A1.5 1.5 0 0 0 3.5 4.5 V19.5 "
                                                "A1.5 1.5 0 0 0 5 21 H12 A1.5 1.5 0 0 0 13.5 19.5 V17", w=1.8),
                                           linie(9, 12, 21.5, 12, w=1.8), zug([(17.5, 8), (21.5, 12), (17.5, 16)], w=1.8)]
S["square.grid.2x2"] = S["square.grid.2x2"]
S["text.bubble"] = [pfad("M5 3.5 H19 A2.5 2.5 0 0 1 21.5 6 V14.5 A2.5 2.5 0 0 1 19 17 H10 L5.5 21 V17 H5 "
                         "A2.5 2.5 0 0 1 2.5 14.5 V6 A2.5 2.5 0 0 1 5 3.5 Z", w=1.8),
                    linie(7, 8.2, 17, 8.2, w=1.6), linie(7, 12.2, 14, 12.2, w=1.6)]


def schreiben(ordner):
    for name, teile in sorted(S.items()):
        svg = ('<svg xmlns="http://www.w3.org/2000/svg" version="1.2" baseProfile="tiny" '
               'width="24" height="24" viewBox="0 0 24 24">' + "".join(teile) + "</svg>\n")
        with open(os.path.join(ordner, name + ".svg"), "w") as f:
            f.write(svg)
    # The resource list the build compiles in (":/symbole/<name>.svg").
    with open(os.path.join(ordner, "symbole.qrc"), "w") as f:
        f.write('<RCC>\n  <qresource prefix="/symbole">\n')
        for name in sorted(S):
            f.write(f'    <file>{name}.svg</file>\n')
        f.write("  </qresource>\n</RCC>\n")
    return sorted(S)


if __name__ == "__main__":
    hier = os.path.dirname(os.path.abspath(__file__))
    namen = schreiben(hier)
    print(len(namen), "symbols")
