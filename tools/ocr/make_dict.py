#!/usr/bin/python3
"""Writes the OCR dictionary core/data/korean_dict.txt: one character per line, 11,945 lines.

Line k (from 0) is class k + 1 of the text-line model; the model's last class is the space, which is
therefore not a line here. The dictionary holds these groups:

  238  conjoining Hangul jamo: the Hangul Jamo block as Unicode 2.0 assigned it (U+1100-U+1159,
       U+115F-U+11A2, U+11A8-U+11F9) without the two fillers U+115F and U+1160, which draw nothing
   94  compatibility jamo U+3131-U+318E
11172  precomposed Hangul syllables U+AC00-U+D7A3
   94  printable ASCII other than the space, U+0021-U+007E
  347  further characters, in code-point order, from the Korean standard character set KS X 1001
       (Python's "euc_kr" codec), which is what Korean text outside Hangul actually uses:
         - the symbol rows 1 and 2 without the ideographic space and the soft hyphen (163; both
           would read as nothing)
         - row 5: Roman numerals and Greek letters (68)
         - rows 8 and 9 without the circled and parenthesised Hangul and Latin letters and without
           the parenthesised numbers: Latin letters such as Æ Ø ß, circled numbers 1-15, fractions,
           super- and subscripts (62)
         - the Latin-1 letters U+00C0-U+00FF other than × and ÷ that KS X 1001 lacks (53), for
           names such as "Pokémon"
         - the em dash, which the program's own texts use and KS X 1001 lacks (1)

The characters the model is trained on (texts.training_charset, in code-point order) come first,
then every other entry in the order of the groups above. The trained classes then lie side by side
at the start, so the exported model writes its scores into the 11,947 program classes as one block
followed by zeros; spreading them over scattered classes took a third of the time of a line read.

Run from the repository root: /usr/bin/python3 tools/ocr/make_dict.py [--check]
With --check the committed file is compared with the generated one instead of being written.
"""

import sys
import unicodedata
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import texts  # noqa: E402

ROOT = Path(__file__).resolve().parents[2]
DICT_PATH = ROOT / "core/data/korean_dict.txt"
SIZE = 11945


def ks_x_1001_row(lead):
    """The characters of one KS X 1001 row, in cell order."""
    out = []
    for cell in range(0xA1, 0xFF):
        try:
            out.append(bytes([lead, cell]).decode("euc_kr"))
        except UnicodeDecodeError:
            pass
    return out


def conjoining_jamo():
    ranges = [(0x1100, 0x1159), (0x1161, 0x11A2), (0x11A8, 0x11F9)]
    return [chr(c) for lo, hi in ranges for c in range(lo, hi + 1)]


def kept_from_rows_8_and_9(ch):
    name = unicodedata.name(ch)
    if "HANGUL" in name or "PARENTHESIZED DIGIT" in name or "PARENTHESIZED NUMBER" in name:
        return False
    return not ("LATIN SMALL LETTER" in name and ("CIRCLED" in name or "PARENTHESIZED" in name))


def further_characters(taken):
    groups = [
        [c for c in ks_x_1001_row(0xA1) + ks_x_1001_row(0xA2) if c not in "\u3000\u00ad"],
        ks_x_1001_row(0xA5),
        [c for c in ks_x_1001_row(0xA8) + ks_x_1001_row(0xA9) if kept_from_rows_8_and_9(c)],
        [chr(c) for c in range(0xC0, 0x100) if chr(c) not in "×÷"],
        ["\u2014"],
    ]
    chosen = set()
    for group in groups:
        chosen.update(c for c in group if c not in taken)
    return sorted(chosen)


def build():
    entries = conjoining_jamo()
    entries += [chr(c) for c in range(0x3131, 0x318F)]
    entries += [chr(c) for c in range(0xAC00, 0xD7A4)]
    entries += [chr(c) for c in range(0x21, 0x7F)]
    entries += further_characters(set(entries))
    counts = (238, 94, 11172, 94, 347)
    assert len(entries) == sum(counts) == SIZE, len(entries)
    assert len(set(entries)) == SIZE, "duplicate entry"
    assert not any(c.isspace() or unicodedata.category(c) in ("Cc", "Cf", "Zs") for c in entries)
    return trained_first(entries)


def trained_first(entries):
    trained = texts.training_charset()
    outside = sorted(set(trained) - set(entries))
    assert not outside, f"trained characters outside the dictionary: {outside}"
    chosen = set(trained)
    return trained + [c for c in entries if c not in chosen]


def game_texts():
    """Every text of the game data built into the program that the recogniser may have to read."""
    data = ROOT / "core/data"
    texts = [p.read_text(encoding="utf-8") for p in sorted(data.glob("*.txt")) if p != DICT_PATH]
    texts += [line.split(",")[1] for line in (data / "pokedex_ko.csv").read_text(encoding="utf-8").splitlines()[1:]]
    return texts


def missing_characters(entries):
    known = set(entries) | {" ", "\t", "\n", "\r"}
    return sorted({c for text in game_texts() for c in text} - known)


def main():
    entries = build()
    missing = missing_characters(entries)
    if missing:
        sys.exit(f"characters of the game data missing from the dictionary: {missing}")
    text = "".join(c + "\n" for c in entries)
    if "--check" in sys.argv[1:]:
        if DICT_PATH.read_text(encoding="utf-8") != text:
            sys.exit(f"{DICT_PATH} differs from the generated dictionary")
        print(f"{DICT_PATH}: up to date")
        return
    DICT_PATH.write_text(text, encoding="utf-8")
    print(f"wrote {DICT_PATH} ({len(entries)} lines)")


if __name__ == "__main__":
    main()
