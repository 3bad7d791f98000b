#!/usr/bin/env python3
"""Tests of the demo bank server: whatever a client asks, it gets an answer."""

import http.client
import pathlib
import socket
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import bank_server  # noqa: E402


class ServingTestCase(unittest.TestCase):
    """Starts the server once for the class, with the options options() gives."""

    @classmethod
    def options(cls, state):
        return ["--state", state]

    @classmethod
    def setUpClass(cls):
        cls.state = tempfile.TemporaryDirectory(prefix="bank-server-test-")
        cls.bank = bank_server.Bank(bank_server.parse_options(cls.options(cls.state.name)))
        cls.serving = threading.Thread(
            target=cls.bank.serve, args=(None, 600.0, bank_server.os.getppid()), daemon=True)
        cls.serving.start()

    @classmethod
    def tearDownClass(cls):
        cls.bank.stopping.set()
        cls.serving.join()
        for server in cls.bank.servers:
            server.shutdown()
            server.server_close()
        cls.state.cleanup()

    def get(self, path):
        """Status and body of a GET on the plain HTTP port; raises when no answer comes."""
        connection = http.client.HTTPConnection("127.0.0.1", self.bank.http_port, timeout=10)
        try:
            connection.request("GET", path)
            response = connection.getresponse()
            return response.status, response.read()
        finally:
            connection.close()


class BankServerTest(ServingTestCase):
    @classmethod
    def options(cls, state):
        return ["--state", state, "--trickle-seconds", "30"]

    def test_bad_requests_are_answered_with_400(self):
        for path in ["/test/bytes?n=abc", "/test/bytes?n=-1", "/test/bytes?n=1.5",
                     "/test/bytes?n=%C2%B2", "/test/trickle?every=soon",
                     "/test/trickle?every=0", "/test/trickle?every=nan",
                     "/test/redirect?to=/a%0D%0ASet-Cookie:%20x=1",
                     "/%00", "/cfg/item.xml%00", "/cfg/%00/item.xml", "/perbank%00/"]:
            with self.subTest(path=path):
                status, body = self.get(path)
                self.assertEqual(status, 400)
                self.assertIn(b"<html>", body)

    def test_good_requests_still_work(self):
        self.assertEqual(self.get("/test/bytes?n=3"), (200, b"\x00\x01\x02"))
        self.assertEqual(self.get("/test/bytes"), (200, b""))
        self.assertEqual(self.get("/test/404")[0], 404)
        self.assertEqual(self.get("/perbank/")[0], 200)
        self.assertEqual(self.get("/missing%20file")[0], 404)

    def test_a_name_too_long_for_the_file_system_is_not_found(self):
        self.assertEqual(self.get("/" + "a" * 5000)[0], 404)

    def test_trickle_sends_one_header_line_at_a_time_and_never_ends_the_headers(self):
        with socket.create_connection(("127.0.0.1", self.bank.http_port), timeout=10) as client:
            client.sendall(b"GET /test/trickle?every=0.2 HTTP/1.1\r\nHost: x\r\n\r\n")
            received = b""
            start = time.monotonic()
            while received.count(b"X-Trickle-") < 3:
                chunk = client.recv(4096)
                self.assertTrue(chunk, "the connection ended early")
                received += chunk
            took = time.monotonic() - start
        self.assertTrue(received.startswith(b"HTTP/1.1 200 "))
        self.assertNotIn(b"\r\n\r\n", received)
        self.assertGreaterEqual(took, 0.3)


WINDOWS_ITEM_XML = b"""<checkitems base="http://@BANK_HTTP_HOST@/download/">
  <appinfo version="1.0.0.4" remote="http://@BANK_HTTP_HOST@/download/nestora.exe" md5=""/>
</checkitems>"""
WINDOWS_INSTALLER = b"MZ demo installer"


def make_windows_site(folder):
    (folder / "cfg").mkdir(parents=True)
    (folder / "cfg" / "item.xml").write_bytes(WINDOWS_ITEM_XML)
    (folder / "download").mkdir()
    (folder / "download" / "haitai_setup.exe").write_bytes(WINDOWS_INSTALLER)


class WindowsSiteTest(ServingTestCase):
    @classmethod
    def options(cls, state):
        make_windows_site(pathlib.Path(state) / "windows-site")
        return ["--state", state, "--windows-site", str(pathlib.Path(state) / "windows-site")]

    def test_the_windows_configuration_and_pieces_take_the_place_of_the_sites_own(self):
        status, body = self.get("/cfg/item.xml")
        self.assertEqual(status, 200)
        self.assertIn(b'base="http://127.0.0.1:%d/download/"' % self.bank.http_port, body)
        self.assertEqual(self.get("/download/haitai_setup.exe"), (200, WINDOWS_INSTALLER))

    def test_the_rest_of_the_site_is_still_served(self):
        self.assertEqual(self.get("/perbank/")[0], 200)
        self.assertEqual(self.get("/download/missing.exe")[0], 404)
        self.assertEqual(self.get("/download/..%2F..%2Fcfg%2Fitem.xml")[0], 404)

    def test_a_folder_without_a_configuration_is_refused(self):
        with tempfile.TemporaryDirectory() as empty:
            with self.assertRaises(OSError):
                bank_server.Bank(bank_server.parse_options(
                    ["--state", self.state.name, "--windows-site", empty]))


if __name__ == "__main__":
    unittest.main()
