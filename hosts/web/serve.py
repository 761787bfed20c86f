#!/usr/bin/env python3
"""Serves the browser build on this machine only, cross-origin isolated.

    python3 hosts/web/serve.py [--dir build-web] [--port 8000]

Every answer carries the headers under which a browser isolates the page from other origins
(Cross-Origin-Opener-Policy and Cross-Origin-Embedder-Policy), which a page needs before it may
run WebAssembly threads; the page reads the result as window.crossOriginIsolated. Port 0 takes
any free port. The first line printed is the page's address.

Only the page's own files are served: nothing inside a CMake build tree (a folder holding
CMakeCache.txt, such as build-web/cmake/), nothing that resolves outside the served folder
through a symbolic link, and no folder listings (a folder answers with its index.html or 404).
A request must name the server as 127.0.0.1, localhost or [::1] with its port in its Host
header, so that a page elsewhere whose name is rebound to 127.0.0.1 cannot read it.
"""

import argparse
import functools
import http.server
import os
import sys
import urllib.parse
from http import HTTPStatus

CMAKE_TREE_MARK = "CMakeCache.txt"


def is_cmake_tree(folder):
    return os.path.isfile(os.path.join(folder, CMAKE_TREE_MARK))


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
        refusal = self.host_refusal() or self.path_refusal()
        if refusal:
            self.send_error(*refusal)
            return None
        return super().send_head()

    def list_directory(self, path):
        self.send_error(HTTPStatus.NOT_FOUND, "File not found")
        return None

    def host_refusal(self):
        port = self.server.server_address[1]
        names = ("127.0.0.1", "localhost", "[::1]")
        allowed = {f"{name}:{port}" for name in names}
        if port == 80:
            allowed.update(names)
        hosts = self.headers.get_all("Host") or []
        if len(hosts) != 1:
            return (HTTPStatus.BAD_REQUEST, "Bad Host header",
                    "A request to this server names it in exactly one Host header")
        if hosts[0].strip().lower() not in allowed:
            return (HTTPStatus.FORBIDDEN, "Host not allowed",
                    f"This server answers only as http://127.0.0.1:{port}/, "
                    f"http://localhost:{port}/ or http://[::1]:{port}/: a request under another "
                    "name may come from a page elsewhere whose name was rebound to this machine")
        return None

    def path_refusal(self):
        path = self.path.split("?", 1)[0].split("#", 1)[0]
        try:
            name = urllib.parse.unquote_to_bytes(path).decode("utf-8")
        except UnicodeDecodeError:
            return (HTTPStatus.BAD_REQUEST, "Bad request", "The path is not UTF-8 text")
        # A NUL names no file; open() would raise on it.
        if "\0" in name:
            return (HTTPStatus.BAD_REQUEST, "Bad request", "The path holds a NUL")
        file = self.translate_path(self.path)
        if os.path.isdir(file):
            # A folder is its index.html: never a listing, nor a redirect to one.
            file = os.path.join(file, "index.html")
            if not os.path.isfile(file):
                return (HTTPStatus.NOT_FOUND, "File not found")
        if not self.is_served(file):
            return (HTTPStatus.NOT_FOUND, "File not found")
        return None

    def is_served(self, file):
        root = os.path.realpath(self.directory)
        real = os.path.realpath(file)
        if os.path.commonpath([root, real]) != root:
            return False
        folder = os.path.dirname(real)
        while len(folder) > len(root):
            if is_cmake_tree(folder):
                return False
            folder = os.path.dirname(folder)
        return True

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
    if is_cmake_tree(os.path.realpath(options.dir)):
        print(f"serve: {options.dir} is a CMake build tree, whose files are never served; "
              "serve the folder the page is built into (make web builds build-web)", file=sys.stderr)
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
