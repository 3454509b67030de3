#!/usr/bin/env python3
"""Writes docs/performance.md from a run of `make bench`: the machine, the
compilers and the date, the floor and the short rows against it, the
geometric means of each family, the frequent patterns found call after call,
the native and Wine timings, and the run's charts, copied to
docs/performance/.

    performance_page.py BENCH_DIR DOCS_DIR

BENCH_DIR is build/linux-i386/bench after `make bench` (its results/ and
its PNG files); `make bench-page` runs it on that.
"""
import json
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import summarize  # noqa: E402

# The charts the page shows, in its order.
CHARTS = ["calls_floor", "calls_InByte", "calls_InRevByte", "calls_InCharSet", "calls_OutCharSet", "calls_FastInStrB",
          "text_search_FindBytes_every", "text_search_FindBytes_first", "text_search_SetSearch_in",
          "text_search_SetSearch_notin", "primitives_FindByte", "primitives_FindBytes", "primitives_FindInSet",
          "replace_all_fresh", "faststring"]
# The frequent patterns of text_search_bench's every-occurrence rows, by their rows' labels.
FREQUENT = {"k01_frequent_byte": "e", "k03_common_word": "the", "k03_frequent_word": "and",
            "k03_frequent_suffix": "ing", "k03_frequent_trigram": "ent", "k04_frequent_suffix4": "tion",
            "k02_frequent_comma_space": ", ", "k04_frequent_indent": "four spaces"}


def command_line(arguments):
    """The first line a command prints, or what failed."""
    try:
        return subprocess.run(arguments, capture_output=True, text=True, check=True).stdout.splitlines()[0]
    except (OSError, subprocess.CalledProcessError, IndexError):
        return "(%s did not run)" % arguments[0]


def machine():
    """lscpu's model name (with its family and model numbers) and its count of CPUs."""
    fields = {}
    for line in command_line(["sh", "-c", "lscpu | tr '\\n' '|'"]).split("|"):
        name, _, value = line.partition(":")
        fields.setdefault(name.strip(), value.strip())
    model = "%s (family %s, model %s)" % (fields.get("Model name", "?"), fields.get("CPU family", "?"),
                                          fields.get("Model", "?"))
    return model, fields.get("CPU(s)", "?")


def frequent_table(cases, out):
    out.append("| pattern | hits | ours | ours a call | memmem | string_view::find | memmem / ours | "
               "string_view::find / ours |")
    out.append("|---|---:|---:|---:|---:|---:|---:|---:|")
    for case, rows in cases.items():
        parts = case.split("/")
        if parts[:2] != ["FindBytes", "every"] or parts[2] not in FREQUENT:
            continue
        timed = {implementation: row for implementation, row in rows if not row.get("error_occurred")}
        ours = next((row for name, row in timed.items() if name.startswith("registered_")), None)
        if ours is None or "memmem" not in timed or "string_view_find" not in timed:
            continue
        t, memmem, view = (summarize.nanoseconds(row) for row in (ours, timed["memmem"], timed["string_view_find"]))
        calls = summarize.calls(ours)
        out.append("| `%s` | %d | %s | %s | %s | %s | %.2f | %.2f |" % (
            FREQUENT[parts[2]], calls - 1, summarize.show_time(t), summarize.show_time(t / calls), summarize.show_time(memmem),
            summarize.show_time(view), memmem / t, view / t))


def main(bench_dir, docs_dir):
    results = os.path.join(bench_dir, "results")
    chart_dir = os.path.join(docs_dir, "performance")
    os.makedirs(chart_dir, exist_ok=True)
    with open(os.path.join(results, "calls.json")) as file:
        context = json.load(file)["context"]
    model, cores = machine()
    out = ["# Performance", ""]
    out.append("One reference run of `make bench` (written by `bench/performance_page.py`; "
               "`make bench bench-page` makes it again on the machine at hand). "
               "Ours is the routine through its registered entry point, as a host program calls it, "
               "at the kernel level the plug-in chose for the processor; the peers ran on the same bytes "
               "in the same process, so their rows compare directly; rows of different runs vary by a few per cent. "
               "A chart's bar is the peer's time / ours: above 1, ours is faster.")
    out.append("")
    out.append("| | |")
    out.append("|---|---|")
    out.append("| date | %s |" % context.get("date", "?"))
    out.append("| commit | %s |" % command_line(["git", "-C", os.path.dirname(os.path.abspath(__file__)),
                                                  "log", "-1", "--format=%h %cs"]))
    out.append("| processor | %s, %s cores (%s MHz) |" % (model, cores, context.get("mhz_per_cpu", "?")))
    out.append("| Linux build | %s, `-m32` |" % command_line(["g++", "--version"]))
    out.append("| Windows build | %s |" % command_line(["i686-w64-mingw32-g++-posix", "--version"]))
    out.append("| Wine | %s |" % command_line(["wine", "--version"]))
    out.append("")
    out.append("To reproduce: `make bench` (on a quiet machine; `BENCH_MIN_TIME=s` sets how long each row runs) "
               "writes `build/linux-i386/bench/summary.md` with every row and draws the charts beside it; "
               "`make bench-page` then writes this page and copies the charts here.")
    out.append("")

    calls = summarize.cases_of(os.path.join(results, "calls.json"), False)
    floor_ns, _ = summarize.floor_readings(calls)
    out.append("## The floor: one call on a short string")
    out.append("")
    if floor_ns is not None:
        out.append("No call costs less than the cheapest registered routine, MidAscB: **%s a call** here. "
                   "The short rows (16 to 256 bytes) are read with it taken off once a call, as "
                   "(ours − floor) / peer: below 1, ours, less the floor, is faster than the peer. The goals: "
                   "at most 1 for InByte and InRevByte; at most 1.3 for set searches of 3 and 9 members with "
                   "caching on and 2 with it off; at most 1.3 for FastInStrB with 3- and 8-byte patterns." %
                   summarize.show_time(floor_ns))
    table = []
    summarize.floor_table(calls, table)
    out.append("")
    out.extend(line for line in table if not line.startswith("\nThe floor"))
    out.append("")
    out.append("![the short rows less the floor](performance/calls_floor.png)")
    out.append("")

    out.append("## Every occurrence of frequent patterns, call after call")
    out.append("")
    out.append("FastInStrB called again from just after each hit over 1 MiB of English text, as a host "
               "program walks a text (four spaces in the text with each line indented by four spaces).")
    out.append("")
    text = summarize.cases_of(os.path.join(results, "text_search.json"), False)
    frequent_table(text, out)
    out.append("")

    out.append("## Long scans")
    out.append("")
    out.append("FindByte over 1 MiB and 64 MiB against a plain streaming read of the same bytes with the same "
               "vector width: read / ours at or above 0.95 is the goal.")
    out.append("")
    table = []
    summarize.stream_table(summarize.cases_of(os.path.join(results, "primitives.json"), False), table)
    out.extend(line for line in table if not line.startswith("\nLong scans"))
    out.append("")

    out.append("## Geometric means by family")
    out.append("")
    out.append("x best peer = the fastest peer's time / ours (above 1: ours is faster than every peer), "
               "over the cases of each family.")
    for title, name, first in (("Range primitives, direct", "primitives", False),
                               ("Routines as the host calls them", "calls", False),
                               ("Words and sets in English text", "text_search", False),
                               ("FastString appends", "faststring", True),
                               ("Replace-all, fresh memory for every result", "replace_all_fresh", True)):
        path = os.path.join(results, name + ".json")
        if not os.path.exists(path):
            continue
        out.append("")
        out.append("### %s" % title)
        out.append("")
        families = summarize.families_of(summarize.cases_of(path, first))
        summarize.means_table({family: ratios for family, ratios in families.items()
                               if " registered" in family or " ours_avx2" in family or first}, out)
    out.append("")
    timing = []
    native, wine = os.path.join(results, "timing_native.txt"), os.path.join(results, "timing_wine.txt")
    if os.path.exists(native) and os.path.exists(wine):
        summarize.timing(native, wine, timing)
        timing[0] = "## The timing program: charset.so natively, charset.dll under Wine\n"
        out.extend(timing)

    out.append("## Charts")
    out.append("")
    for chart in CHARTS:
        source = os.path.join(bench_dir, chart + ".png")
        if os.path.exists(source):
            shutil.copyfile(source, os.path.join(chart_dir, chart + ".png"))
            out.append("![%s](performance/%s.png)" % (chart.replace("_", " "), chart))
            out.append("")
    with open(os.path.join(docs_dir, "performance.md"), "w") as file:
        file.write("\n".join(out).rstrip() + "\n")


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
