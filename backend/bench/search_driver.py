#!/usr/bin/python3
"""Session search latency in a session of 50 documents of 100 KB (driven by search.sh).

Each query is searched RUNS times in either view (the originals and the anonymized text) through
POST /api/sessions/{id}/search; beside it, GNU grep -ri -c finds the same word in the same texts
written to files, best of five runs, in one process. grep folds case only (not accents) and builds
no snippets; the ratio is brisel-server p50 / grep. Standard library only; loopback only.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

from bench_session import processed_session, start_server
from server_driver import Children

DOCUMENTS = 50
DOCUMENT_BYTES = 100_000
RUNS = 30
# A frequent name, an accented one typed without its accents, a word of every document, and nothing.
QUERIES = ["Martin", "helene", "confidentielles", "introuvable"]


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(p / 100 * (len(ordered) - 1))))]


def grep_ms(query, paths, repeat=5):
    best = None
    for _ in range(repeat):
        started = time.perf_counter()
        # Output to a pipe that is read: GNU grep stops early when it writes to /dev/null.
        subprocess.run(["grep", "-ri", "-c", query, *paths], check=False, capture_output=True, timeout=120,
                       env={"LC_ALL": "C.UTF-8", "PATH": os.environ.get("PATH", "/usr/bin:/bin")})
        elapsed = (time.perf_counter() - started) * 1000
        best = elapsed if best is None else min(best, elapsed)
    return best


def main():
    server_bin = sys.argv[1]
    work = tempfile.mkdtemp(prefix="brisel-search-bench-")
    children = Children()
    try:
        client = start_server(children, server_bin, work)
        session, _, paths = processed_session(client, os.path.join(work, "texts"), DOCUMENTS, DOCUMENT_BYTES, 200)
        print(f"{DOCUMENTS} documents of {DOCUMENT_BYTES // 1000} KB, {RUNS} searches each")
        print(f"{'query':16} {'view':11} {'matches':>8} {'docs':>5} {'p50 ms':>8} {'p99 ms':>8}   "
              f"{'grep -ri -c ms':>14} {'p50 ratio':>10}")
        for query in QUERIES:
            reference = grep_ms(query, paths)
            for view in ("review", "anonymized"):
                times, answer = [], {}
                for _ in range(RUNS):
                    started = time.perf_counter()
                    answer = client.json("POST", f"/api/sessions/{session}/search", {"query": query, "view_mode": view})
                    times.append((time.perf_counter() - started) * 1000)
                p50, p99 = percentile(times, 50), percentile(times, 99)
                print(f"{query:16} {view:11} {answer['total_matches']:8} {len(answer['results']):5} {p50:8.1f} {p99:8.1f}   "
                      f"{reference:14.1f} {p50 / reference:10.2f}")
    finally:
        children.stop_all()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
