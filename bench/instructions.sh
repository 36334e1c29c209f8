#!/usr/bin/env bash
# Counts the machine instructions of one whole run of each script benchmark
# under bench/scripts/, kest3 against Lua 5.4, with valgrind's cachegrind
# (no cache simulation). Unlike wall time, the counts do not depend on what
# else the machine is doing. Builds nothing.
#
#   bench/instructions.sh [--kest3 PATH] [PROGRAM...]
#
# PATH defaults to build/bin/kest3 under the checkout; PROGRAM is a script's
# base name (loop, fib, ...), all by default.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
scripts="$here/scripts"
kest3="$here/../build/bin/kest3"
programs=()
while (($#)); do
  case "$1" in
    --kest3) kest3="$2"; shift 2 ;;
    -h|--help) sed -n '2,10p' "$0"; exit 0 ;;
    *) programs+=("$1"); shift ;;
  esac
done
if ((${#programs[@]} == 0)); then
  for f in "$scripts"/*.kest3; do programs+=("$(basename "$f" .kest3)"); done
fi
command -v valgrind >/dev/null || { echo "valgrind not found (apt-get install valgrind)" >&2; exit 1; }
[[ -x "$kest3" ]] || { echo "no kest3 runner at $kest3 (build it first, or pass --kest3)" >&2; exit 1; }
lua=$(command -v lua5.4 || true)
[[ -n "$lua" ]] || echo "lua5.4 not found: its column stays empty (apt-get install lua5.4)" >&2

# Instructions executed by one run of a command ("I refs" of cachegrind).
irefs() {
  valgrind --tool=cachegrind --cache-sim=no --cachegrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
    awk '/I *refs:/ { gsub(",", "", $NF); print $NF }'
}

# 1234567 -> 1.23 M / 1.23 G
human() { awk -v n="$1" 'BEGIN { if (n >= 1e9) printf "%.2f G", n / 1e9; else printf "%.2f M", n / 1e6 }'; }

format='%-12s %12s %12s %7s\n'
printf "$format" program "kest3" "lua" "x lua"
for p in "${programs[@]}"; do
  k=$(irefs "$kest3" run "$scripts/$p.kest3")
  l="-"
  [[ -n "$lua" && -f "$scripts/$p.lua" ]] && l=$(irefs "$lua" "$scripts/$p.lua")
  r="-"
  [[ "$l" =~ ^[0-9]+$ ]] && r=$(awk -v a="$k" -v b="$l" 'BEGIN { printf "%.2f", a / b }')
  printf "$format" "$p" "$(human "$k")" "$([[ "$l" =~ ^[0-9]+$ ]] && human "$l" || echo -)" "$r"
done
