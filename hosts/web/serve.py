#!/usr/bin/env python3
"""Serves the browser build on this machine only, cross-origin isolated.

    python3 hosts/web/serve.py [--dir build-web] [--port 8000]

Every answer carries the headers under which a browser isolates the page from other origins
(Cross-Origin-Opener-Policy and Cross-Origin-Embedder-Policy), which a page needs before it may
run WebAssembly threads; the page reads the result as window.crossOriginIsolated. Port 0 takes
any free port. The first line printed is the page's address.
"""

import argparse
import functools
import http.server
import os
import sys
import urllib.parse


class IsolatedHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {
        **http.server.SimpleHTTPRequestHandler.extensions_map,
        ".wasm": "application/wasm",
        ".js": "text/javascript",
        ".mjs": "text/javascript",
        ".html": "text/html",
        ".css": "text/css",
        ".svg": "image/svg+xml",
    }

    def end_headers(self):
        self.send_header("Cross-Origin-Opener-Policy", "same-origin")
        self.send_header("Cross-Origin-Embedder-Policy", "require-corp")
        self.send_header("Cross-Origin-Resource-Policy", "same-origin")
        # A rebuilt page is fetched anew, never taken from the browser's cache.
        self.send_header("Cache-Control", "no-cache")
        super().end_headers()

    def send_head(self):
        # A NUL in the path names no file; without this the request would end unanswered.
        if "\0" in urllib.parse.unquote(self.path):
            self.send_error(400, "Bad request")
            return None
        return super().send_head()

    def log_message(self, format, *args):
        if self.server.verbose:
            super().log_message(format, *args)


def port_number(text):
    try:
        value = int(text)
    except ValueError:
        value = -1
    if not 0 <= value <= 65535:
        raise argparse.ArgumentTypeError(f"not a port from 0 to 65535: {text!r}")
    return value


def main():
    parser = argparse.ArgumentParser(description="Serve the browser build on 127.0.0.1.")
    parser.add_argument("--dir", default="build-web", help="the folder to serve (build-web)")
    parser.add_argument("--port", type=port_number, default=8000, help="the port (8000; 0 for any)")
    parser.add_argument("--verbose", action="store_true", help="print every request")
    options = parser.parse_args()
    if not os.path.isdir(options.dir):
        print(f"serve: {options.dir} is not a folder (make web builds it)", file=sys.stderr)
        return 1
    handler = functools.partial(IsolatedHandler, directory=options.dir)
    try:
        server = http.server.ThreadingHTTPServer(("127.0.0.1", options.port), handler)
    except OSError as error:
        print(f"serve: cannot listen on 127.0.0.1:{options.port}: {error.strerror}", file=sys.stderr)
        return 1
    server.verbose = options.verbose
    print(f"http://127.0.0.1:{server.server_address[1]}/", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
