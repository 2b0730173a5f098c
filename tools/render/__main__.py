"""Command line of the screen renderer; run from the repository root:

    /usr/bin/python3 -m tools.render demo --out out/render
    /usr/bin/python3 -m tools.render strips
    /usr/bin/python3 -m tools.render scenario tools/render/scenarios/single_rank.json --out out/single
    /usr/bin/python3 -m tools.render frame tools/render/scenarios/double_casual.json --t 30 --out f.png
    /usr/bin/python3 -m tools.render fonts
"""

import argparse
import sys
import time
from pathlib import Path

from . import fonts, scenario, strips, video

SCENARIOS = Path(__file__).resolve().parent / "scenarios"
DEMO_SCENARIOS = ("single_rank.json", "double_casual.json")


def _realism_args(parser):
    parser.add_argument("--jitter", type=int, default=0, help="max UI shift in pixels per frame")
    parser.add_argument("--blur", type=float, default=0.0, help="Gaussian blur radius")
    parser.add_argument("--brightness", type=float, default=0.0, help="max brightness drift in levels")
    parser.add_argument("--jpeg", type=int, default=None, help="JPEG quality of each frame")


def _realism(args):
    return video.Realism(args.jitter, args.blur, args.brightness, args.jpeg)


def cmd_strips(args):
    for path in strips.write(args.out):
        print(path)


def _load(args):
    sc = scenario.load(args.scenario)
    if args.face:
        fonts.font(args.face, 20)   # an unknown or missing face fails before any drawing
        sc.face = args.face
    return sc


def _face_arg(parser):
    parser.add_argument("--face", default=None,
                        help="draw the scenario's text in this face instead of its own (see `fonts`)")


def cmd_frame(args):
    sc = _load(args)
    source = video.FrameSource(sc, _realism(args))
    index = round(args.t * args.fps)
    video.write_png(source.frame(index, args.fps), args.out)
    print(args.out)


def render_scenario(sc, out, fps, frames_fps, realism, write_video=True):
    out = Path(out)
    out.mkdir(parents=True, exist_ok=True)
    written = [video.write_truth(sc, out / "truth.json", fps)]
    if write_video:
        start = time.time()
        written.append(video.write_video(sc, out / "video.mp4", fps, realism))
        print(f"{out / 'video.mp4'}: {video.frame_count(sc, fps)} frames at {fps} fps "
              f"in {time.time() - start:.1f} s")
    if frames_fps:
        paths = video.write_frames(sc, out / "frames", frames_fps, realism)
        print(f"{out / 'frames'}: {len(paths)} PNG frames at {frames_fps} fps")
    return written


def cmd_scenario(args):
    sc = _load(args)
    render_scenario(sc, args.out, args.fps, args.frames_fps, _realism(args), not args.no_video)


def cmd_demo(args):
    """Sample frames of every screen, then each demo scenario to video with its ground truth."""
    out = Path(args.out)
    out.mkdir(parents=True, exist_ok=True)
    for name in DEMO_SCENARIOS:
        sc = scenario.load(SCENARIOS / name)
        stem = name.removesuffix(".json")
        clean = video.FrameSource(sc)
        samples = {"preview": sc.preview_end - 1.0, "battle": sc.start_of_battle + 12.0}
        for what, t in samples.items():
            path = out / f"{stem}_{what}.png"
            video.write_png(clean.clean(t), path)
            print(path)
        render_scenario(sc, out / stem, args.fps, args.frames_fps, _realism(args))


def cmd_fonts(_args):
    installed = set(fonts.available_faces())
    for name, (path, _, package) in fonts.FACES.items():
        mark = "installed" if name in installed else f"missing (apt-get install {package})"
        print(f"{name:24} {mark:40} {path}")


def main(argv=None):
    parser = argparse.ArgumentParser(prog="python3 -m tools.render", description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="command", required=True)

    p = sub.add_parser("strips", help="write the three template strips")
    p.add_argument("--out", default="core/data")
    p.set_defaults(func=cmd_strips)

    p = sub.add_parser("frame", help="one frame of a scenario as PNG")
    p.add_argument("scenario")
    p.add_argument("--t", type=float, required=True, help="time in seconds")
    p.add_argument("--fps", type=float, default=30)
    p.add_argument("--out", required=True)
    _face_arg(p)
    _realism_args(p)
    p.set_defaults(func=cmd_frame)

    p = sub.add_parser("scenario", help="a scenario to video, PNG frames and ground truth")
    p.add_argument("scenario")
    p.add_argument("--out", required=True)
    p.add_argument("--fps", type=float, default=30, help="video frame rate")
    p.add_argument("--frames-fps", type=float, default=0, help="also write PNG frames at this rate")
    p.add_argument("--no-video", action="store_true")
    _face_arg(p)
    _realism_args(p)
    p.set_defaults(func=cmd_scenario)

    p = sub.add_parser("demo", help="sample frames and both demo scenarios to video")
    p.add_argument("--out", default="out/render")
    p.add_argument("--fps", type=float, default=30)
    p.add_argument("--frames-fps", type=float, default=0)
    _realism_args(p)
    p.set_defaults(func=cmd_demo)

    p = sub.add_parser("fonts", help="list the Korean faces and whether they are installed")
    p.set_defaults(func=cmd_fonts)

    args = parser.parse_args(argv)
    try:
        args.func(args)
    except (ValueError, KeyError, FileNotFoundError, RuntimeError) as e:
        print(f"render: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
