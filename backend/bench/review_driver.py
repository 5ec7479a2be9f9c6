#!/usr/bin/python3
"""Latency of review changes in a session of 50 documents of 100 KB (driven by review.sh).

A pseudonym change (and its undo) beside sed rewriting that pseudonym in the same texts written to
files; a propagation that marks a word in every document (and its undo) beside grep -ciw counting
the same word in those files. p50 and p99 over the runs (with few runs p99 is close to the
maximum). Ratios are brisel-server / reference. Standard library only; loopback only.
"""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from bench_session import processed_session, start_server
from server_driver import Children

DOCUMENTS = 50
DOCUMENT_BYTES = 100_000
RUNS = int(os.environ.get("BRISEL_BENCH_RUNS", "30"))
WORD = "cabinet"  # free text in every document: the propagation marks it everywhere


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(p / 100 * (len(ordered) - 1))))]


def timed(call):
    started = time.perf_counter()
    call()
    return (time.perf_counter() - started) * 1000


def best_ms(args, repeat=5):
    best = None
    for _ in range(repeat):
        started = time.perf_counter()
        # Output to a pipe that is read: GNU grep stops at the first match when it writes to /dev/null.
        subprocess.run(args, check=False, capture_output=True, timeout=120)
        elapsed = (time.perf_counter() - started) * 1000
        best = elapsed if best is None else min(best, elapsed)
    return best


def main():
    server_bin = sys.argv[1]
    work = tempfile.mkdtemp(prefix="brisel-review-bench-")
    children = Children()
    try:
        client = start_server(children, server_bin, work)
        session, ids, paths = processed_session(client, os.path.join(work, "texts"), DOCUMENTS, DOCUMENT_BYTES, 100)
        first = ids[0]

        # The most frequent entity of the first document: its pseudonym change touches many texts.
        spans = client.json("GET", f"/api/documents/{first}/content")["spans"]
        counts = {}
        for span in spans:
            counts[span["id"]] = counts.get(span["id"], 0) + 1
        entity = max(counts, key=counts.get)
        old = next(s["pseudonym"] for s in spans if s["id"] == entity)

        def undo():
            status, data = client.request("POST", f"/api/documents/{first}/undo")
            if status != 204:
                raise RuntimeError(f"undo answered {status}: {data[:300]!r}")

        rename, rename_undo, propagate, propagate_undo = [], [], [], []
        added = 0
        for run in range(RUNS):
            body = {"action": "change_pseudonym", "new_pseudonym": f"Témoin {run}", "confirm_merge": False, "scope": None}
            rename.append(timed(lambda: client.json("PATCH", f"/api/documents/{first}/spans/{entity}", body)))
            rename_undo.append(timed(undo))

            selected = client.json("POST", f"/api/documents/{first}/anonymize-selection", {"text": WORD, "start": 0, "end": len(WORD)})
            answer = {}
            propagate.append(timed(lambda: answer.update(client.json(
                "POST", f"/api/sessions/{session}/propagate",
                {"original_text": WORD, "pseudonym": selected["pseudonym"], "entity_type": selected["entity_type"]}))))
            added = answer["occurrences_added"]
            propagate_undo.append(timed(undo))

        sed_ms = best_ms(["sed", f"s/{old}/Témoin/g", *paths])
        grep_ms = best_ms(["grep", "-ciw", WORD, *paths])

        rows = [("pseudonym change", rename, sed_ms, "sed s/old/new/g"),
                ("undo of it", rename_undo, sed_ms, "sed s/old/new/g"),
                (f"propagation ({added} places)", propagate, grep_ms, f"grep -ciw {WORD}"),
                ("undo of selection + propagation", propagate_undo, grep_ms, f"grep -ciw {WORD}")]
        print(f"{DOCUMENTS} documents of {DOCUMENT_BYTES // 1000} KB, {RUNS} runs each")
        print(f"{'change':34} {'p50 ms':>8} {'p99 ms':>8}   {'reference':22} {'ms':>7} {'p50 ratio':>10}")
        for label, values, reference_ms, reference in rows:
            p50, p99 = percentile(values, 50), percentile(values, 99)
            print(f"{label:34} {p50:8.1f} {p99:8.1f}   {reference:22} {reference_ms:7.1f} {p50 / reference_ms:10.2f}")
        print(f"mean of the pseudonym changes: {statistics.mean(rename):.1f} ms")
    finally:
        children.stop_all()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
