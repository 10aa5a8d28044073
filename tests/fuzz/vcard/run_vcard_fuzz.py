#!/usr/bin/env python3
"""A bounded, repeatable run of the vCard reader's fuzz target.

usage: run_vcard_fuzz.py FUZZER WORK_DIR RUNS

The seed corpus is made afresh in WORK_DIR/corpus from a few small cards of every
version and encoding; the fuzzer then runs RUNS inputs with a fixed seed, so two runs of
the same build try the same inputs. Crash inputs land in WORK_DIR.
"""
import pathlib
import shutil
import subprocess
import sys

SEEDS = {
    "v30": b"BEGIN:VCARD\r\nVERSION:3.0\r\nN:Berg;Anna;;;\r\nFN:Anna Berg\r\n"
           b"EMAIL;TYPE=\"home,pref\":anna@example.org\r\nitem1.EMAIL:a@b.c\r\nEND:VCARD\r\n",
    "v21qp": b"BEGIN:VCARD\nVERSION:2.1\nN;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:M=FCller;Zo=\n=EB\n"
             b"FN;CHARSET=UTF-8;QUOTED-PRINTABLE:Zo=C3=AB\nEND:VCARD\n",
    "v40": b"\xef\xbb\xbfBEGIN:VCARD\rVERSION:4.0\rFN:Carla\r  Folded\rORG:Smith\\, Jones\\;Sales;X\rEND:VCARD\r",
    "win": b"begin:vcard\nn;charset=windows-1252:\x80;\\n\\\\\nphoto;encoding=b:AAAA\n\tBBBB\nend:vcard\n",
}


def main():
    fuzzer, work, runs = sys.argv[1:4]
    work = pathlib.Path(work)
    corpus = work / "corpus"
    shutil.rmtree(corpus, ignore_errors=True)
    corpus.mkdir(parents=True)
    for name, data in SEEDS.items():
        (corpus / name).write_bytes(data)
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
