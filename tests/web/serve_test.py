#!/usr/bin/env python3
"""`make serve`'s server (hosts/web/serve.py) run on a small site in a temporary folder.

The site has what build-web has: the page, a folder without an index.html, a CMake tree whose
symbolic links point out of the site, and links of its own that point out of it or into the tree.
"""

import http.client
import os
import subprocess
import sys
import tempfile
import unittest

SERVE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../hosts/web/serve.py")


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as file:
        file.write(text)


class ServeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.temp = tempfile.TemporaryDirectory()
        top = cls.temp.name
        write(os.path.join(top, "source/app/torvelle_app.cpp"), "source text")
        write(os.path.join(top, "outside.txt"), "outside the site")
        site = cls.site = os.path.join(top, "site")
        write(os.path.join(site, "index.html"), "<p>the page</p>")
        write(os.path.join(site, "torvelle.js"), "the program")
        write(os.path.join(site, "docs/torvelle.html"), "the help page")
        write(os.path.join(site, "cmake/CMakeCache.txt"), "CMAKE_HOME_DIRECTORY=/somewhere")
        write(os.path.join(site, "cmake/compile_commands.json"), "[]")
        os.makedirs(os.path.join(site, "cmake/layers/app"))
        os.symlink(os.path.join(top, "source/app"), os.path.join(site, "cmake/layers/app/app"))
        os.symlink(os.path.join(top, "outside.txt"), os.path.join(site, "secret.txt"))
        os.symlink(os.path.join(top, "source"), os.path.join(site, "source"))
        os.symlink("cmake/CMakeCache.txt", os.path.join(site, "cache.txt"))
        os.symlink("torvelle.js", os.path.join(site, "alias.js"))
        cls.server = subprocess.Popen([sys.executable, SERVE, "--dir", site, "--port", "0"],
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        cls.address = cls.server.stdout.readline().strip()
        if not cls.address.startswith("http://127.0.0.1:"):
            cls.server.kill()
            raise RuntimeError(f"serve.py printed {cls.address!r}: {cls.server.stderr.read()}")
        cls.port = int(cls.address.rstrip("/").rsplit(":", 1)[1])

    @classmethod
    def tearDownClass(cls):
        cls.server.terminate()
        cls.server.wait(10)
        cls.server.stdout.close()
        cls.server.stderr.close()
        cls.temp.cleanup()

    def request(self, path, host="", method="GET"):
        """Status, headers and body; host "" names the printed address, None sends no Host."""
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
        try:
            connection.putrequest(method, path, skip_host=True, skip_accept_encoding=True)
            if host is not None:
                connection.putheader("Host", host or f"127.0.0.1:{self.port}")
            connection.endheaders()
            response = connection.getresponse()
            return response.status, response.headers, response.read().decode("utf-8", "replace")
        except (http.client.HTTPException, ConnectionError) as error:
            self.fail(f"{method} {path}: no answer ({error!r})")
        finally:
            connection.close()

    def test_paths(self):
        cases = [
            ("root is the page", "/", 200, "the page"),
            ("page file", "/torvelle.js", 200, "the program"),
            ("query ignored", "/torvelle.js?v=2", 200, "the program"),
            ("help page", "/docs/torvelle.html", 200, "the help page"),
            ("link inside the site", "/alias.js", 200, "the program"),
            ("folder without index, no listing", "/docs/", 404, None),
            ("folder without index or slash", "/docs", 404, None),
            ("cmake tree listing", "/cmake/", 404, None),
            ("cmake tree without slash", "/cmake", 404, None),
            ("cmake cache", "/cmake/CMakeCache.txt", 404, None),
            ("compile commands", "/cmake/compile_commands.json", 404, None),
            ("cmake tree's link to the sources", "/cmake/layers/app/app/torvelle_app.cpp", 404, None),
            ("link to a file outside", "/secret.txt", 404, None),
            ("link to a folder outside", "/source/app/torvelle_app.cpp", 404, None),
            ("link into the cmake tree", "/cache.txt", 404, None),
            ("parent folder", "/%2e%2e/outside.txt", 404, None),
            ("missing file", "/nothing.js", 404, None),
            ("encoded lone surrogate", "/%ed%a0%80", 400, "UTF-8"),
            ("bytes that are not UTF-8", "/%ff.js", 400, "UTF-8"),
            ("NUL", "/index.html%00.js", 400, "NUL"),
        ]
        for name, path, status, text in cases:
            with self.subTest(name, path=path):
                got, headers, body = self.request(path)
                self.assertEqual(got, status, body)
                if text is not None:
                    self.assertIn(text, body)
                self.assertNotIn("CMAKE_HOME_DIRECTORY", body)
                self.assertNotIn("source text", body)
                self.assertNotIn("outside the site", body)

    def test_isolation_headers_on_every_answer(self):
        for path in ("/", "/torvelle.js", "/cmake/", "/%ed%a0%80"):
            with self.subTest(path=path):
                _, headers, _ = self.request(path)
                self.assertEqual(headers["Cross-Origin-Opener-Policy"], "same-origin")
                self.assertEqual(headers["Cross-Origin-Embedder-Policy"], "require-corp")
        _, headers, _ = self.request("/torvelle.js")
        self.assertEqual(headers["Content-Type"], "text/javascript")

    def test_host_header(self):
        port = self.port
        cases = [
            ("printed address", f"127.0.0.1:{port}", 200),
            ("localhost", f"localhost:{port}", 200),
            ("localhost in capitals", f"LocalHost:{port}", 200),
            ("IPv6 loopback", f"[::1]:{port}", 200),
            ("another name", f"attacker.example:{port}", 403),
            ("a name ending like localhost", f"evil.localhost.example:{port}", 403),
            ("no port", "127.0.0.1", 403),
            ("another port", f"127.0.0.1:{port + 1}", 403),
            ("empty", " ", 403),
            ("missing", None, 400),
        ]
        for name, host, status in cases:
            with self.subTest(name, host=host):
                got, _, body = self.request("/", host=host)
                self.assertEqual(got, status, body)
                if status != 200:
                    self.assertNotIn("the page", body)
                    self.assertIn("Host", body)
        got, _, body = self.request("/", host=f"attacker.example:{port}", method="HEAD")
        self.assertEqual(got, 403)

    def test_refuses_to_serve_a_cmake_tree(self):
        result = subprocess.run([sys.executable, SERVE, "--dir", os.path.join(self.site, "cmake"),
                                 "--port", "0"], capture_output=True, text=True, timeout=30)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, "")
        self.assertIn("CMake build tree", result.stderr)


if __name__ == "__main__":
    unittest.main()
