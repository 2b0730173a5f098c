"""Scripted battles: a timeline of cues that becomes a screen state at any time, and the ground
truth that a perfect logger would record for it.

A scenario is built in Python (`Scenario(...)` plus its cue methods) or loaded from a JSON file
(`load`); the format is documented in tools/render/README.md.
"""

import json
import math
from dataclasses import dataclass, field
from typing import Optional, Sequence

from . import battle, fonts, preview, sprites

SLIDE_IN = 0.2            # seconds a banner takes to slide in
LAST_MESSAGE_HOLD = 4.0   # a last message without `until` stays this long


@dataclass
class MessageCue:
    t: float
    text: str
    until: Optional[float] = None     # default: when the next message starts


@dataclass
class BannerCue:
    t: float
    side: str
    what: str
    who: Optional[str] = None
    kind: str = "ability"             # "ability", "item" or "unknown", as the logger names it
    duration: float = 2.0


@dataclass
class HpCue:
    """A Pokémon's plate: a new name sends it out, the same name changes its hit points, drained
    over `drain` seconds the way the game counts them down."""
    t: float
    side: str
    slot: int
    name: str
    current: Optional[int] = None     # own side
    max: Optional[int] = None
    percent: Optional[int] = None     # opponent side
    sprite: Optional[str] = None
    drain: float = 0.6


@dataclass
class StatusCue:
    t: float
    side: str
    slot: int
    status: Optional[str]             # None clears the label


@dataclass
class ClearCue:
    """The Pokémon leaves the field; its plate disappears."""
    t: float
    side: str
    slot: int


@dataclass
class ResultCue:
    t: float
    kind: str                         # "win", "loss" or "draw"
    text: str


@dataclass
class Scenario:
    my_party: Sequence[str]
    opp_party: Sequence[str]
    picks: Sequence[int] = ()
    opp_picks: Sequence[int] = ()
    mode: str = "rank"
    format: str = "single"
    preview_start: float = 0.0
    preview_end: float = 15.0
    pick_times: Optional[Sequence[float]] = None
    # (time, own slots in pick order) from which the screen shows those cards: a player who
    # changes their mind. The last state must equal `picks`.
    pick_changes: Optional[Sequence[tuple]] = None
    battle_start: Optional[float] = None
    duration: Optional[float] = None
    chars_per_second: float = 30.0
    seed: int = 0
    face: str = fonts.DEFAULT_FACE
    top_text: Optional[str] = None
    status_text: str = preview.DEFAULT_STATUS_TEXT
    cues: list = field(default_factory=list)

    # --- building --------------------------------------------------------------------------------

    def message(self, t, text, until=None):
        battle.message_lines(text, self.face)   # fails early on a message too long for the box
        self.cues.append(MessageCue(t, text, until))
        return self

    def banner(self, t, side, what, who=None, kind="ability", duration=2.0):
        self.cues.append(BannerCue(t, side, what, who, kind, duration))
        return self

    def hp(self, t, side, slot, name, current=None, max=None, percent=None, sprite=None, drain=0.6):
        if side == "my" and (current is None or max is None):
            raise ValueError("an own plate needs current and max")
        if side == "opp" and percent is None:
            raise ValueError("an opponent plate needs percent")
        self.cues.append(HpCue(t, side, slot, name, current, max, percent, sprite, drain))
        return self

    def status(self, t, side, slot, status):
        self.cues.append(StatusCue(t, side, slot, status))
        return self

    def clear(self, t, side, slot):
        self.cues.append(ClearCue(t, side, slot))
        return self

    def result(self, t, kind, text):
        battle.message_lines(text, self.face)
        self.cues.append(ResultCue(t, kind, text))
        return self

    # --- timing ----------------------------------------------------------------------------------

    @property
    def start_of_battle(self):
        return self.preview_end + 1.0 if self.battle_start is None else self.battle_start

    @property
    def end(self):
        if self.duration is not None:
            return self.duration
        last = max((c.t for c in self.cues), default=self.start_of_battle)
        return last + LAST_MESSAGE_HOLD

    def pick_schedule(self):
        """(time, slot) of every pick; by default spread over the middle of the preview."""
        if self.pick_times is not None:
            if len(self.pick_times) != len(self.picks):
                raise ValueError("pick_times needs one time per pick")
            return list(zip(self.pick_times, self.picks))
        span = self.preview_end - self.preview_start
        return [(self.preview_start + span * (0.3 + 0.4 * k / max(1, len(self.picks))), slot)
                for k, slot in enumerate(self.picks)]

    def picks_at(self, t):
        """The own slots whose pick cards the team preview shows at `t`, in pick order."""
        if self.pick_changes is None:
            return [slot for when, slot in self.pick_schedule() if when <= t]
        if list(self.pick_changes[-1][1]) != list(self.picks):
            raise ValueError("the last of pick_changes must equal picks")
        shown = []
        for when, slots in self.pick_changes:
            if when <= t:
                shown = list(slots)
        return shown

    def _messages(self):
        """(start, end, text) of every message on screen, result included, in time order."""
        cues = sorted((c for c in self.cues if isinstance(c, (MessageCue, ResultCue))),
                      key=lambda c: c.t)
        spans = []
        for k, cue in enumerate(cues):
            nxt = cues[k + 1].t if k + 1 < len(cues) else None
            if isinstance(cue, ResultCue):
                end = nxt if nxt is not None else math.inf
            elif cue.until is not None:
                end = cue.until
            else:
                end = nxt if nxt is not None else cue.t + LAST_MESSAGE_HOLD
            spans.append((cue.t, end, cue.text))
        return spans

    # --- the screen at a time --------------------------------------------------------------------

    def screen_at(self, t):
        """A PreviewScreen, a BattleScreen, or None for a black transition frame."""
        if self.preview_start <= t < self.preview_end:
            return preview.PreviewScreen(self.my_party, self.opp_party, self.picks_at(t), self.mode,
                                         self.format, self.top_text, self.status_text,
                                         face=self.face, seed=self.seed)
        if t < self.start_of_battle:
            return None
        return battle.BattleScreen(self.format, self._plates_at(t, "my"), self._plates_at(t, "opp"),
                                   self._message_at(t), self._banners_at(t), self.face, self.seed)

    def _message_at(self, t):
        for start, end, text in self._messages():
            if start <= t < end:
                return battle.Message(text, int((t - start) * self.chars_per_second))
        return None

    def _banners_at(self, t):
        shown = {}
        for cue in self.cues:
            if isinstance(cue, BannerCue) and cue.t <= t < cue.t + cue.duration:
                shown[cue.side] = battle.Banner(cue.what, cue.who, min(1.0, (t - cue.t) / SLIDE_IN))
        return shown

    def _plates_at(self, t, side):
        slots = 1 if self.format == "single" else 2
        plates = [None] * slots
        shown = [None] * slots       # value on screen after the drain of the previous cue
        status = [None] * slots
        for cue in sorted((c for c in self.cues if isinstance(c, (HpCue, StatusCue, ClearCue))
                           and c.side == side and c.t <= t), key=lambda c: c.t):
            k = cue.slot - 1
            if isinstance(cue, ClearCue):
                plates[k] = shown[k] = status[k] = None
            elif isinstance(cue, StatusCue):
                status[k] = cue.status
            elif isinstance(cue, HpCue):
                target = cue.current if side == "my" else cue.percent
                same = plates[k] is not None and plates[k].name == cue.name
                start = shown[k] if same else target
                progress = 1.0 if cue.drain <= 0 else min(1.0, (t - cue.t) / cue.drain)
                value = round(start + (target - start) * progress)
                if not same:
                    status[k] = None
                # A change of hit points keeps the Pokémon's scene sprite unless it names another.
                sprite = cue.sprite or (plates[k].sprite if same else None)
                plates[k] = (battle.MyPlate(cue.name, value, cue.max, None, sprite)
                             if side == "my" else battle.OppPlate(cue.name, value, None, sprite))
                shown[k] = value
        for k, plate in enumerate(plates):
            if plate is not None:
                plate.status = status[k]
        return plates

    # --- ground truth ----------------------------------------------------------------------------

    def truth(self, fps=None):
        """What a perfect logger records: parties as sprite file names, picks, every message with
        the time its printing starts, banners, every settled change of the hit-point state, and
        the result."""
        events = []
        for start, _, text in self._messages():
            events.append({"pts": round(start, 2), "kind": "message", "text": text})
        for cue in self.cues:
            if isinstance(cue, BannerCue):
                proc = {"pts": round(cue.t, 2), "kind": "proc", "side": cue.side,
                        "action": cue.kind, "what": cue.what}
                if cue.who is not None:
                    proc["who"] = cue.who
                events.append(proc)
        events.extend(self._hp_events())
        events.sort(key=lambda e: e["pts"])   # stable: messages first at equal times
        result = next((c for c in self.cues if isinstance(c, ResultCue)), None)
        doc = {
            "seed": self.seed,
            "mode": self.mode,
            "format": self.format,
            "preview": {"start_pts": self.preview_start, "end_pts": self.preview_end},
            "battle_start_pts": self.start_of_battle,
            "duration": self.end,
            "my_party": list(self.my_party),
            "opp_party": list(self.opp_party),
            "my_selection": [{"order": k, "slot": slot, "name": self.my_party[slot - 1]}
                             for k, slot in enumerate(self.picks, 1)],
            "opp_selection": [sprites.info(self.opp_party[s - 1]).name for s in self.opp_picks],
            "result": result.kind if result else None,
            "result_text": result.text if result else None,
            "result_pts": round(result.t, 2) if result else None,
            "events": events,
        }
        if fps is not None:
            doc["fps"] = fps
        return doc

    def _settle_time(self, cue):
        """When an hp cue's value stands still on screen: after its drain when it changes the
        Pokémon already on the plate, at once when it sends one out."""
        before = [c for c in self.cues if isinstance(c, (HpCue, ClearCue)) and c.side == cue.side
                  and c.slot == cue.slot and c.t < cue.t]
        before.sort(key=lambda c: c.t)
        continues = bool(before) and isinstance(before[-1], HpCue) and before[-1].name == cue.name
        return cue.t + (cue.drain if continues else 0.0)

    def _hp_events(self):
        state = {"my": {}, "opp": {}}
        events = []
        timed = sorted(((self._settle_time(c), k, c) for k, c in enumerate(self.cues)
                        if isinstance(c, HpCue)), key=lambda e: (e[0], e[1]))
        for settle, _, cue in timed:
            if cue.side == "my":
                entry = {"slot": cue.slot, "name": cue.name, "current": cue.current, "max": cue.max}
            else:
                entry = {"slot": cue.slot, "name": cue.name, "percent": cue.percent}
            before = state[cue.side].get(cue.slot)
            state[cue.side][cue.slot] = entry
            # A logger sees numbers change; a Pokémon sent in at the same numbers changes nothing.
            if before is not None and _hp_values(before) == _hp_values(entry):
                continue
            event = {"pts": round(settle, 2), "kind": "hp",
                     "opp": [state["opp"][s] for s in sorted(state["opp"])],
                     "my": [state["my"][s] for s in sorted(state["my"])]}
            if events and events[-1]["pts"] == event["pts"]:
                events[-1] = event   # changes that settle together are one reading
            else:
                events.append(event)
        return events


def _hp_values(entry):
    return {k: v for k, v in entry.items() if k not in ("slot", "name")}


# --- JSON form -----------------------------------------------------------------------------------

_CUE_KINDS = {"message": MessageCue, "banner": BannerCue, "hp": HpCue, "status": StatusCue,
              "clear": ClearCue, "result": ResultCue}
_SCENARIO_KEYS = ("my_party", "opp_party", "picks", "opp_picks", "mode", "format",
                  "battle_start", "duration", "chars_per_second", "seed", "face", "top_text",
                  "status_text")


def from_dict(doc):
    unknown = set(doc) - set(_SCENARIO_KEYS) - {"preview", "cues"}
    if unknown:
        raise ValueError(f"unknown scenario keys: {sorted(unknown)}")
    sc = Scenario(**{k: doc[k] for k in _SCENARIO_KEYS if k in doc})
    pre = doc.get("preview", {})
    sc.preview_start = pre.get("start", sc.preview_start)
    sc.preview_end = pre.get("end", sc.preview_end)
    sc.pick_times = pre.get("pick_times")
    if "pick_changes" in pre:
        sc.pick_changes = [(change["t"], change["picks"]) for change in pre["pick_changes"]]
    for k, cue in enumerate(doc.get("cues", [])):
        kinds = [key for key in cue if key in _CUE_KINDS]
        if "t" not in cue or len(kinds) != 1:
            raise ValueError(f"cue {k} needs \"t\" and exactly one of {sorted(_CUE_KINDS)}: {cue}")
        kind, body = kinds[0], cue[kinds[0]]
        if kind == "message":
            sc.message(cue["t"], body, cue.get("until"))
        elif kind == "result":
            sc.result(cue["t"], body["kind"], body["text"])
        elif kind == "hp":
            sc.hp(cue["t"], **body)
        else:
            sc.cues.append(_CUE_KINDS[kind](cue["t"], **body))
    return sc


def load(path):
    with open(path, encoding="utf-8") as f:
        return from_dict(json.load(f))
