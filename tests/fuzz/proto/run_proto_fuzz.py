#!/usr/bin/env python3
"""A bounded, repeatable run of the message decoders' fuzz target.

usage: run_proto_fuzz.py FUZZER FIXTURES_DIR WORK_DIR RUNS

The seed corpus is made afresh in WORK_DIR/corpus from the golden fixtures (*.hex:
hex pairs and "quoted ASCII", '#' comments) plus a chain of nested messages deeper
than the decoder allows; the fuzzer then runs RUNS inputs with a fixed seed, so two
runs of the same build try the same inputs. Crash inputs land in WORK_DIR.
"""
import pathlib
import re
import shutil
import subprocess
import sys

TOKEN = re.compile(r'"([^"]*)"|([0-9A-Fa-f]{2})')


def fixture_bytes(text):
    out = bytearray()
    for line in text.splitlines():
        line = line.split("#", 1)[0]
        for quoted, hex_pair in TOKEN.findall(line):
            out += quoted.encode() if not hex_pair else bytes([int(hex_pair, 16)])
    return bytes(out)


def varint(value):
    out = bytearray()
    while True:
        byte = value & 0x7F
        value >>= 7
        out.append(byte | (0x80 if value else 0))
        if not value:
            return bytes(out)


def nested_chain(levels):
    body = b"\x08\x01"
    for _ in range(levels):
        body = b"\x32" + varint(len(body)) + body
    return body


def main():
    fuzzer, fixtures, work, runs = sys.argv[1:5]
    work = pathlib.Path(work)
    corpus = work / "corpus"
    shutil.rmtree(corpus, ignore_errors=True)
    corpus.mkdir(parents=True)
    for fixture in sorted(pathlib.Path(fixtures).glob("*.hex")):
        (corpus / fixture.stem).write_bytes(fixture_bytes(fixture.read_text()))
    (corpus / "NestedChain").write_bytes(nested_chain(70))
    command = [
        fuzzer,
        "-seed=1",
        f"-runs={runs}",
        "-max_len=4096",
        "-timeout=10",
        "-rss_limit_mb=2048",
        "-max_total_time=600",
        "-print_final_stats=1",
        f"-artifact_prefix={work}/",
        str(corpus),
    ]
    return subprocess.call(command)


if __name__ == "__main__":
    sys.exit(main())
