"""Every region the logger reads, cropped from rendered frames, holds the element it expects."""

import unittest
from pathlib import Path

import numpy as np
from PIL import Image

from tools.render import battle, preview, reference, strips
from tools.render.layout import (HP_CELL_W, HP_GLYPHS, ICON, MY_HP_SLOTS, NO_TYPE, OPP_HP_SLOTS,
                                 ORDER_W, REGIONS, SPRITE_H, SPRITE_W, TYPE_ICON_NAMES, icon_points,
                                 order_corner, sprite_corner)

ROOT = Path(__file__).resolve().parents[3]
STRIPS = ROOT / "core" / "data"


def load_strip(name, mode):
    return np.asarray(Image.open(STRIPS / name).convert(mode))


def crop(frame, x, y, w, h):
    return frame[y:y + h, x:x + w]


def region_crop(frame, name):
    r = REGIONS[name]
    return crop(frame, r.x, r.y, r.w, r.h)


def changed_box(a, b):
    """Bounding box (left, top, right, bottom) of the pixels that differ between two frames."""
    ys, xs = np.nonzero((a != b).any(axis=2))
    return (int(xs.min()), int(ys.min()), int(xs.max()) + 1, int(ys.max()) + 1)


def inside(box, region):
    l, t, r, b = box
    return l >= region.x and t >= region.y and r <= region.x + region.w and b <= region.y + region.h


MY = ["0006.png", "0026_01.png", "0149.png", "0445.png", "0987.png", "1000.png"]
OPP = ["0025.png", "0006_01.png", "0212.png", "0248.png", "0700.png", "0959.png"]


class TeamPreviewRegions(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.screen = preview.PreviewScreen(MY, OPP, picks=[3, 1, 5, 2], mode="casual",
                                           format="double", seed=4)
        cls.frame = np.asarray(preview.render(cls.screen))
        cls.order_cells = strips.cells(load_strip("order_digits.png", "RGB"), ORDER_W)
        cls.icon_cells = strips.cells(load_strip("type_icons.png", "RGB"), ICON)

    def test_order_cells_equal_their_strip_cell(self):
        orders = {3: 0, 1: 1, 5: 2, 2: 3}
        for slot in range(1, 7):
            with self.subTest(slot=slot):
                cell = crop(self.frame, *order_corner(slot), ORDER_W, SPRITE_H)
                expected = orders.get(slot, 4)
                np.testing.assert_array_equal(cell, self.order_cells[expected])
                self.assertEqual(reference.nearest(cell, self.order_cells)[0], expected)

    def test_type_icon_places_match_their_cell_exactly(self):
        for side, party in (("my", MY), ("opp", OPP)):
            for slot, file in enumerate(party, 1):
                types = preview.slot_types(file, None)
                for point, type_name in zip(icon_points(side, slot), types):
                    with self.subTest(side=side, slot=slot, type=type_name):
                        cell = crop(self.frame, *point, ICON, ICON)
                        k = TYPE_ICON_NAMES.index(type_name)
                        np.testing.assert_array_equal(cell, self.icon_cells[k])
                        self.assertEqual(reference.nearest(cell, self.icon_cells), (k, 0.0))

    def test_mono_types_leave_the_second_place_empty(self):
        # 0025 is a pure electric type: its second icon place shows the empty cell.
        self.assertEqual(preview.slot_types("0025.png", None), ("전기", NO_TYPE))

    def test_sprite_crops_show_the_sprite_on_its_slot_background(self):
        picked = {3, 1, 5, 2}
        for side, party in (("my", MY), ("opp", OPP)):
            for slot, file in enumerate(party, 1):
                state = "opp" if side == "opp" else ("sel" if slot in picked else "unsel")
                with self.subTest(side=side, slot=slot):
                    cell = crop(self.frame, *sprite_corner(side, slot), SPRITE_W, SPRITE_H)
                    np.testing.assert_array_equal(cell, np.asarray(preview.sprite_tile(file, state)))
                    self.assertFalse((cell == np.asarray(preview.slot_background(state))).all())

    def test_texts_lie_inside_their_regions_as_one_line(self):
        for region, blank in (("화면상단", {"top_text": ""}), ("화면좌하단", {"status_text": ""})):
            with self.subTest(region=region):
                empty = np.asarray(preview.render(preview.PreviewScreen(
                    MY, OPP, picks=[3, 1, 5, 2], mode="casual", format="double", seed=4, **blank)))
                self.assertTrue(inside(changed_box(self.frame, empty), REGIONS[region]))
                self.assertEqual(len(reference.text_lines(region_crop(self.frame, region))), 1)
                self.assertEqual(reference.text_lines(region_crop(empty, region)), [])


class BattleRegions(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cells = strips.cells(load_strip("hp_digits.png", "L"), HP_CELL_W)
        cls.templates = list(zip(HP_GLYPHS, cells))

    def read_hp(self, frame, fmt):
        opp = [reference.read_number_before(region_crop(frame, s.percent), self.templates, "%")
               for s in OPP_HP_SLOTS[fmt]]
        my = [(reference.read_number_before(region_crop(frame, s.current), self.templates, "/"),
               reference.read_leading_number(region_crop(frame, s.maximum), self.templates))
              for s in MY_HP_SLOTS[fmt]]
        return opp, my

    def test_hit_points_read_back_in_both_formats(self):
        cases = [
            ("single", [100], [(153, 153)]),
            ("single", [0], [(0, 118)]),
            ("single", [7], [(999, 999)]),
            ("single", [45], [(1, 11)]),
            ("double", [100, 1], [(345, 346), (7, 7)]),
            ("double", [58, 19], [(120, 181), (0, 204)]),
            ("double", [0, 100], [(88, 175), (162, 162)]),
        ]
        for fmt, percents, own in cases:
            with self.subTest(fmt=fmt, percents=percents, own=own):
                screen = battle.BattleScreen(
                    fmt, [battle.MyPlate("리자몽", c, m) for c, m in own],
                    [battle.OppPlate("한카리아스", p) for p in percents], seed=len(own) + percents[0])
                frame = np.asarray(battle.render(screen))
                self.assertEqual(self.read_hp(frame, fmt), (percents, own))

    def test_hit_points_survive_the_status_labels_and_bars(self):
        screen = battle.BattleScreen("double",
                                     [battle.MyPlate("리자몽", 3, 150, "마비"), battle.MyPlate("갸라도스", 80, 171, "화상")],
                                     [battle.OppPlate("피카츄", 12, "잠듦"), battle.OppPlate("팬텀", 64, "혼란")])
        frame = np.asarray(battle.render(screen))
        self.assertEqual(self.read_hp(frame, "double"), ([12, 64], [(3, 150), (80, 171)]))

    def test_empty_plates_read_nothing(self):
        for fmt in ("single", "double"):
            with self.subTest(fmt=fmt):
                frame = np.asarray(battle.render(battle.BattleScreen(fmt, seed=3)))
                slots = len(OPP_HP_SLOTS[fmt])
                self.assertEqual(self.read_hp(frame, fmt), ([None] * slots, [(None, None)] * slots))

    def test_names_lie_inside_their_regions(self):
        for fmt in ("single", "double"):
            for side, slots in (("opp", OPP_HP_SLOTS[fmt]), ("my", MY_HP_SLOTS[fmt])):
                for hp_slot in slots:
                    with self.subTest(fmt=fmt, side=side, slot=hp_slot.slot):
                        frames = []
                        for name in ("날개치는머리", ""):
                            names = [name if s is hp_slot else "팬텀" for s in slots]
                            plates = [battle.MyPlate(n, 50, 100) if side == "my" else battle.OppPlate(n, 50)
                                      for n in names]
                            screen = battle.BattleScreen(fmt, **{side: plates})
                            frames.append(np.asarray(battle.render(screen)))
                        box = changed_box(*frames)
                        self.assertTrue(inside(box, REGIONS[hp_slot.name]), box)
                        self.assertEqual(len(reference.text_lines(region_crop(frames[0], hp_slot.name))), 1)

    def test_banners_lie_inside_their_regions_with_their_lines(self):
        for side, region in (("my", "내발동"), ("opp", "상대발동")):
            for banner, lines in ((battle.Banner("까칠한피부", "한카리아스"), 2), (battle.Banner("먹다남은음식"), 1)):
                with self.subTest(side=side, lines=lines):
                    with_banner = np.asarray(battle.render(battle.BattleScreen(banners={side: banner}, seed=9)))
                    without = np.asarray(battle.render(battle.BattleScreen(seed=9)))
                    self.assertTrue(inside(changed_box(with_banner, without), REGIONS[region]))
                    self.assertEqual(len(reference.text_lines(region_crop(with_banner, region))), lines)

    def test_message_lines_lie_inside_the_message_region(self):
        for text, lines in (("리자몽의 화염방사!", 1),
                            ("상대 한카리아스는 리자몽에게 도발이 되어 주려 한다! 그러나 실패하고 말았다!!", 2)):
            with self.subTest(lines=lines):
                frame = np.asarray(battle.render(battle.BattleScreen(message=battle.Message(text))))
                box_only = np.asarray(battle.render(battle.BattleScreen(message=battle.Message(""))))
                self.assertTrue(inside(changed_box(frame, box_only), REGIONS["배틀메시지"]))
                self.assertEqual(len(reference.text_lines(region_crop(frame, "배틀메시지"))), lines)

    def test_arena_alone_gives_no_text_anywhere(self):
        # Without its element a region must read nothing: no phantom lines from the background.
        for seed in range(12):
            frame = np.asarray(battle.render(battle.BattleScreen(seed=seed)))
            for name in ("배틀메시지", "내발동", "상대발동", "싱글상대이름", "상대1이름", "내2이름"):
                with self.subTest(seed=seed, region=name):
                    self.assertEqual(reference.text_lines(region_crop(frame, name)), [])


if __name__ == "__main__":
    unittest.main()
