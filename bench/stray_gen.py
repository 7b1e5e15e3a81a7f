#!/usr/bin/env python3
"""Writes the OSM XML inputs of the stray-vertex and comb benchmark.

Usage: stray_gen.py pole OUT.osm
       stray_gen.py comb OUT.osm TEETH
       stray_gen.py zero IN.osm OUT.osm

pole: one two-node path from near the south pole to near the north pole,
across the whole map (its box is the world).
comb: one closed landuse=forest way, a comb of TEETH rectangular teeth,
inside one zoom-10 tile near Seoul (4 nodes a tooth).
zero: IN.osm (a converted Korean layer) with its last node moved to
(0, 0), the classic stray vertex of a broken record.
"""
import re
import sys

META = ' version="1" timestamp="2026-01-01T00:00:00Z" changeset="1" uid="1" user="b"'
HEAD = '<?xml version="1.0" encoding="UTF-8"?>\n<osm version="0.6" generator="stray_gen">\n'


def node(f, i, lat, lon):
    f.write(f'  <node id="{i}" lat="{lat:.7f}" lon="{lon:.7f}"{META}/>\n')


def way(f, refs, tags):
    f.write(f'  <way id="1"{META}>\n')
    for r in refs:
        f.write(f'    <nd ref="{r}"/>\n')
    for k, v in tags:
        f.write(f'    <tag k="{k}" v="{v}"/>\n')
    f.write("  </way>\n")


def pole(out):
    with open(out, "w", encoding="utf-8", newline="\n") as f:
        f.write(HEAD)
        node(f, 1, -85.0, -179.0)
        node(f, 2, 85.0, 179.0)
        way(f, [1, 2], [("highway", "path")])
        f.write("</osm>\n")


def comb(out, teeth):
    # The zoom-10 tile of 37.5 N 127.0 E spans 126.914..127.266 E and
    # 37.439..37.718 N: the comb keeps well inside it.
    west, east, base, top, spine = 126.93, 127.25, 37.50, 37.70, 37.45
    pitch = (east - west) / teeth
    with open(out, "w", encoding="utf-8", newline="\n") as f:
        f.write(HEAD)
        i = 0
        for t in range(teeth):
            x = west + t * pitch
            for lat, lon in ((base, x), (top, x), (top, x + pitch / 2), (base, x + pitch / 2)):
                i += 1
                node(f, i, lat, lon)
        node(f, i + 1, spine, east)
        node(f, i + 2, spine, west)
        way(f, list(range(1, i + 3)) + [1], [("landuse", "forest")])
        f.write("</osm>\n")


def zero(src, out):
    text = open(src, encoding="utf-8").read()
    last = None
    for m in re.finditer(r'<node id="(-?\d+)" lat="[^"]*" lon="[^"]*"', text):
        last = m
    if last is None:
        sys.exit("no node in " + src)
    moved = f'<node id="{last.group(1)}" lat="0.00000000" lon="0.00000000"'
    with open(out, "w", encoding="utf-8", newline="\n") as f:
        f.write(text[: last.start()] + moved + text[last.end():])


if __name__ == "__main__":
    kind = sys.argv[1]
    if kind == "pole":
        pole(sys.argv[2])
    elif kind == "comb":
        comb(sys.argv[2], int(sys.argv[3]))
    elif kind == "zero":
        zero(sys.argv[2], sys.argv[3])
    else:
        sys.exit(__doc__)
