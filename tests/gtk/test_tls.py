"""A page whose certificate the engine refuses: a self-signed one, an expired one and one made
for another host, each from a real HTTPS server with certificates made by openssl for the
run. The shell's page says which host and what is wrong, in plain words, offers only to try
again (which asks the server again and fails again), sends nothing to the server, and the
main window keeps its title."""

import os
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import GuiTest, page, wait_for  # noqa: E402

CA_CONFIG = """
[ca]
default_ca = test
[test]
database = {dir}/index.txt
serial = {dir}/serial
new_certs_dir = {dir}
default_md = sha256
policy = anything
copy_extensions = none
unique_subject = no
[anything]
commonName = supplied
[leaf]
basicConstraints = CA:FALSE
subjectAltName = DNS:{host}
"""


def openssl(*args, cwd):
    result = subprocess.run(["openssl", *args], cwd=cwd, capture_output=True, text=True, timeout=60)
    if result.returncode != 0:
        raise AssertionError(f"openssl {args[0]} failed: {result.stderr.strip()}")


def make_certificates(folder):
    """A test authority (which no one trusts), a self-signed certificate for localhost, one of
    the authority's for localhost that expired in 2020, and one of its for another host."""
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem",
            "-days", "30", "-subj", "/CN=Veskora Test Authority",
            "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign",
            cwd=folder)
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "self.key", "-out", "self.pem",
            "-days", "30", "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost", cwd=folder)
    for name, host, dates in (("expired", "localhost", ["-startdate", "20200101000000Z", "-enddate", "20200201000000Z"]),
                              ("wrong", "crm.example.invalid", ["-days", "30"])):
        work = os.path.join(folder, name + ".db")
        os.makedirs(work)
        open(os.path.join(work, "index.txt"), "w").close()
        with open(os.path.join(work, "serial"), "w") as f:
            f.write("01\n")
        with open(os.path.join(work, "ca.cnf"), "w") as f:
            f.write(CA_CONFIG.format(dir=work, host=host))
        openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", f"{name}.key", "-out", f"{name}.csr",
                "-subj", f"/CN={host}", cwd=folder)
        openssl("ca", "-batch", "-config", os.path.join(work, "ca.cnf"), "-cert", "ca.pem", "-keyfile", "ca.key",
                "-in", f"{name}.csr", "-out", f"{name}.pem", "-extensions", "leaf", "-notext", *dates, cwd=folder)


class HttpsServer:
    """A TLS server on a loopback port that counts the handshakes it is offered and the
    requests that reach it (none should: the engine refuses the certificate first)."""

    def __init__(self, cert, key):
        self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.context.load_cert_chain(cert, key)
        self.socket = socket.create_server(("127.0.0.1", 0))
        self.port = self.socket.getsockname()[1]
        self.handshakes = 0
        self.requests = []
        self.stopped = False
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while not self.stopped:
            try:
                client, _ = self.socket.accept()
            except OSError:
                return
            threading.Thread(target=self.answer, args=(client,), daemon=True).start()

    def answer(self, client):
        self.handshakes += 1
        client.settimeout(10)
        try:
            with self.context.wrap_socket(client, server_side=True) as tls:
                data = tls.recv(4096)
                if data:
                    self.requests.append(data)
                    tls.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok")
        except (OSError, ssl.SSLError):
            pass

    def stop(self):
        self.stopped = True
        self.socket.close()


# The text of the documents the program shows and their links, as the accessibility tree has
# them.
READER = r"""
def text_of(acc, out, links, depth=0):
    if depth > 25:
        return
    if acc.get_role_name() == "link":
        links.append(acc.get_name())
    iface = acc.get_text_iface()
    if iface is not None:
        out.append(iface.get_text(0, iface.get_character_count()).replace("\ufffc", " "))
    for child in children(acc):
        text_of(child, out, links, depth + 1)

found = []
for app in program_apps():
    for document in find(app, ("document web",)):
        out, links = [], []
        text_of(document, out, links)
        found.append({"text": " ".join(t.strip() for t in out if t.strip()), "links": links})
print(json.dumps(found))
"""

CASES = (
    # certificate, what the page must say, what it must not say
    ("self", ["was not issued by an authority that this computer trusts"],
     ["expired", "another site"]),
    ("expired", ["has expired (it was valid until 1 February 2020)", "date and time of this computer"],
     ["another site"]),
    ("wrong", ["was made for another site (crm.example.invalid)"], ["expired"]),
)


class CertificateErrors(GuiTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.folder = tempfile.mkdtemp(prefix="veskora-tls-")
        try:
            make_certificates(cls.folder)
        except BaseException:
            shutil.rmtree(cls.folder, ignore_errors=True)
            super().tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)
        super().tearDownClass()

    def serve(self, name):
        server = HttpsServer(os.path.join(self.folder, name + ".pem"), os.path.join(self.folder, name + ".key"))
        self.addCleanup(server.stop)
        return server

    def documents(self):
        return self.display.accessibility(READER)

    def shell_page(self, test):
        return wait_for("the shell's certificate page",
                        lambda: next((d for d in self.documents() if test(d)), None))

    def test_each_certificate_error_gets_a_page_that_names_it(self):
        for name, says, never in CASES:
            with self.subTest(certificate=name):
                server = self.serve(name)
                address = f"https://localhost:{server.port}/candidates"
                program = self.launch(page(f"<script>location.href = {address!r};</script>"))
                window = self.open_window(program)
                shown = self.shell_page(lambda d: "is not secure" in d["text"])
                text = shown["text"]
                self.assertIn("The connection to localhost is not secure", text)
                for words in says:
                    self.assertIn(words, text)
                for words in never:
                    self.assertNotIn(words, text)
                self.assertIn(f"Address: {address}", text)
                self.assertIn("contact your IT support", text)
                # No way past it: trying again is the only thing the page offers.
                self.assertEqual(shown["links"], ["Try again"])
                # The engine gave up at the handshake: nothing of the page's reached the server.
                self.assertEqual(server.requests, [])
                self.assertGreaterEqual(server.handshakes, 1)
                # The window keeps its title, whatever the document's.
                self.assertEqual(self.display.windows_named(harness.TITLE), [window])
                if name == "expired":
                    x, y, width, height = self.display.geometry(window)
                    shot = os.path.join(harness.ARTIFACTS, "certificate-page.png")

                    def painted():
                        # The engine paints a little after the accessibility tree has the text.
                        self.display.screenshot(shot, crop=(x, y, width, height))
                        darkest = self.display.x("convert", shot, "-colorspace", "gray", "-format", "%[min]", "info:")
                        return float(darkest) < 10000
                    wait_for("the certificate page on screen", painted)
                    # Try again asks the server again, and the page stays.
                    before = server.handshakes
                    self.display.key("Tab")
                    self.display.key("Return")
                    wait_for("the server to be asked again", lambda: server.handshakes > before)
                    self.shell_page(lambda d: "has expired" in d["text"])
                    self.assertEqual(server.requests, [])
                self.assertEqual(self.close_window(program, window), 0)


if __name__ == "__main__":
    harness.main()
