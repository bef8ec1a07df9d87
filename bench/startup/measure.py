#!/usr/bin/env python3
"""Start-up time and memory of the program against a bare WebKitGTK window.

Each run starts a program with a fresh HOME, times it from just before the
process starts to its "startup-probe first-script" line, lets it settle, then
sums the resident (Rss) and proportional (Pss) memory of the program and every
process under it (the WebKit network and web processes, their sandbox) from
/proc/<pid>/smaps_rollup. Runs alternate between the two programs so a busy
machine penalises both alike. Prints a table of medians and, with --json, the
raw figures. Run under a display (bench/run.sh starts Xvfb).
"""
import argparse
import json
import os
import select
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

PROBE = "startup-probe first-script "


def children(pid):
    kids = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        ppid = int(stat[stat.rfind(")") + 2 :].split()[1])
        if ppid == pid:
            kids.append(int(entry))
    return kids


def tree(pid):
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        todo.extend(children(p))
    return out


def memory_kib(pids):
    rss = pss = 0
    for p in pids:
        try:
            with open(f"/proc/{p}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Rss:"):
                        rss += int(line.split()[1])
                    elif line.startswith("Pss:"):
                        pss += int(line.split()[1])
        except OSError:
            pass  # gone or not ours to read
    return rss, pss


def run_once(binary, args, settle, timeout):
    home = tempfile.mkdtemp(prefix="ardelle-bench-")
    env = dict(os.environ)
    env.update(
        HOME=home,
        XDG_DATA_HOME=f"{home}/.local/share",
        XDG_CONFIG_HOME=f"{home}/.config",
        XDG_CACHE_HOME=f"{home}/.cache",
        ARDELLE_STARTUP_PROBE="1",
    )
    env.pop("ARDELLE_LOG", None)
    t0 = time.monotonic_ns()
    proc = subprocess.Popen([binary, *args], env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        deadline = time.monotonic() + timeout
        buf = b""
        first = None
        while first is None:
            left = deadline - time.monotonic()
            if left <= 0 or proc.poll() is not None:
                raise RuntimeError(f"{binary}: no start-up probe line")
            ready, _, _ = select.select([proc.stdout], [], [], left)
            if ready:
                chunk = os.read(proc.stdout.fileno(), 4096)
                buf += chunk
                for line in buf.decode(errors="replace").splitlines():
                    if line.startswith(PROBE):
                        first = int(line[len(PROBE):]) * 1000  # µs -> ns
        time.sleep(settle)
        rss, pss = memory_kib(tree(proc.pid))
        return {"start_ms": (first - t0) / 1e6, "rss_mib": rss / 1024, "pss_mib": pss / 1024}
    finally:
        try:
            os.killpg(proc.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            proc.wait(timeout=15)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()
        shutil.rmtree(home, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--program", required=True, help="path of build/bin/ardelle")
    ap.add_argument("--floor", required=True, help="path of the bare_webview program")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--settle", type=float, default=3.0, help="seconds between first script and memory reading")
    ap.add_argument("--timeout", type=float, default=120.0)
    ap.add_argument("--json", help="write the raw figures here")
    a = ap.parse_args()

    progs = {"ardelle": a.program, "bare WebKitGTK": a.floor}
    results = {name: [] for name in progs}
    run_once(a.floor, [], 1.0, a.timeout)  # warm the disk cache for both
    run_once(a.program, [], 1.0, a.timeout)
    for i in range(a.runs):
        for name, binary in progs.items():
            r = run_once(binary, [], a.settle, a.timeout)
            results[name].append(r)
            print(f"run {i + 1} {name}: {r['start_ms']:.0f} ms, Rss {r['rss_mib']:.0f} MiB, Pss {r['pss_mib']:.0f} MiB",
                  file=sys.stderr)

    med = {n: {k: statistics.median(r[k] for r in rs) for k in ("start_ms", "rss_mib", "pss_mib")}
           for n, rs in results.items()}
    p, f = med["ardelle"], med["bare WebKitGTK"]
    print(f"| program | start → first script (ms) | resident (MiB) | proportional (MiB) |")
    print(f"|---|---|---|---|")
    for n in progs:
        m = med[n]
        print(f"| {n} | {m['start_ms']:.0f} | {m['rss_mib']:.0f} | {m['pss_mib']:.0f} |")
    print(f"| difference | {p['start_ms'] - f['start_ms']:+.0f} ({(p['start_ms'] / f['start_ms'] - 1) * 100:+.1f} %) "
          f"| {p['rss_mib'] - f['rss_mib']:+.0f} | {p['pss_mib'] - f['pss_mib']:+.0f} |")
    if a.json:
        with open(a.json, "w") as out:
            json.dump({"runs": results, "medians": med}, out, indent=2)


if __name__ == "__main__":
    main()
