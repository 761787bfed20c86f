#!/usr/bin/env python3
"""Runs the three benchmark programs and prints their figures in Markdown for
docs/performance.md, each beside its baseline from the same run: the scenes' table, then the big
fields beside the machine's memory floor (a copy and a triad over 134 MB buffers).

    bench/table.py BUILD_DIR [--window-seconds N]

The window figures come from the real window on its own Xvfb (bench/window_bench.sh)."""

import argparse
import datetime
import json
import os
import platform
import re
import subprocess
import sys
import tempfile

SCENES = [
    # (label, field grid side, render bench scene, window bench run)
    ("default (11 x 11 on 546 x 572)", 11, "default_11x11_on_546x572", "start-up settings"),
    ("200 x 200 on 1920 x 1080", 200, "200x200_on_1920x1080", None),
    ("1000 x 1000 on 1920 x 1080", 1000, "1000x1000_on_1920x1080", "1000 x 1000 spinners"),
]


# The big cases, set beside the memory's pace: (label, grid side, what is timed, the benchmark)
# where the benchmark is field_bench's or render_bench's.
BIG_CASES = [
    ("steady step, 2000 x 2000", 2000, "field", "BM_StepSteady/2000"),
    ("steady step, 4096 x 4096", 4096, "field", "BM_StepSteady/4096"),
    ("clear + draw, 2000 x 2000 on 3840 x 2160, one thread", 2000, "render",
     "OneThread/2000x2000_on_3840x2160"),
    ("clear + draw, 2000 x 2000 on 3840 x 2160", 2000, "render", "Ours/2000x2000_on_3840x2160"),
    ("clear + draw, 4096 x 4096 on 1920 x 1080, one thread", 4096, "render",
     "OneThread/4096x4096_on_1920x1080"),
    ("clear + draw, 4096 x 4096 on 1920 x 1080", 4096, "render", "Ours/4096x4096_on_1920x1080"),
]
FLOOR_SIDE = 4096  # the copy and the triad run over buffers as large as this grid's vectors

UNIT_MS = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}


def median_ms(runs, name):
    run = runs[(name, "median")]
    return run["real_time"] * UNIT_MS[run["time_unit"]]


def run_json(program, extra):
    """Runs a Google Benchmark program with five repetitions, interleaved in random order so that
    a slow spell of the machine falls on a figure and its baseline alike; returns its runs by
    name."""
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        subprocess.run([program, "--benchmark_repetitions=5",
                        "--benchmark_enable_random_interleaving=true",
                        "--benchmark_report_aggregates_only=true",
                        "--benchmark_out=" + out.name, "--benchmark_out_format=json"] + extra,
                       check=True, stdout=subprocess.DEVNULL,
                       env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
        runs = json.load(open(out.name))["benchmarks"]
    # Run names carry suffixes such as /repeats:5 and /real_time after the benchmark's own.
    def base(name):
        return "/".join(part for part in name.split("/")
                        if not part.startswith("repeats:") and part != "real_time")
    return {(base(r["run_name"]), r.get("aggregate_name")): r for r in runs}


def window_figures(build, seconds):
    """Frames per second and CPU per window scene, as the window bench prints them."""
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "window_bench.sh")
    text = subprocess.run(["sh", script, os.path.join(build, "bench", "window_bench"),
                           str(seconds), "30"], check=True, capture_output=True,
                          text=True).stdout
    figures, name = {}, None
    for line in text.splitlines():
        if line.startswith("== "):
            name = line[3:]
        m = re.match(r"pump: .* = ([\d.]+) frames/s; CPU (\d+)%", line)
        if m and name:
            for _, _, _, key in SCENES:
                if key and name.startswith(key):
                    figures[key] = (float(m.group(1)), int(m.group(2)))
    return figures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--window-seconds", type=int, default=10)
    args = parser.parse_args()

    field = run_json(os.path.join(args.build, "bench", "field_bench"), [])
    render = run_json(os.path.join(args.build, "bench", "render_bench"), [])
    window = window_figures(args.build, args.window_seconds)

    def per_cell(name, side):
        return field[("%s/%d" % (name, side), "median")]["ns_per_cell"] * 1e9

    def frame_ms(path, scene):
        return render[("%s/%s" % (path, scene), "median")]["real_time"] / 1e3

    cpu = "unknown CPU"
    for line in open("/proc/cpuinfo"):
        if line.startswith("model name"):
            cpu = line.split(":", 1)[1].strip()
            break
    adds = field[("BM_DependentAdds", "median")]["adds_per_s"] / 1e9
    print("%s, %s, %d cores, medians of 5 repetitions; a chain of dependent one-cycle adds "
          "runs at %.2f G per second" %
          (datetime.date.today().isoformat(), cpu, os.cpu_count(), adds))
    print()
    print("| scene | steady step, ns/cell | law per cell, ns/cell "
          "| law change, centred / off-centre, ns/cell | clear + draw, ms "
          "| QPainter, ms | Cairo, ms | window fps | window CPU |")
    print("|---|---|---|---|---|---|---|---|---|")
    for label, side, scene, key in SCENES:
        step, law = per_cell("BM_StepSteady", side), per_cell("BM_LawPerCell", side)
        centred = per_cell("BM_StepNewLaw", side)
        offCentre = per_cell("BM_StepNewLawOffCentre", side)
        ours, qp, ca = (frame_ms(p, scene) for p in ("Ours", "QPainter", "Cairo"))
        fps, load = window.get(key, (None, None)) if key else (None, None)
        print("| %s | %.2f | %.1f (%.1fx) | %.1f / %.1f | %.2f | %.2f (%.1fx) | %.2f (%.1fx) "
              "| %s | %s |" %
              (label, step, law, law / step, centred, offCentre, ours, qp, qp / ours, ca,
               ca / ours,
               "%.1f" % fps if fps is not None else "-",
               "%d%%" % load if load is not None else "-"))
    print_big_cases(field, render)
    return 0


def print_big_cases(field, render):
    """The big fields beside the machine's memory floor measured in the same run: a copy and a
    triad over buffers of 134 MB, each the size of the 4096 x 4096 grid's vectors. A case's
    ratio is its time over the floor's time for buffers as large as its own grid's vectors."""
    floors = {}
    # Argument 0 is as many threads as the program's frames take.
    threads = int(field[("BM_MemoryCopy/0", "median")]["threads"])
    for kind in ("Copy", "Triad"):
        one = median_ms(field, "BM_Memory%s/1" % kind)
        many = median_ms(field, "BM_Memory%s/0" % kind)
        floors[kind] = min(one, many)
        rate = field[("BM_Memory%s/%d" % (kind, 1 if one <= many else 0), "median")]
        print()
        print("memory floor, %s over %d MB buffers: %.1f ms on one thread, %.1f ms on %d "
              "(%.1f GB/s)" % (kind.lower(), FLOOR_SIDE * FLOOR_SIDE * 8 // 10**6, one, many,
                               threads, rate["bytes_per_s"] / 1e9))
    print()
    print("| case | ms | copy of its vectors, ms | x copy | triad over its vectors, ms "
          "| x triad |")
    print("|---|---|---|---|---|---|")
    for label, side, program, name in BIG_CASES:
        ms = median_ms(field if program == "field" else render, name)
        share = (side * side) / (FLOOR_SIDE * FLOOR_SIDE)
        copy, triad = floors["Copy"] * share, floors["Triad"] * share
        print("| %s | %.1f | %.1f | %.2fx | %.1f | %.2fx |" %
              (label, ms, copy, ms / copy, triad, ms / triad))
    for side in (1000, 4096):
        one = median_ms(field, "BM_StepSteadyOneThread/%d" % side)
        many = median_ms(field, "BM_StepSteady/%d" % side)
        print("%d threads against one, steady step %d x %d: %.2fx as fast" % (threads, side,
                                                                           side, one / many))
    for scene in ("2000x2000_on_3840x2160", "4096x4096_on_1920x1080"):
        one = median_ms(render, "OneThread/" + scene)
        many = median_ms(render, "Ours/" + scene)
        print("%d threads against one, %s: %.2fx as fast" % (threads, scene.replace("_", " "),
                                                            one / many))


if __name__ == "__main__":
    sys.exit(main())
