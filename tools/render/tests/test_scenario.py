"""Scripted battles: the screen over time, the ground truth, the JSON form and the outputs."""

import json
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

import numpy as np

from tools.render import battle, preview, reference, scenario, video
from tools.render.layout import REGIONS

ROOT = Path(__file__).resolve().parents[3]
SCENARIOS = ROOT / "tools" / "render" / "scenarios"

MY = ["0006.png", "0149.png", "0445.png", "0778.png", "0094.png", "0130.png"]
OPP = ["0887.png", "0248.png", "0908.png", "0197.png", "0983.png", "1000.png"]


def small_battle():
    sc = scenario.Scenario(MY, OPP, picks=[3, 1, 2], opp_picks=[2, 1], preview_end=4.0,
                           pick_times=[1.0, 2.0, 3.0], battle_start=5.0, seed=3)
    sc.message(5.0, "가랏! 한카리아스!")
    sc.hp(5.0, "my", 1, "한카리아스", current=183, max=183, sprite="0445.png")
    sc.hp(5.0, "opp", 1, "마기라스", percent=100, sprite="0248.png")
    sc.banner(6.0, "opp", "모래날림", who="마기라스")
    sc.message(7.0, "한카리아스의 지진!")
    sc.hp(8.0, "opp", 1, "마기라스", percent=40, drain=1.0)
    sc.message(10.0, "상대 마기라스의 스톤샤워!")
    sc.hp(11.0, "my", 1, "한카리아스", current=100, max=183)
    sc.hp(12.0, "opp", 1, "마기라스", percent=0)
    sc.message(12.0, "상대 마기라스는 쓰러졌다!")
    sc.clear(13.0, "opp", 1)
    sc.status(12.5, "my", 1, "화상")
    sc.result(14.0, "win", "트레이너 민준과의 승부에서 이겼다!")
    return sc


class ScreenOverTime(unittest.TestCase):
    def setUp(self):
        self.sc = small_battle()

    def test_phases_follow_the_clock(self):
        self.assertIsInstance(self.sc.screen_at(0.5), preview.PreviewScreen)
        self.assertIsNone(self.sc.screen_at(4.5))           # transition between the screens
        self.assertIsInstance(self.sc.screen_at(5.0), battle.BattleScreen)

    def test_pick_cards_appear_at_their_times(self):
        self.assertEqual(list(self.sc.screen_at(0.9).picks), [])
        self.assertEqual(list(self.sc.screen_at(2.0).picks), [3, 1])
        self.assertEqual(list(self.sc.screen_at(3.9).picks), [3, 1, 2])

    def test_a_change_of_mind_replaces_the_cards(self):
        sc = scenario.from_dict({"my_party": MY, "opp_party": OPP, "picks": [2, 5],
                                 "preview": {"end": 6.0, "pick_changes": [
                                     {"t": 1.0, "picks": [3]}, {"t": 2.0, "picks": []},
                                     {"t": 3.0, "picks": [2, 5]}]}})
        shown = [list(sc.screen_at(t).picks) for t in (0.5, 1.0, 2.5, 5.9)]
        self.assertEqual(shown, [[], [3], [], [2, 5]])
        self.assertEqual([p["slot"] for p in sc.truth()["my_selection"]], [2, 5])
        sc.picks = [2]
        with self.assertRaises(ValueError):
            sc.screen_at(5.0)

    def test_messages_print_character_by_character_and_give_way(self):
        shown = [self.sc.screen_at(7.0 + k * 0.1).message.shown for k in range(5)]
        self.assertEqual(shown, sorted(shown))
        self.assertEqual(shown[0], 0)
        self.assertEqual(self.sc.screen_at(9.9).message.text, "한카리아스의 지진!")
        self.assertEqual(self.sc.screen_at(10.0).message.text, "상대 마기라스의 스톤샤워!")
        self.assertEqual(self.sc.screen_at(30.0).message.text, "트레이너 민준과의 승부에서 이겼다!")

    def test_hit_points_drain_then_settle(self):
        percents = [self.sc.screen_at(t).opp[0].percent for t in (7.9, 8.5, 9.0, 9.5)]
        self.assertEqual(percents[0], 100)
        self.assertTrue(40 < percents[1] < 100)
        self.assertEqual(percents[2:], [40, 40])

    def test_a_change_of_hit_points_keeps_the_scene_sprite(self):
        self.assertEqual(self.sc.screen_at(8.5).opp[0].sprite, "0248.png")
        self.assertEqual(self.sc.screen_at(11.5).my[0].sprite, "0445.png")

    def test_banner_slides_in_and_leaves(self):
        self.assertLess(self.sc.screen_at(6.05).banners["opp"].progress, 1.0)
        self.assertEqual(self.sc.screen_at(6.5).banners["opp"].progress, 1.0)
        self.assertNotIn("opp", self.sc.screen_at(8.0).banners)

    def test_fainted_plate_leaves_and_status_shows(self):
        self.assertEqual(self.sc.screen_at(12.9).opp[0].percent, 0)
        self.assertIsNone(self.sc.screen_at(13.0).opp[0])
        self.assertEqual(self.sc.screen_at(12.6).my[0].status, "화상")

    def test_a_frame_shows_the_printed_prefix(self):
        # Half-printed, the message region holds one line that is shorter than the full one.
        half = np.asarray(battle.render(self.sc.screen_at(7.15)))
        full = np.asarray(battle.render(self.sc.screen_at(9.0)))
        r = REGIONS["배틀메시지"]

        def width(frame):
            lines = reference.cut_lines(frame[r.y:r.y + r.h, r.x:r.x + r.w])
            self.assertEqual(len(lines), 1)
            return lines[0].shape[1]
        self.assertLess(width(half), width(full))


class GroundTruth(unittest.TestCase):
    def test_truth_lists_what_a_perfect_logger_records(self):
        truth = small_battle().truth(fps=10)
        self.assertEqual(truth["my_party"], MY)
        self.assertEqual(truth["my_selection"], [{"order": 1, "slot": 3, "name": "0445.png"},
                                                 {"order": 2, "slot": 1, "name": "0006.png"},
                                                 {"order": 3, "slot": 2, "name": "0149.png"}])
        self.assertEqual(truth["opp_selection"], ["마기라스", "드래펄트"])
        self.assertEqual((truth["result"], truth["result_pts"]), ("win", 14.0))
        pts = [e["pts"] for e in truth["events"]]
        self.assertEqual(pts, sorted(pts))
        messages = [e["text"] for e in truth["events"] if e["kind"] == "message"]
        self.assertEqual(messages[-1], "트레이너 민준과의 승부에서 이겼다!")
        proc = next(e for e in truth["events"] if e["kind"] == "proc")
        self.assertEqual(proc, {"pts": 6.0, "kind": "proc", "side": "opp", "action": "ability",
                                "what": "모래날림", "who": "마기라스"})

    def test_hp_events_carry_the_whole_settled_state(self):
        hp = [e for e in small_battle().truth()["events"] if e["kind"] == "hp"]
        # The drain from 100 to 40 settles one second after its cue.
        drained = next(e for e in hp if e["opp"] and e["opp"][0]["percent"] == 40)
        self.assertEqual(drained["pts"], 9.0)
        self.assertEqual(drained["my"], [{"slot": 1, "name": "한카리아스", "current": 183, "max": 183}])
        self.assertEqual(hp[-1]["opp"], [{"slot": 1, "name": "마기라스", "percent": 0}])

    def test_pokemon_sent_in_at_the_same_numbers_is_no_hit_point_change(self):
        sc = small_battle()
        sc.clear(13.0, "opp", 1)
        sc.hp(13.5, "opp", 1, "드래펄트", percent=0, sprite="0887.png")    # same 0 %: no change
        sc.hp(14.5, "opp", 1, "블래키", percent=100, sprite="0197.png")    # 100 %: a change
        hp = [e for e in sc.truth()["events"] if e["kind"] == "hp"]
        self.assertEqual([e["pts"] for e in hp if e["pts"] >= 13.0], [14.5])
        self.assertEqual(hp[-1]["opp"], [{"slot": 1, "name": "블래키", "percent": 100}])


class JsonForm(unittest.TestCase):
    def test_demo_scenarios_load_and_last_a_minute(self):
        for name in ("single_rank.json", "double_casual.json"):
            with self.subTest(path=name):
                sc = scenario.load(SCENARIOS / name)
                self.assertGreaterEqual(sc.end, 60.0)
                self.assertIsNotNone(sc.truth()["result"])

    def test_every_scenario_has_a_result_and_parties_the_matcher_knows(self):
        names = ROOT / "tools" / "embedder" / "names.txt"
        known = {line.strip() for line in names.read_text(encoding="utf-8").splitlines()
                 if line.strip() and not line.startswith("#")}
        for path in sorted(SCENARIOS.glob("*.json")):
            with self.subTest(path=path.name):
                sc = scenario.load(path)
                self.assertIsNotNone(sc.truth()["result"])
                self.assertEqual((set(sc.my_party) | set(sc.opp_party)) - known, set())

    def test_bad_documents_are_refused(self):
        base = {"my_party": MY, "opp_party": OPP}
        bad = [
            {**base, "colour": "red"},
            {**base, "cues": [{"t": 1.0}]},
            {**base, "cues": [{"t": 1.0, "message": "a", "hp": {}}]},
            {**base, "cues": [{"t": 1.0, "message": "가나다라마바사아자차카타파하 " * 8}]},
            {**base, "cues": [{"t": 1.0, "hp": {"side": "opp", "slot": 1, "name": "피카츄"}}]},
        ]
        for doc in bad:
            with self.subTest(doc=json.dumps(doc, ensure_ascii=False)[:80]):
                with self.assertRaises((ValueError, TypeError)):
                    scenario.from_dict(doc)

    def test_wrong_screens_are_refused(self):
        with self.assertRaises(ValueError):
            preview.render(preview.PreviewScreen(MY, OPP, picks=[1, 1]))
        with self.assertRaises(ValueError):
            battle.render(battle.BattleScreen("single", [battle.MyPlate("리자몽", 200, 150)]))
        with self.assertRaises(ValueError):
            battle.render(battle.BattleScreen("single", opp=[battle.OppPlate("a", 50), battle.OppPlate("b", 50)]))


class Determinism(unittest.TestCase):
    def render_in_process(self, out, seed_shift=0, realism=()):
        # A fresh interpreter each time, so no cache of the first render helps the second.
        doc = json.loads((SCENARIOS / "single_rank.json").read_text(encoding="utf-8"))
        doc["seed"] += seed_shift
        path = Path(out) / f"s{seed_shift}.json"
        path.write_text(json.dumps(doc, ensure_ascii=False), encoding="utf-8")
        pngs = []
        for t in (8.0, 24.3):
            png = Path(out) / f"f{seed_shift}_{t}_{len(realism)}_{len(list(Path(out).glob('*.png')))}.png"
            subprocess.run([sys.executable, "-m", "tools.render", "frame", str(path), "--t", str(t),
                            "--out", str(png), *realism], cwd=ROOT, check=True, capture_output=True)
            pngs.append(png.read_bytes())
        return pngs

    def test_same_seed_same_bytes_different_seed_different_bytes(self):
        with tempfile.TemporaryDirectory() as out:
            first = self.render_in_process(out)
            self.assertEqual(first, self.render_in_process(out))
            noisy = ("--jitter", "2", "--blur", "0.6", "--brightness", "6", "--jpeg", "80")
            self.assertEqual(self.render_in_process(out, realism=noisy),
                             self.render_in_process(out, realism=noisy))
            other = self.render_in_process(out, seed_shift=1)
            self.assertNotEqual(first[0], other[0])
            self.assertNotEqual(first[1], other[1])


class Outputs(unittest.TestCase):
    @unittest.skipIf(shutil.which("ffprobe") is None, "needs ffprobe")
    def test_video_is_h264_yuv420p_at_full_size_with_every_frame(self):
        sc = scenario.Scenario(MY, OPP, picks=[1], preview_end=1.0, battle_start=1.2, duration=2.0)
        sc.message(1.2, "가랏! 리자몽!")
        with tempfile.TemporaryDirectory() as out:
            path = video.write_video(sc, Path(out) / "v.mp4", fps=5,
                                     realism=video.Realism(jitter=1, brightness=4))
            probe = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-count_frames",
                                    "-show_entries", "stream=codec_name,pix_fmt,width,height,nb_read_frames",
                                    "-of", "json", str(path)], capture_output=True, check=True, text=True)
            stream = json.loads(probe.stdout)["streams"][0]
            self.assertEqual((stream["codec_name"], stream["pix_fmt"], stream["width"], stream["height"]),
                             ("h264", "yuv420p", 1920, 1080))
            self.assertEqual(int(stream["nb_read_frames"]), video.frame_count(sc, 5))

    def test_png_frames_are_written_at_the_chosen_rate(self):
        sc = scenario.Scenario(MY, OPP, preview_end=0.5, battle_start=0.5, duration=1.0)
        with tempfile.TemporaryDirectory() as out:
            paths = video.write_frames(sc, out, fps=4)
            self.assertEqual([p.name for p in paths], [f"frame_{k:05d}.png" for k in range(5)])

    def test_jitter_moves_the_picture_by_at_most_its_range(self):
        frame = battle.render(small_battle().screen_at(6.5))
        for index in range(6):
            moved = np.asarray(video.degrade(frame, video.Realism(jitter=2), 1, index, 0.0))
            shifts = [(dx, dy) for dx in range(-2, 3) for dy in range(-2, 3)
                      if np.array_equal(moved, video._shift(np.asarray(frame), dx, dy))]
            self.assertTrue(shifts, index)


if __name__ == "__main__":
    unittest.main()
