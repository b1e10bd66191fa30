#!/usr/bin/python3
"""Start-up time and memory of veskora-crm against a plain GTK + WebKitGTK program that
opens the same page, under a private Xvfb and openbox.

Start-up time: from the moment the process is started (Popen) to the moment the page's
first script reaches the local server. Memory: the summed proportional set size (PSS,
/proc/<pid>/smaps_rollup) of the program and every process below it (the engine's web
and network processes) once the demo page has loaded and the figure has settled.

    bench/startup_memory.py --program build/dev/src/veskora-crm \\
        --plain build/dev/bench/plain_webview [--runs 5] [--write docs/performance.md]
"""

import argparse
import os
import platform
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "gtk"))
import harness  # noqa: E402

ADDRESS = "http://localhost:3000/"
# Put first into the demo page's head: the earliest script of the document.
FIRST_SCRIPT = ('<script>fetch("/report", {method: "POST", body: JSON.stringify({kind: "started"})});'
                'addEventListener("load", () => fetch("/report", {method: "POST", '
                'body: JSON.stringify({kind: "loaded"})}));</script>')


def demo_files():
    demo = os.path.join(ROOT, "demo")
    files = {}
    for name in os.listdir(demo):
        if name.endswith((".css", ".js")):
            with open(os.path.join(demo, name)) as f:
                files["/" + name] = f.read()
    client = os.path.join(ROOT, "client", "dist")
    if os.path.isdir(client):
        for name in os.listdir(client):
            if name.endswith(".js"):
                with open(os.path.join(client, name)) as f:
                    files["/client/" + name] = f.read()
    with open(os.path.join(demo, "index.html")) as f:
        index = f.read().replace("<head>", "<head>" + FIRST_SCRIPT, 1)
    return index, files


def descendants(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                parent = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, ValueError, IndexError):
            continue
        children.setdefault(parent, []).append(int(entry))
    found, todo = [], [pid]
    while todo:
        p = todo.pop()
        found.append(p)
        todo.extend(children.get(p, []))
    return found


ROLES = {"WebKitWebProces": "web process", "WebKitNetworkPr": "network process"}


def pss_by_process(pid):
    """Kib of PSS per role: the program itself and each kind of engine process."""
    total = {}
    for p in descendants(pid):
        try:
            with open(f"/proc/{p}/comm") as f:
                role = "program" if p == pid else ROLES.get(f.read().strip(), "other")
            with open(f"/proc/{p}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total[role] = total.get(role, 0) + int(line.split()[1])
        except OSError:
            pass
    return total


def settled_pss(pid, timeout=15.0):
    """PSS per role once three totals half a second apart agree within 1 %."""
    readings = []
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        readings.append(pss_by_process(pid))
        last = [sum(r.values()) for r in readings[-3:]]
        if len(last) == 3 and max(last) - min(last) <= 0.01 * max(last):
            break
        time.sleep(0.5)
    return readings[-1]


def one_run(display, server, argv):
    home = tempfile.mkdtemp(prefix="veskora-bench-")
    try:
        env = dict(display.env)
        env.update({"HOME": home, "XDG_DATA_HOME": f"{home}/data", "XDG_CACHE_HOME": f"{home}/cache",
                    "XDG_CONFIG_HOME": f"{home}/config"})
        server.clear()
        started = time.monotonic()
        process = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                   start_new_session=True)
        try:
            alive = lambda: process.poll() is None
            server.report("started", timeout=60, where=alive)
            first_script = time.monotonic() - started
            server.report("loaded", timeout=60, where=alive)
            memory = settled_pss(process.pid)
        finally:
            for p in reversed(descendants(process.pid)):
                try:
                    os.kill(p, 15)
                except ProcessLookupError:
                    pass
            process.wait(20)
        return first_script, memory
    finally:
        shutil.rmtree(home, ignore_errors=True)


PROGRAMS = ("veskora-crm", "plain")

REPORT = """# Performance

Start-up time and memory of the Linux build, measured by `bench/startup_memory.py` against
`bench/plain_webview.c`, the least GTK 3 + WebKitGTK program that shows one web view at
the same window size (a C program: no menu, no bridge, the engine's default profile).
Both open the same page from a local server on http://localhost:3000/.

## How it is measured

- **First script**: from the start of the process (`Popen`) to the moment the first
  script of the page (put first into its `<head>` by the benchmark's server) reaches the
  server: GTK's start, the engine's web and network processes starting, the page's
  request and its parsing.
- **Memory**: the summed proportional set size (`Pss` of `/proc/<pid>/smaps_rollup`) of
  the program and every process below it (WebKitWebProcess, WebKitNetworkProcess) after
  the page's `load` event, once three totals half a second apart agree within 1 %.
- Two pages: the development page (`demo/`, which calls the bridge five times when the
  shell hosts it and stops at once in the plain program) and a static page without
  scripts of its own, which shows the shell's own cost apart from the page's work.
- Each run has a fresh private home (an empty profile), under a private Xvfb
  (1920 x 1200, software rendering) with openbox; the runs of the two programs alternate.
  Machine: {cpus} CPUs, {machine}, Linux {release}, shared with other work, so single
  start-up times vary by several hundred milliseconds; the medians are what to compare.
- The program measured is an optimised build with the development address:
  `cmake -S . -B build/bench-app -G Ninja -DCMAKE_BUILD_TYPE=Release -DVESKORA_DEV_BUILD=ON`.

## Results

{tables}
## Where the difference comes from

Start-up to the first script is within the machine's noise of the plain program (the
ratios above; single runs spread over a second). Memory is a little above it, and a
comparison of `/proc/<pid>/smaps` of the two programs on the static page says why:

- **The program process, about 1 MiB more**: the shell's own code (the optimised
  executable has about 0.85 MiB of code, and 0.9 MiB of the file is mapped in, against 20 KiB
  for the C yardstick), the C++ runtime, some 0.3 MiB of heap for the start-up context,
  the grant tables and the menu, and about 0.25 MiB for decoding the default window icon
  (gdk-pixbuf's PNG loader and the MIME cache it reads).
- **The web process, under 1 MiB more**: the bridge script that is put into every
  document before its own scripts.
- **On the demo page, about 3 MiB more in the web process**: the page itself does more in
  the shell: it loads the client library and calls the bridge five times, where in the
  plain program it stops at once. That is the page's work, not the shell's.

What would lower the shell's share, and why it is not done: a smaller cache model
(WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER) saves memory in the web process but gives up
caching that a hosted application's navigations benefit from; building the executable
with `-Os`, link-time optimisation and `--gc-sections` would shrink its code; that is a
build setting to weigh for the release preset. Nothing in the backend itself stands out:
the network processes are equal, and the web processes are equal on the static page but
for the bridge script.
"""


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--plain", required=True)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--write", help="the Markdown file to write the figures into")
    args = parser.parse_args()

    index, files = demo_files()
    # The demo page uses the bridge when the shell hosts it; the static page does nothing,
    # so that the shell's own cost shows apart from the page's work.
    pages = {"demo page": (index, files),
             "static page": ("<!doctype html><html><head>" + FIRST_SCRIPT +
                             "</head><body><p>A page without scripts of its own.</p></body></html>", {})}
    argv = {"veskora-crm": [args.program], "plain": [args.plain, ADDRESS]}
    results = {(page, name): [] for page in pages for name in PROGRAMS}
    display = harness.Display(1920, 1200).start()
    try:
        server = harness.PageServer().start()
        try:
            # Alternating runs, so that a slow spell of the machine hits both alike.
            for i in range(args.runs):
                for page, (html, extra) in pages.items():
                    server.page, server.files = html, extra
                    for name in PROGRAMS:
                        t, parts = one_run(display, server, argv[name])
                        results[(page, name)].append((t, sum(parts.values()), parts))
                        print(f"run {i + 1} {page:11} {name:12} first script {t * 1000:6.0f} ms"
                              f"   PSS {sum(parts.values()) / 1024:6.1f} MiB  " +
                              "  ".join(f"{k} {v / 1024:.1f}" for k, v in sorted(parts.items())), flush=True)
        finally:
            server.stop()
    finally:
        display.stop()

    summary = {}
    for page in pages:
        median = {n: (statistics.median(r[0] for r in results[(page, n)]),
                      statistics.median(r[1] for r in results[(page, n)]),
                      {role: statistics.median(r[2].get(role, 0) for r in results[(page, n)])
                       for role in ("program", "web process", "network process")})
                  for n in PROGRAMS}
        ratios = (median["veskora-crm"][0] / median["plain"][0], median["veskora-crm"][1] / median["plain"][1])
        summary[page] = (median, ratios)
        print(f"\n{page}, median of {args.runs} runs   first script        PSS")
        for n in PROGRAMS:
            print(f"  {n:24} {median[n][0] * 1000:9.0f} ms {median[n][1] / 1024:9.1f} MiB   " +
                  "  ".join(f"{k} {v / 1024:.1f}" for k, v in median[n][2].items()))
        print(f"  {'ratio':24} {ratios[0]:12.2f} {ratios[1]:13.3f}")

    if args.write:
        write_report(args.write, args.runs, pages, results, summary)


def part(median, name):
    return " | ".join(f"{median[name][2][role] / 1024:.1f}" for role in ("program", "web process", "network process"))


def write_report(path, runs, pages, results, summary):
    tables = []
    for page in pages:
        median, ratios = summary[page]
        rows = "\n".join(
            f"| {i + 1} | {results[(page, 'veskora-crm')][i][0] * 1000:.0f} | "
            f"{results[(page, 'plain')][i][0] * 1000:.0f} | {results[(page, 'veskora-crm')][i][1] / 1024:.1f} | "
            f"{results[(page, 'plain')][i][1] / 1024:.1f} |" for i in range(runs))
        tables.append(f"""### {page.capitalize()} ({runs} runs each, medians)

| | first script (ms) | PSS (MiB) | program | web process | network process |
|---|---|---|---|---|---|
| veskora-crm | {median['veskora-crm'][0] * 1000:.0f} | {median['veskora-crm'][1] / 1024:.1f} | {part(median, 'veskora-crm')} |
| plain web view | {median['plain'][0] * 1000:.0f} | {median['plain'][1] / 1024:.1f} | {part(median, 'plain')} |
| ratio | {ratios[0]:.2f} | {ratios[1]:.3f} | | | |

| run | veskora-crm first script (ms) | plain first script (ms) | veskora-crm PSS (MiB) | plain PSS (MiB) |
|---|---|---|---|---|
{rows}
""")
    with open(path, "w") as f:
        f.write(REPORT.format(cpus=os.cpu_count(), machine=platform.machine(), release=platform.release(),
                              tables="\n".join(tables)))


if __name__ == "__main__":
    main()
