#!/usr/bin/python3
"""Chooses the 235 sprites of the built-in embedding database and writes tools/embedder/names.txt.

The database holds the Pokémon that ranked teams of the game are built from:

1. Species: fully evolved (no species evolves from it), neither legendary nor mythical. First every
   such species that can mega evolve with a stone of the built-in mega-stone list
   (core/data/stones_ko.txt), then the others by base-stat total, highest first (ties: lower dex
   number), until there are 208. Each is its default sprite "NNNN.png".
2. Forms: non-default sprites of the renderer's table (tools/render/data/sprites.csv) that belong to
   such a species, are not a mega, Gigantamax, primal or battle-only form, and show another type
   combination than the default form (so the team preview shows them with other type icons):
   regional forms, Rotom's appliances, Wormadam's cloaks, Oricorio's styles. The 27 with the highest
   base-stat total (ties: lower PokeAPI pokemon id), each under its table name "NNNN_KK.png".

Species data comes from the PokeAPI CSV files of the game-data collection. Run from the repository
root with that collection's folder (the one that holds pokeapi/):

    /usr/bin/python3 tools/embedder/choose_names.py SOURCE_DIR
"""

import csv
import re
import sys
from collections import Counter, defaultdict
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
OUT = ROOT / "tools/embedder/names.txt"
SPRITE_TABLE = ROOT / "tools/render/data/sprites.csv"
STONES = ROOT / "core/data/stones_ko.txt"
SPECIES_COUNT = 208
FORM_COUNT = 27
KOREAN = "3"


def rows(folder, name):
    with open(folder / name, encoding="utf-8") as f:
        return list(csv.DictReader(f))


def with_final_n(name):
    """"후디" -> "후딘": a stone name can swallow the ㄴ that ends its Pokémon's name."""
    last = ord(name[-1]) - 0xAC00
    if not 0 <= last < 11172 or last % 28:
        return None
    return name[:-1] + chr(0xAC00 + last + 4)


def mega_species(species_names):
    """Species ids that a stone of the built-in list lets mega evolve."""
    by_name = {name: sid for sid, name in species_names.items()}
    found = set()
    for line in STONES.read_text(encoding="utf-8").splitlines():
        stone = line.strip()
        if not stone or stone.startswith("#"):
            continue
        name = re.sub(r"나이트[XYZ]?$", "", stone)
        sid = by_name.get(name) or by_name.get(with_final_n(name) or "")
        if sid is None:
            raise SystemExit(f"no species for the stone {stone}")
        found.add(sid)
    return found


def main(source):
    pokeapi = Path(source) / "pokeapi"
    species = {r["id"]: r for r in rows(pokeapi, "pokemon_species.csv")}
    pokemon = {r["id"]: r for r in rows(pokeapi, "pokemon.csv")}
    forms = {r["pokemon_id"]: r for r in rows(pokeapi, "pokemon_forms.csv")}
    species_names = {r["pokemon_species_id"]: r["name"] for r in rows(pokeapi, "pokemon_species_names.csv")
                     if r["local_language_id"] == KOREAN}
    types = defaultdict(set)
    for r in rows(pokeapi, "pokemon_types.csv"):
        types[r["pokemon_id"]].add(r["type_id"])
    total = Counter()
    for r in rows(pokeapi, "pokemon_stats.csv"):
        total[r["pokemon_id"]] += int(r["base_stat"])
    default = {r["species_id"]: r["id"] for r in pokemon.values() if r["is_default"] == "1"}
    by_identifier = {r["identifier"]: r["id"] for r in pokemon.values()}

    has_evolution = {r["evolves_from_species_id"] for r in species.values()}
    eligible = {sid for sid, r in species.items()
                if sid not in has_evolution and r["is_legendary"] == "0" and r["is_mythical"] == "0"}
    megas = mega_species(species_names) & eligible
    ranked = sorted(eligible, key=lambda sid: (sid not in megas, -total[default[sid]], int(sid)))
    chosen_species = ranked[:SPECIES_COUNT]

    with open(SPRITE_TABLE, encoding="utf-8") as f:
        table = list(csv.DictReader(f))
    files = {r["dex"]: r["file"] for r in table if not r["form"]}
    form_candidates = []
    for r in table:
        if not r["form"]:
            continue
        pid = by_identifier[r["form"]]
        sid = pokemon[pid]["species_id"]
        form = forms[pid]
        if sid not in eligible or form["is_mega"] == "1" or form["is_battle_only"] == "1" \
                or r["form"].endswith(("-gmax", "-primal")):
            continue
        if types[pid] == types[default[sid]]:
            continue
        form_candidates.append((-total[pid], int(pid), r["file"]))
    chosen_forms = [file for _, _, file in sorted(form_candidates)[:FORM_COUNT]]
    if len(chosen_forms) != FORM_COUNT:
        raise SystemExit(f"only {len(chosen_forms)} forms qualify")

    names = sorted([files[f"{int(sid):04d}"] for sid in chosen_species] + chosen_forms)
    header = [
        "# Sprites of the built-in embedding database, ascending (written by choose_names.py; the rule is in its",
        f"# header): {SPECIES_COUNT} fully evolved non-legendary species, mega-capable ones first, then by base-stat",
        f"# total, and the {FORM_COUNT} strongest forms of them that show other types.",
    ]
    OUT.write_text("\n".join(header + names) + "\n", encoding="utf-8")
    print(f"{len(names)} names ({FORM_COUNT} forms) -> {OUT}")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: choose_names.py SOURCE_DIR")
    main(sys.argv[1])
