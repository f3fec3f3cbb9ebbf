#!/usr/bin/env python3
"""Writes a folder tree of mixed text and binary files for the zip benchmark.

usage: make_tree.py FOLDER TOTAL_BYTES FILES [SEED]

Half the files are text (words drawn from a small vocabulary, lines of varying length), the
other half binary: records with counters and repeated fields, some of them followed by random
bytes that do not compress. Sizes vary around TOTAL_BYTES / FILES; folders are nested three
levels deep, about fifty files to a folder.
"""
import os
import random
import sys

WORDS = ("actualizacion archivo version sistema carpeta descarga servidor usuario ventana "
         "boton registro error mensaje proceso tiempo linea texto datos zorlumo drovak "
         "the of and to in is that for it as with was on be by this are from").split()


def text_file(rng, size):
    parts, length = [], 0
    while length < size:
        line = " ".join(rng.choice(WORDS) for _ in range(rng.randint(3, 14)))
        line += " %d\n" % rng.randint(0, 100000)
        parts.append(line)
        length += len(line)
    return "".join(parts).encode()[:size]


def binary_file(rng, size):
    out = bytearray()
    counter = rng.randint(0, 1 << 20)
    while len(out) < size:
        counter += rng.randint(1, 3)
        out += counter.to_bytes(4, "little") + bytes([counter & 0xFF]) * 4 + b"\x00\x00\x01\x00"
        if rng.random() < 0.02:
            out += rng.randbytes(rng.randint(64, 4096))
    return bytes(out[:size])


def main():
    folder, total, files = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    rng = random.Random(int(sys.argv[4]) if len(sys.argv) > 4 else 1)
    average = total // files
    written = 0
    for index in range(files):
        remaining = files - index
        size = (total - written) if remaining == 1 else max(
            1, int(average * rng.uniform(0.2, 1.8)))
        size = min(size, total - written - (remaining - 1))
        path = os.path.join(folder, "d%02d" % (index // 500), "s%02d" % (index // 50 % 10))
        os.makedirs(path, exist_ok=True)
        kind = index % 2
        data = text_file(rng, size) if kind == 0 else binary_file(rng, size)
        with open(os.path.join(path, "f%05d.%s" % (index, "txt" if kind == 0 else "bin")),
                  "wb") as out:
            out.write(data)
        written += size


if __name__ == "__main__":
    main()
