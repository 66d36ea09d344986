#!/usr/bin/env bash
# The names the public header gives the library's users (every declaration marked TGA_API:
# its functions and its one variable), one a line, sorted: what the shared library and the
# DLL must export, and all they may. The header is the one list; the checks read it here.
# Usage: scripts/api-names.sh [path/to/tga_loader.h]
set -euo pipefail
header=${1:-$(dirname "$0")/../texture/tga_loader.h}
sed -n -e '/^[[:space:]]*#/d' \
  -e 's/.*TGA_API[^(;]*[^A-Za-z0-9_(;]\([A-Za-z_][A-Za-z0-9_]*\)[[:space:]]*[(;].*/\1/p' \
  "$header" | sort
