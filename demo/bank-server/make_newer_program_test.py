#!/usr/bin/env python3
"""Tests of make_newer_program: every version record of the copy names the new version."""

import pathlib
import struct
import sys
import tempfile
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import make_newer_program  # noqa: E402


def version_block(major, minor, build, revision):
    """A VS_VERSION_INFO block: header, key, padding to four bytes, fixed record."""
    key = make_newer_program.VERSION_KEY
    header = struct.pack("<HHH", 6 + len(key) + 2 + 52, 52, 0)
    fixed = struct.pack("<IIII", make_newer_program.SIGNATURE, 0x10000,
                        (major << 16) | minor, (build << 16) | revision) + bytes(36)
    return header + key + b"\0\0" + fixed


class MakeNewerProgramTest(unittest.TestCase):
    def test_every_version_record_of_the_copy_names_the_new_version(self):
        # A Windows program may carry the record as a resource and in its data.
        program = (b"MZ" + bytes(30) + version_block(1, 0, 0, 4) + b"data" * 9 +
                   version_block(1, 0, 0, 4) + b"end")
        with tempfile.TemporaryDirectory() as folder:
            source = pathlib.Path(folder) / "nestora.exe"
            target = pathlib.Path(folder) / "newer" / "nestora.exe"
            source.write_bytes(program)
            self.assertEqual(make_newer_program.main([str(source), str(target), "1.0.0.5"]), 0)
            copy = target.read_bytes()
        records = make_newer_program.find_fixed_records(copy)
        self.assertEqual(len(records), 2)
        for record in records:
            self.assertEqual(struct.unpack_from("<II", copy, record + 8), (0x10000, 5))
        self.assertEqual(len(copy), len(program))

    def test_a_file_without_a_record_is_refused(self):
        with tempfile.TemporaryDirectory() as folder:
            source = pathlib.Path(folder) / "plain.exe"
            source.write_bytes(b"MZ" + bytes(100))
            target = pathlib.Path(folder) / "copy.exe"
            self.assertEqual(make_newer_program.main([str(source), str(target), "1.0.0.5"]), 1)
            self.assertFalse(target.exists())


if __name__ == "__main__":
    unittest.main()
