#!/usr/bin/env python3
"""Writes the benchmarks' long document as HTML: 100 pages of contract text, each with a heading,
eight paragraphs full of personal data and a small table, a page break between pages. LibreOffice
turns it into .docx and .pdf.
    long_document.py OUT.html [PAGES]"""
import sys

pages_wanted = int(sys.argv[2]) if len(sys.argv) > 2 else 100
pages = []
for n in range(1, pages_wanted + 1):
    paragraphs = "".join(
        f"<p>Article {n}.{k} : M. Jean Dupont, né le {k:02d}/03/1970 à Lyon, demeurant {n} rue des Lilas, "
        f"75011 Paris, joignable au 06 12 34 56 {k:02d} et à jean.dupont{n}@exemple.fr, s'engage envers "
        f"la société Brisel SAS (SIRET 123 456 789 000{k:02d}) à respecter les clauses ci-dessous.</p>"
        for k in range(1, 9))
    table = ("<table border='1'><tr><th>Nom</th><th>Rôle</th></tr>"
             f"<tr><td>Marie Curie {n}</td><td>Témoin</td></tr></table>")
    brk = " style='page-break-before: always'" if n > 1 else ""
    pages.append(f"<h1{brk}>Section {n}</h1>{paragraphs}{table}")
with open(sys.argv[1], "w", encoding="utf-8") as out:
    out.write("<html><head><meta charset='utf-8'></head><body>" + "".join(pages) + "</body></html>")
