"""Media through the real engine with the package's dependencies installed: an H.264 clip in
MP4, made at test time, plays (the engine says it can, and a decoded frame shows the
clip's picture); AAC is playable too; and WebRTC: an RTCPeerConnection pair in one page
opens a data channel wherever the engine was built with WebRTC, which the same engine
without the shell tells (so that a shell that leaves it off fails here)."""

import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import GuiTest, page  # noqa: E402

PAGE = page(
    """
<video id="clip" muted playsinline></video>
<canvas id="canvas" width="160" height="120"></canvas>
<script>
const video = document.getElementById("clip");
const kinds = {h264: 'video/mp4; codecs="avc1.42E01E"', aac: 'audio/mp4; codecs="mp4a.40.2"'};
video.addEventListener("loadeddata", () => {
  const canvas = document.getElementById("canvas");
  const context = canvas.getContext("2d");
  context.drawImage(video, 0, 0, 160, 120);
  // The test pattern's first bars, top left: white-ish, then yellow.
  const at = (x) => Array.from(context.getImageData(x, 10, 1, 1).data.slice(0, 3));
  report("frame", {width: video.videoWidth, height: video.videoHeight, left: at(5), next: at(30)});
});
video.addEventListener("error", () => report("frame", {error: String(video.error && video.error.message)}));
async function channel() {
  if (typeof RTCPeerConnection !== "function") return "no RTCPeerConnection";
  const a = new RTCPeerConnection(), b = new RTCPeerConnection();
  a.onicecandidate = (e) => e.candidate && b.addIceCandidate(e.candidate);
  b.onicecandidate = (e) => e.candidate && a.addIceCandidate(e.candidate);
  const opened = new Promise((ok) => b.ondatachannel = (e) => e.channel.onmessage = (m) => ok(m.data));
  const sender = a.createDataChannel("chat");
  sender.onopen = () => sender.send("hello over the channel");
  await a.setLocalDescription(await a.createOffer());
  await b.setRemoteDescription(a.localDescription);
  await b.setLocalDescription(await b.createAnswer());
  await a.setRemoteDescription(b.localDescription);
  return await opened;
}
addEventListener("load", async () => {
  report("loaded", {can: {h264: video.canPlayType(kinds.h264), aac: video.canPlayType(kinds.aac)}});
  video.src = "/clip.mp4";
  try { report("channel", {got: await channel()}); } catch (e) { report("channel", {got: "failed: " + e}); }
});
</script>
"""
)

# The same engine with nothing of the shell's: whether it can have RTCPeerConnection at all.
REFERENCE = r"""
import sys, gi
gi.require_version("Gtk", "3.0"); gi.require_version("WebKit2", "4.1")
from gi.repository import Gtk, WebKit2, GLib
settings = WebKit2.Settings(enable_webrtc=True, enable_media_stream=True)
view = WebKit2.WebView(settings=settings)
window = Gtk.Window(); window.add(view); window.show_all()
def done(view, result):
    print(view.evaluate_javascript_finish(result).to_string()); Gtk.main_quit()
def loaded(view, event):
    if event == WebKit2.LoadEvent.FINISHED:
        view.evaluate_javascript("typeof RTCPeerConnection", -1, None, None, None, done)
view.connect("load-changed", loaded)
view.load_html("<p>reference</p>", "http://localhost/")
GLib.timeout_add_seconds(20, Gtk.main_quit)
Gtk.main()
"""


def make_clip(path):
    """Ten frames of the SMPTE test pattern, 160 x 120, in H.264 (constrained baseline) in MP4."""
    subprocess.run(["gst-launch-1.0", "-q", "videotestsrc", "num-buffers=10", "pattern=smpte", "!",
                    "video/x-raw,width=160,height=120,framerate=10/1,format=I420", "!", "openh264enc", "!",
                    "h264parse", "!", "video/x-h264,profile=constrained-baseline", "!", "mp4mux", "!",
                    "filesink", f"location={path}"], check=True, capture_output=True, timeout=60)
    with open(path, "rb") as f:
        return f.read()


class Media(GuiTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        with tempfile.TemporaryDirectory() as folder:
            cls.clip = make_clip(os.path.join(folder, "clip.mp4"))

    def setUp(self):
        super().setUp()
        clip = self.clip

        def serve(request):
            request.send_response(200)
            request.send_header("Content-Type", "video/mp4")
            request.send_header("Content-Length", str(len(clip)))
            request.end_headers()
            request.wfile.write(clip)
        self.server.handlers["/clip.mp4"] = serve

    def engine_has_webrtc(self):
        result = subprocess.run(["/usr/bin/python3", "-c", REFERENCE], env=self.display.env,
                                capture_output=True, text=True, timeout=60)
        return result.stdout.strip().splitlines()[-1:] == ["function"]

    def test_h264_plays_and_a_peer_connection_pair_opens_a_data_channel(self):
        program = self.launch(PAGE)
        loaded = self.server.report("loaded", where=program.running)
        self.assertEqual(loaded["can"], {"h264": "probably", "aac": "probably"})
        frame = self.server.report("frame", where=program.running)
        self.assertNotIn("error", frame)
        self.assertEqual((frame["width"], frame["height"]), (160, 120))
        # Decoded, not black: the pattern's light grey bar, then its yellow one.
        self.assertTrue(all(c > 150 for c in frame["left"]), frame)
        red, green, blue = frame["next"]
        self.assertTrue(red > 150 and green > 150 and blue < 100, frame)

        got = self.server.report("channel", where=program.running)["got"]
        if self.engine_has_webrtc():
            self.assertEqual(got, "hello over the channel")
        else:
            self.assertEqual(got, "no RTCPeerConnection")
            self.skipTest("this machine's WebKitGTK was built without WebRTC: RTCPeerConnection does not "
                          "exist in it even with enable-webrtc set, so no data channel can open")


if __name__ == "__main__":
    harness.main()
