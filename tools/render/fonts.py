"""Korean faces from Debian font packages, loaded once per (face, size)."""

from functools import lru_cache
from pathlib import Path

from PIL import ImageFont

_NANUM = "/usr/share/fonts/truetype/nanum/"
_NOTO = "/usr/share/fonts/opentype/noto/"
_UN = "/usr/share/fonts/truetype/unfonts-core/"
_UN_EXTRA = "/usr/share/fonts/truetype/unfonts-extra/"
_BAEKMUK = "/usr/share/fonts/truetype/baekmuk/"

# name -> (file, face index inside a collection, Debian package)
FACES = {
    "nanum-square-round-b": (_NANUM + "NanumSquareRoundB.ttf", 0, "fonts-nanum"),
    "nanum-square-round-r": (_NANUM + "NanumSquareRoundR.ttf", 0, "fonts-nanum"),
    "nanum-square-b": (_NANUM + "NanumSquareB.ttf", 0, "fonts-nanum"),
    "nanum-square-r": (_NANUM + "NanumSquareR.ttf", 0, "fonts-nanum"),
    "nanum-barun-gothic-b": (_NANUM + "NanumBarunGothicBold.ttf", 0, "fonts-nanum"),
    "nanum-barun-gothic-r": (_NANUM + "NanumBarunGothic.ttf", 0, "fonts-nanum"),
    "nanum-gothic-b": (_NANUM + "NanumGothicBold.ttf", 0, "fonts-nanum"),
    "nanum-gothic-r": (_NANUM + "NanumGothic.ttf", 0, "fonts-nanum"),
    "noto-sans-cjk-kr-b": (_NOTO + "NotoSansCJK-Bold.ttc", 1, "fonts-noto-cjk"),
    "noto-sans-cjk-kr-r": (_NOTO + "NotoSansCJK-Regular.ttc", 1, "fonts-noto-cjk"),
    "un-dotum-b": (_UN + "UnDotumBold.ttf", 0, "fonts-unfonts-core"),
    "un-dotum-r": (_UN + "UnDotum.ttf", 0, "fonts-unfonts-core"),
    "un-graphic-b": (_UN + "UnGraphicBold.ttf", 0, "fonts-unfonts-core"),
    "baekmuk-dotum": (_BAEKMUK + "dotum.ttf", 0, "fonts-baekmuk"),
    "baekmuk-gulim": (_BAEKMUK + "gulim.ttf", 0, "fonts-baekmuk"),
    # Faces the text model never sees in training (its held-out faces): a battle drawn in one of
    # them shows how the logger copes with a face it was not taught.
    "nanum-barunpen-r": (_NANUM + "NanumBarunpenR.ttf", 0, "fonts-nanum"),
    "nanum-barunpen-b": (_NANUM + "NanumBarunpenB.ttf", 0, "fonts-nanum"),
    "nanum-gothic-eb": (_NANUM + "NanumGothicExtraBold.ttf", 0, "fonts-nanum"),
    "nanum-square-round-l": (_NANUM + "NanumSquareRoundL.ttf", 0, "fonts-nanum"),
    "noto-sans-cjk-kr-m": (_NOTO + "NotoSansCJK-Medium.ttc", 1, "fonts-noto-cjk"),
    "noto-sans-cjk-kr-l": (_NOTO + "NotoSansCJK-Light.ttc", 1, "fonts-noto-cjk"),
    "noto-serif-cjk-kr-sb": (_NOTO + "NotoSerifCJK-SemiBold.ttc", 1, "fonts-noto-cjk"),
    "un-jamo-sora": (_UN_EXTRA + "UnJamoSora.ttf", 0, "fonts-unfonts-extra"),
    "un-vada": (_UN_EXTRA + "UnVada.ttf", 0, "fonts-unfonts-extra"),
    "un-shinmun": (_UN_EXTRA + "UnShinmun.ttf", 0, "fonts-unfonts-extra"),
    "baekmuk-headline": (_BAEKMUK + "hline.ttf", 0, "fonts-baekmuk"),
}

# The game's text is a rounded gothic; everything defaults to it, the digits included.
DEFAULT_FACE = "nanum-square-round-b"
DIGIT_FACE = "nanum-square-round-b"


def available_faces():
    """Names of the faces whose files are installed, in table order."""
    return [name for name, (path, _, _) in FACES.items() if Path(path).is_file()]


@lru_cache(maxsize=None)
def font(face, size):
    if face not in FACES:
        raise KeyError(f"unknown font face {face!r}; known: {', '.join(FACES)}")
    path, index, package = FACES[face]
    if not Path(path).is_file():
        raise FileNotFoundError(f"font face {face!r} needs the Debian package {package} ({path})")
    return ImageFont.truetype(path, size, index=index)
