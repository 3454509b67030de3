#!/usr/bin/env python3
"""Turns the benchmarks' JSON output (--benchmark_out) into one Markdown
summary of ratios.

    summarize.py [--section TITLE FILE.json [--implementation-first]]...
                 [--compare TITLE OLD.json NEW.json]...
                 [--timing NATIVE.txt WINE.txt]

A row's name reads case/.../implementation (or implementation/case/... with
--implementation-first). Rows of one case ran on the same data, so their CPU
times (wall-clock times for rows measured so) compare directly: each row gets "x best peer" = the fastest peer's
time / its time (above 1: faster than every peer). --compare sets rows of an
old and a new build side by side by name; --timing sets the timing program's
native and Wine figures side by side (each file may hold several runs: the
best of each row counts) and names the rows where Wine is more than 10%
slower.

A section with the floor row (MidAscB/floor: the cheapest registered routine,
the cost of a call itself) also reads each short registered row against its
routine's peer as (ours - floor) / peer, the floor taken once a call; one with
streaming reads (stream_read_L) sets each level's long scan against the read
of the same width.
"""
import json
import math
import sys

PEERS = ("memchr", "memrchr", "memmem", "memcmp", "strcspn", "strspn", "string_view", "pcre2_jit",
         "hyperscan", "std_string_append", "StringLoop", "AbslStrReplaceAll", "StdStringAppend",
         "HandLoop", "SearchOnly")


FLOOR_CASE = "MidAscB/floor/batch"
# The peer each routine's short rows are read against, and the sizes that count as short.
FLOOR_PEERS = {"InByte": "memchr", "InRevByte": "memrchr", "InCharSet": "strcspn", "OutCharSet": "strspn",
               "FastInStrB": "string_view_find"}
SHORT_SIZES = ("16B", "64B", "256B")


def is_peer(implementation):
    return implementation.startswith(PEERS)


def load(path):
    with open(path) as file:
        rows = json.load(file)["benchmarks"]
    return [row for row in rows if row.get("run_type", "iteration") == "iteration"]


def split(name, implementation_first):
    parts = [part for part in name.split("/") if part != "real_time"]
    if implementation_first:
        return "/".join(parts[1:]), parts[0]
    return "/".join(parts[:-1]), parts[-1]


def nanoseconds(row):
    scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[row.get("time_unit", "ns")]
    return row["real_time" if row["name"].endswith("/real_time") else "cpu_time"] * scale


def calls(row):
    """The calls one iteration of the row makes (its items)."""
    return max(1, round(row.get("items_per_second", 0) * nanoseconds(row) * 1e-9))


def floor_readings(cases):
    """The floor's time a call, and for each short registered row of a routine in
    FLOOR_PEERS: (case, implementation, ours, calls, peer, (ours - calls * floor) / peer).
    None and [] without the floor row."""
    floor = [row for implementation, row in cases.get(FLOOR_CASE, []) if not row.get("error_occurred")]
    if not floor:
        return None, []
    floor_ns = nanoseconds(floor[0]) / calls(floor[0])
    readings = []
    for case, rows in cases.items():
        parts = case.split("/")
        if parts[0] not in FLOOR_PEERS or parts[-1] not in SHORT_SIZES:
            continue
        timed = {implementation: row for implementation, row in rows if not row.get("error_occurred")}
        peer = timed.get(FLOOR_PEERS[parts[0]])
        if peer is None:
            continue
        for implementation, row in timed.items():
            if implementation.startswith("registered"):
                ours, n = nanoseconds(row), calls(row)
                readings.append((case, implementation, ours, n, nanoseconds(peer),
                                 (ours - n * floor_ns) / nanoseconds(peer)))
    order = list(FLOOR_PEERS)
    readings.sort(key=lambda r: (order.index(r[0].split("/")[0]), r[0].rpartition("/")[0],
                                 SHORT_SIZES.index(r[0].rpartition("/")[2]), r[1]))
    return floor_ns, readings


def floor_table(cases, out):
    floor_ns, readings = floor_readings(cases)
    if floor_ns is None:
        return
    out.append("\nThe floor: MidAscB, the cheapest registered routine, costs **%s a call** through the "
               "entry point. Each short row of ours against its peer with the floor taken off once a call "
               "(below 1: ours, less the floor, is faster than the peer):\n" % show_time(floor_ns))
    out.append("| case | implementation | calls | ours | peer | (ours - floor) / peer |")
    out.append("|---|---|---:|---:|---:|---:|")
    families = {}
    for case, implementation, ours, n, peer, ratio in readings:
        routine = case.split("/")[0]
        out.append("| %s | %s | %d | %s | %s: %s | %.2f |" % (case, implementation, n, show_time(ours),
                                                             FLOOR_PEERS[routine], show_time(peer), ratio))
        families.setdefault("%s %s" % (routine, implementation), []).append(ratio)
    out.append("\nGeometric mean of (ours - floor) / peer, and the highest, by routine and implementation:\n")
    out.append("| routine and implementation | cases | geometric mean | highest |")
    out.append("|---|---:|---:|---:|")
    for family, ratios in families.items():
        # A row at or below the floor reads as a hundredth of the peer's time.
        logs = [math.log(max(r, 0.01)) for r in ratios]
        out.append("| %s | %d | %.2f | %.2f |" % (family, len(ratios), math.exp(sum(logs) / len(logs)), max(ratios)))


def stream_table(cases, out):
    """Each level's long scan against a plain streaming read of the same bytes
    with the same vector width (rows stream_read_L beside ours_L)."""
    lines = []
    for case, rows in cases.items():
        timed = {implementation: nanoseconds(row) for implementation, row in rows if not row.get("error_occurred")}
        for implementation, read in timed.items():
            level = implementation[len("stream_read_"):]
            if implementation.startswith("stream_read_") and "ours_" + level in timed:
                ours = timed["ours_" + level]
                lines.append("| %s | %s | %s | %s | %.2f |" % (case, level, show_time(ours), show_time(read),
                                                             read / ours))
    if lines:
        out.append("\nLong scans against a plain streaming read of the same bytes at the same vector width "
                   "(read / ours: 1 is the speed of the read itself):\n")
        out.append("| case | level | ours | streaming read | read / ours |")
        out.append("|---|---|---:|---:|---:|")
        out.extend(lines)


def show_time(ns):
    for unit, size in (("s", 1e9), ("ms", 1e6), ("us", 1e3)):
        if ns >= size:
            return "%.3g %s" % (ns / size, unit)
    return "%.3g ns" % ns


def show_rate(row):
    rate = row.get("bytes_per_second")
    return "%.2f GB/s" % (rate / 1e9) if rate else ""


def cases_of(path, implementation_first):
    """{case: [(implementation, row)]}, in the rows' order."""
    cases = {}
    for row in load(path):
        case, implementation = split(row["name"], implementation_first)
        cases.setdefault(case, []).append((implementation, row))
    return cases


def best_peer(rows):
    """(time, implementation) of the fastest peer among a case's rows, or None."""
    peers = [(nanoseconds(row), implementation) for implementation, row in rows
             if is_peer(implementation) and not row.get("error_occurred")]
    return min(peers) if peers else None


def families_of(cases):
    """{family and implementation: [x best peer]}: a family is a case's first two parts."""
    families = {}
    for case, rows in cases.items():
        best = best_peer(rows)
        for implementation, row in rows:
            if best and not is_peer(implementation) and not row.get("error_occurred"):
                family = "/".join(case.split("/")[:2]) + " " + implementation
                families.setdefault(family, []).append(best[0] / nanoseconds(row))
    return families


def means_table(families, out):
    out.append("| family and implementation | cases | geometric mean | lowest |")
    out.append("|---|---:|---:|---:|")
    for family, ratios in families.items():
        mean = math.exp(sum(math.log(r) for r in ratios) / len(ratios))
        out.append("| %s | %d | %.2f | %.2f |" % (family, len(ratios), mean, min(ratios)))


def section(title, path, implementation_first, out):
    cases = cases_of(path, implementation_first)
    out.append("## %s\n" % title)
    out.append("| case | implementation | time | throughput | x best peer |")
    out.append("|---|---|---:|---:|---:|")
    for case, rows in cases.items():
        best = best_peer(rows)
        for implementation, row in rows:
            if row.get("error_occurred"):
                out.append("| %s | %s | error: %s | | |" % (case, implementation, row.get("error_message", "")))
                continue
            ns = nanoseconds(row)
            ratio = ""
            if best:
                ratio = "%.2f (%s)" % (best[0] / ns, best[1]) if not is_peer(implementation) else "%.2f" % (best[0] / ns)
            out.append("| %s | %s | %s | %s | %s |" % (case, implementation, show_time(ns), show_rate(row), ratio))
    families = families_of(cases)
    if families:
        out.append("\nGeometric mean of x best peer, and the lowest, by family and implementation:\n")
        means_table(families, out)
    floor_table(cases, out)
    stream_table(cases, out)
    out.append("")


def compare(title, old_path, new_path, out):
    old = {row["name"]: row for row in load(old_path) if not row.get("error_occurred")}
    new = [row for row in load(new_path) if not row.get("error_occurred")]
    out.append("## %s\n" % title)
    out.append("Same rows of the old and the new build, run one after the other; old / new above 1: the new is faster.\n")
    out.append("| row | old | new | old / new |")
    out.append("|---|---:|---:|---:|")
    for row in new:
        if row["name"] in old:
            before, after = nanoseconds(old[row["name"]]), nanoseconds(row)
            out.append("| %s | %s | %s | %.2f |" % (row["name"], show_time(before), show_time(after), before / after))
    out.append("")


def timings(path):
    """The timing program's rows, by name: the best time of each over the runs
    that the file holds one after another; None for a row that any run found
    wrong."""
    figures = {}
    with open(path) as file:
        for line in file:
            name, _, rest = line.rstrip().rpartition("  ")
            value = rest.strip().split(" ")[0]
            try:
                ns = float(value)
            except ValueError:
                figures[line.strip()] = None
                continue
            name = name.strip()
            if name not in figures or (figures[name] is not None and ns < figures[name]):
                figures[name] = ns
    return figures


WINE_BOUND = 1.10  # the DLL under Wine within 10% of the Linux build


def timing(native_path, wine_path, out):
    native, wine = timings(native_path), timings(wine_path)
    out.append("## The timing program: charset.so natively, charset.dll under Wine\n")
    out.append("Best time of one call through the registered routine over every run of each; Wine / native "
               "above 1: the DLL is slower, and above %.2f it is marked.\n" % WINE_BOUND)
    out.append("| row | native | Wine | Wine / native |")
    out.append("|---|---:|---:|---:|")
    slower = []
    for name, ns in native.items():
        other = wine.get(name)
        if ns is None or other is None:
            out.append("| %s | %s | %s | |" % (name, ns, other))
            continue
        ratio = round(other / ns, 2)
        mark = " **over %.2f**" % WINE_BOUND if ratio > WINE_BOUND else ""
        if mark:
            slower.append(name)
        out.append("| %s | %s | %s | %.2f%s |" % (name, show_time(ns), show_time(other), ratio, mark))
    out.append("")
    out.append("Rows where the DLL is more than %d%% slower: %s.\n" % (round((WINE_BOUND - 1) * 100),
                                                                    "; ".join(slower) if slower else "none"))


def main(arguments):
    out = ["# Benchmark summary\n"]
    i = 0
    while i < len(arguments):
        if arguments[i] == "--section":
            first = i + 3 < len(arguments) and arguments[i + 3] == "--implementation-first"
            section(arguments[i + 1], arguments[i + 2], first, out)
            i += 4 if first else 3
        elif arguments[i] == "--compare":
            compare(arguments[i + 1], arguments[i + 2], arguments[i + 3], out)
            i += 4
        elif arguments[i] == "--timing":
            timing(arguments[i + 1], arguments[i + 2], out)
            i += 3
        else:
            sys.exit("summarize.py: unexpected argument %s" % arguments[i])
    print("\n".join(out))


if __name__ == "__main__":
    main(sys.argv[1:])
