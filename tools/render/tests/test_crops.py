"""Training crops come from the same pixels as full frames and hold exactly one text line."""

import unittest

import numpy as np

from tools.render import battle, crops, fonts, preview, sprites
from tools.render.layout import BACKGROUND_NAMES, SPRITE_H, SPRITE_W

CASES = [
    ("message", "상대 한카리아스의 지진!", {}),
    ("banner", "까칠한피부", {"side": "my"}),
    ("banner", "먹다남은음식", {"side": "opp"}),
    ("name", "날개치는머리", {"format": "single", "side": "opp"}),
    ("name", "미라이돈", {"format": "double", "side": "my", "slot": 2}),
    ("top", "캐주얼배틀  더블배틀", {}),
    ("bottom_left", "통신 대기 중", {}),
]


class TextCrops(unittest.TestCase):
    def test_region_patch_equals_the_same_rectangle_of_a_full_frame(self):
        for kind, text, kw in CASES:
            with self.subTest(kind=kind, **kw):
                patch = crops.text_region(kind, text, seed=5, vary=False, **kw)
                screen = crops._screen(kind, text, fonts.DEFAULT_FACE, 5, kw.get("format", "single"),
                                       kw.get("side", "opp"), kw.get("slot", 1))
                module = preview if isinstance(screen, preview.PreviewScreen) else battle
                full = np.asarray(module.render(screen))
                r = crops.region_for(kind, kw.get("format", "single"), kw.get("side", "opp"), kw.get("slot", 1))
                np.testing.assert_array_equal(patch, full[r.y:r.y + r.h, r.x:r.x + r.w])

    def test_each_kind_gives_one_line_of_plausible_size(self):
        for kind, text, kw in CASES:
            with self.subTest(kind=kind, **kw):
                line = crops.text_line(kind, text, seed=1, **kw)
                self.assertIsNotNone(line)
                h, w = line.shape[:2]
                scale = 3 if kind == "name" else 1
                # Glyph height plus the recogniser's margins of six rows above and below.
                self.assertTrue(12 * scale <= h <= 60 * scale, h)
                self.assertGreater(w, h)

    def test_longer_text_gives_a_wider_line(self):
        short = crops.text_line("message", "가랏! 리자몽!")
        long = crops.text_line("message", "가랏! 리자몽! 망나뇽!")
        self.assertGreater(long.shape[1], short.shape[1])

    def test_seed_and_face_change_the_pixels_deterministically(self):
        a = crops.text_line("banner", "위협", seed=1)
        np.testing.assert_array_equal(a, crops.text_line("banner", "위협", seed=1))
        self.assertFalse(np.array_equal(a, crops.text_line("banner", "위협", seed=2)))
        for face in fonts.available_faces()[:4]:
            with self.subTest(face=face):
                self.assertIsNotNone(crops.text_line("message", "리자몽의 화염방사!", face=face))

    def test_unknown_kind_and_slot_are_refused(self):
        with self.assertRaises(ValueError):
            crops.text_line("title", "가나다")
        with self.assertRaises(KeyError):
            crops.text_line("name", "가나다", format="single", side="my", slot=2)


class SpriteTiles(unittest.TestCase):
    def test_every_database_background_names_a_tile(self):
        self.assertEqual(len(BACKGROUND_NAMES), 18)
        for name in BACKGROUND_NAMES:
            with self.subTest(name=name):
                tile = preview.background_tile(name)
                self.assertEqual(tile.size, (SPRITE_W, SPRITE_H))
                sprite = preview.sprite_tile("0026_01.png", name)
                self.assertEqual(sprite.size, (SPRITE_W, SPRITE_H))
                self.assertFalse(np.array_equal(np.asarray(sprite), np.asarray(tile)))

    def test_every_sprite_of_the_table_loads_and_scales_into_the_area(self):
        for file in sprites.table():
            tile = sprites.sprite_rgba(file)
            self.assertEqual(tile.size, (SPRITE_W, SPRITE_H), file)
            self.assertGreater(np.asarray(tile)[..., 3].max(), 0, file)

    def test_unknown_sprite_and_background_are_refused(self):
        with self.assertRaises(KeyError):
            preview.sprite_tile("9999.png", "sel")
        with self.assertRaises(ValueError):
            preview.sprite_tile("0001.png", "my1_hover")


if __name__ == "__main__":
    unittest.main()
