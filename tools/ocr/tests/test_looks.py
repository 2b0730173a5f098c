"""The random-look line generator: faces kept out of training stay out, layout fits its box, and
measurement sets come out the same from their seeds."""

import random
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
import looks  # noqa: E402


def set_files(folder):
    return {p.name: p.read_bytes() for p in sorted(Path(folder).iterdir())}


class FacesTest(unittest.TestCase):
    def test_held_out_faces_are_known_and_never_drawn_in_training(self):
        self.assertLessEqual(set(looks.HELD_OUT), set(looks.FACES))
        self.assertLessEqual(set(looks.UNSEEN_SET_FACES), set(looks.HELD_OUT))
        self.assertLessEqual(set(looks.NEW_SET_FACES), set(looks.HELD_OUT))
        self.assertFalse(set(looks.training_faces()) & set(looks.HELD_OUT))

    def test_reserved_faces_are_neither_trained_on_nor_measured(self):
        cases = [  # (path, reserved)
            ("/usr/share/fonts/truetype/woowa/BMJUA_ttf.ttf", True),
            ("/usr/share/fonts/truetype/wqy/wqy-microhei.ttc", True),
            ("/usr/share/fonts/truetype/nanum/NanumSquare_acL.ttf", True),
            ("/usr/share/fonts/truetype/nanum/NanumSquare_acEB.ttf", True),
            ("/usr/share/fonts/truetype/nanum/NanumMyeongjoEcoR.ttf", True),
            ("/usr/share/fonts/truetype/nanum/NanumSquare_acR.ttf", False),
            ("/usr/share/fonts/truetype/nanum/NanumMyeongjo.ttf", False),
            ("/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc", False),
        ]
        for path, want in cases:
            self.assertEqual(looks.reserved(path), want, path)
        self.assertFalse([f for f, (path, _, _) in looks.FACES.items() if looks.reserved(path)])

    def test_sets_in_training_faces_keep_the_faces_they_were_made_with(self):
        self.assertLessEqual(set(looks.LATER_FACES), set(looks.FACES))
        self.assertEqual(looks.measured_faces("newfaces"), list(looks.NEW_SET_FACES))
        for name in set(looks.EVAL_SETS) - {"newfaces"}:
            faces = set(looks.measured_faces(name))
            self.assertFalse(faces & set(looks.LATER_FACES), name)
            if name != "unseen":
                self.assertFalse(faces & set(looks.HELD_OUT), name)

    def test_every_face_has_a_weighted_kind(self):
        for name, (_, _, kind) in looks.FACES.items():
            self.assertIn(kind, looks.KIND_WEIGHT, name)


class LayoutTest(unittest.TestCase):
    def setUp(self):
        if not looks.installed("nanum-square-round-b"):
            self.skipTest("fonts-nanum is not installed")

    def test_wrapped_lines_fit_the_width_and_keep_every_word(self):
        text = "상대 한카리아스는 기합의띠로 버텼다! 트레이너는 리자몽을 내보냈다!"
        cases = [  # (letter spacing, word spacing factor, width)
            (0.0, 1.0, 830), (4.0, 1.0, 400), (-1.0, 1.8, 300), (2.0, 0.6, 250),
        ]
        for letter, word, width in cases:
            look = looks.mild_look(random.Random(1), ["nanum-square-round-b"])
            look.letter, look.word = letter, word
            lines = looks.wrap(text, look, 34, width)
            self.assertEqual(" ".join(lines), text)
            for line in lines:
                if " " in line:   # a single word longer than the box cannot be wrapped
                    self.assertLessEqual(looks.text_width(line, 34, look), width, (letter, word, line))

    def test_spacing_widens_the_text(self):
        look = looks.mild_look(random.Random(1), ["nanum-square-round-b"])
        plain = looks.text_width("가나 다라", 34, look)
        look.letter = 3.0
        self.assertAlmostEqual(looks.text_width("가나 다라", 34, look), plain + 4 * 3.0, places=3)
        look.letter, look.word = 0.0, 2.0
        space = looks.font(look.face, 34).getlength(" ")
        self.assertAlmostEqual(looks.text_width("가나 다라", 34, look), plain + space, places=3)


class FallbackTest(unittest.TestCase):
    def test_a_character_the_face_lacks_is_drawn_in_the_fallback_face(self):
        if not (looks.installed("alee-guseul") and looks.installed(looks.FALLBACK_FACE)):
            self.skipTest("fonts-alee or fonts-nanum is not installed")
        self.assertLessEqual({"1", "H", "!"}, looks.lacks("alee-guseul"))
        self.assertNotIn("가", looks.lacks("alee-guseul"))
        look = looks.mild_look(random.Random(1), ["alee-guseul"])
        placements = [("12", 10, 40, 34, "l")]
        drawn = looks.text_mask((60, 120), placements, look, 1.0)
        look.face = looks.FALLBACK_FACE
        self.assertTrue(drawn.any())
        self.assertTrue((drawn == looks.text_mask((60, 120), placements, look, 1.0)).all())


class EvalSetTest(unittest.TestCase):
    def test_a_set_comes_out_the_same_from_its_seed(self):
        if not looks.training_faces():
            self.skipTest("no Korean faces installed")
        with tempfile.TemporaryDirectory() as a, tempfile.TemporaryDirectory() as b:
            looks.make_evalset(Path(a), "upscaled", 3)
            looks.make_evalset(Path(b), "upscaled", 3)
            first, second = set_files(a), set_files(b)
        self.assertEqual(len(first), 4)   # three crops and truth.tsv
        self.assertEqual(first, second)


if __name__ == "__main__":
    unittest.main()
