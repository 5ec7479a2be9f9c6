"""Drives backend/bench/export.sh: a brisel-server of its own processes the 100-page .docx, then
the export "original" of it is timed (median of RUNS) and its peak memory taken from the server's
VmHWM, reset just before; beside it, pandoc writing a .docx from the same document's anonymized
Markdown (the export "md"), the nearest thing a command does.
    export_driver.py SERVER_BIN DOCX RUNS"""

import os
import statistics
import subprocess
import sys
import tempfile
import time

from bench_session import start_server
from server_driver import Children, mib, proc_kib, reset_peak, upload_to_done


def timed(work, runs):
    times = []
    for _ in range(runs):
        started = time.monotonic()
        work()
        times.append((time.monotonic() - started) * 1000)
    return statistics.median(times)


def main():
    server_bin, docx_path, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
    with open(docx_path, "rb") as f:
        docx = f.read()
    children = Children()
    with tempfile.TemporaryDirectory() as work:
        try:
            client = start_server(children, server_bin, work)
            pid = children.procs[0].pid
            session = client.json("POST", "/api/sessions", {"name": "Banc d'essai"})["id"]
            processing_s, document = upload_to_done(client, session, "contrat.docx", docx)
            path = f"/api/sessions/{session}/export?format={{}}&document_id={document}"

            def export(fmt):
                status, body = client.request("GET", path.format(fmt), timeout=300)
                if status != 200:
                    raise RuntimeError(f"export {fmt} answered {status}: {body[:300]!r}")
                return body

            exported = export("original")  # once before measuring, as a user's second export
            markdown = export("md")
            rss_kib = proc_kib(pid, "VmRSS")
            reset_peak(pid)
            original_ms = timed(lambda: export("original"), runs)
            peak_kib = proc_kib(pid, "VmHWM")
            md_ms = timed(lambda: export("md"), runs)

            md_file = os.path.join(work, "anonymized.md")
            with open(md_file, "wb") as f:
                f.write(markdown)
            out = os.path.join(work, "pandoc.docx")
            pandoc_ms = timed(lambda: subprocess.run(["pandoc", "-f", "gfm", "-t", "docx", "-o", out, md_file],
                                                     check=True, capture_output=True), runs)
        finally:
            children.stop_all()

    print(f"== export \"original\" of a 100-page .docx ({len(docx)} B in, {len(exported)} B out); "
          f"processing took {processing_s:.1f} s; median of {runs} runs")
    print(f"{'work':<46} {'ms':>9} {'ratio':>8}")
    print(f"{'brisel export original (.docx rewritten)':<46} {original_ms:9.1f} {original_ms / pandoc_ms:7.2f}x")
    print(f"{'brisel export md':<46} {md_ms:9.1f} {md_ms / pandoc_ms:7.2f}x")
    print(f"{'pandoc -f gfm -t docx (same document)':<46} {pandoc_ms:9.1f} {1:7.2f}x")
    print(f"server memory: {mib(rss_kib):.1f} MiB resident before, peak {mib(peak_kib):.1f} MiB during the "
          f"exports (+{mib(max(0, peak_kib - rss_kib)):.1f} MiB)")


if __name__ == "__main__":
    main()
