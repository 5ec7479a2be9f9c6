#!/usr/bin/python3
"""Deanonymizing speed beside reference tools (driven by deanonymize.sh).

5,000 entities of five types with their pseudonyms ("PERSONNE_1" … "PERSONNE_2500", "EMAIL_1" …),
and 1 MB of French prose that holds them, with look-alikes that must stay ("PERSONNE_99999",
"XPERSONNE_12", "PERSONNE_12b"). Every tool gets the same text; the whole-token tools must give
the same output as brisel-server's deanonymizer. Speeds are MB of input per second of CPU time.
Standard library only.
"""

import os
import random
import re
import resource
import shutil
import subprocess
import sys
import tempfile
import time

from server_driver import FIRST, LAST, CITIES, DOMAINS, MONTHS

TEXT_BYTES = 1_000_000
TYPES = [("PERSONNE", 2500), ("EMAIL", 800), ("LIEU", 700), ("DATE_TIME", 500), ("TELEPHONE", 500)]
SED_TIMEOUT_S = 300


def entities(rng):
    out = []
    for kind, count in TYPES:
        for n in range(1, count + 1):
            first, last = rng.choice(FIRST), rng.choice(LAST)
            original = {
                "PERSONNE": f"{first} {last}-{n}",
                "EMAIL": f"{first.lower()}.{last.lower()}{n}@{rng.choice(DOMAINS)}",
                "LIEU": f"{rng.choice(CITIES)} {n}",
                "DATE_TIME": f"{n % 28 + 1} {rng.choice(MONTHS)} {1950 + n % 70}",
                "TELEPHONE": f"06 {n % 100:02d} {n // 100 % 100:02d} 12 34",
            }[kind]
            out.append((f"{kind}_{n}", original))
    return out


def pseudonymised_text(rng, pairs):
    pseudonyms = [p for p, _ in pairs]
    decoys = ["PERSONNE_99999", "XPERSONNE_12", "PERSONNE_12b", "EMAIL_0"]
    sentences = [
        "Le {} , {} a écrit à {} au sujet du dossier suivi par le cabinet.",
        "Rendez-vous fixé à {} avec {} ; joindre {} avant la fin du mois.",
        "Pièces transmises par {} ({}) concernant {}.",
    ]
    parts, total = [], 0
    while total < TEXT_BYTES:
        words = [rng.choice(pseudonyms) if rng.random() > 0.05 else rng.choice(decoys) for _ in range(3)]
        line = rng.choice(sentences).format(*words) + "\n"
        parts.append(line)
        total += len(line.encode())
    return "".join(parts)


def cpu_best(call, repeat):
    best, result = None, None
    for _ in range(repeat):
        started = time.process_time()
        result = call()
        elapsed = time.process_time() - started
        best = elapsed if best is None else min(best, elapsed)
    return best, result


def children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def main():
    driver = sys.argv[1]
    rng = random.Random(7)
    pairs = entities(rng)
    text = pseudonymised_text(rng, pairs)
    size_mb = len(text.encode()) / 1e6
    longest_first = sorted(pairs, key=lambda pair: len(pair[0]), reverse=True)
    work = tempfile.mkdtemp(prefix="brisel-deanonymize-bench-")
    try:
        pairs_path, text_path, out_path = (os.path.join(work, n) for n in ("pairs.tsv", "text.txt", "out.txt"))
        with open(pairs_path, "w") as f:
            f.writelines(f"{p}\t{o}\n" for p, o in pairs)
        with open(text_path, "w") as f:
            f.write(text)

        figures = dict(line.split() for line in subprocess.run([driver, pairs_path, text_path, out_path], check=True,
                                                               capture_output=True, text=True).stdout.splitlines())
        with open(out_path) as f:
            ours = f.read()
        rows = [("brisel deanonymizer", float(figures["mb_per_s"]), "yes")]

        def replace_chain():
            out = text
            for pseudonym, original in longest_first:
                out = out.replace(pseudonym, original)
            return out
        seconds, chained = cpu_best(replace_chain, 3)
        rows.append(("python str.replace chain", size_mb / seconds, "yes" if chained == ours else "no (not whole tokens)"))

        table = dict(pairs)
        pattern = re.compile(r"(?<![\w])(?:" + "|".join(re.escape(p) for p, _ in longest_first) + r")(?![\w])")
        seconds, regex = cpu_best(lambda: pattern.sub(lambda m: table[m.group(0)], text), 3)
        rows.append(("python re, one pattern", size_mb / seconds, "yes" if regex == ours else "no"))

        script = os.path.join(work, "script.sed")
        with open(script, "w") as f:
            for pseudonym, original in longest_first:
                replacement = original.replace("\\", "\\\\").replace("/", "\\/").replace("&", "\\&")
                f.write(f"s/\\<{pseudonym}\\>/{replacement}/g\n")
        before = children_cpu()
        try:
            done = subprocess.run(["sed", "-f", script, text_path], capture_output=True, text=True, timeout=SED_TIMEOUT_S,
                                  env={"LC_ALL": "C.UTF-8", "PATH": os.environ.get("PATH", "/usr/bin:/bin")})
            rows.append(("sed, one s command each", size_mb / max(children_cpu() - before, 1e-6),
                         "yes" if done.stdout == ours else "no"))
        except subprocess.TimeoutExpired:
            rows.append((f"sed (stopped after {SED_TIMEOUT_S} s)", 0.0, "-"))

        print(f"{size_mb:.2f} MB of text, {len(pairs)} pseudonyms; brisel builds its matcher in {figures['build_ms']} ms")
        print(f"{'tool':30} {'MB/s':>9} {'brisel is x times faster':>25}   same output")
        for label, speed, same in rows:
            ratio = rows[0][1] / speed if speed > 0 else float("inf")
            print(f"{label:30} {speed:9.3g} {ratio:25.3g}   {same}")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
