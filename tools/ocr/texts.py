"""Texts that the game shows in the regions the logger reads, drawn at random for training and tests.

Names come from the built-in lists and the Pokédex; messages from the built-in message patterns
with their slots filled and their particles chosen as the game chooses them, plus the sentences the
message parser recognises that no pattern covers, the result and surrender lines, banner lines,
names alone, the team-preview words and random syllable strings.
"""

import csv
import random
from functools import lru_cache
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
DATA = ROOT / "core/data"

STATS = ["특수공격", "특수방어", "명중률", "회피율", "스피드", "공격", "방어"]
STATUS_WORDS = ["마비", "화상", "잠듦", "얼음", "독", "맹독", "혼란"]

# Sentences of the message parser's rules that the pattern list leaves out (they were too rare in
# the recorded battles), written as the game prints them.
EXTRA_MESSAGES = [
    "{포켓몬}은 마비되었다!",
    "상대 {포켓몬}은 마비되었다!",
    "{포켓몬}은 얼어붙었다!",
    "{포켓몬}은 맹독을 받았다!",
    "상대 {포켓몬}은 맹독을 받았다!",
    "{포켓몬}은 독을 받았다!",
    "상대 {포켓몬}은 독을 받았다!",
    "{포켓몬}은 혼란에 빠졌다!",
    "상대 {포켓몬}은 혼란에 빠졌다!",
    "{포켓몬}은 영문도 모른 채 자신을 공격했다!",
    "상대 {포켓몬}은 몸이 저려서 움직일 수 없다!",
    "{포켓몬}은 몸이 저려서 움직일 수 없다!",
    "{포켓몬}은 이미 잠들어 있다!",
    "상대 {포켓몬}은 앙코르를 받았다!",
    "{포켓몬}은 충전을 시작했다!",
    "상대 {포켓몬}은 에너지를 모으고 있다!",
    "{포켓몬}로부터 체력을 흡수했다!",
    "상대 {포켓몬}에게 씨앗을 심었다!",
    "씨앗이 상대 {포켓몬}의 체력을 빼앗는다!",
    "상대의 발밑에 {기술}이 흩어졌다!",
    "상대 {포켓몬}의 {능력}은 더 떨어지지 않는다!",
    "{포켓몬}의 {능력}은 더 올라가지 않는다!",
    "{포켓몬}의 {능력}이 올랐다!",
    "상대 {포켓몬}은 {포켓몬}로 변신했다!",
    "{포켓몬}의 얼음이 녹았다!",
    "상대 {포켓몬}의 모습이 일순간에 사라졌다!",
    "{포켓몬}은 공격을 끌어들였다!",
    "상대 {포켓몬}은 쓸 수 있는 기술이 없다!",
    "멸망의노래를 들은 포켓몬은 3턴 후에 쓰러진다!",
    "{포켓몬}의 멸망의 카운트가 {숫자}이 되었다!",
    "{도구}의 효과로 {기술}밖에 쓸 수 없다!",
    "{포켓몬}은 상대 {포켓몬}의 {도구}을 탁 쳐서 떨구었다!",
    "모래바람이 불기 시작했다!",
    "모래바람이 가라앉았다!",
    "순풍이 멈췄다!",
    "우리 편에게 순풍이 불기 시작했다!",
    "상대는 트릭룸을 펼쳤다!",
    "상대 {포켓몬}은 {특성}을 흡수했다!",
    "{포켓몬}은 {기술}에 엉겨 붙었다!",
    "상대 {포켓몬}은 {기술}의 데미지를 입고 있다.",
    "상대 {포켓몬}의 공격이 빗나갔다!",
    "우리 편은 빛의장막으로 특수공격에 강해졌다!",
    "상대는 리플렉터로 물리공격에 강해졌다!",
    "상대 {포켓몬}에게 도우미가 되어 주려 한다!",
    "{포켓몬}은 {포켓몬}과 자리를 바꿨다!",
    "상대 {포켓몬}은 이미 졸린 상태다!",
]

RESULT_MESSAGES = [
    "{트레이너}와의 승부에서 이겼다!",
    "{트레이너}와의 승부에서 졌다...",
    "{트레이너}와의 승부에서 졌다!",
    "{트레이너}와의 승부는 무승부가 되었다!",
    "상대의 항복으로 승부에서 이겼다!",
    "항복으로 승부에서 졌다...",
    "{트레이너}의 항복으로 승부가 끝났다!",
    "통신 에러로 대전이 중지되었습니다.",
    "대전이 중지되었습니다.",
]

MODE_WORDS = ["랭크배틀", "캐주얼배틀"]
FORMAT_WORDS = ["싱글배틀", "더블배틀"]
STATUS_TEXTS = ["통신 대기 중", "대기 중...", "상대를 기다리는 중", "대기 중", "통신 대기 중...",
                "상대의 선택 대기 중", "선택 대기 중"]


def _list_file(name):
    out = []
    for line in (DATA / name).read_text(encoding="utf-8").split("\n"):
        line = line.strip()
        if line and not line.startswith("#"):
            out.append(line)
    return out


def _strip_form_suffix(name):
    before = name.split("(", 1)[0].strip()
    return before if before else name.strip()


@lru_cache(maxsize=None)
def lists():
    with open(DATA / "pokedex_ko.csv", encoding="utf-8") as f:
        rows = list(csv.reader(f))[1:]
    # Messages name a Pokémon by its species name (the first row of its number); name plates may
    # also show form names such as a mega evolution's.
    species, seen = [], set()
    for r in rows:
        if len(r) > 1 and r[0] not in seen:
            seen.add(r[0])
            species.append(_strip_form_suffix(r[1]))
    return {
        "포켓몬": sorted(set(species)),
        "모든포켓몬": sorted({_strip_form_suffix(r[1]) for r in rows if len(r) > 1}),
        "기술": _list_file("moves_ko.txt"),
        "도구": _list_file("items_ko.txt") + _list_file("stones_ko.txt"),
        "특성": _list_file("abilities_ko.txt"),
        "능력": STATS,
    }


@lru_cache(maxsize=None)
def patterns():
    return [line for line in _list_file("templates.txt")]


@lru_cache(maxsize=None)
def common_syllables():
    """The 2,350 syllables of the Korean standard character set: the ones real text uses."""
    out = []
    for lead in range(0xB0, 0xC9):
        for cell in range(0xA1, 0xFF):
            out.append(bytes([lead, cell]).decode("euc_kr"))
    return out


def final_consonant(ch):
    """Index of the syllable's final consonant (0 none), or None for a character that is no syllable."""
    code = ord(ch) - 0xAC00
    if 0 <= code < 11172:
        return code % 28
    return None


RIEUL = 8
PARTICLES = {"은": ("은", "는"), "는": ("은", "는"), "을": ("을", "를"), "를": ("을", "를"),
             "이": ("이", "가"), "가": ("이", "가"), "과": ("과", "와"), "와": ("과", "와")}


def particle_after(name, particle):
    """The form of a particle that the game writes after `name`."""
    final = final_consonant(name[-1]) if name else None
    if particle == "로":
        return "으로" if final and final != RIEUL else "로"
    consonant, vowel = PARTICLES[particle]
    return consonant if final else vowel


def trainer_name(rng):
    kind = rng.random()
    if kind < 0.45:
        return "".join(rng.choice(common_syllables()) for _ in range(rng.randint(2, 6)))
    if kind < 0.75:
        letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
        name = "".join(rng.choice(letters) for _ in range(rng.randint(3, 9)))
        if rng.random() < 0.4:
            name += str(rng.randint(0, 999))
        return name
    if kind < 0.9:
        return rng.choice(lists()["포켓몬"]) + rng.choice(["", "짱", "왕", "러버", str(rng.randint(1, 99))])
    return rng.choice(["트레이너", "지우", "레드", "Player", "PLAYER", "ash", "민수", "지수"])


def fill(pattern, rng):
    """A pattern with its slots filled and each particle after a slot re-chosen for the name."""
    out = []
    i = 0
    last_slot_text = None
    while i < len(pattern):
        ch = pattern[i]
        if ch == "{":
            end = pattern.index("}", i)
            slot = pattern[i + 1:end]
            if slot == "숫자":
                text = str(rng.randint(2, 5) if rng.random() < 0.8 else rng.randint(1, 99))
            elif slot == "트레이너":
                text = trainer_name(rng)
            else:
                text = rng.choice(lists()[slot])
            out.append(text)
            last_slot_text = text
            i = end + 1
            continue
        if last_slot_text is not None and (ch in PARTICLES or ch == "로"):
            # "으로" in a pattern is written "로"; the pattern never has "으" before it.
            out.append(particle_after(last_slot_text, ch))
        else:
            out.append(ch)
        last_slot_text = None
        i += 1
    return "".join(out)


def random_syllables(rng, max_len=12):
    n = rng.randint(1, max_len)
    pool = common_syllables()
    words = []
    while n > 0:
        k = min(n, rng.randint(1, 6))
        words.append("".join(rng.choice(pool) for _ in range(k)))
        n -= k
    text = " ".join(words) if rng.random() < 0.5 else "".join(words)
    if rng.random() < 0.3:
        text += rng.choice(["!", "...", ".", "?", "!!", "~"])
    if rng.random() < 0.15:
        text = f"{rng.randint(0, 999)} " + text
    return text


def message(rng):
    r = rng.random()
    if r < 0.82:
        return fill(rng.choice(patterns()), rng)
    if r < 0.95:
        return fill(rng.choice(EXTRA_MESSAGES), rng)
    return fill(rng.choice(RESULT_MESSAGES), rng)


def banner(rng):
    """(who or None, what) of an activation banner."""
    what = rng.choice(lists()["특성"] if rng.random() < 0.65 else lists()["도구"])
    who = None if rng.random() < 0.12 else rng.choice(lists()["포켓몬"])
    return who, what


def pokemon_name(rng):
    if rng.random() < 0.9:
        return rng.choice(lists()["모든포켓몬"])
    return trainer_name(rng)[:6]


def top_text(rng):
    mode, fmt = rng.choice(MODE_WORDS), rng.choice(FORMAT_WORDS)
    sep = rng.choice(["  ", " ", "   "])
    return f"{mode}{sep}{fmt}" if rng.random() < 0.85 else rng.choice([mode, fmt])


def status_text(rng):
    if rng.random() < 0.85:
        return rng.choice(STATUS_TEXTS)
    return rng.choice(STATUS_WORDS)


def training_charset():
    """Every character the texts above can contain: the classes the model is trained on."""
    chars = set(common_syllables())
    for names in lists().values():
        for name in names:
            chars.update(name)
    for line in patterns() + EXTRA_MESSAGES + RESULT_MESSAGES + STATUS_TEXTS + MODE_WORDS + FORMAT_WORDS:
        chars.update(line)
    chars.update(chr(c) for c in range(0x21, 0x7F))
    chars.discard(" ")
    return sorted(chars)


if __name__ == "__main__":
    rng = random.Random(1)
    for _ in range(12):
        print(message(rng))
    print(banner(rng), pokemon_name(rng), top_text(rng), status_text(rng), random_syllables(rng))
    print(len(training_charset()), "characters")
