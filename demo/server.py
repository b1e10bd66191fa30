#!/usr/bin/env python3
"""Serves the development page on http://localhost:3000/, with the client library under /client/,
under the strict Content-Security-Policy a hosted CRM sends: the shell's bridge needs nothing
in it."""
import http.server
import os
import sys
from functools import partial

ROOT = os.path.dirname(os.path.abspath(__file__))
CLIENT = os.path.join(ROOT, "..", "client", "dist")


POLICY = ("default-src 'self'; script-src 'self'; connect-src 'self'; style-src 'self'; "
          "img-src 'self' data:; object-src 'none'; base-uri 'none'; frame-ancestors 'none'; "
          "require-trusted-types-for 'script'")


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map, ".js": "text/javascript"}

    def end_headers(self):
        self.send_header("Content-Security-Policy", POLICY)
        super().end_headers()

    def translate_path(self, path):
        path = path.split("?", 1)[0].split("#", 1)[0]
        if path.startswith("/client/"):
            return os.path.join(CLIENT, os.path.normpath(path[len("/client/"):]).lstrip("./"))
        return super().translate_path(path)

    def log_message(self, fmt, *args):
        pass


def main():
    port = int(sys.argv[1]) if len(sys.argv) > 1 else 3000
    server = http.server.ThreadingHTTPServer(("localhost", port), partial(Handler, directory=ROOT))
    print(f"development page on http://localhost:{port}/", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
