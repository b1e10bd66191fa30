#!/usr/bin/python3
"""Start-up of veskora-crm.exe under Wine against a minimal Win32 WebView2 program, both against
the WebView2 test double installed as the prefix's runtime: process start to the window shown,
and to the first bridge answer (the double's log time of the answered call). veskora-crm finds
the runtime with its own search; the minimal host asks the loader double beside it.

    bench.py --state DIR --exe EXE --minimal EXE --double DLL --runtime DLL --browser EXE
             --probe EXE --watch EXE --marker TOOL [--runs N]
"""
import argparse
import json
import shutil
import statistics
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "win32" / "webview2"))
import wv2_test  # noqa: E402  (the tests' Wine session: prefix, display, registry)

# (name, option naming the executable, its window class, a loader beside it)
PROGRAMS = (("veskora-crm", "exe", "casement-window", False),
            ("minimal Win32 host", "minimal", "minimal-webview2-host", True))


def one_run(session, args, name, exe, window_class, loader, index):
    folder = session.state / "runs" / f"{name.split()[0]}-{index}"
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    shutil.copy2(exe, folder / Path(exe).name)
    if loader:
        shutil.copy2(args.double, folder / "WebView2Loader.dll")
    log = folder / "double.log"
    requests = folder / "requests.jsonl"
    requests.write_text(json.dumps({"page": wv2_test.CONTENT_ADDRESS,
                                    "command": "plugin:app|version"}) + "\n")
    env = session.env()
    env["CASEMENT_WV2_DOUBLE_LOG"] = wv2_test.windows_path(log)
    env["CASEMENT_WV2_DOUBLE_REQUESTS"] = wv2_test.windows_path(requests)
    # Output through a file: a pipe would stay open in any Wine helper process started meanwhile.
    with open(folder / "watch.out", "w") as watch_out:
        watch = subprocess.Popen(["wine", args.watch, window_class, wv2_test.windows_path(log),
                                  "60000"], env=session.env(), stdout=watch_out,
                                 stdin=subprocess.DEVNULL)
    time.sleep(1.0)  # the watcher is polling before the program starts
    launched = time.time()
    program = subprocess.Popen(["wine", str(folder / Path(exe).name)], env=env, cwd=folder,
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    watch.wait(timeout=90)
    program.wait(timeout=60)
    seen = json.loads((folder / "watch.out").read_text().strip().splitlines()[-1])
    if "error" in seen:
        raise RuntimeError(f"{name}: {seen['error']}")
    events = [json.loads(l) for l in log.read_text().splitlines() if l.strip()]
    answers = [e for e in events if e.get("event") == "bridge-call" and e.get("fetch") == "response"]
    if not answers:
        raise RuntimeError(f"{name}: no bridge answer in the log")
    return {"launch_to_process_ms": (seen["created_unix"] - launched) * 1000.0,
            "shown_ms": seen["shown_ms"], "answer_ms": answers[0]["t_ms"]}


def main():
    parser = argparse.ArgumentParser()
    for option in ("state", "exe", "minimal", "double", "runtime", "browser", "probe", "watch",
                   "marker"):
        parser.add_argument("--" + option, required=True)
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--dpi", type=int, default=96)  # the session's display scale
    parser.add_argument("--screen", default="1920x1080")
    args = parser.parse_args()
    session = wv2_test.Session(args)
    session.setup()
    try:
        session.set_runtime(True)
        results = {}
        for name, attribute, window_class, loader in PROGRAMS:
            exe = getattr(args, attribute)
            one_run(session, args, name, exe, window_class, loader, "warm-up")
            results[name] = []
            for i in range(args.runs):
                run = one_run(session, args, name, exe, window_class, loader, i)
                print(f"  {name} run {i + 1}: " +
                      ", ".join(f"{k} {v:.1f}" for k, v in run.items()), flush=True)
                results[name].append(run)
    finally:
        session.cleanup()
    print(f"\nStart-up under Wine 8 + Xvfb with the WebView2 test double, {args.runs} runs each "
          "(median / min, milliseconds from process creation; the window is found by polling "
          "every millisecond, and 'wine launch' is the time from starting wine to the process's "
          "creation):")
    print(f"{'program':<22}{'window shown':>18}{'first bridge answer':>24}{'wine launch':>16}")
    for name, runs in results.items():
        def stat(key):
            values = [r[key] for r in runs]
            return f"{statistics.median(values):8.1f} / {min(values):6.1f}"
        print(f"{name:<22}{stat('shown_ms'):>18}{stat('answer_ms'):>24}"
              f"{stat('launch_to_process_ms'):>16}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
