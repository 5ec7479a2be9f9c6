"""What the session benchmarks share: a brisel-server of their own, and a session of generated
French documents, processed, with the same texts written to files for the reference tools."""

import json
import os
import time

from server_driver import HOST, Client, first_answer, free_port, french_text, wait_until


def start_server(children, server_bin, work):
    """Starts brisel-server with its data in `work`; a client once the analyzer is ready."""
    port = free_port()
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": work, "BRISEL_HOST": HOST,
           "BRISEL_PORT": str(port), "BRISEL_DATA_DIR": os.path.join(work, "data")}
    children.start([server_bin], env, os.path.join(work, "server.log"))
    first_answer(port, "/health", time.monotonic(), 300, lambda body: json.loads(body)["analyzer_ready"] is True)
    return Client(port)


def processed_session(client, texts_dir, documents, size, first_seed):
    """A session of `documents` texts of about `size` bytes, all processed; (session id, document
    ids, paths of the same texts in `texts_dir`)."""
    os.makedirs(texts_dir, exist_ok=True)
    session = client.json("POST", "/api/sessions", {"name": "Banc d'essai"})["id"]
    files, paths = [], []
    for i in range(documents):
        data = french_text(size, first_seed + i)
        name = f"dossier-{i:02d}.txt"
        paths.append(os.path.join(texts_dir, name))
        with open(paths[-1], "wb") as f:
            f.write(data)
        files.append((name, data))
    ids = [d["id"] for d in client.upload(session, files)]

    def all_done():
        states = [client.json("GET", f"/api/documents/{i}/status")["status"] for i in ids]
        if "error" in states:
            raise RuntimeError("a document failed")
        return True if all(s == "done" for s in states) else None
    wait_until(all_done, 900, 0.2, "documents done")
    return session, ids, paths
