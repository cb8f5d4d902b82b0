#!/usr/bin/env python3
"""Prints the frame-pass targets from hud_bench's JSON output (run with
--benchmark_repetitions and --benchmark_out_format=json): per frame size the
median times of the copy baseline and of the pass with every element off,
with the demo HUD, with bench/hud40.json's HUD and with hostile settings, and the two ratios the targets
bound: off / copy (at most 8) and demo / off (at most 1.5).

    python3 bench/ratios.py build/bench-results/bench.json
"""
import json
import re
import sys


def medians(path):
    with open(path, encoding="utf-8") as f:
        data = json.load(f)
    out = {}
    for b in data["benchmarks"]:
        name = b["name"]
        if b.get("aggregate_name", "median") != "median":
            continue
        name = re.sub(r"_median$", "", name)
        out[name] = b["real_time"] * {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
    return out


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: ratios.py BENCH.json")
    m = medians(sys.argv[1])
    print("frame pass, median ms per frame (bytes are the RGBA frame):")
    print("  %-10s %8s %8s %8s %8s %8s %9s %9s %9s" %
          ("size", "copy", "off", "demo", "hud40", "hostile", "off/copy", "demo/off", "calls/cp"))
    for size in ("w:640/h:480", "w:1920/h:1080", "w:3840/h:2160"):
        def t(kind):
            return m.get("BM_%s/%s/real_time" % (kind, size))
        copy, off, demo, hostile = t("CopyInOut"), t("FramePass/off"), t("FramePass/demo"), t("FramePass/hostile")
        calls = t("WriteBackCalls/empty")
        hud40 = t("FramePass/hud40")
        if None in (copy, off, demo, hostile):
            continue
        label = size.replace("w:", "").replace("/h:", "x")
        print("  %-10s %8.2f %8.2f %8.2f %8.2f %8.2f %9.1f %9.2f %9.1f" %
              (label, copy, off, demo, hud40 if hud40 else float("nan"), hostile, off / copy, demo / off,
               calls / copy if calls else float("nan")))
    print("  targets: off/copy <= 8, demo/off <= 1.5; calls/cp is the floor of two empty")
    print("  host calls per pixel against the copy")


if __name__ == "__main__":
    main()
