"""What a CRM page makes through the bridge ends with its document, in the real engine. A page
that leaves listeners, an image and a menu item open, navigated away from and reloaded a
hundred times, leaves nothing the core still works for: an emit reaches the live listeners
only and costs what it cost at the first page. A pop-up's page is refused everything, so it
leaves nothing either. A page the engine keeps in its page
cache and brings back with Back is the same document and has what it had: its listener hears
the emit, its image id still answers. A delivery never reaches a newer document."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import GuiTest, page  # noqa: E402

# Each document leaves LEFT listeners, an image and a menu item with a channel open, then
# measures its emits (the median of EMITS) and says what it heard.
COMMON = """
<script>
const b = window.__CASEMENT_INTERNALS__;
const LEFT = 40, EMITS = 15;
const params = new URL(location.href).searchParams;
const n = Number(params.get("n") || 0);
let heard = [];
async function leave() {
  for (let i = 0; i < LEFT; i++) {
    const h = b.transformCallback((e) => heard.push(e.payload));
    await b.invoke("plugin:event|listen", {event: "crm:saved", target: {kind: "Any"}, handler: h});
  }
  const image = await b.invoke("plugin:image|new", {rgba: new Array(32 * 32 * 4).fill(9), width: 32, height: 32});
  const item = await b.invoke("plugin:menu|new", {kind: "MenuItem", handler: b.transformCallback(() => {}),
                                                  options: {text: "Left open"}});
  return {image, item: item[0]};
}
async function emitCost(tag) {
  const times = [];
  for (let i = 0; i < EMITS; i++) {
    const t0 = performance.now();
    await b.invoke("plugin:event|emit", {event: "crm:saved", payload: tag + ":" + i});
    times.push(performance.now() - t0);
  }
  times.sort((x, y) => x - y);
  // Deliveries come after the emit's answer: give them a moment.
  await new Promise((r) => setTimeout(r, 100));
  return times[Math.floor(times.length / 2)];
}
</script>
"""

NAVIGATING = page(COMMON + """
<script>
(async () => {
  const made = await leave();
  const cost = await emitCost("n" + n);
  const own = heard.filter((p) => p.startsWith("n" + n + ":")).length;
  const others = heard.length - own;
  if (n === 0 || n === Number(document.body.dataset.last)) {
    let staleImage = null;
    if (n > 0) {
      staleImage = await b.invoke("plugin:image|size", {rid: Number(params.get("first"))}).then(
        (v) => ({answered: v}), (e) => ({refused: String(e)}));
    }
    await report("measured", {n, cost, own, others, image: made.image, staleImage});
  }
  const next = n + 1;
  if (n >= Number(document.body.dataset.last)) return;
  const first = n === 0 ? made.image : params.get("first");
  // Every tenth step reloads rather than navigates.
  if (n % 10 === 5 && !params.has("reloaded")) {
    history.replaceState(null, "", "/?n=" + n + "&reloaded=1&first=" + first);
    location.reload();
    return;
  }
  location.href = "/?n=" + next + "&first=" + first;
})().catch((e) => report("measured", {n, error: String(e)}));
</script>
""").replace("<body>", "<body data-last='100'>")

# A document kept in the page cache: it leaves its things, goes to /away, comes back with Back
# (pageshow with persisted), and emits.
CACHED = page(COMMON + """
<script>
let made = null;
window.addEventListener("pageshow", async (event) => {
  if (!event.persisted) return;
  const cost = await emitCost("back");
  const image = await b.invoke("plugin:image|size", {rid: made.image}).then(
    (v) => ({answered: v}), (e) => ({refused: String(e)}));
  report("back", {heard: heard.length, image});
});
(async () => {
  made = await leave();
  await report("left", {});
  setTimeout(() => { location.href = "/away"; }, 50);
})();
</script>
""")

AWAY = page("""
<script>
const b = window.__CASEMENT_INTERNALS__;
(async () => {
  // The newer document listens once and is told of the older one's emits only if the
  // delivery went astray.
  let heard = [];
  const h = b.transformCallback((e) => heard.push(e.payload));
  await b.invoke("plugin:event|listen", {event: "crm:other", target: {kind: "Any"}, handler: h});
  await report("away", {});
  setTimeout(() => history.back(), 200);
})();
</script>
""")


# The main page opens a pop-up at F3; the pop-up tries to leave a listener and an image, says
# what it was answered, and closes itself; then the main page emits.
OPENER = page(COMMON + """
<script>
let opened = 0;
(async () => {
  const h = b.transformCallback((e) => heard.push(e.payload));
  await b.invoke("plugin:event|listen", {event: "crm:saved", target: {kind: "Any"}, handler: h});
  report("opener", {});
})();
document.addEventListener("keydown", async (e) => {
  if (e.key === "F2") report("barrier");
  if (e.key !== "F3") return;
  const w = window.open("/leaver?i=" + (++opened), "_blank", "width=300,height=200");
  const poll = setInterval(async () => {
    if (w && !w.closed) return;
    clearInterval(poll);
    await report("closed", {i: opened});
    heard = [];
    await b.invoke("plugin:event|emit", {event: "crm:saved", payload: "after"});
    await new Promise((r) => setTimeout(r, 200));
    report("emitted", {heard});
  }, 20);
});
</script>
""")

LEAVER = page("""
<script>
const b = window.__CASEMENT_INTERNALS__;
(async () => {
  const said = (p) => p.then((v) => ({answered: v}), (e) => ({refused: String(e)}));
  const listen = await said(b.invoke("plugin:event|listen", {event: "crm:saved", target: {kind: "Any"},
                                                              handler: b.transformCallback(() => {})}));
  const image = await said(b.invoke("plugin:image|new", {rgba: [1, 2, 3, 4], width: 1, height: 1}));
  await report("leaver", {listen, image});
  window.close();
})();
</script>
""")


class PageState(GuiTest):
    def test_navigations_and_reloads_leave_nothing_the_core_works_for(self):
        program = self.launch(NAVIGATING)
        first = self.server.report("measured", where=program.running, match=lambda r: r["n"] == 0)
        last = self.server.report("measured", timeout=240, where=program.running,
                                  match=lambda r: r["n"] == 100)
        self.assertNotIn("error", first)
        self.assertNotIn("error", last)
        # Forty listeners of its own hear each of its fifteen emits; no other document's
        # listener does, and no delivery meant for another document arrived.
        self.assertEqual((first["own"], first["others"]), (40 * 15, 0))
        self.assertEqual((last["own"], last["others"]), (40 * 15, 0))
        # An emit costs what it cost at the first page: had the 4,000 listeners of the hundred
        # documents before stayed, each emit would go to every one of them (then about 20
        # times the first page's cost here, against at most twice as the documents end).
        self.assertLess(last["cost"], max(5 * first["cost"], 25.0),
                        f"emit took {last['cost']:.2f} ms after 100 navigations, {first['cost']:.2f} ms at first")
        # The first document's image id is unknown to the last one.
        self.assertEqual(last["staleImage"], {"refused": f"image {first['image']} not found"})
        self.assertTrue(program.running())

    def test_a_page_back_from_the_page_cache_has_what_it_had(self):
        self.server.files["/away"] = AWAY
        program = self.launch(CACHED)
        self.server.report("left", where=program.running)
        self.server.report("away", where=program.running)
        back = self.server.report("back", where=program.running)
        # Its forty listeners hear its fifteen emits; its image is still its own.
        self.assertEqual(back["heard"], 40 * 15)
        self.assertEqual(back["image"], {"answered": {"width": 32, "height": 32}})

    def test_a_pop_up_leaves_nothing_behind(self):
        self.server.files["/leaver"] = LEAVER
        program = self.launch(OPENER)
        self.server.report("opener", where=program.running)
        window = self.open_window(program)
        self.keys_reach_page(program, window)
        self.display.key("F3")
        left = self.server.report("leaver", where=program.running)
        # A pop-up's page is no window of the shell's: the grant refuses it everything, so
        # the core keeps nothing of it.
        self.assertEqual(left["listen"], {"refused": "Command plugin:event|listen not allowed by ACL"})
        self.assertEqual(left["image"], {"refused": "Command plugin:image|new not allowed by ACL"})
        self.server.report("closed", where=program.running)
        emitted = self.server.report("emitted", where=program.running)
        self.assertEqual(emitted["heard"], ["after"], "only the opener's own listener hears it")
        self.assertTrue(program.running())


if __name__ == "__main__":
    harness.main()
