#!/usr/bin/python3
"""The shell against the floor of its stack (bench/floor.c), side by side in one run (`make bench`).

    /usr/bin/python3 bench/run_bench.py --shell BUILD-E2E/corvale-desktop --floor BUILD/bench/corvale-floor \
        --page-dist BUILD-E2E/page-dist --tls BUILD-E2E/tls --probe BUILD-E2E/tests/libcorvale_stall_probe.so \
        [--functions BUILD/bench/corvale-bench-functions]

Each program runs in sessions of the end-to-end harness (tests/e2e: Xvfb with openbox, a private bus, a temporary
HOME, a stand-in agent, local HTTPS module hosts), alternating shell, floor, shell, ... The machine is shared and
noisy, so every figure is the median over the runs of the ratio shell / floor of the same pair of runs.

Two kinds of session:
- start: exec until the stand-in agent gets the first /api/stats request (the sidebar's first agent_status; the
  floor's page asks the same way); resident memory of the process tree (the program and its WebKit processes) 3 s
  later; CPU of the tree while idle (the sidebar polls every 3 s) after a 10 s settle, and its RSS growth.
- bridge, with the stall probe preloaded: the three modules opened from the sidebar, the tree's memory 3 s later;
  then a click on the messaging page and on the photos page runs `desktop_set_unread` calls, one at a time and 64 in
  flight (admitted for messaging, refused for photos: the generic path); the floor's pages call a main-world
  message handler with reply instead. The probe gives the longest main-loop stall of each run.

Environment: BENCH_RUNS (pairs of runs of each kind, default 3); BENCH_LONG=1 (idle CPU over 60 s instead of 15 s,
and the RSS growth over 5 minutes in the first pair of runs instead of over the idle window).
"""

import argparse
import fcntl
import json
import os
import statistics
import subprocess
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "tests" / "e2e"))

from agent_standin import AgentStandIn  # noqa: E402
from harness import Session  # noqa: E402
import lab  # noqa: E402
from processes import descendants  # noqa: E402
from recorders import WebServers  # noqa: E402
from stall_probe import StallProbe  # noqa: E402
from waits import wait_until  # noqa: E402

AGENT_PORT_LOCK = "/tmp/corvale-agent-port.lock"
PAGES = HERE / "pages"
MODULE_POINT = (700, 400)  # inside the module area, where a click reaches the module page
MODULE_URLS = [WebServers.PHOTOS + "/", WebServers.VIEWER + "/", WebServers.MESSAGING + "/"]
CLOCK_TICK = os.sysconf("SC_CLK_TCK")

LONG = os.environ.get("BENCH_LONG") == "1"
RUNS = int(os.environ.get("BENCH_RUNS", "3"))
SETTLE = 10
IDLE = 60 if LONG else 15
GROWTH = 300 if LONG else IDLE


# --- the process tree ---

def tree(pid):
    return descendants([pid])


def cpu_ticks(pids):
    """pid -> user + system CPU ticks, all threads, of each live pid."""
    ticks = {}
    for pid in pids:
        try:
            stat = Path(f"/proc/{pid}/stat").read_text()
        except OSError:
            continue
        fields = stat[stat.rindex(")") + 2:].split()
        ticks[pid] = int(fields[11]) + int(fields[12])
    return ticks


def rss_mib(pids):
    total = 0
    for pid in pids:
        try:
            for line in Path(f"/proc/{pid}/status").read_text().splitlines():
                if line.startswith("VmRSS:"):
                    total += int(line.split()[1])
        except OSError:
            continue
    return total / 1024


def sleep_until(moment):
    time.sleep(max(0.0, moment - time.monotonic()))


# --- the two programs ---

class Program:
    def __init__(self, name, title, argv):
        self.name, self.title, self.argv = name, title, argv

    def start(self, session, env):
        if self.name == "shell":
            return session.start_shell(self.argv[0], env_overrides=env).pid
        return session.spawn(self.name, self.argv, env={**session.env, **env}).pid


def first_stats_request(agent, since):
    return wait_until(lambda: next((t for path, t in list(agent.requests) if path == "/api/stats" and t >= since),
                                   None), timeout=60, interval=0.005, message="the first agent request")


def start_run(program, agent, growth):
    """Start-up, memory and idle figures of one session."""
    with Session() as s:
        t0 = time.monotonic()
        pid = program.start(s, {})
        t1 = first_stats_request(agent, t0)
        figures = {"startup_ms": (t1 - t0) * 1000}
        sleep_until(t1 + 3)
        figures["rss_start"] = rss_mib(tree(pid))
        sleep_until(t1 + SETTLE)
        before, rss_before, t_idle = cpu_ticks(tree(pid)), rss_mib(tree(pid)), time.monotonic()
        sleep_until(t_idle + IDLE)
        after = cpu_ticks(tree(pid))
        elapsed = time.monotonic() - t_idle
        used = sum(t - before.get(p, 0) for p, t in after.items())
        figures["idle_cpu"] = used / CLOCK_TICK / elapsed * 100
        if growth is not None:
            sleep_until(t_idle + growth)
            figures["rss_growth"] = rss_mib(tree(pid)) - rss_before
        return figures


def bridge_run(program, probe_library, web):
    """Memory with the modules open and the two bridge runs of one session."""
    seen = len(web.records("report"))
    with Session() as s:
        probe = StallProbe(s.dir / "stall")
        pid = program.start(s, probe.env(probe_library))
        wid = s.wait_window(program.title)
        lab.wait_sidebar(s, wid)

        def reports(app, event):
            return [r["body"] for r in web.records("report")[seen:]
                    if r["body"].get("app") == app and r["body"].get("event") == event]

        for module in ("photos", "viewer", "messaging"):
            s.click(*lab.BUTTONS[module])
            wait_until(lambda: reports(module, "load"), message=f"the {module} page")
        time.sleep(3)
        figures = {"rss_modules": rss_mib(tree(pid))}
        for module, path in (("messaging", "admitted"), ("photos", "generic")):
            if module != "messaging":  # the messaging view is shown: it was opened last
                shown = len(reports(module, "visibility"))
                s.click(*lab.BUTTONS[module])
                # A sidebar still busy with the last run's events takes the click late.
                wait_until(lambda: any(r["state"] == "visible" for r in reports(module, "visibility")[shown:]),
                           timeout=300, message=f"the {module} view to be shown")
            probe.reset()
            s.click(*MODULE_POINT)
            result = wait_until(lambda: reports(module, "results"), timeout=300,
                                message=f"the {module} page's run")[0]
            figures[f"{path}_stall_ms"] = probe.longest_us() / 1000
            if not result["isolated"]:
                print(f"warning: the {module} page is not cross-origin isolated: coarse timer", file=sys.stderr)
            for mode in ("sequential", "overlapped"):
                for key in ("perSecond", "p50", "p99"):
                    figures[f"{path}_{mode}_{key}"] = result[mode][key]
        return figures


# --- the table ---

# (label, key, goal kind, goal): "ratio<=", "ratio>=" compare the median ratio; "shell<" the shell's own figure.
FIGURES = [
    ("start-up (ms)", "startup_ms", "ratio<=", 1.05),
    ("memory 3 s after start-up (MiB)", "rss_start", "ratio<=", 1.02),
    ("memory, three modules open (MiB)", "rss_modules", "ratio<=", 1.02),
    (f"idle CPU over {IDLE} s (% of a core)", "idle_cpu", "ratio<=", 0.8),
    (f"idle RSS growth over {GROWTH // 60} min (MiB)" if GROWTH >= 60 else f"idle RSS growth over {GROWTH} s (MiB)",
     "rss_growth", "shell<", 2.0),
]
for path, seq, ovl in (("generic", 0.9, 0.8), ("admitted", 0.7, 0.6)):
    for mode, goal, label in (("sequential", seq, "sequential"), ("overlapped", ovl, "64 in flight")):
        FIGURES += [
            (f"bridge {path}, {label}: calls/s", f"{path}_{mode}_perSecond", "ratio>=", goal),
            (f"bridge {path}, {label}: p50 (ms)", f"{path}_{mode}_p50", None, None),
            (f"bridge {path}, {label}: p99 (ms)", f"{path}_{mode}_p99", "ratio<=", 1.5),
        ]
FIGURES += [
    ("UI thread: longest stall, generic run (ms)", "generic_stall_ms", None, None),
    ("UI thread: longest stall, admitted run (ms)", "admitted_stall_ms", None, None),
]


def ratio(a, b):
    return a / b if b else float("inf") if a else 1.0


def number(value):
    return f"{value:.0f}" if abs(value) >= 100 else f"{value:.3g}"


def table(runs):
    rows = [("figure", "shell", "floor", "ratio", "goal", "")]
    for label, key, kind, goal in FIGURES:
        pairs = [(sh[key], fl[key]) for sh, fl in runs if key in sh and key in fl]
        if not pairs:
            continue
        shell = statistics.median(p[0] for p in pairs)
        floor = statistics.median(p[1] for p in pairs)
        r = statistics.median(ratio(*p) for p in pairs)
        met, text = "", ""
        if kind == "ratio<=":
            met, text = r <= goal, f"<= {goal}x"
        elif kind == "ratio>=":
            met, text = r >= goal, f">= {goal}x"
        elif kind == "shell<":
            met, text = shell < goal, f"shell < {goal}"
        rows.append((label, number(shell), number(floor), f"{r:.2f}x", text,
                     "" if met == "" else ("ok" if met else "MISSED")))
    widths = [max(len(r[i]) for r in rows) for i in range(len(rows[0]))]
    lines = []
    for i, row in enumerate(rows):
        lines.append("| " + " | ".join(c.ljust(w) for c, w in zip(row, widths)) + " |")
        if i == 0:
            lines.append("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--shell", required=True)
    parser.add_argument("--floor", required=True)
    parser.add_argument("--page-dist", required=True)
    parser.add_argument("--tls", required=True)
    parser.add_argument("--probe", required=True)
    parser.add_argument("--functions")
    parser.add_argument("--results", help="write every run's figures here as JSON")
    args = parser.parse_args()
    certs = Path(args.tls)
    os.environ["CORVALE_E2E_TLS_DIR"] = str(certs)
    shell = Program("shell", "Corvale", [str(Path(args.shell).resolve())])
    floor = Program("floor", "floor", [str(Path(args.floor).resolve()), str(Path(args.page_dist).resolve()),
                                       *MODULE_URLS, str((certs / "cert.pem").resolve())])

    mode = "BENCH_LONG=1" if LONG else "short default; BENCH_LONG=1 for 60 s idle CPU and 5 min RSS growth"
    print(f"shell against floor, {RUNS} alternating pairs of runs of each kind ({mode})", flush=True)
    lock = open(AGENT_PORT_LOCK, "a")
    fcntl.flock(lock, fcntl.LOCK_EX)  # the stand-in agent's fixed port belongs to the whole machine
    runs = []
    # The agent and the module hosts serve every session of the run.
    with AgentStandIn(total=48213) as agent, Session() as hosts:
        # The benchmark pages, cross-origin isolated for a fine-grained timer.
        web = hosts.start_web_servers(PAGES, cross_origin_isolated=True)
        for i in range(RUNS):
            pair = ({}, {})
            # The long growth window belongs to the first pair only.
            growth = GROWTH if i == 0 or not LONG else None
            for run in (lambda p: start_run(p, agent, growth), lambda p: bridge_run(p, args.probe, web)):
                for program, figures in zip((shell, floor), pair):
                    figures.update(run(program))
            for program, figures in zip((shell, floor), pair):
                print(f"  run {i + 1} {program.name}: " + ", ".join(f"{k} {v:.4g}" for k, v in figures.items()),
                      flush=True)
            runs.append(pair)
    lock.close()
    if args.results:
        Path(args.results).write_text(json.dumps(runs, indent=1))
    print()
    print(table(runs))
    if args.functions:
        print("\nfunction benchmarks")
        subprocess.run([args.functions, "--benchmark_min_time=0.2"], check=True)


if __name__ == "__main__":
    main()
