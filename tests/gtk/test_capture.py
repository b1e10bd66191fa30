"""Camera and microphone through the real engine, with the tests' own capture devices (a
GStreamer device provider of ours, tests/gtk/capture_devices/, handed to the program through
GST_PLUGIN_PATH: a camera showing the SMPTE colour bars, a microphone playing a 440 Hz sine).
The page lists them; getUserMedia for the camera, the microphone or both reaches the shell's
prompt, which names the origin and what is asked (two requests at once share one prompt);
Allow gives the page a live stream whose frames show the bars and whose sound is the sine,
Block a NotAllowedError; both are kept across a restart and answered without asking. A
closed prompt, or one whose page went, keeps nothing. A call in a pop-up window is asked
over the pop-up. A cross-origin frame the page
delegated the camera to is answered for the page; one it did not is refused by the engine
unasked. Without any device the page is told so and nothing is asked."""

import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from asking import answer, questions, wait_none, wait_question  # noqa: E402
from harness import GuiTest, IDENTIFIER, page  # noqa: E402

ORIGIN = "http://localhost:3000"
PROMPT_ARTIFACT = os.path.join(harness.ARTIFACTS, "camera-prompt.png")
PICTURE_ARTIFACT = os.path.join(harness.ARTIFACTS, "camera-picture.png")

# The SMPTE pattern's seven bars across its top, left to right, as which of red, green and
# blue are lit.
BARS = [(1, 1, 1), (1, 1, 0), (0, 1, 1), (0, 1, 0), (1, 0, 1), (1, 0, 0), (0, 0, 1)]
# A kept refusal comes without a prompt, in milliseconds.
AT_ONCE_MS = 1000

ASK = """
const constraints = {camera: {video: true}, microphone: {audio: true},
                     both: {video: true, audio: true}};
let last = null;
// What a stream brings: its tracks; for a video track the colours across a frame drawn to a
// canvas; for an audio track its loudness and strongest frequency.
async function describe(stream) {
  const tracks = stream.getTracks().map((t) => ({kind: t.kind, state: t.readyState, label: t.label}));
  const out = {got: "stream", tracks: tracks.sort((a, b) => a.kind < b.kind ? -1 : 1)};
  if (stream.getVideoTracks().length) {
    let video = document.getElementById("picture");
    if (!video) {
      video = document.body.appendChild(document.createElement("video"));
      video.muted = true;
      video.playsInline = true;
    }
    video.srcObject = stream;
    await new Promise((ok) => video.readyState >= 2 ? ok() : video.addEventListener("loadeddata", ok, {once: true}));
    await video.play();
    await new Promise((ok) => video.requestVideoFrameCallback(ok));
    const canvas = document.createElement("canvas");
    canvas.width = video.videoWidth;
    canvas.height = video.videoHeight;
    const context = canvas.getContext("2d");
    context.drawImage(video, 0, 0);
    const y = Math.floor(canvas.height * 0.3);
    out.size = [video.videoWidth, video.videoHeight];
    out.bars = [0, 1, 2, 3, 4, 5, 6].map((i) => Array.from(
        context.getImageData(Math.floor(canvas.width * (i + 0.5) / 7), y, 1, 1).data.slice(0, 3)));
  }
  if (stream.getAudioTracks().length) {
    const context = new AudioContext();
    const analyser = context.createAnalyser();
    analyser.fftSize = 4096;
    context.createMediaStreamSource(stream).connect(analyser);
    await context.resume();
    await new Promise((ok) => setTimeout(ok, 500));
    const samples = new Float32Array(analyser.fftSize);
    analyser.getFloatTimeDomainData(samples);
    const spectrum = new Float32Array(analyser.frequencyBinCount);
    analyser.getFloatFrequencyData(spectrum);
    let peak = 1;
    for (let i = 1; i < spectrum.length; i++) if (spectrum[i] > spectrum[peak]) peak = i;
    out.sound = {rms: Math.sqrt(samples.reduce((a, v) => a + v * v, 0) / samples.length),
                 hz: peak * context.sampleRate / analyser.fftSize};
    context.close();
  }
  return out;
}
async function ask(kind) {
  if (last) last.getTracks().forEach((t) => t.stop());
  const started = performance.now();
  let stream;
  try {
    stream = await navigator.mediaDevices.getUserMedia(constraints[kind]);
  } catch (e) {
    return {got: e.name, ms: performance.now() - started};
  }
  const ms = performance.now() - started;
  last = stream;
  try {
    return Object.assign(await describe(stream), {ms});
  } catch (e) {
    return {got: "stream", failed: e.name + ": " + e.message, ms};
  }
}
async function devices() {
  return (await navigator.mediaDevices.enumerateDevices()).map((d) => ({kind: d.kind, label: d.label}))
      .sort((a, b) => a.kind < b.kind ? -1 : 1);
}
"""

PAGE = page(
    """
<video id="picture" muted playsinline width="320" height="240" style="display:block"></video>
<iframe id="delegated" src="http://127.0.0.1:3000/frame?delegated" allow="camera"></iframe>
<iframe id="plain" src="http://127.0.0.1:3000/frame?plain"></iframe>
<script>""" + ASK + """
const kinds = {"1": "camera", "2": "microphone", "3": "both"};
document.addEventListener("keydown", async (e) => {
  if (e.key === "F2") report("barrier", {});
  if (e.ctrlKey && kinds[e.key]) {
    e.preventDefault();
    report("answer", Object.assign({what: kinds[e.key]}, await ask(kinds[e.key])));
  }
  if (e.ctrlKey && (e.key === "6" || e.key === "7" || e.key === "8")) {
    e.preventDefault();
    document.getElementById(e.key === "8" ? "plain" : "delegated").contentWindow.postMessage(
        e.key === "6" ? "microphone" : "camera", "*");
  }
  if (e.ctrlKey && e.key === "4") {
    // Two requests at once, as a page with a preview and a call may make.
    e.preventDefault();
    const twice = await Promise.all([0, 1].map(() => navigator.mediaDevices.getUserMedia({video: true}).then(
        (s) => s.getTracks().map((t) => t.kind + ":" + t.readyState).join(), (e) => e.name)));
    report("twice", {got: twice});
  }
  if (e.ctrlKey && e.key === "5") {
    e.preventDefault();
    window.open("/call", "call", "width=700,height=560");
  }
  if (e.ctrlKey && e.key === "9") {
    e.preventDefault();
    const state = async (name) => (await navigator.permissions.query({name})).state;
    report("devices", {devices: await devices(), camera: await state("camera"), microphone: await state("microphone")});
  }
});
addEventListener("load", async () => report("loaded", {devices: await devices()}));
</script>
"""
)

FRAME = "<!doctype html><body><script>" + ASK + """
addEventListener("message", async (e) => {
  const got = await ask(e.data);
  fetch("/report", {method: "POST", body: JSON.stringify(Object.assign({kind: "frame-answer",
                                                                        frame: location.search}, got))});
});
</script></body>"""


# A video call in a window of its own, as a "Start interview" button opens one.
CALL = "<!doctype html><title>Interview</title><body><script>" + ASK + """
addEventListener("load", async () => {
  const got = await ask("both");
  fetch("/report", {method: "POST", body: JSON.stringify(Object.assign({kind: "call-answer"}, got))});
});
</script></body>"""


def is_prompt(q):
    return q["role"] == "alert" and q["name"].startswith("Permission request: ")


def lit(colour):
    return tuple(int(c > 160) if c > 160 or c < 90 else None for c in colour)


class Capture(GuiTest):
    def setUp(self):
        super().setUp()
        plugins = os.environ.get("VESKORA_TEST_GST_PLUGINS")
        if not plugins or not os.path.isdir(plugins):
            self.skipTest("the tests' capture devices were not built: GStreamer's development headers "
                          "(libgstreamer1.0-dev) were missing when the build was configured")
        self.plugins = plugins
        self.server.files["/frame"] = FRAME
        self.server.files["/call"] = CALL
        self.home = self.new_home()
        self.choices = os.path.join(self.home, "data", IDENTIFIER, "site-choices.json")

    def start(self, with_devices=True):
        # The tests' provider hides those of real devices, so a machine with a camera of its
        # own shows the page only the tests' ones.
        env = {"GST_PLUGIN_PATH": self.plugins} if with_devices else None
        self.program = self.launch(PAGE, home=self.home, extra_env=env)
        loaded = self.server.report("loaded", where=self.program.running)
        self.window = self.open_window(self.program)
        self.keys_reach_page(self.program, self.window)
        return loaded

    def stop(self):
        self.assertEqual(self.close_window(self.program, self.window), 0)

    def ask(self, what):
        self.display.key("ctrl+" + {"camera": "1", "microphone": "2", "both": "3"}[what])
        return lambda: self.server.report("answer", where=self.program.running)

    def frame_ask(self, key):
        self.display.key(f"ctrl+{key}")
        return lambda: self.server.report("frame-answer", where=self.program.running)

    def prompt(self):
        return wait_question(self.display, is_prompt, "the permission prompt")

    def no_prompt(self, what):
        self.assertEqual([q for q in questions(self.display) if is_prompt(q)], [], f"asked again for {what}")

    def asked_at_once(self, what):
        got = self.ask(what)()
        self.no_prompt(what)
        if got["got"] != "stream":
            self.assertLess(got["ms"], AT_ONCE_MS, got)
        return got

    def kept(self):
        if not os.path.exists(self.choices):
            return {}
        with open(self.choices) as f:
            return json.load(f)["permissions"]

    def assert_stream(self, got, kinds):
        """A live stream with a track of each kind from the tests' devices, whose video shows
        the bars and whose sound is the sine."""
        self.assertEqual(got["got"], "stream", got)
        self.assertNotIn("failed", got)
        labels = {"audio": "Test Microphone", "video": "Test Camera"}
        self.assertEqual(got["tracks"], [{"kind": k, "state": "live", "label": labels[k]} for k in sorted(kinds)])
        if "video" in kinds:
            self.assertEqual(got["size"], [640, 480])
            self.assertEqual([lit(c) for c in got["bars"]], BARS, got["bars"])
        if "audio" in kinds:
            # A sine at half the full scale: its RMS is 0.5 / sqrt(2). One bin is 11.7 Hz wide.
            self.assertAlmostEqual(got["sound"]["rms"], 0.354, delta=0.05)
            self.assertAlmostEqual(got["sound"]["hz"], 440, delta=15)

    def assert_refused(self, got):
        self.assertEqual(got["got"], "NotAllowedError", got)

    def test_camera_allowed_and_microphone_blocked_are_kept_across_a_restart(self):
        loaded = self.start()
        # One camera and one microphone, the tests' own; their names only once one may be used.
        self.assertEqual(loaded["devices"], [{"kind": "audioinput", "label": ""},
                                             {"kind": "videoinput", "label": ""}])

        result = self.ask("camera")
        prompt = self.prompt()
        self.assertEqual(prompt["texts"], [f"{ORIGIN} wants to", "Use your camera"])
        self.assertEqual(prompt["buttons"], ["Allow", "Block", "Close"])
        self.assertEqual(prompt["description"], f"{ORIGIN} wants to use your camera")
        x, y, width, height = self.display.geometry(self.window)
        self.display.screenshot(PROMPT_ARTIFACT, crop=(x + width // 2 - 300, y, 600, 120))
        answer(self.display, is_prompt, "Allow")
        self.assert_stream(result(), {"video"})
        wait_none(self.display, is_prompt)
        self.display.screenshot(PICTURE_ARTIFACT, crop=(x, y, 700, 420))

        result = self.ask("microphone")
        prompt = self.prompt()
        self.assertEqual(prompt["texts"], [f"{ORIGIN} wants to", "Use your microphone"])
        answer(self.display, is_prompt, "Block")
        self.assert_refused(result())
        wait_none(self.display, is_prompt)

        def as_kept():
            self.assert_stream(self.asked_at_once("camera"), {"video"})
            self.assert_refused(self.asked_at_once("microphone"))
            # Both together: the microphone is blocked, so the whole request is.
            self.assert_refused(self.asked_at_once("both"))
            # The engine names only the kind the page may use, and the Permissions API reads
            # the kept answers.
            self.display.key("ctrl+9")
            seen = self.server.report("devices", where=self.program.running)
            self.assertEqual(seen["devices"], [{"kind": "audioinput", "label": ""},
                                               {"kind": "videoinput", "label": "Test Camera"}])
            self.assertEqual(seen["camera"], "granted")
            self.assertNotEqual(seen["microphone"], "granted")

        as_kept()
        self.assertEqual(self.kept(), {ORIGIN: {"camera": "allow", "microphone": "block"}})
        self.stop()

        self.start()
        as_kept()
        self.stop()

    def test_camera_and_microphone_together(self):
        self.start()
        # Asked twice while the prompt shows: one prompt, whose answer both requests get.
        self.display.key("ctrl+4")
        prompt = self.prompt()
        self.assertEqual(prompt["texts"], [f"{ORIGIN} wants to", "Use your camera"])
        self.assertEqual(len([q for q in questions(self.display) if is_prompt(q)]), 1)
        answer(self.display, is_prompt, "Close")
        self.assertEqual(self.server.report("twice", where=self.program.running)["got"],
                         ["NotAllowedError", "NotAllowedError"])
        wait_none(self.display, is_prompt)
        self.assertEqual(self.kept(), {})
        self.display.key("F5")
        self.server.report("loaded", where=self.program.running)
        self.keys_reach_page(self.program, self.window)

        result = self.ask("both")
        prompt = self.prompt()
        self.assertEqual(prompt["texts"], [f"{ORIGIN} wants to", "Use your camera and microphone"])
        self.assertEqual(prompt["description"], f"{ORIGIN} wants to use your camera and microphone")
        answer(self.display, is_prompt, "Allow")
        self.assert_stream(result(), {"audio", "video"})
        self.assertEqual(self.kept(), {ORIGIN: {"camera": "allow", "microphone": "allow"}})
        # One answer for both kinds: each alone is not asked again.
        self.assert_stream(self.asked_at_once("microphone"), {"audio"})
        self.assert_stream(self.asked_at_once("camera"), {"video"})
        self.stop()

        self.start()
        self.assert_stream(self.asked_at_once("both"), {"audio", "video"})
        self.stop()

    def test_a_call_in_a_pop_up_is_asked_over_it(self):
        self.start()
        self.display.key("ctrl+5")
        popup = self.display.window("Interview")
        prompt = self.prompt()
        self.assertEqual(prompt["texts"], [f"{ORIGIN} wants to", "Use your camera and microphone"])
        # Over the pop-up, not over the page that opened it.
        self.assertEqual(prompt["title"], "Interview")
        x, y, width, height = self.display.geometry(popup)
        self.display.screenshot(os.path.join(harness.ARTIFACTS, "camera-prompt-pop-up.png"),
                                crop=(x, y, width, 140))
        answer(self.display, is_prompt, "Allow")
        self.assert_stream(self.server.report("call-answer", where=self.program.running), {"audio", "video"})
        self.assertEqual(self.kept(), {ORIGIN: {"camera": "allow", "microphone": "allow"}})
        # Kept for the origin: the page that opened it is not asked, while the call goes on.
        self.keys_reach_page(self.program, self.window)
        self.assert_stream(self.asked_at_once("camera"), {"video"})
        self.stop()

    def test_camera_and_microphone_blocked_together(self):
        self.start()
        result = self.ask("both")
        self.prompt()
        answer(self.display, is_prompt, "Block")
        self.assert_refused(result())
        self.assertEqual(self.kept(), {ORIGIN: {"camera": "block", "microphone": "block"}})
        for what in ("camera", "microphone", "both"):
            self.assert_refused(self.asked_at_once(what))
        self.stop()

        self.start()
        for what in ("camera", "microphone", "both"):
            self.assert_refused(self.asked_at_once(what))
        self.stop()

    def test_closed_prompts_keep_nothing_and_frames_are_answered_for_the_page(self):
        self.start()
        # Closed: this request is refused, and nothing is kept.
        result = self.ask("both")
        self.prompt()
        answer(self.display, is_prompt, "Close")
        self.assert_refused(result())
        wait_none(self.display, is_prompt)
        self.assertEqual(self.kept(), {})
        # The engine refuses again for the rest of the document's life; the next page is
        # asked again. This time the page goes while it is asked.
        self.display.key("F5")
        self.server.report("loaded", where=self.program.running)
        self.keys_reach_page(self.program, self.window)
        self.ask("both")
        self.prompt()
        self.display.key("F5")
        self.server.report("loaded", where=self.program.running)
        wait_none(self.display, is_prompt, "the prompt of the page that went to go")
        self.keys_reach_page(self.program, self.window)
        self.assertEqual(self.kept(), {})

        # A cross-origin frame the page delegated the camera to: the page is named and
        # answers for it.
        result = self.frame_ask("7")
        prompt = self.prompt()
        self.assertEqual(prompt["texts"], [f"{ORIGIN} wants to", "Use your camera"])
        answer(self.display, is_prompt, "Allow")
        got = result()
        self.assertEqual(got["frame"], "?delegated")
        self.assert_stream(got, {"video"})
        self.assertEqual(self.kept(), {ORIGIN: {"camera": "allow"}})
        # The camera only: its request for the microphone is refused by the engine, unasked.
        got = self.frame_ask("6")()
        self.assertEqual(got["frame"], "?delegated")
        self.assert_refused(got)
        self.no_prompt("the microphone in a frame given the camera only")
        # One it did not delegate it to is refused by the engine, unasked, though the page
        # may use the camera.
        got = self.frame_ask("8")()
        self.assertEqual(got["frame"], "?plain")
        self.assert_refused(got)
        self.no_prompt("the frame without the camera")

        # Both, with the camera allowed: only the microphone is asked.
        result = self.ask("both")
        prompt = self.prompt()
        self.assertEqual(prompt["texts"], [f"{ORIGIN} wants to", "Use your microphone"])
        answer(self.display, is_prompt, "Block")
        self.assert_refused(result())
        self.assertEqual(self.kept(), {ORIGIN: {"camera": "allow", "microphone": "block"}})
        self.stop()

        self.start()
        self.assert_refused(self.asked_at_once("both"))
        got = self.frame_ask("7")()
        self.no_prompt("the delegated frame")
        self.assert_stream(got, {"video"})
        self.stop()

    def test_without_devices_the_page_is_told_and_nothing_is_asked(self):
        loaded = self.start(with_devices=False)
        if loaded["devices"]:
            self.stop()
            self.skipTest(f"this machine has capture devices of its own: {loaded['devices']}")
        got = self.ask("camera")()
        self.assertIn(got["got"], ("NotFoundError", "OverconstrainedError"), got)
        self.no_prompt("a camera that is not there")
        self.assertEqual(self.kept(), {})
        self.stop()


if __name__ == "__main__":
    harness.main()
