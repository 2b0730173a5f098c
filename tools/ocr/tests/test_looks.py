"""The random-look line generator: faces kept out of training stay out, layout fits its box, and
measurement sets come out the same from their seeds."""

import random
import sys
import tempfile
import unittest
from pathlib import Path

import numpy as np

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
import looks  # noqa: E402


def set_files(folder):
    return {p.name: p.read_bytes() for p in sorted(Path(folder).iterdir())}


class FacesTest(unittest.TestCase):
    def test_held_out_faces_are_known_and_never_drawn_in_training(self):
        self.assertLessEqual(set(looks.HELD_OUT), set(looks.FACES))
        self.assertLessEqual(set(looks.UNSEEN_SET_FACES), set(looks.HELD_OUT))
        self.assertFalse(set(looks.training_faces()) & set(looks.HELD_OUT))

    def test_sets_in_training_faces_keep_the_faces_they_were_made_with(self):
        self.assertLessEqual(set(looks.LATER_FACES), set(looks.FACES))
        for name in looks.EVAL_SETS:
            faces = set(looks.measured_faces(name))
            self.assertFalse(faces & set(looks.LATER_FACES), name)
            if name != "unseen":
                self.assertFalse(faces & set(looks.HELD_OUT), name)

    def test_every_face_has_a_weighted_kind(self):
        for name, (_, _, kind) in looks.FACES.items():
            self.assertIn(kind, looks.KIND_WEIGHT, name)
            self.assertIn(kind, looks.TRAINING_KIND_WEIGHT, name)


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


class JamoTest(unittest.TestCase):
    """Syllables composed from letters that keep one shape wherever they stand."""

    def setUp(self):
        if not looks.installed("nanum-gothic-r"):
            self.skipTest("fonts-nanum is not installed")
        self.look = looks.mild_look(random.Random(1), ["nanum-gothic-r"])
        self.look.jamo = looks.JamoLayout(initial=(0.45, 0.38), beside=0.18, beneath=0.15, final=0.28,
                                          gap=0.04, top=0.78, lean=0.3)

    def mask(self, syllable):
        return looks.text_mask((60, 60), [(syllable, 5, 40, 34, "l")], self.look, 1.0)

    def test_an_initial_is_drawn_the_same_in_every_syllable(self):
        top = 40 - 0.78 * 34
        initial = (slice(int(top) - 1, int(top + 0.38 * 34) + 1), slice(0, int(5 + 0.04 * 34 + 0.45 * 34) + 1))
        drawn = {s: self.mask(s) for s in ("가", "각", "고", "과")}
        self.assertTrue(drawn["가"][initial].any())
        for s in ("각", "고", "과"):
            self.assertTrue((drawn[s][initial] == drawn["가"][initial]).all(), s)
        lowest = {s: max(r for r in range(60) if drawn[s][r].any()) for s in drawn}
        self.assertGreater(lowest["각"], lowest["가"] + 5)   # the final hangs below
        self.look.jamo = None
        self.assertFalse((self.mask("각")[initial] == self.mask("가")[initial]).all())

    def test_composed_syllables_advance_as_the_layout_says(self):
        # 가 and 각 both reach to the vowel beside: initial, gap, vowel, then a tenth of an em.
        each = (0.45 * 1.1 + 0.04 + 0.18 + 0.1) * 34
        self.assertAlmostEqual(looks.text_width("가각", 34, self.look), 2 * each, places=3)
        self.assertGreater(looks.text_width("과", 34, self.look), looks.text_width("고", 34, self.look))
        self.assertEqual(looks.letters_of("괜"), ("ㄱ", "ㅗ", "ㅐ", "ㄴ"))
        self.assertEqual(looks.letters_of("힣"), ("ㅎ", "", "ㅣ", "ㅎ"))

    def test_gaps_inside_a_word_stay_narrower_than_a_faces_own_space(self):
        # A face's own space leaves a gap of about a fifth of an em or more; a gap as wide inside a
        # composed word would teach the network that such a gap may be no space.
        for seed in range(12):
            look = looks.mild_look(random.Random(seed), ["nanum-gothic-r"])
            looks.compose_syllables(random.Random(seed), look)
            drawn = looks.text_mask((60, 400), [("고구과괘고", 5, 40, 34, "l")], look, 1.0) > 0.25
            inked = np.nonzero(drawn.any(axis=0))[0]
            widest = max(b - a - 1 for a, b in zip(inked, inked[1:]))
            with self.subTest(seed=seed):
                self.assertLess(widest, 0.2 * 34)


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
