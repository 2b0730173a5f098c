"""The looks of the embedder's training crops and measurement sets: they reproduce the renderer
where they claim to, vary where they should, and give the same pixels for the same seed."""

import itertools
import tempfile
import unittest
from pathlib import Path

import numpy as np

from tools import render
from tools.embedder import common, looks, make_eval_frames, training_crops
from tools.render.layout import SPRITE_H, SPRITE_W


class RendererPanels(unittest.TestCase):
    def test_the_renderers_panels_give_the_renderers_tiles(self):
        # The database's first three backgrounds must be the frames the renderer draws, pixel for pixel.
        for name, background in itertools.product(("0006.png", "0026_01.png", "0479_03.png"),
                                                  ("my1_sel", "my1_unsel", "opp1_opp")):
            with self.subTest(sprite=name, background=background):
                np.testing.assert_array_equal(
                    looks.slot_tile(name, looks.DATABASE_PANELS[background]),
                    np.asarray(render.sprite_tile(name, background)))

    def test_a_frame_in_the_renderers_look_is_the_renderers_frame(self):
        screen = render.PreviewScreen(["0006.png", "0025.png", "0094.png", "0130.png", "0445.png", "0887.png"],
                                      ["0003.png", "0059_01.png", "0214.png", "0465.png", "0479_03.png", "0995.png"],
                                      picks=[5, 2], seed=3)
        np.testing.assert_array_equal(np.asarray(looks.render_frame(screen, looks.renderer_look())),
                                      np.asarray(render.render_preview(screen)))


class DatabasePanels(unittest.TestCase):
    def test_eighteen_different_backgrounds_spanning_dark_to_bright(self):
        tiles = {name: looks.slot_tile(None, panel).astype(np.int32)
                 for name, panel in looks.DATABASE_PANELS.items()}
        self.assertEqual(tuple(tiles), render.BACKGROUND_NAMES)
        for (a, ta), (b, tb) in itertools.combinations(tiles.items(), 2):
            with self.subTest(first=a, second=b):
                self.assertGreater(np.abs(ta - tb).mean(), 12.0)
        lumas = [looks.luma(t.reshape(-1, 3).mean(axis=0)) for t in tiles.values()]
        self.assertLess(min(lumas), 30)
        self.assertGreater(max(lumas), 220)


class PanelPixels(unittest.TestCase):
    def test_gradients_run_from_one_colour_to_the_other(self):
        cases = [  # gradient, (row, column) of the first colour, (row, column) of the second
            ("vertical", (0, 50), (SPRITE_H - 1, 50)),
            ("horizontal", (50, 0), (50, SPRITE_W - 1)),
            ("diagonal", (0, 0), (SPRITE_H - 1, SPRITE_W - 1)),
        ]
        for gradient, first, second in cases:
            with self.subTest(gradient=gradient):
                pixels = looks.panel_pixels(looks.Panel((10, 200, 30), (250, 0, 120), gradient), SPRITE_W)
                np.testing.assert_allclose(pixels[first], (10, 200, 30), atol=0.5)
                np.testing.assert_allclose(pixels[second], (250, 0, 120), atol=0.5)

    def test_an_outline_is_as_wide_as_asked_and_leaves_the_inside(self):
        for width in (2, 5):
            with self.subTest(width=width):
                pixels = looks.panel_pixels(looks.Panel((40, 40, 40), highlights=("outline",),
                                                        accent=(255, 0, 0), width=width), SPRITE_W)
                np.testing.assert_array_equal(pixels[SPRITE_H // 2, :width], [(255, 0, 0)] * width)
                np.testing.assert_array_equal(pixels[SPRITE_H // 2, width], (40, 40, 40))
                np.testing.assert_array_equal(pixels[width, SPRITE_W // 2], (40, 40, 40))

    def test_bright_looks_keep_to_their_luma_range(self):
        rng = np.random.default_rng(4)
        for _ in range(50):
            look = looks.random_look(rng, "bright")
            for panel in (look.unsel, look.opp):
                self.assertGreaterEqual(looks.luma(panel.colour), 160)


class CapturePath(unittest.TestCase):
    def test_shift_moves_the_picture_and_repeats_the_edge(self):
        pixels = np.arange(5 * 4 * 3, dtype=np.uint8).reshape(5, 4, 3)
        moved = looks.shift(pixels, 1, 2)
        np.testing.assert_array_equal(moved[2:, 1:], pixels[:3, :3])
        np.testing.assert_array_equal(moved[0, 0], pixels[0, 0])

    def test_h264_keeps_size_and_order_and_stays_near_the_picture(self):
        rng = np.random.default_rng(1)
        frames = [np.full((SPRITE_H + 2, SPRITE_W, 3), v, np.uint8) for v in (30, 200)]
        frames[1][40:60, 40:60] = rng.integers(0, 256, (20, 20, 3))
        coded = looks.h264_frames(frames, 23)
        self.assertEqual(coded.shape, (2, SPRITE_H + 2, SPRITE_W, 3))
        self.assertLess(np.abs(coded[0].astype(int) - 30).mean(), 3)
        self.assertLess(np.abs(coded[1, :30].astype(int) - 200).mean(), 3)

    def test_720p_path_keeps_the_size_and_softens_edges(self):
        pixels = np.zeros((30, 48, 3), np.uint8)
        pixels[:, 24:] = 255
        for method in ("bilinear", "bicubic"):
            with self.subTest(method=method):
                out = looks.through_720p(pixels, method)
                self.assertEqual(out.shape, pixels.shape)
                self.assertTrue(((out[:, 20:28] > 0) & (out[:, 20:28] < 255)).any())


class TrainingBatches(unittest.TestCase):
    def test_a_batch_is_a_function_of_its_number(self):
        first, labels = training_crops.batch(5, 6)
        again, labels_again = training_crops.batch(5, 6)
        other, _ = training_crops.batch(6, 6)
        np.testing.assert_array_equal(first, again)
        np.testing.assert_array_equal(labels, labels_again)
        self.assertFalse(np.array_equal(first, other))
        self.assertEqual(first.shape, (6, SPRITE_H, SPRITE_W, 3))
        self.assertTrue(((labels >= 0) & (labels <= training_crops.empty_class())).all())

    def test_labels_cover_the_empty_panel_and_the_hard_sprites(self):
        labels = np.concatenate([training_crops.batch(n, 40)[1] for n in range(10)])
        hard = {common.names().index(n) for n in training_crops.HARD_SPRITES}
        self.assertIn(training_crops.empty_class(), labels)
        share = np.isin(labels, list(hard)).mean()
        self.assertGreater(share, training_crops.HARD_SHARE / 2)


class MeasurementFrames(unittest.TestCase):
    def test_a_frame_already_written_gives_the_same_truth(self):
        with tempfile.TemporaryDirectory() as out:
            for kind in ("own", "gradient"):
                with self.subTest(set=kind):
                    drawn = make_eval_frames.render_frame((Path(out), kind, 7))
                    kept = make_eval_frames.render_frame((Path(out), kind, 7))
                    self.assertEqual(drawn, kept)
                    self.assertTrue((Path(out) / drawn["file"]).exists())
                    Path(out, drawn["file"]).unlink()


if __name__ == "__main__":
    unittest.main()
