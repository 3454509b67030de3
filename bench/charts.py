#!/usr/bin/env python3
"""Draws the benchmarks' JSON output as charts of ratios, one PNG a family of
rows, beside the summary.

    charts.py OUTDIR [--section NAME FILE.json [--implementation-first]]...

For each case (a row's name less its implementation) the registered routine
(or, in primitives_bench, the primitive at the best level present; in a
section whose names start with the implementation, the one that is no peer)
is set against each peer: a bar of the peer's time / ours, on a log scale, above 1
where ours is faster. Rows of a set search with the cache on get their own
panel. A section with the floor row (MidAscB/floor) also gets NAME_floor.png:
each short registered row as (ours - floor) / peer, below 1 where ours, less
the floor, is faster. Needs matplotlib (Debian's python3-matplotlib).
"""
import io
import os
import sys

import matplotlib
import PIL.Image

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import matplotlib.ticker  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import summarize  # noqa: E402

# The levels from the best down: "ours" in primitives_bench is the best one present.
LEVELS = ("avx2", "ssse3", "sse2")
SIZES = ("16B", "64B", "256B", "4KiB", "64KiB", "1MiB", "64MiB")
COLOURS = ["#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd", "#8c564b"]


def ours_of(implementations, cached):
    """Our row of a case: registered_L, else ours_L at the best level present."""
    suffix = "_cached" if cached else ""
    for name in implementations:
        if name.startswith("registered_") and name.endswith(suffix) and (cached or not name.endswith("_cached")):
            return name
    for level in LEVELS:
        if "ours_" + level + suffix in implementations:
            return "ours_" + level + suffix
    others = [name for name in implementations if not summarize.is_peer(name) and not name.startswith(
        ("direct_", "registered_", "ours_", "reference"))]
    return others[0] if others and not cached else None


def family_of(case, implementation_first):
    """The chart a case belongs to: its routine, with first/every or in/notin kept
    apart; one chart for a section whose names start with the implementation."""
    if implementation_first:
        return "", case
    parts = case.split("/")
    if len(parts) > 2 and parts[1] in ("first", "every", "in", "notin"):
        return "_".join(parts[:2]), "/".join(parts[2:])
    return parts[0], "/".join(parts[1:])


def ratios(path, implementation_first):
    """{family: {panel: [(label, {peer: peer time / ours time})]}}, in the rows' order."""
    cases = {}
    for row in summarize.load(path):
        if row.get("error_occurred"):
            continue
        case, implementation = summarize.split(row["name"], implementation_first)
        cases.setdefault(case, {})[implementation] = summarize.nanoseconds(row)
    families = {}
    for case, times in cases.items():
        peers = [name for name in times if summarize.is_peer(name)]
        if not peers:
            continue
        family, label = family_of(case, implementation_first)
        for cached in (False, True):
            ours = ours_of(times, cached)
            if ours is None:
                continue
            panel = ours + (" (cache on)" if cached else "")
            bars = {peer: times[peer] / times[ours] for peer in peers}
            families.setdefault(family, {}).setdefault(panel, []).append((label, bars))
    return families


def by_case_then_size(entries):
    """The entries with the sizes of one case together, smallest first."""
    def key(entry):
        case, _, size = entry[0].rpartition("/")
        return (case, SIZES.index(size) if size in SIZES else len(SIZES))
    first = {}
    for label, _ in entries:
        first.setdefault(label.rpartition("/")[0], len(first))
    return sorted(entries, key=lambda entry: (first[entry[0].rpartition("/")[0]], key(entry)))


def series_of(panels):
    """The names of the bars of every panel, in their order of appearance."""
    series = []
    for entries in panels.values():
        for _, bars in entries:
            series.extend(name for name in bars if name not in series)
    return series


def bar_panel(axis, entries, title, xlabel):
    """Horizontal bars: one group a label, one bar a series; a line at 1."""
    entries = by_case_then_size(entries)
    series = series_of({title: entries})
    height = 0.8 / len(series)
    for i, name in enumerate(series):
        positions = [n + i * height for n, (_, bars) in enumerate(entries) if name in bars]
        values = [bars[name] for _, bars in entries if name in bars]
        axis.barh(positions, values, height=height, color=COLOURS[i % len(COLOURS)], label=name)
        for position, value in zip(positions, values):
            axis.text(value, position, " %.2f" % value, va="center", fontsize=5)
    axis.set_yticks([n + 0.4 - height / 2 for n in range(len(entries))])
    axis.set_yticklabels([label for label, _ in entries], fontsize=7)
    axis.set_ylim(len(entries) - 0.1, -0.3)
    # A log scale from at most 1/4 to at least 4, ticks at the powers of 2.
    values = [value for _, bars in entries for value in bars.values()]
    axis.set_xscale("log", base=2)
    axis.set_xlim(min(0.25, min(values) / 1.2), max(4, max(values) * 1.4))
    axis.xaxis.set_major_formatter(matplotlib.ticker.FormatStrFormatter("%g"))
    axis.xaxis.set_minor_formatter(matplotlib.ticker.NullFormatter())
    axis.axvline(1, color="black", linewidth=0.8)
    axis.set_xlabel(xlabel, fontsize=7)
    axis.grid(axis="x", which="both", linewidth=0.3, alpha=0.5)
    axis.set_title(title, fontsize=9)
    axis.legend(fontsize=7, loc="upper left", bbox_to_anchor=(1.0, 1.0))
    axis.tick_params(axis="x", labelsize=7)


def save(figure, path):
    """The figure as a PNG of few colours (a third of the bytes), for pages that keep it."""
    figure.tight_layout()
    drawn = io.BytesIO()
    figure.savefig(drawn, dpi=80)
    plt.close(figure)
    PIL.Image.open(drawn).convert("RGB").quantize(colors=64).save(path, optimize=True)
    print(path)


def draw_section(name, path, implementation_first, outdir):
    for family, panels in ratios(path, implementation_first).items():
        rows = max(len(entries) for entries in panels.values())
        height = max(2.4, 1.2 + 0.06 * rows * max(4, len(series_of(panels))))
        figure, axes = plt.subplots(1, len(panels), figsize=(max(8, 5.5 * len(panels)), height), squeeze=False)
        for axis, (panel, entries) in zip(axes[0], panels.items()):
            bar_panel(axis, entries, "%s, ours: %s" % (family or name, panel),
                      "peer's time / ours (above 1: ours faster)")
        file_name = "_".join(part for part in (name, family.replace(".", "_")) if part)
        save(figure, os.path.join(outdir, file_name + ".png"))
    draw_floor(name, path, outdir)


def draw_floor(name, path, outdir):
    floor_ns, readings = summarize.floor_readings(summarize.cases_of(path, False))
    if floor_ns is None:
        return
    routines = {}
    for case, implementation, _, _, _, ratio in readings:
        routine, _, label = case.partition("/")
        # Set searches: a bar with the cache off and one with it on; others: one bar, named by the peer.
        series = summarize.FLOOR_PEERS[routine]
        if routine.endswith("CharSet"):
            series = "cache on" if implementation.endswith("_cached") else "cache off"
        routines.setdefault(routine, {}).setdefault(label, {})[series] = max(ratio, 0.01)
    rows = sum(len(entries) for entries in routines.values())
    figure, axes = plt.subplots(len(routines), 1, figsize=(7, 1.0 + 0.2 * rows + 0.6 * len(routines)),
                                gridspec_kw={"height_ratios": [len(e) for e in routines.values()]}, squeeze=False)
    for axis, (routine, entries) in zip(axes[:, 0], routines.items()):
        title = "%s, the floor (%.2f ns a call) taken off" % (routine, floor_ns)
        xlabel = "(ours - floor) / %s (below 1: ours faster)" % summarize.FLOOR_PEERS[routine]
        bar_panel(axis, list(entries.items()), title, xlabel)
    save(figure, os.path.join(outdir, "%s_floor.png" % name))


def main(arguments):
    outdir = arguments[0]
    i = 1
    while i < len(arguments):
        if arguments[i] != "--section" or i + 2 >= len(arguments):
            sys.exit("charts.py: expected --section NAME FILE.json, got %s" % arguments[i])
        first = i + 3 < len(arguments) and arguments[i + 3] == "--implementation-first"
        draw_section(arguments[i + 1], arguments[i + 2], first, outdir)
        i += 4 if first else 3


if __name__ == "__main__":
    main(sys.argv[1:])
