#!/usr/bin/env python3
"""Writes a synthetic OSM XML file for the merge benchmark.

Usage: merge_gen.py OUT.osm SIZE_MB SEED

The file looks like a real extract: nodes with full metadata (some tagged),
then ways over those nodes with nd refs and tags, then a few relations that
the merger leaves out.
"""
import random
import sys

NAMES = ["Main Street", "High Road", "북한산로", "Rue de la Paix", "Calle Mayor", "公园路"]
KEYS = [("highway", ["residential", "service", "footway", "primary"]),
        ("building", ["yes", "house", "apartments"]),
        ("amenity", ["cafe", "school", "bench", "parking"]),
        ("natural", ["tree", "water"])]


def main():
    out_path, size_mb, seed = sys.argv[1], float(sys.argv[2]), int(sys.argv[3])
    rnd = random.Random(seed)
    target = int(size_mb * 1024 * 1024)
    base_id = 1000000000 + seed * 100000000
    lat0, lon0 = 33.0 + rnd.random() * 5, 124.0 + rnd.random() * 6
    written = 0
    node_ids = []
    with open(out_path, "w", encoding="utf-8", newline="\n") as f:
        head = "<?xml version='1.0' encoding='UTF-8'?>\n<osm version=\"0.6\" generator=\"merge_gen\">\n"
        f.write(head)
        written += len(head)
        chunk = []
        nid = base_id
        # Nodes take about 85% of the file, ways the rest.
        while written < target * 0.85:
            nid += rnd.randint(1, 3)
            node_ids.append(nid)
            lat = lat0 + rnd.random() * 0.5
            lon = lon0 + rnd.random() * 0.5
            attrs = (f'  <node id="{nid}" version="{rnd.randint(1, 9)}" timestamp="2021-0{rnd.randint(1, 9)}-1{rnd.randint(0, 9)}T12:34:56Z" '
                     f'uid="{rnd.randint(1, 999999)}" user="mapper{rnd.randint(1, 5000)}" changeset="{rnd.randint(1, 99999999)}" '
                     f'lat="{lat:.7f}" lon="{lon:.7f}"')
            if rnd.random() < 0.08:
                k, vs = rnd.choice(KEYS)
                s = (attrs + ">\n" + f'    <tag k="{k}" v="{rnd.choice(vs)}"/>\n'
                     + f'    <tag k="name" v="{rnd.choice(NAMES)} {rnd.randint(1, 99)}"/>\n  </node>\n')
            else:
                s = attrs + "/>\n"
            chunk.append(s)
            written += len(s.encode("utf-8"))
            if len(chunk) >= 10000:
                f.write("".join(chunk))
                chunk = []
        wid = base_id
        n = len(node_ids)
        while written < target:
            wid += rnd.randint(1, 3)
            start = rnd.randrange(0, max(1, n - 30))
            refs = node_ids[start:start + rnd.randint(4, 25)]
            lines = [f'  <way id="{wid}" version="{rnd.randint(1, 9)}" timestamp="2022-03-04T05:06:07Z" '
                     f'uid="{rnd.randint(1, 999999)}" user="mapper{rnd.randint(1, 5000)}" changeset="{rnd.randint(1, 99999999)}">\n']
            lines += [f'    <nd ref="{r}"/>\n' for r in refs]
            k, vs = rnd.choice(KEYS)
            lines.append(f'    <tag k="{k}" v="{rnd.choice(vs)}"/>\n')
            lines.append(f'    <tag k="name" v="{rnd.choice(NAMES)}"/>\n  </way>\n')
            s = "".join(lines)
            chunk.append(s)
            written += len(s.encode("utf-8"))
            if len(chunk) >= 2000:
                f.write("".join(chunk))
                chunk = []
        f.write("".join(chunk))
        f.write(f'  <relation id="{base_id}" version="1">\n'
                f'    <member type="way" ref="{base_id + 1}" role="outer"/>\n'
                '    <tag k="type" v="multipolygon"/>\n  </relation>\n</osm>\n')


if __name__ == "__main__":
    main()
