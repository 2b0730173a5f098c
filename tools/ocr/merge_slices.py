#!/usr/bin/python3
"""Joins the numbered slices of a web font package (one face cut into many small WOFF files, each
for a range of characters) into one TrueType file that the line generator can draw with.

  merge_slices.py OUT.ttf SLICE.woff...
"""

import sys

from fontTools.merge import Merger, Options


def merge(out, slices):
    # The layout and vertical tables are left out: the generator draws single characters with their
    # advances, and the slices' layout tables do not merge.
    merger = Merger(options=Options(drop_tables=["GSUB", "GPOS", "GDEF", "vhea", "vmtx", "VORG"]))
    font = merger.merge(sorted(slices))
    font.flavor = None
    font.save(out)
    return len(font.getBestCmap())


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    print(f"{sys.argv[1]}: {merge(sys.argv[1], sys.argv[2:])} characters")


if __name__ == "__main__":
    main()
