#!/usr/bin/python3
"""Figures of brisel-server beside reference tools, in one run (driven by server.sh).

Throughput and p99 latency with wrk beside caddy serving the same bytes as static files; upload
to "done" beside grep -oE finding the same e-mails and phone numbers; resident memory and start
time beside caddy's. Ratios are brisel-server / reference. Everything targets 127.0.0.1 and every
loop has a deadline. Standard library only.
"""

import http.client
import json
import os
import random
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import uuid

HOST = "127.0.0.1"
# A 10 s timeout: a multi-megabyte answer under 32 connections may take seconds, and wrk's 2 s
# default would leave the slowest out of the latency figures.
WRK_ARGS = ["-t2", "-c32", "-d10s", "--timeout", "10s", "--latency"]
POLL_STATUS_S = 0.020
POLL_HEALTH_S = 0.010
# What grep looks for: the e-mails and French phone numbers the texts hold.
GREP_PATTERN = r"[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\.[a-z]{2,}|(\+33 ?|0)[1-9]( ?[0-9]{2}){4}"

# ---------------------------------------------------------------------------- French texts

FIRST = ["Claire", "Jean", "Marie", "Philippe", "Nathalie", "Julien", "Sophie", "Laurent", "Isabelle",
         "Thomas", "Camille", "Nicolas", "Élodie", "François", "Hélène", "Mathieu", "Aurélie", "Olivier",
         "Céline", "Stéphane", "Amandine", "Sébastien", "Chloé", "Benoît", "Manon", "Grégoire"]
LAST = ["Dubois", "Martin", "Bernard", "Lefèvre", "Moreau", "Laurent", "Girard", "Rousseau", "Fournier",
        "Mercier", "Garnier", "Chevalier", "Lambert", "Fontaine", "Faure", "Blanchard", "Guérin", "Roussel",
        "Perrin", "Morel", "Gauthier", "Henry", "Masson", "Marchand", "Duval", "Lemoine"]
DOMAINS = ["exemple.fr", "cabinet-avocats.fr", "chu-lyon.fr", "mairie-nantes.fr", "orange.fr", "laposte.net"]
CITIES = ["Lyon", "Nantes", "Bordeaux", "Lille", "Toulouse", "Rennes", "Strasbourg", "Montpellier"]
STREETS = ["rue de la République", "avenue Jean Jaurès", "boulevard Voltaire", "rue Victor Hugo",
           "place de la Mairie", "chemin des Vignes"]
MONTHS = ["janvier", "février", "mars", "avril", "mai", "juin", "juillet", "septembre", "octobre", "novembre"]


def _ascii(text):
    table = str.maketrans("éèêëàâîïôöûüçÉ", "eeeeaaiioouucE")
    return text.translate(table).lower()


def _person(rng):
    return rng.choice(FIRST), rng.choice(LAST)


def _email(rng, first, last):
    return f"{_ascii(first)}.{_ascii(last)}@{rng.choice(DOMAINS)}"


def _phone(rng):
    digits = " ".join(f"{rng.randrange(100):02d}" for _ in range(4))
    return rng.choice([f"0{rng.choice('1234567')} {digits}", f"+33 {rng.choice('1234567')} {digits}"])


def _paragraph(rng):
    first, last = _person(rng)
    other_first, other_last = _person(rng)
    day = f"{rng.randrange(1, 29)} {rng.choice(MONTHS)} 20{rng.randrange(18, 26)}"
    templates = [
        f"Le {day}, Madame {first} {last} s'est présentée au cabinet pour le suivi de son dossier. "
        f"Elle peut être jointe au {_phone(rng)} ou par courriel à {_email(rng, first, last)}.",
        f"Monsieur {first} {last}, domicilié {rng.randrange(1, 120)} {rng.choice(STREETS)} à {rng.choice(CITIES)}, "
        f"a été reçu en consultation par le docteur {other_first} {other_last} le {day}.",
        f"Pour toute question relative à la procédure, merci de contacter Maître {other_first} {other_last} "
        f"({_email(rng, other_first, other_last)}, tél. {_phone(rng)}).",
        f"Après échange avec {first} {last}, il est convenu de transmettre les pièces avant le {day}. "
        f"Le service reste joignable au {_phone(rng)}.",
        "Les parties rappellent que les informations échangées demeurent strictement confidentielles "
        "et ne peuvent être communiquées à des tiers sans accord préalable.",
    ]
    return " ".join(rng.choice(templates) for _ in range(rng.randrange(2, 5)))


def french_text(size, seed):
    """About `size` bytes of UTF-8 French prose holding names, e-mails and phone numbers."""
    rng = random.Random(seed)
    parts, total = [f"Compte rendu n° {seed}\n\n"], 0
    while total < size:
        paragraph = _paragraph(rng) + "\n\n"
        parts.append(paragraph)
        total += len(paragraph.encode("utf-8"))
    return "".join(parts).encode("utf-8")


# ---------------------------------------------------------------------------- processes

def free_port():
    with socket.socket() as s:
        s.bind((HOST, 0))
        return s.getsockname()[1]


def proc_kib(pid, field):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise RuntimeError(f"no {field} for {pid}")


def reset_peak(pid):
    # Writing 5 to clear_refs resets VmHWM to the current resident size.
    with open(f"/proc/{pid}/clear_refs", "w") as f:
        f.write("5")


class Children:
    """The processes this run started; each is stopped by its own id."""

    def __init__(self):
        self.procs = []

    def start(self, args, env, log_path):
        log = open(log_path, "wb")
        proc = subprocess.Popen(args, env=env, stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        log.close()
        self.procs.append(proc)
        return proc

    def stop_all(self):
        for proc in self.procs:
            if proc.poll() is None:
                proc.send_signal(signal.SIGTERM)
        for proc in self.procs:
            try:
                proc.wait(timeout=15)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait(timeout=5)


# ---------------------------------------------------------------------------- HTTP

class Client:
    """Keep-alive requests to one loopback port; reconnects once when the connection dropped."""

    def __init__(self, port):
        self.port = port
        self.conn = None

    def request(self, method, path, body=None, headers=None, timeout=60):
        for attempt in (0, 1):
            if self.conn is None:
                self.conn = http.client.HTTPConnection(HOST, self.port, timeout=timeout)
            try:
                self.conn.request(method, path, body=body, headers=headers or {})
                answer = self.conn.getresponse()
                return answer.status, answer.read()
            except (ConnectionError, http.client.HTTPException, socket.timeout):
                self.conn.close()
                self.conn = None
                if attempt:
                    raise
        raise AssertionError("unreachable")

    def json(self, method, path, payload=None, expect=(200, 201)):
        body = None if payload is None else json.dumps(payload).encode()
        headers = {"Content-Type": "application/json"} if body is not None else {}
        status, data = self.request(method, path, body, headers)
        if status not in expect:
            raise RuntimeError(f"{method} {path} answered {status}: {data[:300]!r}")
        return json.loads(data)

    def upload(self, session_id, files):
        boundary = uuid.uuid4().hex
        chunks = []
        for name, data in files:
            chunks.append(f'--{boundary}\r\nContent-Disposition: form-data; name="files"; filename="{name}"\r\n'
                          f"Content-Type: text/plain\r\n\r\n".encode())
            chunks.append(data)
            chunks.append(b"\r\n")
        chunks.append(f"--{boundary}--\r\n".encode())
        body = b"".join(chunks)
        status, data = self.request("POST", f"/api/sessions/{session_id}/documents", body,
                                    {"Content-Type": f"multipart/form-data; boundary={boundary}"}, timeout=300)
        if status not in (200, 201):
            raise RuntimeError(f"upload answered {status}: {data[:300]!r}")
        answer = json.loads(data)
        if answer["skipped"]:
            raise RuntimeError(f"upload skipped {answer['skipped'][:5]}")
        return answer["documents"]


def wait_until(check, deadline_s, every_s, what):
    """Calls `check` every `every_s` until it answers a value; fails after `deadline_s`."""
    deadline = time.monotonic() + deadline_s
    while time.monotonic() < deadline:
        value = check()
        if value is not None:
            return value
        time.sleep(every_s)
    raise RuntimeError(f"timed out: {what}")


def first_answer(port, path, started, deadline_s, ready=lambda body: True):
    """Seconds from `started` until `path` answers 200 with a body `ready` accepts (polled every 10 ms)."""
    def check():
        try:
            conn = http.client.HTTPConnection(HOST, port, timeout=2)
            conn.request("GET", path)
            answer = conn.getresponse()
            body = answer.read()
            conn.close()
            if answer.status == 200 and ready(body):
                return time.monotonic() - started
        except OSError:
            pass
        return None
    return wait_until(check, deadline_s, POLL_HEALTH_S, f"GET {path} on port {port}")


def upload_to_done(client, session_id, name, data):
    """Wall seconds from sending the upload to the status check that sees "done"."""
    started = time.monotonic()
    [document] = client.upload(session_id, [(name, data)])

    def check():
        status = client.json("GET", f"/api/documents/{document['id']}/status")
        if status["status"] == "error":
            raise RuntimeError(f"{name}: {status['error_message']}")
        return time.monotonic() - started if status["status"] == "done" else None
    elapsed = wait_until(check, 900, POLL_STATUS_S, f"{name} done")
    return elapsed, document["id"]


# ---------------------------------------------------------------------------- wrk

UNITS = {"us": 1e-3, "ms": 1.0, "s": 1e3, "m": 60e3}


def wrk(url):
    done = subprocess.run(["wrk", *WRK_ARGS, url], capture_output=True, text=True, timeout=120)
    out = done.stdout
    if done.returncode != 0:
        raise RuntimeError(f"wrk {url} failed ({done.returncode}):\n{out}{done.stderr}")
    rps = float(re.search(r"Requests/sec:\s+([\d.]+)", out).group(1))
    value, unit = re.search(r"^\s+99%\s+([\d.]+)(us|ms|s|m)\s*$", out, re.M).groups()
    bad = re.search(r"Non-2xx or 3xx responses:\s+(\d+)", out)
    errors = re.search(r"Socket errors:.*", out)
    if bad:
        raise RuntimeError(f"{url}: {bad.group(1)} answers were not 2xx/3xx\n{out}")
    return {"rps": rps, "p99_ms": float(value) * UNITS[unit], "socket_errors": errors.group(0) if errors else None}


# ---------------------------------------------------------------------------- grep reference

def grep_seconds(paths, repeat=3):
    """Best of `repeat` runs of grep -oE over the files (one process), in seconds."""
    best = None
    for _ in range(repeat):
        started = time.monotonic()
        # Into a pipe, read to the end: with its output on /dev/null grep stops at the first match.
        done = subprocess.run(["grep", "-ohE", GREP_PATTERN, *paths], stdout=subprocess.PIPE, timeout=300)
        if done.returncode not in (0, 1):
            raise RuntimeError("grep failed")
        elapsed = time.monotonic() - started
        best = elapsed if best is None else min(best, elapsed)
    return best


# ---------------------------------------------------------------------------- the run

def mib(kib):
    return kib / 1024


def main():
    server_bin = sys.argv[1]
    work = tempfile.mkdtemp(prefix="brisel-server-bench-")
    children = Children()
    rows, notes = [], []
    try:
        home = os.path.join(work, "home")
        site = os.path.join(work, "site")
        texts = os.path.join(work, "texts")
        for d in (home, site, texts):
            os.makedirs(d)
        base_env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home,
                    "XDG_DATA_HOME": home, "XDG_CONFIG_HOME": home}

        # Start to analyzer_ready, beside caddy's start to its first answer.
        port = free_port()
        env = dict(base_env, BRISEL_HOST=HOST, BRISEL_PORT=str(port), BRISEL_DATA_DIR=os.path.join(work, "data"))
        started = time.monotonic()
        server = children.start([server_bin], env, os.path.join(work, "server.log"))
        ready_s = first_answer(port, "/health", started, 300, lambda body: json.loads(body)["analyzer_ready"] is True)

        client = Client(port)
        _, health_body = client.request("GET", "/health")
        with open(os.path.join(site, "health.json"), "wb") as f:
            f.write(health_body)

        caddy_port = free_port()
        started = time.monotonic()
        caddy = children.start(["caddy", "file-server", "--listen", f"{HOST}:{caddy_port}", "--root", site],
                               base_env, os.path.join(work, "caddy.log"))
        caddy_ready_s = first_answer(caddy_port, "/health.json", started, 60)

        time.sleep(2)  # let both settle before reading their idle memory
        idle_kib, caddy_idle_kib = proc_kib(server.pid, "VmRSS"), proc_kib(caddy.pid, "VmRSS")

        session = client.json("POST", "/api/sessions", {"name": "Banc d'essai"})["id"]

        # A processed ~1 MB document; caddy serves the very bytes of its content answer.
        _, doc_id = upload_to_done(client, session, "dossier-1mo.txt", french_text(1_000_000, 1))
        status, content = client.request("GET", f"/api/documents/{doc_id}/content")
        if status != 200:
            raise RuntimeError(f"content answered {status}")
        with open(os.path.join(site, "content.json"), "wb") as f:
            f.write(content)

        health = wrk(f"http://{HOST}:{port}/health")
        caddy_health = wrk(f"http://{HOST}:{caddy_port}/health.json")
        served = wrk(f"http://{HOST}:{port}/api/documents/{doc_id}/content")
        reset_peak(caddy.pid)
        caddy_served = wrk(f"http://{HOST}:{caddy_port}/content.json")
        caddy_peak_kib = proc_kib(caddy.pid, "VmHWM")
        for name, figures in (("/health", health), ("caddy /health.json", caddy_health),
                              ("content", served), ("caddy content.json", caddy_served)):
            if figures["socket_errors"]:
                notes.append(f"wrk {name}: {figures['socket_errors']}")

        size = f"{len(health_body)} B"
        rows += [
            (f"GET /health ({size}) req/s", health["rps"], f"caddy static {size}", caddy_health["rps"], "{:.0f}"),
            ("GET /health p99 ms", health["p99_ms"], f"caddy static {size}", caddy_health["p99_ms"], "{:.2f}"),
        ]
        size = f"{len(content) / 1e6:.1f} MB"
        rows += [
            (f"GET content ({size}) req/s", served["rps"], f"caddy static {size}", caddy_served["rps"], "{:.0f}"),
            ("GET content p99 ms", served["p99_ms"], f"caddy static {size}", caddy_served["p99_ms"], "{:.2f}"),
        ]

        # Upload to done, beside grep -oE over the same file.
        for label, size_bytes, seed in (("100 KB", 100_000, 2), ("5 MB", 5_000_000, 3)):
            data = french_text(size_bytes, seed)
            path = os.path.join(texts, f"upload-{seed}.txt")
            with open(path, "wb") as f:
                f.write(data)
            if size_bytes > 1_000_000:
                reset_peak(server.pid)
            elapsed, _ = upload_to_done(client, session, f"upload-{seed}.txt", data)
            if size_bytes > 1_000_000:
                peak_kib = proc_kib(server.pid, "VmHWM")
            rows.append((f"upload→done {label} ms", elapsed * 1e3, "grep -oE mails+phones", grep_seconds([path]) * 1e3, "{:.0f}"))

        # 500 small documents in one upload, until every one is done.
        small = [(f"note-{i:03d}.txt", french_text(1_500, 1000 + i)) for i in range(500)]
        small_dir = os.path.join(texts, "small")
        os.makedirs(small_dir)
        for name, data in small:
            with open(os.path.join(small_dir, name), "wb") as f:
                f.write(data)
        batch = client.json("POST", "/api/sessions", {"name": "Lot de 500"})["id"]
        started = time.monotonic()
        client.upload(batch, small)

        def all_settled():
            documents = client.json("GET", f"/api/sessions/{batch}/documents")
            pending = [d for d in documents if d["status"] in ("queued", "processing")]
            return None if pending else documents
        documents = wait_until(all_settled, 900, POLL_STATUS_S, "500 documents done")
        elapsed = time.monotonic() - started
        failed = [d for d in documents if d["status"] != "done"]
        if failed:
            notes.append(f"{len(failed)} of 500 small documents ended in error: {failed[0]['error_message']}")
        paths = [os.path.join(small_dir, name) for name, _ in small]
        rows.append(("500 small docs (1.5 KB) docs/s", len(documents) / elapsed, "grep -oE 500 files",
                     len(paths) / grep_seconds(paths), "{:.1f}"))

        rows += [
            ("RSS idle, analyzer ready MiB", mib(idle_kib), "caddy idle", mib(caddy_idle_kib), "{:.1f}"),
            ("RSS peak, 5 MB upload MiB", mib(peak_kib), "caddy peak, content wrk", mib(caddy_peak_kib), "{:.1f}"),
            ("start→analyzer_ready ms", ready_s * 1e3, "caddy start→1st answer", caddy_ready_s * 1e3, "{:.0f}"),
        ]
        notes.append(f"5 MB upload: peak − idle = {mib(peak_kib - idle_kib):.1f} MiB, "
                     f"{(peak_kib - idle_kib) * 1024 / 5e6:.1f} bytes per input byte")
    except Exception:
        log = os.path.join(work, "server.log")
        if os.path.exists(log):
            with open(log, errors="replace") as f:
                sys.stderr.write("brisel-server's last lines:\n" + "".join(f.readlines()[-20:]))
        raise
    finally:
        children.stop_all()
        shutil.rmtree(work, ignore_errors=True)

    print(f"brisel-server beside reference tools ({os.cpu_count()} cores; wrk {' '.join(WRK_ARGS)}; "
          f"ratio = brisel-server / reference)")
    print(f"{'measure':<34} {'brisel-server':>13}  {'reference':<26} {'value':>10} {'ratio':>8}")
    for label, mine, reference, theirs, fmt in rows:
        print(f"{label:<34} {fmt.format(mine):>13}  {reference:<26} {fmt.format(theirs):>10} {mine / theirs:>7.2f}x")
    for note in notes:
        print(f"note: {note}")


if __name__ == "__main__":
    main()
