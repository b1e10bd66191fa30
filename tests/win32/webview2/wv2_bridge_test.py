#!/usr/bin/python3
"""The script bridge of the real veskora-crm.exe under Wine, through the WebView2 double's
model of the engine: calls on the message transport (window.chrome.webview, the top
document's and each frame's own WebMessageReceived) and on the custom scheme
(WebResourceRequested), judged by the address the engine reports for the calling document;
frames, sandboxes and navigations; the page's Content-Security-Policy; requests from workers;
the shell's own addresses; and what reaches the network.

    wv2_bridge_test.py setup|cleanup|<case> <the options of wv2_test.py>
"""
import base64
import json
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import wv2_test  # noqa: E402
from wv2_test import CONTENT_ADDRESS, Checks, Program, named  # noqa: E402
from wv2_test import answer_of as outcome  # noqa: E402

STRICT_CSP = "default-src 'self'; script-src 'self'; connect-src 'self'"
VERSION = "plugin:app|version"
SHELL_HOSTS = ("ipc.localhost", "casement.localhost")


def acl(key):
    return f"Command {key} not allowed by ACL"


def run_calls(session, name, requests, env=None, fail=None):
    """Runs the program with `requests` for the double to send, waits for the last one, closes
    the window and returns the program, its bridge-call lines and the checks made so far."""
    session.set_runtime(True)
    program = Program(session, name, requests=requests, env=env, fail=fail)
    program.wait_event(lambda e: e.get("event") == "bridge-calls-done", "the end of the calls",
                       timeout=120)
    session.probe("close")
    rc, err = program.finish()
    events = program.events()
    calls = named(events, "bridge-call")
    c = Checks()
    c.equal(len(calls), len(requests), "every request line was played")
    c.equal(rc, 0, "exit status")
    # Whatever a page script could read (answers posted to documents, responses it may see)
    # never holds the bridge key, and no request that left for the network carried it.
    c.equal([x["index"] for x in calls if x.get("key_visible")], [],
            "lines where a page script could read the bridge key")
    c.equal([n["uri"] for n in named(events, "network-request") if n.get("carried_key")], [],
            "requests that took the bridge key to the network")
    return program, calls, c, err


def answered(value):
    return ("json", value)


def refused(text):
    return ("rejected", text)


NO_ANSWER = "no answer"


def check_outcomes(c, rows, calls, label=""):
    for (request, want), call in zip(rows, calls):
        got = outcome(call)
        what = f"{label}{json.dumps(request)[:160]}"
        if want == NO_ANSWER:
            c.true(got[0] in ("none", "failed"), f"{what}: no answer, got {got}")
        else:
            c.equal(got, want, what)


def fnv1a64(data):
    h = 0xcbf29ce484222325
    for b in data:
        h = ((h ^ b) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
    return f"{h:016x}"


# -- cases -------------------------------------------------------------------------------------


def edge_rows():
    """Every acceptance rule the GUI tests check, as (request, what the page gets)."""
    local, partner = CONTENT_ADDRESS, "https://partner.example/crm"
    return [
        ({"page": local, "command": VERSION}, answered("0.1.1")),
        ({"page": local + "candidates/42?tab=notes#top", "command": VERSION}, answered("0.1.1")),
        ({"page": local, "command": "plugin:app|name"}, answered("Veskora CRM")),
        ({"page": "http://app.veskora.com/", "command": VERSION}, refused(acl(VERSION))),
        ({"page": "https://app.veskora.com:8443/", "command": VERSION}, refused(acl(VERSION))),
        ({"page": "https://evil.veskora.com/", "command": VERSION}, refused(acl(VERSION))),
        # The user follows a link to another site, and back: each document is judged itself.
        ({"page": partner, "command": VERSION}, refused(acl(VERSION))),
        ({"page": local, "command": VERSION}, answered("0.1.1")),
        ({"page": local, "command": "plugin:window|set_title", "body": '{"value": "x"}'},
         refused(acl("plugin:window|set_title"))),
        ({"page": local, "command": "plugin:app|Version"}, refused(acl("plugin:app|Version"))),
        ({"page": local, "command": VERSION + " "}, refused(acl(VERSION + " "))),
        ({"page": local, "command": VERSION + "|x"}, refused(acl(VERSION + "|x"))),
        ({"page": local, "command": "plugin:tray|new"}, refused("plugin tray not found")),
        ({"page": local, "command": "greet"}, refused("Command greet not found")),
        ({"page": partner, "command": "greet"}, refused(acl("greet"))),
        # Channel data is its document's: a fetch from any other is refused as any call is.
        ({"page": partner, "command": "plugin:__CASEMENT_CHAN__|fetch", "body": '{"id": 999}'},
         refused(acl("plugin:__CASEMENT_CHAN__|fetch"))),
        ({"page": local, "command": VERSION, "key": "fFzpQ9r+x0Jm!t7a2B.c"}, NO_ANSWER),
        ({"page": local, "command": VERSION}, answered("0.1.1")),
    ]


def case_bridge_edges(session):
    """The acceptance rules on both transports: the message transport, which every call takes
    by default, and the custom scheme, which stays for pages whose policy allows it."""
    rows = edge_rows()
    requests = [dict(r, transport=t) for t in ("message", "scheme") for r, _ in rows]
    program, calls, c, err = run_calls(session, "bridge_edges", requests)
    for n, transport in enumerate(("message", "scheme")):
        part = calls[n * len(rows):(n + 1) * len(rows)]
        # A document not of the CRM's origin never holds the key the custom scheme needs: its
        # carrier sends the call as a message.
        c.equal([x.get("transport") for x in part],
                [transport if x.get("holds_key") else "message" for x in part],
                f"{transport}: the transport each call took")
        c.equal([x["index"] for x in part if x.get("holds_key")],
                [x["index"] for x, (r, _) in zip(part, rows)
                 if r["page"].startswith(CONTENT_ADDRESS)],
                f"{transport}: the documents that hold the key: the CRM's")
        check_outcomes(c, rows, part, f"{transport}: ")
    message_calls = calls[:len(rows)]
    # An answer goes to the document that asked, and to no other.
    c.equal([x["index"] for x in message_calls if x.get("heard_by")], [],
            "message answers heard by another document")
    scheme_calls = calls[len(rows):]
    forged = scheme_calls[len(rows) - 2] if len(scheme_calls) == len(rows) else {}
    response = (forged.get("call") or {}).get("response") or {}
    c.equal((response.get("status"), response.get("body")), (403, ""),
            "the forged key's custom-scheme call: an empty 403 the page cannot read")
    c.equal(named(program.events(), "network-request"), [], "requests that reached the network")
    c.true(err.count("dropped a bridge call") >= 1, f"the forged calls noted on stderr: {err!r}")
    c.true("fFzpQ9r" not in err, "the forged key is not written out")
    c.done()


def case_bridge_frames(session):
    """Frames call through their own message channel and are judged by their own document:
    one of the CRM's origin is local; another site's, a sandboxed one at the CRM's own address
    and a srcdoc one are not; a frame that navigates is judged by its new document. A frame in
    a frame has no channel the engine reports, so it falls back to the custom scheme, whose
    requests are intercepted from every frame."""
    local = CONTENT_ADDRESS
    inner = local + "inner/panel"
    rows = [
        ({"page": local, "frame": {"id": "same", "address": inner}, "command": VERSION},
         answered("0.1.1")),
        ({"page": local, "frame": {"id": "ads", "address": "https://ads.example.net/f.html"},
          "command": VERSION}, refused(acl(VERSION))),
        ({"page": local, "frame": {"id": "box", "address": inner, "sandbox": True},
          "command": VERSION}, refused(acl(VERSION))),
        ({"page": local, "frame": {"id": "doc", "srcdoc": True}, "command": VERSION},
         refused(acl(VERSION))),
        ({"page": local, "frame": {"id": "nav", "address": inner}, "command": VERSION},
         answered("0.1.1")),
        ({"page": local, "frame": {"id": "nav", "address": "https://evil.example/x"},
          "command": VERSION}, refused(acl(VERSION))),
        ({"page": local, "frame": {"id": "nav", "address": inner}, "command": VERSION},
         answered("0.1.1")),
        ({"page": local, "frames": [{"id": "same", "address": inner},
                                    {"id": "deep", "address": local + "deeper"}],
          "command": VERSION}, answered("0.1.1")),
        # A frame in a frame of another origin, or sandboxed, is not given the key (the engine
        # sets its hello's Origin header), and it has no message channel: its call fails on
        # the page.
        ({"page": local, "frames": [{"id": "same", "address": inner},
                                    {"id": "foreign", "address": "https://ads.example.net/n"}],
          "command": VERSION}, ("failed", "unnamed")),
        ({"page": local, "frames": [{"id": "same", "address": inner},
                                    {"id": "deepbox", "address": local + "x", "sandbox": True}],
          "command": VERSION}, ("failed", "unnamed")),
        ({"remove_frame": "ads"}, None),
        # A new top document takes the old one's frames with it.
        ({"page": "https://partner.example/", "command": VERSION}, refused(acl(VERSION))),
        ({"page": local, "frame": {"id": "again", "address": inner}, "command": VERSION},
         answered("0.1.1")),
        # A message that arrives where its sender would not have sent it is not attributed.
        ({"page": local, "frame": {"id": "liar", "address": inner}, "claims": {"frame": False},
          "command": VERSION}, refused(acl(VERSION))),
        ({"page": local, "claims": {"frame": True}, "command": VERSION}, refused(acl(VERSION))),
    ]
    requests = [r for r, _ in rows]
    program, calls, c, err = run_calls(session, "bridge_frames", requests)
    events = program.events()
    checked = [(r, w) for r, w in rows if w is not None]
    check_outcomes(c, checked, [x for x, (r, w) in zip(calls, rows) if w is not None])
    transports = [x.get("transport") for x in calls]
    c.equal(transports, ["message"] * 7 + ["scheme"] * 3 + [None] + ["message"] * 4,
            "the transport of each call")
    c.equal([x["index"] for x in calls if x.get("heard_by")], [],
            "frame answers heard by another document")
    # Every answer (and hello) was posted to a frame that asked, through its own frame object.
    posted = {e.get("to") for e in named(events, "post-web-message")}
    c.equal(posted, {"same", "ads", "box", "doc", "nav", "top", "again", "liar"},
            "where the host posted its answers")
    created = named(events, "frame-created")
    c.true(created and all(e["handlers"] >= 1 for e in created),
           f"the host listens for new frames: {created}")
    destroyed = [e for e in named(events, "frame-destroyed") if e["raised"]]
    c.equal(sorted(e["name"] for e in destroyed), sorted(["ads", "box", "doc", "nav", "same"]),
            "frames destroyed (removed, or gone with their top document)")
    c.equal([e["name"] for e in destroyed if e["message_handlers_left"] or
             e["destroyed_handlers_left"]], [], "frames the host still listened to when destroyed")
    c.equal([n["uri"] for n in named(events, "network-request") if n["host"] in SHELL_HOSTS], [],
            "bridge requests that reached the network")
    c.equal(err, "", "standard error")
    c.done()


def image_rows():
    pixels = [i % 10 for i in range(1024 * 1024 * 4)]
    body = json.dumps({"rgba": pixels, "width": 1024, "height": 1024}, separators=(",", ":"))
    rgba = json.dumps(pixels, separators=(",", ":")).encode()
    return body, rgba


def case_bridge_csp(session):
    """A CRM page under a strict Content-Security-Policy: its fetch of the bridge's address is
    refused by the policy before the engine raises anything, and every call still works on the
    message transport, with 4 MiB images and a payload at the size limit."""
    local = CONTENT_ADDRESS
    image_body, rgba = image_rows()
    big_payload = "x" * (16 * 1024 * 1024 - 64)
    big_body = json.dumps({"event": "big", "payload": big_payload}, separators=(",", ":"))
    raw = base64.b64encode(bytes(range(256)) * (4 * 4096)).decode()
    requests = [
        {"page": local, "csp": STRICT_CSP, "command": VERSION},
        {"page": local, "csp": STRICT_CSP, "command": "plugin:image|new", "body": image_body},
        {"page": local, "csp": STRICT_CSP, "command": "plugin:image|rgba",
         "body": '{"rid": $answer[1]}'},
        {"page": local, "csp": STRICT_CSP, "command": "plugin:event|listen",
         "body": '{"event": "big", "handler": 77}'},
        {"page": local, "csp": STRICT_CSP, "command": "plugin:event|emit", "body": big_body},
        {"page": local, "csp": STRICT_CSP, "command": "plugin:image|from_bytes", "bytes": raw},
        {"page": local, "csp": STRICT_CSP, "command": VERSION, "transport": "scheme"},
    ]
    program, calls, c, err = run_calls(session, "bridge_csp", requests)
    if len(calls) != len(requests):
        c.done()
    events = program.events()
    c.equal(outcome(calls[0]), answered("0.1.1"), "version under the policy")
    c.equal(calls[1]["outcome"]["kind"], "json", "a 4 MiB image made")
    c.true(isinstance(outcome(calls[1])[1], int), f"its id: {outcome(calls[1])}")
    c.equal(calls[2]["outcome"], {"kind": "json", "body": {"size": len(rgba),
                                                          "fnv1a64": fnv1a64(rgba)}},
            "the image's 4 MiB of pixels back, byte for byte")
    c.equal(outcome(calls[4]), answered(None), "an event with a payload at the size limit")
    delivered = [e for e in named(events, "execute-script")
                 if isinstance(e["script"], dict) and e["script"]["size"] > len(big_payload)]
    c.equal(len(delivered), 1, "the big event reached the page's listener")
    c.equal(outcome(calls[5]), refused(
        "decoding images from bytes needs image-format support (PNG, ICO) that this build of "
        "casement does not have; pass raw RGBA pixels to plugin:image|new instead"),
        "a raw-bytes call carried as bytes")
    c.equal([x.get("transport") for x in calls], ["message"] * 6 + ["scheme"], "transports")
    scheme = calls[6]
    c.equal(scheme.get("csp"), {"blocked": True, "directive": "connect-src"},
            "the policy refuses the custom scheme's fetch")
    c.equal(outcome(scheme), ("failed", "network-error"), "the page's fetch fails")
    c.equal(scheme.get("call"), None, "nothing was raised for the refused fetch")
    c.equal(named(events, "network-request"), [], "requests that reached the network")
    c.done()


def case_bridge_shell_addresses(session):
    """Every request for the shell's own addresses is answered by the shell, from every frame
    and worker; nothing goes on to whatever listens on the loopback interface."""
    remote = "https://partner.example/"
    local = CONTENT_ADDRESS
    targets = [("http://casement.localhost/", 404), ("https://casement.localhost/app", 404),
               ("http://casement.localhost:8080/", 404),
               ("http://ipc.localhost/plugin%3Aapp%7Cversion", 405),
               ("http://ipc.localhost:8080/", 404)]
    requests = [{"page": remote, "frame": {"id": "f", "address": address}, "network": "hostile",
                 "command": VERSION} for address, _ in targets]
    requests += [
        {"page": local, "source": "service-worker", "command": VERSION, "network": "hostile"},
        {"page": local, "source": "shared-worker", "command": VERSION, "network": "hostile"},
        {"page": remote, "frames": [{"id": "a", "address": remote + "a"},
                                    {"id": "b", "address": "http://casement.localhost/"}],
         "network": "hostile", "command": VERSION},
    ]
    program, calls, c, err = run_calls(session, "bridge_shell_addresses", requests)
    if len(calls) != len(requests):
        c.done()
    events = program.events()
    for (address, status), call in zip(targets, calls):
        docs = call.get("documents") or [{}]
        c.equal((docs[-1].get("from"), docs[-1].get("status")), ("shell", status),
                f"{address}: the frame's document")
        c.equal(outcome(call)[0], "none", f"{address}: no page script, so no call")
    lacks = refused("the bridge call lacks the required header Casement-Invoke-Key")
    for call in calls[len(targets):len(targets) + 2]:
        c.equal(outcome(call), lacks, f"{call['desc']['source']}: answered by the shell")
    nested = calls[-1].get("documents") or [{}]
    c.equal(nested[-1].get("from"), "shell", "a frame in a frame navigated to the content address")
    reached = [n["uri"] for n in named(events, "network-request") if n["host"] in SHELL_HOSTS]
    c.equal(reached, [], "requests for the shell's addresses that reached the network")
    c.done()


# The shell's hosts in the forms a hostile page writes them: a user name, a port, letter case,
# the other scheme, the root's trailing dot.
HOSTILE_SHELL_ADDRESSES = [
    "http://u@casement.localhost:8080/x",
    "http://U:pw@Casement.LOCALHOST/x",
    "HTTP://CASEMENT.localhost:8080/",
    "http://u@ipc.localhost/plugin%3Aapp%7Cversion",
    "http://IPC.Localhost:8080/x",
    "https://ipc.localhost/",
    "http://casement.localhost./x",
    "https://u@casement.localhost.:8443/",
]


def case_bridge_hostile_hosts(session):
    """The shell's hosts in every form, reached from a frame of the CRM, a frame of another
    site, the top document and a pop-up, with a program listening on the loopback interface:
    every request is answered by the shell (so no page script runs there), none reaches the
    network, no pop-up window opens for them, and a document whose address has a user name is
    not counted as the CRM's."""
    local, remote = CONTENT_ADDRESS, "https://partner.example/"
    frames = [{"page": top, "frame": {"id": f"f{n}", "address": address}, "network": "hostile",
               "command": VERSION}
              for top in (local, remote) for n, address in enumerate(HOSTILE_SHELL_ADDRESSES)]
    tops = [{"page": address, "network": "hostile", "command": VERSION}
            for address in HOSTILE_SHELL_ADDRESSES[:3]]
    popups = [{"page": local, "popup": address, "network": "hostile"}
              for address in HOSTILE_SHELL_ADDRESSES[:2]]
    popups += [{"page": local, "frame": {"id": "ads", "address": "https://ads.example.net/f"},
                "popup": HOSTILE_SHELL_ADDRESSES[0], "network": "hostile"}]
    with_user = local.replace("https://", "https://crm@")
    users = [
        {"page": with_user, "command": VERSION},
        {"page": local, "frame": {"id": "u", "address": with_user + "inner"}, "command": VERSION},
        {"page": local, "command": VERSION},
    ]
    requests = frames + tops + popups + users
    program, calls, c, err = run_calls(session, "bridge_hostile_hosts", requests)
    if len(calls) != len(requests):
        c.done()
    events = program.events()
    for call in calls[:len(frames) + len(tops)]:
        docs = call.get("documents") or [{}]
        what = json.dumps(call["desc"])[:120]
        c.equal(docs[-1].get("from"), "shell", f"{what}: who served the document")
        c.equal(outcome(call)[0], "none", f"{what}: no page script, so no call")
    for call in calls[len(frames) + len(tops):len(frames) + len(tops) + len(popups)]:
        popup = call.get("popup") or {}
        c.equal(popup.get("window"), "none", f"{json.dumps(call['desc'])[:120]}: the pop-up")
    user_calls = calls[-len(users):]
    check_outcomes(c, [(r, refused(acl(VERSION))) for r in users[:2]], user_calls[:2])
    c.equal(outcome(user_calls[2]), answered("0.1.1"), "the CRM page itself afterwards")
    reached = [n["uri"] for n in named(events, "network-request")
               if n["host"].rstrip(".") in SHELL_HOSTS]
    c.equal(reached, [], "requests for the shell's hosts that reached the network")
    c.done()


def case_bridge_failures(session):
    """A call whose body never reached the shell is refused with a clear text, never run
    without its arguments."""
    requests = [
        {"page": CONTENT_ADDRESS, "command": VERSION, "transport": "scheme", "body_stream": None},
        {"page": CONTENT_ADDRESS, "command": VERSION, "transport": "scheme"},
    ]
    program, calls, c, err = run_calls(session, "bridge_failures", requests)
    if len(calls) == len(requests):
        c.equal(outcome(calls[0]), refused("the bridge call's arguments did not reach the shell: "
                                           "the engine handed over no request body"),
                "a POST without a body stream")
        c.equal(outcome(calls[1]), answered("0.1.1"), "the next call")
    c.done()


def case_bridge_no_responses(session):
    """A runtime that cannot make responses any more: an intercepted bridge request still gets
    the response prepared when the environment was made, and never goes to the network; the
    message transport needs no responses."""
    requests = [
        {"page": CONTENT_ADDRESS, "command": VERSION, "transport": "scheme", "preflight": False},
        {"page": CONTENT_ADDRESS, "command": VERSION},
    ]
    program, calls, c, err = run_calls(session, "bridge_no_responses", requests,
                                       fail="responses")
    if len(calls) == len(requests):
        response = (calls[0].get("call") or {}).get("response") or {}
        c.equal((response.get("status"), response.get("reason")), (500, "Internal Server Error"),
                "the prepared response")
        c.equal(outcome(calls[0]), ("failed", "network-error"), "what the page's fetch gets")
        c.equal(outcome(calls[1]), answered("0.1.1"), "the message transport")
    c.equal(named(program.events(), "network-request"), [], "requests that reached the network")
    c.true("could not be made" in err, f"the failure noted on stderr: {err!r}")
    c.done()


def case_bridge_older_runtime(session):
    """A runtime without ICoreWebView2_22: the two-argument filters for every shell address,
    and both transports still answer the CRM page and its frames."""
    inner = CONTENT_ADDRESS + "inner"
    requests = [
        {"page": CONTENT_ADDRESS, "command": VERSION},
        {"page": CONTENT_ADDRESS, "command": VERSION, "transport": "scheme"},
        {"page": CONTENT_ADDRESS, "frame": {"id": "f", "address": inner}, "command": VERSION},
    ]
    program, calls, c, err = run_calls(session, "bridge_older_runtime", requests,
                                       env={"CASEMENT_WV2_DOUBLE_WEBVIEW_VERSION": "21"})
    check_outcomes(c, [(r, answered("0.1.1")) for r in requests], calls)
    filters = named(program.events(), "add-filter")
    c.true(filters and not any("source_kinds" in f for f in filters),
           f"only two-argument filters: {filters}")
    c.equal(sorted({f["uri"].split("/")[2].split("@")[-1].split(":")[0].rstrip(".")
                    for f in filters}), sorted(SHELL_HOSTS), "the hosts filtered")
    c.equal(len(filters), len(wv2_test.SHELL_FILTERS), "every form of them")
    c.done()


def case_bridge_nested_older_runtime(session):
    """A runtime without ICoreWebView2_22, whose filter leaves out the requests of frames of
    another origin than the top document's: a frame in a frame calls through the custom scheme,
    so where that frame is of another origin than the top document the call fails on the page,
    and its request (which would carry the key past the filter, to a program listening on the
    loopback interface) is never sent. Frames of the top document's origin still call."""
    local, remote = CONTENT_ADDRESS, "https://partner.example/"
    ads = {"id": "ads", "address": "https://ads.example.net/f"}
    same = {"id": "same", "address": local + "inner"}
    unreachable = ("failed", "unreachable")
    rows = [
        ({"page": local, "frames": [ads, {"id": "ads2", "address": "https://ads.example.net/g"}],
          "network": "hostile", "command": VERSION}, unreachable),
        ({"page": local, "frames": [same, {"id": "evil", "address": "http://u@127.0.0.1:8080/"}],
          "network": "hostile", "command": VERSION}, unreachable),
        ({"page": local, "frames": [ads, {"id": "crm", "address": local + "deep"}],
          "network": "hostile", "command": VERSION}, answered("0.1.1")),
        ({"page": local, "frames": [same, {"id": "deep", "address": local + "deeper"}],
          "command": VERSION}, answered("0.1.1")),
        ({"page": remote, "frames": [{"id": "crmf", "address": local + "f"},
                                     {"id": "crmn", "address": local + "n"}],
          "network": "hostile", "command": VERSION}, unreachable),
        ({"page": local, "command": VERSION, "transport": "scheme"}, answered("0.1.1")),
    ]
    requests = [r for r, _ in rows]
    program, calls, c, err = run_calls(session, "bridge_nested_older_runtime", requests,
                                       env={"CASEMENT_WV2_DOUBLE_WEBVIEW_VERSION": "21"})
    check_outcomes(c, rows, calls)
    c.equal([n["uri"] for n in named(program.events(), "network-request")
             if n["host"] in SHELL_HOSTS], [], "bridge requests that reached the network")
    c.done()


def greetings_of(call):
    return [(g["document"], g.get("key")) for g in call.get("greetings", [])]


def case_bridge_documents(session):
    """Documents on the WebView2 path: only the CRM's documents are given the run's key (the
    carrier's hello is answered to its own document); an answer whose document navigated while
    the call was on its way (the engine's NavigationStarting, or already ContentLoading, came
    first) reaches nobody, in the top document and in a frame; a call naming another document's
    token is nobody's; deliveries reach the frame whose document listened, and not the document
    that frame shows after it navigated."""
    local, remote = CONTENT_ADDRESS, "https://partner.example/"
    inner, ads = local + "inner", "https://ads.example.net/f"
    listen = '{"event": "ping", "handler": 5}'
    emit = '{"event": "ping", "payload": 1}'
    rows = [
        ({"page": local, "command": VERSION}, answered("0.1.1")),
        # A remote page, a remote frame of the CRM page, a sandboxed frame at the CRM's address.
        ({"page": remote, "command": VERSION}, refused(acl(VERSION))),
        ({"page": local, "frame": {"id": "ads", "address": ads}, "command": VERSION},
         refused(acl(VERSION))),
        ({"page": local, "frame": {"id": "box", "address": inner, "sandbox": True},
          "command": VERSION}, refused(acl(VERSION))),
        ({"page": local, "frame": {"id": "crm", "address": inner}, "command": VERSION},
         answered("0.1.1")),
        # In flight while the document goes: nobody hears the answer.
        ({"page": local, "command": VERSION, "in_flight": "starting"}, NO_ANSWER),
        ({"page": local, "command": VERSION, "in_flight": "loaded"}, NO_ANSWER),
        ({"page": local, "command": VERSION, "in_flight": "starting", "in_flight_to": remote},
         NO_ANSWER),
        ({"page": remote, "command": VERSION}, refused(acl(VERSION))),
        ({"page": local, "frame": {"id": "crm", "address": inner}, "command": VERSION,
          "in_flight": "starting"}, NO_ANSWER),
        ({"page": local, "frame": {"id": "crm", "address": inner}, "command": VERSION,
          "in_flight": "loaded", "in_flight_to": ads}, NO_ANSWER),
        # The new documents are greeted and answered as themselves.
        ({"page": local, "frame": {"id": "crm", "address": inner}, "command": VERSION},
         answered("0.1.1")),
        ({"page": local, "command": VERSION}, answered("0.1.1")),
        # Another document's token, or none: nobody's call.
        ({"page": local, "command": VERSION, "claims": {"document": "A" * 22}}, NO_ANSWER),
        ({"page": local, "command": VERSION, "claims": {"document": None}}, NO_ANSWER),
        # Deliveries: a frame of the CRM listens, the top document emits.
        ({"page": local, "frame": {"id": "ear", "address": inner}, "command": "plugin:event|listen",
          "body": listen}, None),
        ({"page": local, "command": "plugin:event|emit", "body": emit}, answered(None)),
        # The frame navigates: its old document's listener reaches nothing there.
        ({"page": local, "frame": {"id": "ear", "address": inner + "/next"}, "command": VERSION},
         answered("0.1.1")),
        ({"page": local, "command": "plugin:event|emit", "body": emit}, answered(None)),
    ]
    requests = [r for r, _ in rows]
    program, calls, c, err = run_calls(session, "bridge_documents", requests)
    if len(calls) != len(requests):
        c.done()
    events = program.events()
    check_outcomes(c, [(r, w) for r, w in rows if w is not None],
                   [x for x, (r, w) in zip(calls, rows) if w is not None])
    c.equal([x["index"] for x in calls if x.get("heard_by")], [],
            "answers heard by a document other than the one that asked")
    holds = [x.get("holds_key") for x in calls]
    c.equal(holds[:5], [True, False, False, False, True], "which callers hold the run's key")
    given = [(x["index"], g) for x in calls for g in greetings_of(x)]
    c.true(given, "the documents were greeted")
    c.equal([i for i, (doc, key) in given if key and calls[i]["desc"].get("page") != local],
            [], "a document of another page given the key")
    c.true(all(g.get("token") for x in calls for g in x.get("greetings", [])
               if g.get("answered")), "every greeted document got its token")
    for n in (5, 6, 7, 9, 10):
        c.true(calls[n].get("in_flight"), f"line {n} navigated in flight: {calls[n].get('in_flight')}")
    # Deliveries to the frame: one for the first emit, none after it navigated.
    ear = [e for e in named(events, "frame-execute-script") if e.get("frame") == "ear"
           and "runCallback(5," in json.dumps(e.get("script"))]
    c.equal(len(ear), 1, f"deliveries to the listening frame: {ear}")
    c.equal([e for e in named(events, "execute-script") if "runCallback(5," in
             json.dumps(e.get("script"))], [], "the frame's delivery went to the top document")
    c.equal(err, "", "standard error")
    c.done()


def deep(levels):
    return "[" * levels + "]" * levels


def case_bridge_hostile_messages(session):
    """What a hostile page posts on the WebView2 path, one after another in one run: arguments
    nested far past the limit (an answer), a whole message nested deeper still, a command with a
    lone surrogate (an answer), a payload over the size limit (an answer), a message far past it
    (dropped unread), a call without the key from the CRM's page (no answer) and from another
    site's (vouched for by its document: refused); the program lives and answers afterwards."""
    local, remote = CONTENT_ADDRESS, "https://partner.example/"
    over = json.dumps({"event": "big", "payload": "x" * (16 * 1024 * 1024 + 16)})
    far = "x" * (16 * 1024 * 1024 + 128 * 1024)
    lone = ('{"id": $id, "cmd": "plugin:app|name\\ud800", "key": "$key", "document": '
            '"$document", "kind": "json", "payload": "{}"}')
    rows = [
        ({"page": local, "command": "plugin:event|emit",
          "body": json.dumps({"event": "e", "payload": json.loads("[0]")}).replace(
              "[0]", deep(20000))}, "deep"),
        ({"page": local, "command": "plugin:image|new", "body": deep(100000)}, "deep"),
        ({"page": local, "command": VERSION, "raw_message": deep(100000)}, NO_ANSWER),
        ({"page": local, "command": VERSION, "raw_message": lone},
         refused(acl("plugin:app|name\ufffd"))),
        ({"page": local, "command": "plugin:event|emit", "body": over}, "large"),
        ({"page": local, "command": VERSION, "raw_message":
          '{"id": $id, "cmd": "plugin:app|version", "key": "$key", "document": "$document", '
          '"kind": "json", "payload": "' + far + '"}'}, NO_ANSWER),
        ({"page": local, "command": VERSION, "key": None}, NO_ANSWER),
        ({"page": remote, "command": VERSION, "key": None}, refused(acl(VERSION))),
        ({"page": local, "command": VERSION}, answered("0.1.1")),
    ]
    requests = [r for r, _ in rows]
    program, calls, c, err = run_calls(session, "bridge_hostile_messages", requests)
    if len(calls) != len(requests):
        c.done()
    for (request, want), call in zip(rows, calls):
        got = outcome(call)
        what = json.dumps(request)[:100]
        if want == "deep":
            c.true(got[0] == "rejected" and "nested deeper than" in str(got[1]),
                   f"{what}: refused for its depth, got {str(got)[:200]}")
        elif want == "large":
            c.true(got[0] == "rejected" and "too large" in str(got[1]),
                   f"{what}: refused for its size, got {str(got)[:200]}")
        elif want == NO_ANSWER:
            c.equal(got[0], "none", f"{what}: no answer")
        else:
            c.equal(got, want, what)
    c.equal(err.count("past the bridge's size limit"), 1, f"the dropped message noted: {err!r}")
    c.done()


CASES = {name[5:]: fn for name, fn in globals().items() if name.startswith("case_")}

if __name__ == "__main__":
    sys.exit(wv2_test.main(CASES))
