#!/usr/bin/env bash
# Runs the script benchmarks under bench/scripts/ with kest3, Lua 5.4 and
# Python 3: checks that the three print the same output, then times them
# (hyperfine when installed, otherwise a plain loop of timed runs), measures
# each one's peak resident memory (GNU time) and prints one table with the
# ratios to Lua and Python. Builds nothing.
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
gnutime=/usr/bin/time
[[ -x "$gnutime" ]] || { gnutime=""; echo "GNU time not found: the memory columns stay empty (apt-get install time)" >&2; }

# The command line of one language for one program, or nothing (also when
# the program has no version in that language).
command_for() {
  case "$1" in
    kest3) echo "$kest3 run $scripts/$2.kest3" ;;
    lua) [[ -n "$lua" && -f "$scripts/$2.lua" ]] && echo "$lua $scripts/$2.lua" ;;
    python) [[ -n "$python" && -f "$scripts/$2.py" ]] && echo "$python $scripts/$2.py" ;;
  esac
}

# Mean wall time of a command in milliseconds.
time_ms() {
  if ((plain == 0)) && command -v hyperfine >/dev/null; then
    local json
    json=$(mktemp)
    hyperfine --style none --shell=none --warmup 1 --runs "$runs" --export-json "$json" "$1" >/dev/null 2>&1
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

# Peak resident memory of one run of a command, in MB.
peak_mb() {
  [[ -n "$gnutime" ]] || { echo "-"; return; }
  local kb
  kb=$("$gnutime" -f '%M' $1 2>&1 >/dev/null | tail -n 1)
  [[ "$kb" =~ ^[0-9]+$ ]] && awk "BEGIN{printf \"%.1f\", $kb/1024}" || echo "-"
}

ratio() { [[ "$1" =~ ^[0-9.]+$ && "$2" =~ ^[0-9.]+$ ]] && awk "BEGIN{printf \"%.2f\", $1/$2}" || echo "-"; }

status=0
format='%-10s %9s %9s %9s %7s %7s %9s %9s %9s %7s\n'
printf "$format" program "kest3 ms" "lua ms" "py ms" "x lua" "x py" "kest3 MB" "lua MB" "py MB" "MB x lua"
for p in "${programs[@]}"; do
  expected=$($(command_for kest3 "$p"))
  times=()
  mems=()
  for lang in kest3 lua python; do
    cmd=$(command_for "$lang" "$p" || true)
    if [[ -z "$cmd" ]]; then times+=("-"); mems+=("-"); continue; fi
    out=$($cmd)
    if [[ "$out" != "$expected" ]]; then
      echo "$p: $lang prints '$out', kest3 prints '$expected'" >&2
      status=1
      times+=("differs")
      mems+=("-")
      continue
    fi
    times+=("$(time_ms "$cmd")")
    mems+=("$(peak_mb "$cmd")")
  done
  printf "$format" "$p" "${times[0]}" "${times[1]}" "${times[2]}" \
    "$(ratio "${times[0]}" "${times[1]}")" "$(ratio "${times[0]}" "${times[2]}")" \
    "${mems[0]}" "${mems[1]}" "${mems[2]}" "$(ratio "${mems[0]}" "${mems[1]}")"
done
exit $status
