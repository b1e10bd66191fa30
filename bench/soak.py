#!/usr/bin/python3
"""The long day's soak: what the program's memory does over many bridge calls, many
navigations of a page that leaves things open, and many pop-ups that open and close, under a
private Xvfb and openbox. Prints the program's memory slope per 1,000 navigations and per 100
pop-ups (least squares over samples taken after a warm-up), and the same pop-up slope of
bench/plain_popups.c, which does the pop-ups with WebKitGTK alone.

The program's memory is the program process's own (the one that holds the core, the windows
and the engine's UI side): `Rss` of /proc/<pid>/smaps_rollup, and what of it the C
library and the engine allocated: its `Anonymous` memory.

    bench/soak.py --program build/bench-app/src/veskora-crm \\
        --plain-popups build/bench-app/bench/plain_popups [--navigations 1000] [--popups 300]
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "gtk"))
import harness  # noqa: E402

ADDRESS = "http://localhost:3000/"

# One page for every phase; `phase` and `n` ride in the address. Each document of the
# navigation phase leaves what the day's pages leave: a listener, a 32x32 image and a menu
# item with a channel, none closed.
PAGE = harness.page("""
<p>Soak</p>
<script>
const b = window.__CASEMENT_INTERNALS__;
const q = new URL(location.href).searchParams;
const phase = q.get("phase") || "calls";
const n = Number(q.get("n") || 0);
const every = Number(q.get("every") || 100);
const last = Number(q.get("last") || 0);
async function calls(count) {
  for (let i = 0; i < count; i++) {
    const h = b.transformCallback(() => {});
    const id = await b.invoke("plugin:event|listen", {event: "soak", target: {kind: "Any"}, handler: h});
    await b.invoke("plugin:event|emit", {event: "soak", payload: {i}});
    await b.invoke("plugin:event|unlisten", {event: "soak", eventId: id});
    const image = await b.invoke("plugin:image|new", {rgba: [1, 2, 3, 4], width: 1, height: 1});
    await b.invoke("plugin:resources|close", {rid: image});
    await b.invoke("plugin:app|version");
  }
}
(async () => {
  if (!b) return report("sample", {phase: "plain", n: 0});
  if (phase === "calls") {
    await report("sample", {phase, n: 0});
    for (let round = 1; round <= last; round++) {
      await calls(every / 6);
      await report("sample", {phase, n: round * every});
    }
    return;
  }
  if (phase === "navigations") {
    const h = b.transformCallback(() => {});
    await b.invoke("plugin:event|listen", {event: "crm:saved", target: {kind: "Any"}, handler: h});
    await b.invoke("plugin:image|new", {rgba: new Array(32 * 32 * 4).fill(9), width: 32, height: 32});
    await b.invoke("plugin:menu|new", {kind: "MenuItem", handler: b.transformCallback(() => {}),
                                       options: {text: "Left open"}});
    await b.invoke("plugin:event|emit", {event: "crm:saved", payload: n});
    if (n % every === 0) await report("sample", {phase, n});
    if (n < last) location.href = "/?phase=navigations&every=" + every + "&last=" + last + "&n=" + (n + 1);
  }
})().catch((e) => report("sample", {phase, n, error: String(e)}));
// The pop-up phase: each F3 (a user's gesture) opens one, which closes itself once loaded.
let opened = 0;
document.addEventListener("keydown", (e) => {
  if (e.key !== "F3") return;
  const w = window.open("/popup?i=" + (++opened), "_blank", "width=400,height=300");
  const poll = setInterval(() => { if (!w || w.closed) { clearInterval(poll); report("popup-closed", {i: opened}); } }, 20);
});
</script>
""")

POPUP = harness.page("""<p>Pop-up</p><script>
addEventListener("load", () => setTimeout(() => window.close(), 30));
</script>""")


TRIM = False


def trim(pid):
    """Has the program give the C library's free heap back to the system (malloc_trim), so
    that what stays is what is still allocated. Needs gdb; only with --trim."""
    subprocess.run(["gdb", "-p", str(pid), "-batch", "-ex", "call (int) malloc_trim(0)"],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)


def program_memory(pid):
    if TRIM:
        trim(pid)
    """KiB of the program process's own Rss, and of its anonymous memory (heap and the like)."""
    out = {}
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            name, _, rest = line.partition(":")
            if name in ("Rss", "Anonymous"):
                out[name.lower()] = int(rest.split()[0])
    return out


def slope(points):
    """Least-squares slope of (x, y) points."""
    n = len(points)
    mx = sum(x for x, _ in points) / n
    my = sum(y for _, y in points) / n
    sxx = sum((x - mx) ** 2 for x, _ in points)
    return sum((x - mx) * (y - my) for x, y in points) / sxx if sxx else 0.0


class Run:
    def __init__(self, display, server, argv, extra_env=None):
        self.home = tempfile.mkdtemp(prefix="veskora-soak-")
        env = dict(display.env)
        env.update({"HOME": self.home, "XDG_DATA_HOME": f"{self.home}/data",
                    "XDG_CACHE_HOME": f"{self.home}/cache", "XDG_CONFIG_HOME": f"{self.home}/config"})
        env.update(extra_env or {})
        self.display, self.server = display, server
        server.clear()
        self.process = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                        start_new_session=True)
        self.alive = lambda: self.process.poll() is None

    def samples(self, phase, count):
        """(n, memory) at each of the page's `count` samples of `phase`."""
        out = []
        while len(out) < count:
            r = self.server.report("sample", timeout=300, where=self.alive)
            if "error" in r:
                raise AssertionError(f"the page failed: {r}")
            if r.get("phase") == phase:
                out.append((r["n"], program_memory(self.process.pid)))
        return out

    def popups(self, count, every, title):
        window = self.display.window(title, timeout=60)
        out = []
        for i in range(1, count + 1):
            self.display.x("xdotool", "windowactivate", "--sync", str(window), check=False)
            self.display.key("F3")
            try:
                self.server.report("popup-closed", timeout=5, where=self.alive)
            except harness.Timeout:
                # The key reached no page (the focus was elsewhere): given again.
                self.display.key("F3")
                self.server.report("popup-closed", timeout=20, where=self.alive)
            if i % every == 0:
                time.sleep(0.3)
                out.append((i, program_memory(self.process.pid)))
        return out

    def stop(self):
        try:
            os.killpg(self.process.pid, 15)
        except ProcessLookupError:
            pass
        self.process.wait(20)
        shutil.rmtree(self.home, ignore_errors=True)


def report_slope(name, points, per, warmup):
    """The slope after the warm-up (what the first pages and pop-ups fill once: caches, the
    engine's pools), or after the first quarter of a short run."""
    kept = [(n, m) for n, m in points if n >= warmup]
    if len(kept) < 3:
        kept = points[len(points) // 4:]
    for key in ("rss", "anonymous"):
        s = slope([(n, m[key]) for n, m in kept]) * per
        first, last = kept[0][1][key], kept[-1][1][key]
        print(f"  {name:34} {key:9} {first / 1024:7.1f} -> {last / 1024:7.1f} MiB   "
              f"slope {s:8.1f} KiB per {per:,}", flush=True)


def page_for(phase, settings):
    """The page, starting in `phase` with the given query settings."""
    start = "".join(f" if (!q.has({k!r})) q.set({k!r}, {v!r});" for k, v in settings.items())
    return PAGE.replace('const phase = q.get("phase") || "calls";',
                        f'{start} const phase = q.get("phase") || {phase!r};')


def soak_calls(display, server, args, extra):
    rounds = 12
    every = max(6, args.calls // rounds // 6 * 6)
    server.page = page_for("calls", {"every": str(every), "last": str(rounds)})
    run = Run(display, server, [args.program], extra)
    try:
        points = run.samples("calls", rounds + 1)
    finally:
        run.stop()
    print(f"calls ({every * rounds:,} in one page: listen, emit, unlisten, image made and closed, version)")
    report_slope("veskora-crm, per 10,000 calls", points, 10000, every * 2)


def soak_navigations(display, server, args, extra):
    server.page = page_for("navigations", {"every": "100", "last": str(args.navigations)})
    run = Run(display, server, [args.program], extra)
    try:
        points = run.samples("navigations", args.navigations // 100 + 1)
    finally:
        run.stop()
    print(f"navigations ({args.navigations:,}, each page leaving a listener, a 32x32 image and a menu item)")
    report_slope("veskora-crm, per 1,000 navigations", points, 1000, 200)


def soak_popups(display, server, args, extra):
    server.page = page_for("popups", {})
    print(f"pop-ups ({args.popups:,} that open and close themselves)")
    for name, argv, title in (("veskora-crm", [args.program], harness.TITLE),
                              ("plain WebKitGTK", [args.plain_popups, ADDRESS], "Plain pop-ups")):
        run = Run(display, server, argv, extra)
        try:
            points = run.popups(args.popups, 25, title)
        finally:
            run.stop()
        report_slope(f"{name}, per 100 pop-ups", points, 100, 50)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--plain-popups", required=True)
    parser.add_argument("--calls", type=int, default=60000)
    parser.add_argument("--navigations", type=int, default=1000)
    parser.add_argument("--popups", type=int, default=300)
    parser.add_argument("--phases", default="calls,navigations,popups")
    parser.add_argument("--trim", action="store_true", help="malloc_trim before each sample (gdb)")
    parser.add_argument("--env", action="append", default=[], help="NAME=VALUE for both programs")
    args = parser.parse_args()
    extra = dict(e.split("=", 1) for e in args.env)
    global TRIM
    TRIM = args.trim

    display = harness.Display(1920, 1200).start()
    server = harness.PageServer().start()
    server.files["/popup"] = POPUP
    try:
        for phase in args.phases.split(","):
            {"calls": soak_calls, "navigations": soak_navigations, "popups": soak_popups}[phase](
                display, server, args, extra)
    finally:
        server.stop()
        display.stop()


if __name__ == "__main__":
    main()
