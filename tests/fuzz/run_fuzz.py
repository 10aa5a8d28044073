#!/usr/bin/env python3
"""A bounded, repeatable run of one fuzz target.

usage: run_fuzz.py FUZZER SEEDS WORK_DIR RUNS

The seed corpus is made afresh in WORK_DIR/corpus. SEEDS is one of:
  a folder of message fixtures (*.hex: hex pairs and "quoted ASCII", '#' comments), to
      which a chain of nested messages deeper than the decoder allows is added;
  "texts"        the text parsers' seeds;
  "vcards"       a few small cards of every version and encoding;
  "plists"       small binary property lists of every kind of value;
  "receipts"     store receipts written by the seed writer beside the fuzzer
                 (receipt_seeds), with the trust anchors they were signed under in
                 WORK_DIR/anchors.pem, which the fuzzer reads from the file named by
                 TALLIFY_RECEIPT_FUZZ_ANCHORS. Their keys are made afresh at each run, so
                 the signature bytes differ from run to run; a crash input is judged
                 again with the anchors.pem left beside it;
  "copy:FOLDER"  the files of FOLDER as they are (seeds made at build time).
The fuzzer then runs RUNS inputs with a fixed seed, so two runs of the same build try
the same inputs. Crash inputs land in WORK_DIR.
"""
import datetime
import os
import pathlib
import plistlib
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


# The text parsers' seeds: the first byte picks the parser (see config_parsers_fuzz.cpp).
TEXT_SEEDS = [
    b"\x00-007.50", b"\x00.5", b"\x00+12345678901234567890123456789012345678901",
    b"\x011e5", b"\x01  3",
    b"\x02a=b&c=%41+x&&=&d", b"\x02k=%zz&k=2", b"\x02%E2%82%AC=%C3",
    b"\x03a&b=c=d", b"\x04context\x00code 7",
]

# The vCard reader's seeds.
VCARD_SEEDS = {
    "v30": b"BEGIN:VCARD\r\nVERSION:3.0\r\nN:Berg;Anna;;;\r\nFN:Anna Berg\r\n"
           b"EMAIL;TYPE=\"home,pref\":anna@example.org\r\nitem1.EMAIL:a@b.c\r\nEND:VCARD\r\n",
    "v21qp": b"BEGIN:VCARD\nVERSION:2.1\nN;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:M=FCller;Zo=\n=EB\n"
             b"FN;CHARSET=UTF-8;QUOTED-PRINTABLE:Zo=C3=AB\nEND:VCARD\n",
    "v40": b"\xef\xbb\xbfBEGIN:VCARD\rVERSION:4.0\rFN:Carla\r  Folded\rORG:Smith\\, Jones\\;Sales;X\rEND:VCARD\r",
    "win": b"begin:vcard\nn;charset=windows-1252:\x80;\\n\\\\\nphoto;encoding=b:AAAA\n\tBBBB\nend:vcard\n",
}


# The binary property-list reader's seeds: every kind of value, integers and references of
# each width, counts past the one-nibble form, shared values, nesting.
def plist_seeds():
    when = datetime.datetime(2026, 1, 5, 12, 30, 15, 250000)
    values = {
        "scalars": {"s": "text", "u": "Zürich €", "i1": 7, "i2": 300, "i4": 70000, "i8": 2 ** 40,
                    "neg": -1, "r": 1.5, "t": True, "f": False, "d": when, "b": b"\x00\x01\x02"},
        "array": [1, "two", 3.0, [4, [5, {"six": 6}]], b"", "", {}],
        "long": {f"key{i}": list(range(i)) for i in range(20)},
        "shared": {"a": ["same"] * 5, "b": ["same"] * 5},
        "deep": [[[[[[[[{"x": [1]}]]]]]]]],
        "top_string": "alone",
        "wide": {f"k{i}": i for i in range(200)},  # over 255 objects: two-byte references
    }
    return {name: plistlib.dumps(value, fmt=plistlib.FMT_BINARY) for name, value in values.items()}


def main():
    fuzzer, seeds, work, runs = sys.argv[1:5]
    work = pathlib.Path(work)
    corpus = work / "corpus"
    shutil.rmtree(corpus, ignore_errors=True)
    corpus.mkdir(parents=True)
    environment = dict(os.environ)
    if seeds == "texts":
        for index, seed in enumerate(TEXT_SEEDS):
            (corpus / f"text{index}").write_bytes(seed)
    elif seeds == "vcards":
        for name, data in VCARD_SEEDS.items():
            (corpus / name).write_bytes(data)
    elif seeds == "plists":
        for name, data in plist_seeds().items():
            (corpus / name).write_bytes(data)
    elif seeds == "receipts":
        anchors = work / "anchors.pem"
        subprocess.check_call([str(pathlib.Path(fuzzer).with_name("receipt_seeds")), str(corpus), str(anchors)])
        environment["TALLIFY_RECEIPT_FUZZ_ANCHORS"] = str(anchors)
    elif seeds.startswith("copy:"):
        for seed in sorted(pathlib.Path(seeds[5:]).iterdir()):
            shutil.copyfile(seed, corpus / seed.name)
    else:
        for fixture in sorted(pathlib.Path(seeds).glob("*.hex")):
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
    return subprocess.call(command, env=environment)


if __name__ == "__main__":
    sys.exit(main())
