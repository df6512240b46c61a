#!/usr/bin/env python3
"""Turns Google Benchmark JSON from quorvane-bench into Markdown tables of ratios.

The first file is the run with the default (dispatched) kernels and all rows. Each --level
NAME=FILE adds the rows of a run with that level forced that depend on the level or are compared
with rows that do (core, method, floor, reference), as rows "ROW@NAME". Times are the median of the
repetitions (CPU time); a ratio above 1 means faster than the row it is compared to. --plots DIR
also draws each transform's input speed against input size into DIR/speed-TRANSFORM.png, which the
report links by file name (it is meant to sit beside them).
"""
import argparse
import datetime
import json
import statistics

UNIT_NS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}
# The rows a level run measures: the codec and the method at that level, and beside them the rows
# the small-input ratios compare them with, so that those ratios come from one run.
LEVEL_ROWS = ("core", "method", "floor", "reference")
# Rows that are neither a peer nor memcpy; the rest of a group's rows are peers.
OWN_ROWS = ("memcpy", "reference", "method", "floor", "count-pass", "write-pass")


def medians(path):
    """{(transform, input, row, size): median ns or an error text}, in the file's order."""
    with open(path) as f:
        benchmarks = json.load(f)["benchmarks"]
    samples, results = {}, {}
    # Keys in the order the run listed them, so that the tables follow the benchmark's own order.
    for b in benchmarks:
        transform, input_name, row, size = b["run_name"].split("/")[:4]
        results.setdefault((transform, input_name, row, int(size)), None)
    for b in benchmarks:
        transform, input_name, row, size = b["run_name"].split("/")[:4]
        key = (transform, input_name, row, int(size))
        if b.get("error_occurred"):
            results[key] = b.get("error_message", "error")
            continue
        ns = b["cpu_time"] * UNIT_NS[b["time_unit"]]
        if b["run_type"] == "aggregate":
            if b["aggregate_name"] == "median":
                results[key] = ns
        else:
            samples.setdefault(key, []).append(ns)
    # Runs without repetitions have no aggregates: their one sample is the median.
    for key, values in samples.items():
        if results[key] is None:
            results[key] = statistics.median(values)
    return results


def cpu_name():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return "unknown CPU"


def size_text(n):
    for unit, scale in (("MiB", 1 << 20), ("KiB", 1 << 10)):
        if n >= scale and n % scale == 0:
            return f"{n // scale} {unit}"
    return f"{n} B"


def time_text(ns):
    for unit, scale in (("s", 1e9), ("ms", 1e6), ("µs", 1e3)):
        if ns >= scale:
            return f"{ns / scale:.3g} {unit}"
    return f"{ns:.3g} ns"


def ratio(numerator, denominator):
    if not isinstance(numerator, float) or not isinstance(denominator, float) or denominator == 0:
        return None
    return numerator / denominator


def ratio_text(value):
    if value is None:
        return "—"
    return f"{value:.3g}×"


def merge(default_path, levels):
    results = medians(default_path)
    for level, path in levels:
        for (transform, input_name, row, size), value in medians(path).items():
            if row in LEVEL_ROWS:
                results[(transform, input_name, f"{row}@{level}", size)] = value
    return results


SMALL_SIZES = (0, 1, 3, 16, 64, 256)
MID_SIZES = (16, 64, 256)


def row_order(rows):
    """memcpy, core and the forced levels first, then the rows as the run listed them."""
    first = [r for r in rows if r == "memcpy"] + [r for r in rows if r == "core"]
    first += sorted(r for r in rows if r.startswith("core@"))
    return first + [r for r in rows if r not in first]


def group_table(results, transform, input_name):
    keys = [k for k in results if k[0] == transform and k[1] == input_name]
    rows = row_order(list(dict.fromkeys(k[2] for k in keys)))
    sizes = sorted({k[3] for k in keys})
    lines = [f"### {transform}, {input_name}", "",
             "| size | row | median time | input MB/s | × memcpy | × core |",
             "|---:|---|---:|---:|---:|---:|"]
    for size in sizes:
        memcpy = results.get((transform, input_name, "memcpy", size))
        core = results.get((transform, input_name, "core", size))
        for row in rows:
            value = results.get((transform, input_name, row, size))
            if value is None:
                continue
            if isinstance(value, str):
                lines.append(f"| {size_text(size)} | {row} | {value} | | | |")
                continue
            speed = f"{size * 1e3 / value:.1f}" if size > 0 else "—"
            lines.append(f"| {size_text(size)} | {row} | {time_text(value)} | {speed} | "
                         f"{ratio_text(ratio(memcpy, value))} | {ratio_text(ratio(core, value))} |")
    return lines


def peers_of(results, transform, input_name):
    return sorted({k[2] for k in results if k[0] == transform and k[1] == input_name
                   and k[2].split("@")[0] not in OWN_ROWS and not k[2].startswith("core")})


def summary_table(results, groups):
    """The figures the goals are stated in: the core's speed as a multiple of other rows' speed."""
    lines = ["| transform, input | core × memcpy, 64 KiB | core × memcpy, 16 MiB | "
             "core × reference, 64 KiB | core × peer, 64 KiB | core@scalar × reference, 64 KiB |",
             "|---|---:|---:|---:|---|---:|"]
    for transform, input_name in groups:
        def at(row, size):
            return results.get((transform, input_name, row, size))
        kib64, mib16 = 64 << 10, 16 << 20
        core = at("core", kib64)
        peer_rows = peers_of(results, transform, input_name)
        peers = ", ".join(f"{ratio_text(ratio(at(p, kib64), core))} {p}" for p in peer_rows) or "—"
        lines.append(f"| {transform}, {input_name} | {ratio_text(ratio(at('memcpy', kib64), core))} | "
                     f"{ratio_text(ratio(at('memcpy', mib16), at('core', mib16)))} | "
                     f"{ratio_text(ratio(at('reference', kib64), core))} | {peers} | "
                     f"{ratio_text(ratio(at('reference', kib64), at('core@scalar', kib64)))} |")
    return lines


def passes_table(results, groups):
    """The Base64 decoder's two passes: the whole decode (count + write) and the count as multiples
    of the writing pass's speed."""
    lines = ["| transform, input | core × write-pass, 64 KiB | count-pass × write-pass, 64 KiB | "
             "core × write-pass, 16 MiB |", "|---|---:|---:|---:|"]
    for transform, input_name in groups:
        def at(row, size):
            return results.get((transform, input_name, row, size))
        kib64, mib16 = 64 << 10, 16 << 20
        if at("write-pass", kib64) is None:
            continue
        lines.append(f"| {transform}, {input_name} | {ratio_text(ratio(at('write-pass', kib64), at('core', kib64)))} | "
                     f"{ratio_text(ratio(at('write-pass', kib64), at('count-pass', kib64)))} | "
                     f"{ratio_text(ratio(at('write-pass', mib16), at('core', mib16)))} |")
    return lines


def level_table(results, groups, upper, lower):
    """The speed of one forced level's core as a multiple of another's, where the run had both."""
    sizes = (16, 1 << 10, 64 << 10, 16 << 20)
    lines = [f"| transform, input | " + " | ".join(f"{size_text(n)}" for n in sizes) + " |",
             "|---|" + "---:|" * len(sizes)]
    for transform, input_name in groups:
        cells = [ratio_text(ratio(results.get((transform, input_name, f"core@{lower}", n)),
                                  results.get((transform, input_name, f"core@{upper}", n))))
                 for n in sizes]
        if all(c == "—" for c in cells):
            continue
        lines.append(f"| {transform}, {input_name} | " + " | ".join(cells) + " |")
    return lines


def small_input_table(results, groups):
    """Per-call cost of the whole method on the lean host against the least a plug-in can cost there
    (floor) and against the plainest correct walk (reference), for the sizes where the call's fixed
    costs dominate."""
    lines = ["| transform, input | size | method | floor | reference | method − floor | method ÷ reference |",
             "|---|---:|---:|---:|---:|---:|---:|"]
    for transform, input_name in groups:
        for size in SMALL_SIZES:
            method, floor, reference = (results.get((transform, input_name, row, size))
                                        for row in ("method", "floor", "reference"))
            if not all(isinstance(v, float) for v in (method, floor, reference)):
                continue
            lines.append(f"| {transform}, {input_name} | {size_text(size)} | {time_text(method)} | "
                         f"{time_text(floor)} | {time_text(reference)} | {method - floor:+.1f} ns | "
                         f"{ratio_text(ratio(method, reference))} |")
    return lines


def level_small_table(results, groups, levels):
    """method − floor and method ÷ reference at each level, from that level's own run (or from the
    default run, named "dispatched", when no level was run)."""
    sizes = MID_SIZES
    lines = ["| transform, input | level | " + " | ".join(f"− floor, {size_text(n)}" for n in sizes) + " | "
             + " | ".join(f"÷ reference, {size_text(n)}" for n in sizes) + " |",
             "|---|---|" + "---:|" * (2 * len(sizes))]
    for transform, input_name in groups:
        for level in levels or ["dispatched"]:
            suffix = f"@{level}" if levels else ""

            def at(row, size):
                value = results.get((transform, input_name, row + suffix, size))
                return value if isinstance(value, float) else None
            if all(at("method", n) is None for n in sizes):
                continue
            overheads = []
            for n in sizes:
                method, floor = at("method", n), at("floor", n)
                overheads.append("—" if method is None or floor is None else f"{method - floor:+.1f} ns")
            ratios = [ratio_text(ratio(at("method", n), at("reference", n))) for n in sizes]
            lines.append(f"| {transform}, {input_name} | {level} | " + " | ".join(overheads + ratios) + " |")
    return lines


def plot_rows(results, transform, input_name):
    """The rows one speed plot draws: one line per level (or the dispatched core when no level was
    run), the whole method call, memcpy, the reference walk and the peers."""
    rows = list(dict.fromkeys(k[2] for k in results if k[0] == transform and k[1] == input_name))
    levels = sorted((r for r in rows if r.startswith("core@")), key=level_rank)
    return (levels or ["core"]) + ["method", "memcpy", "reference"] + peers_of(results, transform, input_name)


def level_rank(row):
    order = ("scalar", "ssse3", "avx2", "avx512")
    level = row.split("@", 1)[1]
    return order.index(level) if level in order else len(order)


def draw_plots(results, groups, directory):
    """One PNG per transform, a panel per input kind: input MB/s against input size, both on log
    axes. Returns the file names. 0 B is left out: it has no input to measure a speed by."""
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    styles = {"memcpy": dict(color="black", linestyle="--"),
              "reference": dict(color="grey", linestyle=":"),
              "method": dict(color="tab:purple", linestyle="-.")}
    level_colors = ["tab:blue", "tab:orange", "tab:green", "tab:red"]
    peer_colors = ["tab:olive", "tab:cyan", "tab:brown", "tab:pink"]
    names = []
    for transform in dict.fromkeys(t for t, _ in groups):
        inputs = [i for t, i in groups if t == transform]
        # A peer keeps its colour in every panel of the figure.
        peers = list(dict.fromkeys(p for i in inputs for p in peers_of(results, transform, i)))
        figure, axes = plt.subplots(1, len(inputs), figsize=(max(9.6, 6.4 * len(inputs)), 5.6), squeeze=False,
                                    sharey=True)
        handles = {}
        for axis, input_name in zip(axes[0], inputs):
            sizes = sorted({k[3] for k in results if k[0] == transform and k[1] == input_name and k[3] > 0})
            for row in plot_rows(results, transform, input_name):
                points = [(n, n * 1e3 / v) for n in sizes
                          for v in [results.get((transform, input_name, row, n))] if isinstance(v, float) and v > 0]
                if not points:
                    continue
                if row in styles:
                    style = styles[row]
                elif row in peers:
                    style = dict(color=peer_colors[peers.index(row) % len(peer_colors)], linestyle="-")
                else:
                    style = dict(color=level_colors[min(level_rank(row), 3)] if "@" in row else "tab:red",
                                 linestyle="-")
                label = "method (dispatched level)" if row == "method" else row
                (line,) = axis.plot(*zip(*points), marker="o", markersize=3.5, linewidth=1.4, label=label,
                                    **style)
                handles.setdefault(label, line)
            axis.set_xscale("log", base=2)
            axis.set_yscale("log")
            axis.set_xticks(sizes, [size_text(n) for n in sizes], rotation=45, ha="right")
            axis.minorticks_off()
            axis.set_xlabel("input size (0 B left out: no input, no speed)")
            axis.set_title(input_name)
            axis.grid(True, which="major", alpha=0.3)
        axes[0][0].set_ylabel("input speed, MB/s (median CPU time)")
        figure.suptitle(f"{transform}: input speed against input size, 32-bit build")
        # As many columns as the widest label lets fit across the figure.
        label_inches = 0.6 + 0.075 * max(len(label) for label in handles)
        columns = max(1, min(len(handles), int(figure.get_figwidth() / label_inches)))
        figure.legend(handles.values(), handles.keys(), loc="lower center", ncol=columns, frameon=False)
        legend_rows = -(-len(handles) // columns)
        figure.tight_layout(rect=(0, 0.02 + 0.05 * legend_rows, 1, 1))
        name = f"speed-{transform}.png"
        figure.savefig(f"{directory}/{name}", dpi=100)
        plt.close(figure)
        names.append(name)
    return names


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("default_run", help="JSON of the run with the default kernels")
    parser.add_argument("--level", action="append", default=[], metavar="NAME=FILE",
                        help="JSON of a run with the level NAME forced")
    parser.add_argument("--plots", metavar="DIR", help="draw the speed plots into DIR and link them")
    args = parser.parse_args()
    levels = [tuple(item.split("=", 1)) for item in args.level]
    results = merge(args.default_run, levels)
    groups = list(dict.fromkeys((k[0], k[1]) for k in results))
    now = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
    out = [f"Measured on {cpu_name()}, {now}. Median CPU time of the repetitions; "
           "ratios compare rows of the same run (above 1 is faster than the row named).", ""]
    # The summary's sizes are missing from a quick run.
    if any(k[3] == 64 << 10 for k in results):
        out += ["## Summary", ""] + summary_table(results, groups) + [""]
        passes = passes_table(results, groups)
        if len(passes) > 2:
            out += ["## Base64 decoding passes", ""] + passes + [""]
    levels_run = [name for name, _ in levels]
    if levels_run:
        out += [f"Levels run with QUORVANE_SIMD forced: {', '.join(levels_run)}; "
                "a level the CPU lacks is skipped.", ""]
    if "avx512" in levels_run and "avx2" in levels_run:
        table = level_table(results, groups, "avx512", "avx2")
        if len(table) > 2:
            out += ["## AVX-512 against AVX2", "", "`core@avx512` speed as a multiple of `core@avx2`, from the same `scripts/bench` run.",
                    ""] + table + [""]
    if args.plots:
        out += ["## Speed against input size", "",
                "Input MB/s against input size, both axes logarithmic, a line per level run "
                "(or the dispatched core alone), with the method call, memcpy, the reference walk and "
                "the peers; 0 B is left out, as it has no input to measure a speed by.", ""]
        for name in draw_plots(results, groups, args.plots):
            out += [f"![{name[len('speed-'):-len('.png')]}]({name})", ""]
    level_small = level_small_table(results, groups, levels_run)
    if len(level_small) > 2:
        out += ["## Small and mid-size inputs by level", "",
                "`method` − `floor` is what the plug-in spends on a call beyond the least any plug-in "
                "can cost on the same host; `method` ÷ `reference` is the whole call's time as a "
                "multiple of a bare walk of the same rules into a ready buffer (below 1 is faster). "
                "Each level's figures come from that level's own run.", ""] + level_small + [""]
    small = small_input_table(results, groups)
    if len(small) > 2:
        out += ["## Small inputs", "", "At the dispatched level.", ""] + small + [""]
    out += ["## All rows", ""]
    for transform, input_name in groups:
        out += group_table(results, transform, input_name) + [""]
    print("\n".join(out))


if __name__ == "__main__":
    main()
