#!/usr/bin/env bash
# Every relative link in the project's Markdown files leads somewhere: the file exists, and
# a #section names a heading of that file (as GitHub spells its anchors).
set -euo pipefail
cd "$(dirname "$0")/.."

git ls-files -z --cached --others --exclude-standard '*.md' | xargs -0 python3 -c '
import os, re, sys

def anchors(path):
    names = set()
    for line in open(path, encoding="utf-8"):
        m = re.match(r"#+\s+(.*)", line)
        if m:
            slug = re.sub(r"[^\w\- ]", "", m.group(1).strip().lower()).replace(" ", "-")
            names.add(slug)
    return names

bad = []
for page in sys.argv[1:]:
    text = open(page, encoding="utf-8").read()
    text = re.sub(r"```.*?```", "", text, flags=re.S)
    for target in re.findall(r"\]\(([^)\s]+)\)", text):
        if re.match(r"[a-z]+:", target):
            continue
        path, _, anchor = target.partition("#")
        path = os.path.normpath(os.path.join(os.path.dirname(page), path)) if path else page
        if not os.path.exists(path):
            bad.append(f"{page}: {target}: no such file")
        elif anchor and path.endswith(".md") and anchor not in anchors(path):
            bad.append(f"{page}: {target}: no such section")
for line in bad:
    print(line, file=sys.stderr)
sys.exit(1 if bad else 0)
'
echo "documentation links: all resolve"
