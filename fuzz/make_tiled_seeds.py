#!/usr/bin/env python3
"""Writes the seed maps of tiled_map_fuzz into DIR: small Tiled maps of the
shape mvlmap exports (three 128 x 128 tile layers, the mavorn.* properties,
a tileset whose tiles carry mavorn.word), in both formats and every layer
encoding but zstd, which Python does not write. usage: make_tiled_seeds.py DIR"""
import base64
import gzip
import json
import os
import struct
import sys
import zlib

SIDE = 128
WORDS = [0, 1, 0x2A, 0xFFFF]  # tile id k stands for WORDS[k]


def cells(plane):
    """gids row by row: a frame of tile 2 round a floor of tile 1, and a few
    cells of the last tile; S and I mostly empty."""
    out = []
    for y in range(SIDE):
        for x in range(SIDE):
            edge = x in (0, SIDE - 1) or y in (0, SIDE - 1)
            if plane == 0:
                out.append(3 if edge else 2)
            else:
                out.append(4 if (x, y) in ((5, 5), (60, 70)) else 0)
    return out


def packed(gids, compression):
    raw = struct.pack("<%dI" % len(gids), *gids)
    if compression == "zlib":
        raw = zlib.compress(raw, 9)
    elif compression == "gzip":
        raw = gzip.compress(raw, 9, mtime=0)
    return base64.b64encode(raw).decode()


PROPS = [("mavorn.name", "string", "Seed"),
         ("mavorn.name_bytes", "string", "53656564" + "00" * 20),
         ("mavorn.slot", "int", 3),
         ("mavorn.rlewtag", "int", 0xABCD),
         ("mavorn.specials", "int", 0),
         ("mavorn.crc", "int", -1)]


def json_map(compressions):
    layers = []
    for i, name in enumerate("WSI"):
        gids = cells(i)
        compression = compressions[i]
        layer = {"id": i + 1, "name": name, "type": "tilelayer", "width": SIDE, "height": SIDE,
                 "x": 0, "y": 0, "opacity": 1, "visible": True}
        if compression is None:
            layer["data"] = gids
        else:
            layer["encoding"] = "base64"
            if compression:
                layer["compression"] = compression
            layer["data"] = packed(gids, compression)
        layers.append(layer)
    tiles = [{"id": k, "properties": [{"name": "mavorn.word", "type": "int", "value": w}]}
             for k, w in enumerate(WORDS)]
    m = {"type": "map", "version": "1.8", "orientation": "orthogonal", "renderorder": "right-down",
         "width": SIDE, "height": SIDE, "tilewidth": 16, "tileheight": 16, "infinite": False,
         "nextlayerid": 4, "nextobjectid": 1,
         "properties": [{"name": n, "type": t, "value": v} for n, t, v in PROPS],
         "layers": layers,
         "tilesets": [{"firstgid": 1, "name": "mavorn words", "tilewidth": 16, "tileheight": 16,
                       "tilecount": len(WORDS), "columns": len(WORDS), "tiles": tiles}]}
    return json.dumps(m, separators=(",", ":"))


def xml_map(compressions):
    out = ['<?xml version="1.0" encoding="UTF-8"?>',
           '<map version="1.8" orientation="orthogonal" renderorder="right-down" width="128" height="128"'
           ' tilewidth="16" tileheight="16" infinite="0" nextlayerid="4" nextobjectid="1">',
           '<properties>']
    for n, t, v in PROPS:
        kind = ' type="int"' if t == "int" else ""
        out.append('<property name="%s"%s value="%s"/>' % (n, kind, v))
    out.append('</properties>')
    out.append('<tileset firstgid="1" name="mavorn words" tilewidth="16" tileheight="16" tilecount="%d"'
               ' columns="%d">' % (len(WORDS), len(WORDS)))
    for k, w in enumerate(WORDS):
        out.append('<tile id="%d"><properties><property name="mavorn.word" type="int" value="%d"/>'
                   '</properties></tile>' % (k, w))
    out.append('</tileset>')
    for i, name in enumerate("WSI"):
        gids = cells(i)
        compression = compressions[i]
        out.append('<layer id="%d" name="%s" width="128" height="128">' % (i + 1, name))
        if compression is None:
            rows = [",".join(str(g) for g in gids[r * SIDE:(r + 1) * SIDE]) for r in range(SIDE)]
            out.append('<data encoding="csv">\n' + ",\n".join(rows) + '\n</data>')
        else:
            attr = ' compression="%s"' % compression if compression else ""
            out.append('<data encoding="base64"%s>%s</data>' % (attr, packed(gids, compression)))
        out.append('</layer>')
    out.append('</map>')
    return "\n".join(out) + "\n"


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    d = sys.argv[1]
    os.makedirs(d, exist_ok=True)
    # A layer's encoding: None for CSV, else base64 and that compression.
    # CSV layers are large, so one to a seed.
    seeds = {"zlib.tmj": json_map(["zlib"] * 3), "gzip.tmx": xml_map(["gzip"] * 3),
             "csv-zlib.tmj": json_map([None, "zlib", "gzip"]), "csv-gzip.tmx": xml_map([None, "gzip", "zlib"])}
    for name, text in seeds.items():
        with open(os.path.join(d, name), "w") as f:
            f.write(text)


main()
