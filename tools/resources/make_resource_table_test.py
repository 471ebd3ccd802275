#!/usr/bin/env python3
"""Checks make_resource_table.py from outside: what it writes compiles and reads back through the
table, and manifests it cannot take are refused with a "manifest:line:" message, never a traceback.

usage: make_resource_table_test.py CXX SOURCE_ROOT
"""
import os
import subprocess
import sys
import tempfile
import unittest

TOOL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "make_resource_table.py")
CXX, ROOT = sys.argv[1], sys.argv[2]

READER = r'''
#include <cstdio>
#include "platform/resources/resource_table.h"
int main() {
  const platform::resource_table& t = platform::linked_resources();
  for (std::size_t i = 0; i < t.count; ++i) {
    const platform::resource_entry& e = t.entries[i];
    std::printf("%s|%u|%s|%u|%u|%.*s\n", e.type_name ? e.type_name : "-", e.type_id, e.name ? e.name : "-", e.id,
                e.language, static_cast<int>(e.size), reinterpret_cast<const char*>(e.data));
  }
}
'''


class ResourceTableTool(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.dir = self.folder.name

    def tearDown(self):
        self.folder.cleanup()

    def run_tool(self, manifest_bytes):
        manifest = os.path.join(self.dir, "resources.txt")
        with open(manifest, "wb") as f:
            f.write(manifest_bytes)
        with open(os.path.join(self.dir, "data.bin"), "wb") as f:
            f.write(b"bytes")
        out = os.path.join(self.dir, "table.cpp")
        done = subprocess.run([sys.executable, TOOL, manifest, out, "t", out + ".d"], capture_output=True, text=True)
        return manifest, out, done

    def refused(self, manifest_bytes, message):
        manifest, _, done = self.run_tool(manifest_bytes)
        self.assertNotEqual(done.returncode, 0)
        self.assertNotIn("Traceback", done.stderr)
        self.assertEqual(done.stderr.strip(), f"{manifest}:{message}")

    def test_names_of_any_characters_compile_and_read_back(self):
        names = ["a/b", "x/7f", "dir\\file", "q\"uote", "日本/語"]
        lines = [f"{name} {i + 1} 0 data.bin" for i, name in enumerate(names)]
        # A name right before digits: a hexadecimal escape would take them in.
        lines.append("RCDATA img/2024 1033 \"text\"")
        _, out, done = self.run_tool(("\n".join(lines) + "\n").encode("utf-8"))
        self.assertEqual(done.returncode, 0, done.stderr)
        program = os.path.join(self.dir, "reader")
        main = os.path.join(self.dir, "main.cpp")
        with open(main, "w") as f:
            f.write(READER)
        built = subprocess.run([CXX, "-std=c++20", "-Wall", "-Werror", "-I", ROOT, main, out, "-o", program],
                               capture_output=True, text=True)
        self.assertEqual(built.returncode, 0, built.stderr)
        rows = subprocess.run([program], capture_output=True, check=True).stdout.decode("utf-8").splitlines()
        expected = [f"{name}|0|-|{i + 1}|0|bytes" for i, name in enumerate(names)]
        expected.append("-|10|img/2024|0|1033|text")
        self.assertEqual(rows, expected)

    def test_what_no_table_can_hold_is_refused_with_its_line(self):
        self.refused(b"# ids\nJSON 4294967296 0 data.bin\n", "2: id 4294967296 is larger than 65535")
        self.refused(b"JSON 65536 0 data.bin\n", "1: id 65536 is larger than 65535")
        self.refused(b"70000 1 0 data.bin\n", "1: type 70000 is larger than 65535")
        self.refused(b"JSON 1 65536 data.bin\n", "1: language 65536 is larger than 65535")
        self.refused(b"JSON 1 0 data.bin\nJSON 2 0 d\xe9j\xe0.bin\n", "2: not UTF-8 text (byte 0xe9 at column 11)")
        self.refused(b"JSON 1 0 missing.bin\n", f"1: no file {os.path.join(self.dir, 'missing.bin')}")

    def test_largest_numbers_and_a_byte_order_mark_are_taken(self):
        _, out, done = self.run_tool(b"\xef\xbb\xbf65535 65535 65535 data.bin\n")
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(out, encoding="utf-8") as f:
            self.assertIn("{nullptr, 65535, nullptr, 65535, 65535,", f.read())


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]])
