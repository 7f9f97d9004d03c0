#!/usr/bin/env python3
"""Reads the hyperfine rounds that bench/run.sh left and prints each
command's median wall time and the ratios with their targets.

Wall times from all rounds are pooled before the median is taken. CPU time
(user + system, hyperfine's mean per round, averaged over rounds) is shown
beside them: on a shared machine it moves less with other people's load
than wall time does, though it says nothing about parallel speed-up."""

import argparse
import glob
import json
import os
import statistics
import sys


def load(results_dir):
    wall, cpu, bad = {}, {}, []
    paths = glob.glob(os.path.join(results_dir, "round-*.json"))
    paths += glob.glob(os.path.join(results_dir, "cold-*.json"))
    for path in sorted(paths):
        with open(path) as f:
            for r in json.load(f)["results"]:
                name = r["command"]
                wall.setdefault(name, []).extend(r["times"])
                cpu.setdefault(name, []).append(r["user"] + r["system"])
                ok = (0, 1) if name in ("scan", "window") else (0,)
                bad += [name for code in r.get("exit_codes", []) if code not in ok]
    return wall, cpu, sorted(set(bad))


def main():
    p = argparse.ArgumentParser()
    p.add_argument("results")
    p.add_argument("--small", type=int, required=True)
    p.add_argument("--large", type=int, required=True)
    p.add_argument("--db", required=True)
    p.add_argument("--peak-kb", type=int, required=True)
    p.add_argument("--window-times", default="")
    p.add_argument("--cold-note", default="")
    p.add_argument("--auto-choice", default="")
    a = p.parse_args()

    wall, cpu, bad = load(a.results)
    if not wall:
        sys.exit("summarize: no results in " + a.results)
    med = {k: statistics.median(v) for k, v in wall.items()}
    cpu = {k: statistics.mean(v) for k, v in cpu.items()}
    # The window's click alone, as its driver timed it (no CPU time).
    if a.window_times and os.path.exists(a.window_times):
        with open(a.window_times) as f:
            times = [float(line) for line in f if line.strip()]
        if times:
            wall["window_click"] = times
            med["window_click"] = statistics.median(times)

    print()
    print(f"{'command':<12} {'runs':>4} {'median s':>9} {'min s':>7} {'max s':>7}"
          f" {'cpu s':>7} {'us/file':>8}")
    for k, v in wall.items():
        files = a.large if k.startswith("large_") else a.small
        c = f"{cpu[k]:>7.3f}" if k in cpu else f"{'-':>7}"
        print(f"{k:<12} {len(v):>4} {med[k]:>9.3f} {min(v):>7.3f} {max(v):>7.3f}"
              f" {c} {med[k] / files * 1e6:>8.1f}")
    if bad:
        print("FAILED runs (unexpected exit codes):", ", ".join(bad))

    db_bytes = os.path.getsize(a.db)
    limit_mb = 1.5 * db_bytes / 2**20 + 64
    peak_mb = a.peak_kb / 1024

    # "sign" and "scan" run with the default jobs and --io auto.
    rows = [
        ("io_uring baseline -j 1 / baseline -j 1", "base1", "ubase1", None, None),
        ("io_uring baseline -j 2 / baseline -j 2", "base2", "ubase2", None, None),
        ("sign --jobs 1 / io_uring baseline -j 1", "ubase1", "sign1", "<=", 1.15),
        ("sign --jobs 1 / baseline -j 1", "base1", "sign1", "<=", 0.76),
        ("sign / baseline -j 2", "base2", "sign", "<=", 0.70),
        ("sign --io sync --jobs 1 / baseline -j 1", "base1", "sync1", "<=", 1.05),
        ("sign --io sync --jobs 2 / baseline -j 2", "base2", "sync2", "<=", 1.05),
        ("sign --jobs 1 / sign", "sign", "sign1", ">=", 1.4),
        ("scan (db) / sign", "sign", "scan", "<=", 1.5),
        (f"sign {a.large} / {a.small} files", "sign", "large_sign", "<=",
         5.5 * a.large / 100000 / (a.small / 20000)),
        (f"baseline {a.large} / {a.small} files", "base2", "large_base2", None, None),
        ("window scan / cli scan, whole process", "scan", "window", "<=", 1.3),
        ("window scan / cli scan, click alone", "scan", "window_click", "<=", 1.1),
        ("cold: sign / baseline -j 2", "cold_base2", "cold_sign", "<=", 0.75),
        ("cold: io_uring baseline -j 1 / baseline -j 1", "cold_base1", "cold_ubase1",
         None, None),
        ("cold: sign --io sync --jobs 2 / baseline -j 2", "cold_base2", "cold_sync2",
         None, None),
    ]
    print()
    print(f"{'ratio':<46} {'wall':>6} {'cpu':>6}  target")
    for label, den, num, op, target in rows:
        if den not in med or num not in med:
            print(f"{label:<46} {'-':>6} {'-':>6}  not measured")
            continue
        r = med[num] / med[den]
        # CPU time cannot show a parallel speed-up.
        rc = (f"{cpu[num] / cpu[den]:>6.2f}" if op != ">=" and num in cpu
              else f"{'-':>6}")
        if op is None:
            verdict = "(reference)"
        else:
            ok = r <= target if op == "<=" else r >= target
            verdict = f"{op} {target:.2f}  {'met' if ok else 'MISSED'}"
        print(f"{label:<46} {r:>6.2f} {rc}  {verdict}")
    # --io auto against the faster of the two ways it chooses from.
    print()
    print(f"{'io: auto / the faster way':<46} {'wall':>6} {'cpu':>6}  target"
          f"  (uring, sync wall s)")
    for label, auto, uring, sync_ in [
            ("warm, --jobs 1", "sign1", "uring1", "sync1"),
            ("warm, --jobs 2", "auto2", "uring2", "sync2"),
            ("cold, --jobs 1", "cold_auto1", "cold_uring1", "cold_sync1"),
            ("cold, --jobs 2", "cold_auto2", "cold_uring2", "cold_sync2")]:
        if not all(k in med for k in (auto, uring, sync_)):
            print(f"{label:<46} {'-':>6} {'-':>6}  not measured")
            continue
        best = uring if med[uring] <= med[sync_] else sync_
        r = med[auto] / med[best]
        rc = cpu[auto] / cpu[best]
        print(f"{label:<46} {r:>6.2f} {rc:>6.2f}  <= 1.05  "
              f"{'met' if r <= 1.05 else 'MISSED'}  ({med[uring]:.3f}, {med[sync_]:.3f};"
              f" faster: {'uring' if best == uring else 'sync'})")
    if a.auto_choice and os.path.exists(a.auto_choice):
        print()
        print("what --io auto picked (its summary's io line):")
        with open(a.auto_choice) as f:
            for line in f:
                print("  " + line.rstrip())
    print()
    ok = peak_mb <= limit_mb
    print(f"{'scan peak memory, MB':<46} {peak_mb:>6.1f} {'':>6}  <= {limit_mb:.1f}"
          f" (1.5 x {db_bytes / 2**20:.1f} MB db + 64)  {'met' if ok else 'MISSED'}")
    if a.cold_note:
        print(a.cold_note)
    print(f"\nload average at the end: {open('/proc/loadavg').read().split()[:3]}")


if __name__ == "__main__":
    main()
