// Served by the bridge GUI tests as /probe.js: makes the calls its script element names, on
// each transport it names, and reports what each answered to the server the page came
// from. An external script, so that pages under a strict policy may run it.
//
//   <script src="/probe.js" data-kind="top" data-calls='[["plugin:app|version", {}]]'
//           data-transports="message,custom-scheme" data-next="/other"></script>
//
// The report is { kind, origin, href, results: { <transport>: [outcome, ...] } } with an
// outcome { answer } | { refused: text } | { failed: message } | { pending: true } per call.
// The calls start once the page has had the event that data-after names, if any; the page
// gets a "probe-done" event after the report. With data-next the page then goes there,
// once a GET of data-wait is answered when it names one; data-report names where to
// report when the document's own address cannot say (a data: document).
(function () {
  "use strict";
  const script = document.currentScript;
  // The events this page has had: a script that waits for one may run after it came.
  const had = (window.pageEvents = window.pageEvents || new Set());
  const kind = script.dataset.kind;
  const calls = JSON.parse(script.dataset.calls || '[["plugin:app|version", {}]]');
  const transports = (script.dataset.transports || "message,custom-scheme").split(",");
  const next = script.dataset.next;
  const wait = script.dataset.wait;
  const post = window.fetch.bind(window);
  // A data: document has no base to resolve against: its page names the server.
  const reportTo = script.dataset.report || new URL("/report", document.baseURI).href;
  const report = (data) =>
    post(reportTo, {
      method: "POST",
      body: JSON.stringify(Object.assign({ kind, origin: self.origin, href: location.href }, data)),
    });

  // A dropped call never settles: it is reported as pending after a while.
  function outcome(promise) {
    return Promise.race([
      promise.then(
        (answer) => ({ answer }),
        (reason) =>
          typeof reason === "string" ? { refused: reason } : { failed: String(reason && reason.message) },
      ),
      new Promise((resolve) => setTimeout(() => resolve({ pending: true }), 20000)),
    ]);
  }

  async function main() {
    const bridge = window.__CASEMENT_INTERNALS__;
    if (!bridge) return report({ error: "no bridge in this document" });
    const results = {};
    for (const transport of transports) {
      results[transport] = [];
      for (const [cmd, args] of calls) {
        results[transport].push(await outcome(bridge.invoke(cmd, args, { transport })));
      }
    }
    await report({ results });
    had.add("probe-done");
    window.dispatchEvent(new Event("probe-done"));
    if (wait) await post(new URL(wait, document.baseURI).href);
    if (next) location.href = next;
  }
  const start = () => main().catch((error) => report({ error: String(error) }));
  const after = script.dataset.after;
  if (after && !had.has(after)) window.addEventListener(after, start, { once: true });
  else start();
})();
