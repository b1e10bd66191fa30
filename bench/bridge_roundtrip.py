#!/usr/bin/python3
"""Bridge round trip of veskora-crm against the engine's own script message round trip
(bench/plain_bridge.c), under a private Xvfb and openbox, in one run:

1. sequential calls of `plugin:app|version`, awaited one after another, after a warm-up;
2. rounds of concurrent calls (Promise.all);
   both measured in pairs of runs (the plain program, then the shell), --pairs times, so that
   a machine that is busier in one part of the run shifts both sides of a pair alike; the
   ratios are the medians of the pairs' ratios; the plain program's page measures both
   again through its web process extension (bench/plain_extension.c), which sends each call
   as a user message: the floor of a bridge built on such an extension;
3. in the shell, on each of its transports (the message transport, which every call takes
   by default, and the custom scheme): the sequential round trip, 4 MiB of raw bytes sent,
   and a 4 MiB RGBA image made and read back;
4. a burst of calls from one page of the shell, checking every answer, with the memory of
   the program and its engine processes before, right after, and after the page drops
   what it holds;
5. with --interleave CHUNKS: both programs at once, warm, taking turns at chunks of
   --chunk sequential calls (in alternating order), so that a machine that is busier for
   a while slows both sides alike; the ratio of the sums and the median of the chunks'
   ratios. --pairs 0 runs this phase alone.

The shell opens its development address http://localhost:3000/, so the benchmark serves
the page there once nothing else holds that port; the plain program gets a port of the
system's choice.

    bench/bridge_roundtrip.py --program build/bench-app/src/veskora-crm \\
        --plain build/bench-app/bench/plain_bridge [-n 2000] [--burst 100000]
"""

import argparse
import json
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "gtk"))
import harness  # noqa: E402
from startup_memory import descendants, pss_by_process  # noqa: E402

EXPECTED = "0.1.1"

PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>Bridge round trip</title></head>
<body><p>Bridge round trip</p><script>
const P = %(params)s;
const ours = "__CASEMENT_INTERNALS__" in window;
const call = ours ? () => window.__CASEMENT_INTERNALS__.invoke("plugin:app|version")
                  : () => window.webkit.messageHandlers.bench.postMessage("plugin:app|version");
function report(kind, data) {
  return fetch("/report", {method: "POST", body: JSON.stringify(Object.assign({kind}, data || {}))});
}
// The benchmark answers /go once it has read the memory figures of this step.
const gate = (step) => fetch("/go?step=" + step, {cache: "no-store"});
// The plain program's web process extension, when it has one (bench/plain_extension.c).
const native = !ours && typeof window.benchUserMessage === "function" ? window.benchUserMessage : null;
const viaExtension = () => new Promise((resolve) => native("plugin:app|version", resolve));
async function roundTrip(call) {
  let bad = 0;
  for (let i = 0; i < P.warm; i++) if ((await call()) !== P.expected) bad++;
  // The end of every call, so that the benchmark can judge the timer's resolution.
  const marks = new Float64Array(P.n + 1);
  marks[0] = performance.now();
  for (let i = 0; i < P.n; i++) {
    if ((await call()) !== P.expected) bad++;
    marks[i + 1] = performance.now();
  }
  const concurrent = [];
  for (let r = 0; r < P.rounds; r++) {
    const start = performance.now();
    const values = await Promise.all(Array.from({length: P.concurrent}, call));
    concurrent.push(performance.now() - start);
    bad += values.filter((v) => v !== P.expected).length;
  }
  return {marks: Array.from(marks), concurrent, bad};
}
// Interleaved: sequential chunks, each when the benchmark opens it, while the other program
// waits for its own turn.
async function interleaved(call) {
  for (let i = 0; i < P.warm; i++) await call();
  for (let c = 0; c < P.chunks; c++) {
    await gate("chunk-" + c);
    let bad = 0;
    const start = performance.now();
    for (let i = 0; i < P.chunk; i++) if ((await call()) !== P.expected) bad++;
    await report("chunk", {c, ms: performance.now() - start, bad});
  }
}
async function main() {
  if (P.chunks) return interleaved(call);
  const result = Object.assign({ours}, await roundTrip(call));
  if (native) result.extension = await roundTrip(viaExtension);
  await report("round-trip", result);
  if (!ours || !P.payloads) return;
  await report("payloads", await payloads());
  if (P.burst === 0) return;
  await gate("before");
  let held = [];
  let answered = 0, wrong = 0, failed = 0;
  const start = performance.now();
  for (let b = 0; b < P.burst / P.batch; b++) {
    const batch = await Promise.allSettled(Array.from({length: P.batch}, call));
    for (const r of batch) {
      if (r.status === "fulfilled") { answered++; if (r.value !== P.expected) wrong++; }
      else failed++;
    }
    held.push(batch);
  }
  const ms = performance.now() - start;
  await report("burst", {answered, wrong, failed, ms, held: held.length});
  await gate("after");
  held = null;
  await report("dropped");
}
// On each transport of the shell: the sequential round trip, 4 MiB of raw bytes sent, and
// a 1024 x 1024 RGBA image made on the host and read back (JSON arrays both ways), with
// every answer checked; the times are the medians of P.payloadRounds.
async function payloads() {
  const out = {};
  const width = 1024, height = 1024;
  const rgba = Array.from({length: width * height * 4}, (_, i) => (i * 7 + (i >> 12)) & 255);
  const raw = new Uint8Array(4 * 1024 * 1024).map((_, i) => i & 255);
  const median = (xs) => xs.slice().sort((a, b) => a - b)[xs.length >> 1];
  for (const transport of ["message", "custom-scheme"]) {
    const invoke = (cmd, args) => window.__CASEMENT_INTERNALS__.invoke(cmd, args, {transport});
    let bad = 0;
    const start = performance.now();
    for (let i = 0; i < P.n; i++) if ((await invoke("plugin:app|version", {})) !== P.expected) bad++;
    const sequential = (performance.now() - start) / P.n * 1000;
    const image = [], bytes = [];
    for (let r = 0; r < P.payloadRounds; r++) {
      let t = performance.now();
      if ((await invoke("plugin:app|version", raw)) !== P.expected) bad++;
      bytes.push(performance.now() - t);
      t = performance.now();
      const rid = await invoke("plugin:image|new", {rgba, width, height});
      const back = await invoke("plugin:image|rgba", {rid});
      image.push(performance.now() - t);
      if (back.length !== rgba.length || back.some((v, i) => v !== rgba[i])) bad++;
      await invoke("plugin:resources|close", {rid});
    }
    out[transport] = {sequential_us: sequential, bytes_ms: median(bytes), image_ms: median(image), bad};
  }
  return out;
}
main().catch((e) => report("page-error", {message: String((e && e.message) || e)}));
</script></body></html>
"""


class BenchServer(harness.PageServer):
    """The page server, and a gate: GET /go?step=NAME is answered once the benchmark
    opens that step, so that the page waits while memory is read."""

    def __init__(self, port):
        super().__init__(port)
        self.arrived = {}
        self.opened = {}
        self.lock = threading.Lock()

    def step(self, name):
        with self.lock:
            return self.arrived.setdefault(name, threading.Event()), self.opened.setdefault(name, threading.Event())

    def handler(self):
        base = super().handler()
        owner = self

        class Handler(base):
            def do_GET(self):
                if self.path.startswith("/go?step="):
                    arrived, opened = owner.step(self.path.split("=", 1)[1])
                    arrived.set()
                    opened.wait(120)
                    self.send_response(204)
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
                base.do_GET(self)

        return Handler


def port_free(port):
    for host, family in (("127.0.0.1", socket.AF_INET), ("::1", socket.AF_INET6)):
        s = socket.socket(family, socket.SOCK_STREAM)
        try:
            s.bind((host, port))
        except OSError as error:
            if family == socket.AF_INET6 and error.errno in (97, 99):
                continue
            return False
        finally:
            s.close()
    return True


def memory(pid):
    """VmRSS of the program (KiB) and the summed PSS of it and its engine processes."""
    with open(f"/proc/{pid}/status") as f:
        rss = next(int(line.split()[1]) for line in f if line.startswith("VmRSS:"))
    parts = pss_by_process(pid)
    return {"rss": rss, "pss": sum(parts.values()), "parts": parts}


def start(display, argv):
    home = tempfile.mkdtemp(prefix="veskora-rt-")
    env = dict(display.env)
    env.update({"HOME": home, "XDG_DATA_HOME": f"{home}/data", "XDG_CACHE_HOME": f"{home}/cache",
                "XDG_CONFIG_HOME": f"{home}/config", "XDG_RUNTIME_DIR": f"{home}/runtime"})
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
    process = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               start_new_session=True)
    return process, home


def stop(process, home):
    for p in reversed(descendants(process.pid)):
        try:
            os.kill(p, 15)
        except ProcessLookupError:
            pass
    try:
        process.wait(20)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
    shutil.rmtree(home, ignore_errors=True)


def summarise(result, n):
    marks = result["marks"]
    diffs = [b - a for a, b in zip(marks, marks[1:])]
    positive = [d for d in diffs if d > 0]
    resolution = min(positive) if positive else 0.0
    mean = (marks[-1] - marks[0]) / n * 1000
    # A coarse timer (the engine may round it) makes single calls unreadable: then the
    # median is taken over windows of 50 calls.
    window = 1 if resolution <= 0.02 else 50
    samples = [(marks[i + window] - marks[i]) / window * 1000 for i in range(0, n - window + 1, window)]
    return {"mean": mean, "median": statistics.median(samples), "window": window,
            "resolution_us": resolution * 1000, "concurrent": result["concurrent"],
            "concurrent_median": statistics.median(result["concurrent"]), "bad": result["bad"]}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--plain", required=True)
    parser.add_argument("-n", type=int, default=2000)
    parser.add_argument("--warm", type=int, default=200)
    parser.add_argument("--concurrent", type=int, default=1000)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--pairs", type=int, default=5)
    parser.add_argument("--burst", type=int, default=100000)
    parser.add_argument("--payload-rounds", type=int, default=5)
    parser.add_argument("--batch", type=int, default=1000)
    parser.add_argument("--settle", type=float, default=10.0, help="seconds after the page drops its results")
    parser.add_argument("--port-wait", type=float, default=900.0, help="seconds to wait for port 3000")
    parser.add_argument("--json", help="write all figures to this file")
    parser.add_argument("--interleave", type=int, default=0, metavar="CHUNKS",
                        help="then both programs at once, taking turns at sequential chunks")
    parser.add_argument("--chunk", type=int, default=500, help="calls per interleaved chunk")
    parser.add_argument("--plain-extensions",
                        help="the plain program's web process extensions (default: extension/ next to it)")
    args = parser.parse_args()
    extensions = args.plain_extensions or os.path.join(os.path.dirname(os.path.abspath(args.plain)), "extension")
    params = {"n": args.n, "warm": args.warm, "concurrent": args.concurrent, "rounds": args.rounds,
              "burst": 0, "batch": args.batch, "payloadRounds": args.payload_rounds,
              "payloads": False, "expected": EXPECTED, "chunks": 0, "chunk": args.chunk}
    figures = {"params": dict(params, burst=args.burst, pairs=args.pairs), "cpus": os.cpu_count(),
               "pairs": []}

    def page(last):
        return PAGE % {"params": json.dumps(dict(params, payloads=last, burst=args.burst if last else 0))}

    display = harness.Display(1920, 1200).start()
    try:
        run_pairs(args, display, extensions, page, figures)
        if args.interleave:
            figures["interleaved"] = run_interleaved(args, display, extensions, params)
    finally:
        display.stop()
    report_figures(args, figures)


def plain_argv(args, extensions, server):
    """The plain program at its server's page, with its web process extension when built."""
    argv = [args.plain, f"http://127.0.0.1:{server.port}/"]
    if os.path.isdir(extensions):
        argv.append(extensions)
    return argv


def wait_for_port_3000(args):
    deadline = time.monotonic() + args.port_wait
    while not port_free(3000):
        if time.monotonic() > deadline:
            raise SystemExit("port 3000 stayed busy")
        print("port 3000 is busy; waiting", flush=True)
        time.sleep(10)


def run_interleaved(args, display, extensions, params):
    """Both programs at once; they take turns at chunks of sequential calls, in alternating
    order, so that a machine that is busier for a while slows both sides alike."""
    page = PAGE % {"params": json.dumps(dict(params, chunks=args.interleave))}
    sides = {}
    try:
        server = BenchServer(0).start()
        server.page = page
        sides["plain"] = (server, *start(display, plain_argv(args, extensions, server)))
        wait_for_port_3000(args)
        server = BenchServer(3000).start()
        server.page = page
        sides["ours"] = (server, *start(display, [args.program]))
        times = {"plain": [], "ours": []}
        for c in range(args.interleave):
            for name in ("plain", "ours") if c % 2 == 0 else ("ours", "plain"):
                server, process, _ = sides[name]
                alive = lambda: process.poll() is None
                arrived, opened = server.step(f"chunk-{c}")
                harness.wait_for(f"the {name} page to reach chunk {c}", arrived.is_set, timeout=300)
                opened.set()
                chunk = server.report("chunk", timeout=300, where=alive, match=lambda r: r["c"] == c)
                if chunk["bad"]:
                    raise SystemExit(f"{chunk['bad']} wrong answers in the {name} page's chunk {c}")
                times[name].append(chunk["ms"])
    finally:
        for server, process, home in sides.values():
            stop(process, home)
            server.stop()
    ratios = [o / p for o, p in zip(times["ours"], times["plain"])]
    return {"times_ms": times, "chunk": args.chunk,
            "plain_us": sum(times["plain"]) / len(ratios) / args.chunk * 1000,
            "ours_us": sum(times["ours"]) / len(ratios) / args.chunk * 1000,
            "ratio_of_sums": sum(times["ours"]) / sum(times["plain"]),
            "ratio_median": statistics.median(ratios)}


def run_pairs(args, display, extensions, page, figures):
    for pair in range(args.pairs):
        last = pair == args.pairs - 1
        server = BenchServer(0).start()
        server.page = page(False)
        process, home = start(display, plain_argv(args, extensions, server))
        try:
            raw = server.report("round-trip", timeout=300, where=lambda: process.poll() is None)
        finally:
            stop(process, home)
            server.stop()
        plain = summarise(raw, args.n)
        if "extension" in raw:
            plain["extension"] = summarise(raw["extension"], args.n)
        print("plain", json.dumps(plain), flush=True)

        wait_for_port_3000(args)
        server = BenchServer(3000).start()
        server.page = page(last)
        process, home = start(display, [args.program])
        try:
            alive = lambda: process.poll() is None
            ours = summarise(server.report("round-trip", timeout=300, where=alive), args.n)
            print("ours ", json.dumps(ours), flush=True)
            figures["pairs"].append({"plain": plain, "ours": ours})
            if not last:
                continue
            figures["payloads"] = server.report("payloads", timeout=600, where=alive)
            print("payloads", json.dumps(figures["payloads"]), flush=True)
            if args.burst:
                arrived, opened = server.step("before")
                harness.wait_for("the page to reach the burst", arrived.is_set, timeout=60)
                time.sleep(1)
                before = memory(process.pid)
                opened.set()
                burst = server.report("burst", timeout=900, where=alive)
                arrived, opened = server.step("after")
                harness.wait_for("the page to finish the burst", arrived.is_set, timeout=60)
                right_after = memory(process.pid)
                opened.set()
                server.report("dropped", timeout=60, where=alive)
                later = []
                for _ in range(int(args.settle)):
                    time.sleep(1)
                    later.append(memory(process.pid))
                figures["burst"] = {"page": burst, "before": before, "right_after": right_after,
                                    "after": later[-1], "after_5s": later[min(4, len(later) - 1)]}
                print("burst", json.dumps(figures["burst"]), flush=True)
        finally:
            stop(process, home)
            server.stop()


def report_figures(args, figures):
    pairs = figures["pairs"]
    if pairs:
        report_pairs(args, figures)
    if "interleaved" in figures:
        t = figures["interleaved"]
        print(f"interleaved, {args.interleave} chunks of {args.chunk} sequential calls each, turn about:"
              f" plain {t['plain_us']:.1f} us, ours {t['ours_us']:.1f} us per call;"
              f" ratio of the sums {t['ratio_of_sums']:.2f}, median of the chunks' ratios {t['ratio_median']:.2f}")
    if args.json:
        with open(args.json, "w") as f:
            json.dump(figures, f, indent=1)


def report_pairs(args, figures):
    pairs = figures["pairs"]
    ratio = lambda key: statistics.median(q["ours"][key] / q["plain"][key] for q in pairs)
    figures["ratios"] = {"mean": ratio("mean"), "median": ratio("median"),
                         "concurrent": ratio("concurrent_median")}
    plain_mean = statistics.median(q["plain"]["mean"] for q in pairs)
    column = lambda side, key: " ".join(f"{q[side][key]:.1f}" for q in pairs)
    print(f"\nsequential, {args.n} calls, {len(pairs)} pairs: ours mean {column('ours', 'mean')} us;"
          f" plain mean {column('plain', 'mean')} us;"
          f" ratio mean {figures['ratios']['mean']:.2f} median {figures['ratios']['median']:.2f}")
    print(f"concurrent, {args.concurrent} calls, median of {args.rounds} per run:"
          f" ours {column('ours', 'concurrent_median')} ms, plain {column('plain', 'concurrent_median')} ms,"
          f" ratio {figures['ratios']['concurrent']:.2f}")
    floor = [q["plain"]["extension"] for q in pairs if "extension" in q["plain"]]
    if floor:
        figures["ratios"]["extension"] = {
            "mean": statistics.median(q["plain"]["extension"]["mean"] / q["plain"]["mean"] for q in pairs),
            "concurrent": statistics.median(q["plain"]["extension"]["concurrent_median"] /
                                            q["plain"]["concurrent_median"] for q in pairs)}
        means = " ".join(f"{x['mean']:.1f}" for x in floor)
        print(f"web process extension (plain program), against its script message:"
              f" sequential mean {means} us,"
              f" ratio {figures['ratios']['extension']['mean']:.2f};"
              f" concurrent ratio {figures['ratios']['extension']['concurrent']:.2f}")
    mib = 4 * 1024 * 1024 / 1e6
    for transport in ("message", "custom-scheme"):
        t = figures["payloads"][transport]
        print(f"{transport:13} sequential {t['sequential_us']:.1f} us (ratio {t['sequential_us'] / plain_mean:.2f});"
              f" 4 MiB of bytes sent {t['bytes_ms']:.0f} ms ({mib / t['bytes_ms'] * 1000:.1f} MB/s);"
              f" 4 MiB image there and back {t['image_ms']:.0f} ms ({mib / t['image_ms'] * 1000:.1f} MB/s);"
              f" wrong answers {t['bad']}")
    if "burst" in figures:
        b = figures["burst"]
        page = b["page"]
        lost = args.burst - page["answered"] - page["failed"]
        print(f"burst {args.burst}: answered {page['answered']}, wrong {page['wrong']}, failed {page['failed']},"
              f" lost {lost}, {page['ms']:.0f} ms")
        for label in ("before", "right_after", "after_5s", "after"):
            print(f"  {label:12} VmRSS {b[label]['rss'] / 1024:7.1f} MiB  PSS total {b[label]['pss'] / 1024:7.1f} MiB  " +
                  "  ".join(f"{k} {v / 1024:.1f}" for k, v in sorted(b[label]["parts"].items())))
        for key in ("rss", "pss"):
            delta = (b["after"][key] - b["before"][key]) / 1024
            print(f"  {key}: {delta:+.1f} MiB after settling: {'within' if abs(delta) <= 5 else 'NOT within'} 5 MiB")


if __name__ == "__main__":
    main()
