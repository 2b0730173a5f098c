"""The committed strips are what the drawing code makes today, cell for cell."""

import tempfile
import unittest
from pathlib import Path

import numpy as np
from PIL import Image

from tools.render import preview, reference, strips
from tools.render.layout import HP_CELL_W, HP_GLYPHS, ICON, ORDER_W, TYPE_ICON_NAMES

ROOT = Path(__file__).resolve().parents[3]


class CommittedStrips(unittest.TestCase):
    def test_committed_files_match_a_fresh_build(self):
        for name, image in strips.build().items():
            with self.subTest(strip=name):
                committed = Image.open(ROOT / "core" / "data" / name)
                self.assertEqual(committed.mode, image.mode)
                self.assertEqual(committed.size, image.size)
                np.testing.assert_array_equal(np.asarray(committed), np.asarray(image),
                                              err_msg="regenerate with: python3 -m tools.render strips")

    def test_writing_twice_gives_the_same_bytes(self):
        with tempfile.TemporaryDirectory() as a, tempfile.TemporaryDirectory() as b:
            for pa, pb in zip(strips.write(a), strips.write(b)):
                self.assertEqual(pa.read_bytes(), pb.read_bytes(), pa.name)


class HpCells(unittest.TestCase):
    def test_each_glyph_alone_is_nearest_to_its_own_cell(self):
        # The cell of a glyph is cut in context; a glyph cut at another height must still find it.
        cells = strips.cells(np.asarray(strips.hp_digits()), HP_CELL_W)
        for height in (15, 19, 28, 32):
            for k, ch in enumerate(HP_GLYPHS):
                with self.subTest(height=height, glyph=ch):
                    got = strips.hp_glyph_cell(ch, height)
                    dists = [reference.squared_difference(got, c) for c in cells]
                    self.assertEqual(int(np.argmin(dists)), k)


class IconAndOrderCells(unittest.TestCase):
    def test_every_type_icon_is_far_from_every_other_cell(self):
        # The reader accepts an icon within 40,000,000; a neighbour inside that would be misread.
        cells = strips.cells(np.asarray(strips.type_icons()), ICON)
        self.assertEqual(len(cells), len(TYPE_ICON_NAMES))
        for i in range(len(cells)):
            for j in range(i + 1, len(cells)):
                self.assertGreater(reference.squared_difference(cells[i], cells[j]), 4e6,
                                   (TYPE_ICON_NAMES[i], TYPE_ICON_NAMES[j]))

    def test_order_cells_are_the_drawn_cards_then_the_unpicked_slot(self):
        cells = strips.cells(np.asarray(strips.order_digits()), ORDER_W)
        for cell, order in zip(cells, (1, 2, 3, 4, None)):
            np.testing.assert_array_equal(cell, np.asarray(preview.order_tile(order)))


if __name__ == "__main__":
    unittest.main()
