#!/usr/bin/env bash
# Runs the script benchmarks under bench/scripts/ with kest3, Lua 5.4 and
# Python 3: checks that the three print the same output, then times them
# (hyperfine when installed, otherwise a plain loop of timed runs) and prints
# one table. Builds nothing.
#
#   bench/compare.sh [--kest3 PATH] [--runs N] [--plain] [PROGRAM...]
#
# PATH defaults to build/bin/kest3 under the checkout; N runs are timed per
# command (10 by default); --plain uses the timing loop even when hyperfine is
# there; PROGRAM is a script's base name (loop, fib, ...), all by default.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
scripts="$here/scripts"
kest3="$here/../build/bin/kest3"
runs=10
plain=0
programs=()
while (($#)); do
  case "$1" in
    --kest3) kest3="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --plain) plain=1; shift ;;
    -h|--help) sed -n '2,11p' "$0"; exit 0 ;;
    *) programs+=("$1"); shift ;;
  esac
done
if ((${#programs[@]} == 0)); then
  for f in "$scripts"/*.kest3; do programs+=("$(basename "$f" .kest3)"); done
fi

lua=$(command -v lua5.4 || true)
python=$(command -v python3 || true)
[[ -x "$kest3" ]] || { echo "no kest3 runner at $kest3 (build it first, or pass --kest3)" >&2; exit 1; }
[[ -n "$lua" ]] || echo "lua5.4 not found: its column stays empty (apt-get install lua5.4)" >&2
[[ -n "$python" ]] || echo "python3 not found: its column stays empty" >&2

# The command line of one language for one program, or nothing.
command_for() {
  case "$1" in
    kest3) echo "$kest3 run $scripts/$2.kest3" ;;
    lua) [[ -n "$lua" ]] && echo "$lua $scripts/$2.lua" ;;
    python) [[ -n "$python" ]] && echo "$python $scripts/$2.py" ;;
  esac
}

# Mean wall time of a command in milliseconds.
time_ms() {
  if ((plain == 0)) && command -v hyperfine >/dev/null; then
    local json
    json=$(mktemp)
    hyperfine --style none --shell=none --warmup 1 --runs "$runs" --export-json "$json" "$1" >/dev/null
    python3 -c 'import json,sys; print("%.1f" % (json.load(open(sys.argv[1]))["results"][0]["mean"] * 1000))' "$json"
    rm -f "$json"
  else
    local start end
    start=$(date +%s%N)
    $1 >/dev/null  # warm-up
    for ((r = 0; r < runs; r++)); do $1 >/dev/null; done
    end=$(date +%s%N)
    echo "$(( (end - start) / runs / 1000000 ))"
  fi
}

status=0
printf '%-10s %12s %12s %12s %10s %10s\n' program "kest3 ms" "lua ms" "python ms" "x lua" "x python"
for p in "${programs[@]}"; do
  expected=$($(command_for kest3 "$p"))
  row=()
  for lang in kest3 lua python; do
    cmd=$(command_for "$lang" "$p" || true)
    if [[ -z "$cmd" ]]; then row+=("-"); continue; fi
    out=$($cmd)
    if [[ "$out" != "$expected" ]]; then
      echo "$p: $lang prints '$out', kest3 prints '$expected'" >&2
      status=1
      row+=("differs")
      continue
    fi
    row+=("$(time_ms "$cmd")")
  done
  ratio() { [[ "$1" =~ ^[0-9.]+$ && "$2" =~ ^[0-9.]+$ ]] && awk "BEGIN{printf \"%.1f\", $1/$2}" || echo "-"; }
  printf '%-10s %12s %12s %12s %10s %10s\n' "$p" "${row[0]}" "${row[1]}" "${row[2]}" \
    "$(ratio "${row[0]}" "${row[1]}")" "$(ratio "${row[0]}" "${row[2]}")"
done
exit $status
