"""One-off import of the sprite and type-icon images into tools/render/data.

Run from the repository root with the folder of the game-data collection (the one that holds
sprites/, pokeapi/ and pokedex_ko.csv):

    /usr/bin/python3 -m tools.render.import_sprites SOURCE_DIR

It copies every box sprite unchanged, renames the non-default forms to the embedding database's
naming ("NNNN_KK.png", KK counting the forms of one number by ascending PokeAPI pokemon id), copies
the 18 type icons and the licence texts, and writes data/sprites.csv with each sprite's display
name and types so that the renderer never needs the source folder again.
"""

import csv
import shutil
import sys
from collections import defaultdict
from pathlib import Path

DATA = Path(__file__).resolve().parent / "data"
KOREAN = "3"


def korean_type_names(pokeapi):
    with open(pokeapi / "type_names.csv", encoding="utf-8") as f:
        return {r["type_id"]: r["name"].strip() for r in csv.DictReader(f)
                if r["local_language_id"] == KOREAN}


def types_by_pokemon_id(pokeapi):
    names = korean_type_names(pokeapi)
    slots = defaultdict(list)
    with open(pokeapi / "pokemon_types.csv", encoding="utf-8") as f:
        for r in csv.DictReader(f):
            slots[r["pokemon_id"]].append((int(r["slot"]), names[r["type_id"]]))
    return {pid: [name for _, name in sorted(s)] for pid, s in slots.items()}


def display_names(pokedex_csv):
    """Dex number -> name of the number's first row without its form suffix."""
    names = {}
    with open(pokedex_csv, encoding="utf-8") as f:
        next(f)
        for line in f:
            fields = line.rstrip("\n").split(",")
            dex = int(fields[0])
            if dex not in names:
                base = fields[1].split("(")[0].strip()
                names[dex] = base or fields[1].strip()
    return names


def form_rows(forms_csv):
    with open(forms_csv, encoding="utf-8") as f:
        rows = list(csv.DictReader(f))
    by_dex = defaultdict(list)
    for r in rows:
        by_dex[r["dex"]].append(r)
    out = []
    for dex in sorted(by_dex):
        for k, r in enumerate(sorted(by_dex[dex], key=lambda r: int(r["pokeapi_pokemon_id"])), 1):
            out.append((f"{dex}_{k:02d}.png", dex, r))
    return out


def main(source):
    source = Path(source)
    sprites, pokeapi = source / "sprites", source / "pokeapi"
    types = types_by_pokemon_id(pokeapi)
    names = display_names(source / "pokedex_ko.csv")
    (DATA / "sprites").mkdir(parents=True, exist_ok=True)
    (DATA / "types").mkdir(parents=True, exist_ok=True)
    table = []
    for path in sorted(sprites.glob("[0-9][0-9][0-9][0-9].png")):
        dex = path.stem
        shutil.copyfile(path, DATA / "sprites" / path.name)
        table.append([path.name, dex, "", f"sprites/{path.name}", names[int(dex)],
                      "/".join(types[str(int(dex))])])
    for name, dex, r in form_rows(sprites / "forms" / "forms.csv"):
        shutil.copyfile(sprites / "forms" / r["file"], DATA / "sprites" / name)
        table.append([name, dex, r["pokeapi_identifier"], f"sprites/forms/{r['file']}",
                      names[int(dex)], "/".join(types[r["pokeapi_pokemon_id"]])])
    for path in sorted((sprites / "types").glob("*.png")):
        shutil.copyfile(path, DATA / "types" / path.name)
    shutil.copyfile(sprites / "LICENSE-pokesprite.md", DATA / "LICENSE-pokesprite.md")
    shutil.copyfile(pokeapi / "LICENSE.md", DATA / "LICENSE-pokeapi.md")
    with open(DATA / "sprites.csv", "w", encoding="utf-8", newline="") as f:
        w = csv.writer(f, lineterminator="\n")
        w.writerow(["file", "dex", "form", "source", "name", "types"])
        w.writerows(table)
    print(f"{len(table)} sprites, {len(list((DATA / 'types').glob('*.png')))} type icons")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: import_sprites SOURCE_DIR")
    main(sys.argv[1])
