#!/usr/bin/env bash
# What a watch costs and how fast it carries a change, local folder to local folder:
#   latency   a file written on the left, until it is on the right (--delay 2): the target is
#             at most the delay plus 2 s; the median of RUNS files;
#   idle      the CPU time the watch uses in 60 s while nothing changes (target: 0.1 s);
#   setup     a tree of 100,000 folders: from the start of the watch to its first run's line
#             (the watches and one comparison) less `kestrune-cli compare` of the same trees,
#             against that comparison (target: at most 1.5x);
#   burst     10,000 files unpacked (tar) into the left while the watch runs: how many runs
#             carry them (target: at most 5), and that all arrive.
#
#   bench/watch.sh [RUNS]   (default 5)
#
# kestrune-cli comes from the release build in build/release, built here when missing. The
# tree of 100,000 folders needs fs.inotify.max_user_watches of at least 200,100 (both sides):
# raised here where it may be.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-5}
data="$root/bench/data/watch"
cli=${KESTRUNE_CLI:-"$root/build/release/app/kestrune-cli"}
source "$root/bench/build_cli.sh"
source "$root/bench/timing.sh"
command -v bc >/dev/null || { echo "bench/watch.sh needs bc (apt-get install bc)" >&2; exit 1; }
build_cli
export KESTRUNE_HOME="$data/home"
watcher=
trap '[ -n "$watcher" ] && kill "$watcher" 2>/dev/null; rm -rf "$data"' EXIT

# start_watch LEFT RIGHT OUT [OPTIONS...]: a watch in the background, its lines in OUT.
start_watch() {
    local left=$1 right=$2 out=$3
    shift 3
    "$cli" watch "$left" "$right" --action left-to-right "$@" >"$out" 2>"$out.err" &
    watcher=$!
}
stop_watch() { kill "$watcher"; wait "$watcher" || true; watcher=; }
# wait_for COMMAND...: until it succeeds (at most 120 s).
wait_for() { for _ in $(seq 1 12000); do "$@" && return 0; sleep 0.01; done; echo "gave up: $*" >&2; exit 1; }
lines_of() { [ -f "$1" ] && wc -l <"$1" || echo 0; }

rm -rf "$data" && mkdir -p "$data/L" "$data/R" "$data/home"

# latency
start_watch "$data/L" "$data/R" "$data/latency.out" --delay 2
wait_for test -s "$data/latency.out"
times=()
for ((r = 1; r <= runs; r++)); do
    start=$(date +%s.%N)
    echo "$r" >"$data/L/file$r"
    wait_for test -f "$data/R/file$r"
    end=$(date +%s.%N)
    times+=("$(echo "$end - $start" | bc -l)")
    sleep 1
done
latency=$(printf '%s\n' "${times[@]}" | median)

# idle: utime + stime of the watch over 60 s, in clock ticks
sleep 3
ticks() { awk '{ print $14 + $15 }' "/proc/$watcher/stat"; }
before=$(ticks)
sleep 60
idle=$(echo "($(ticks) - $before) / $(getconf CLK_TCK)" | bc -l)
stop_watch

# burst
mkdir -p "$data/pack"
for d in $(seq 1 100); do
    mkdir -p "$data/pack/d$d"
    for f in $(seq 1 100); do echo "$d $f" >"$data/pack/d$d/f$f"; done
done
tar -C "$data/pack" -cf "$data/pack.tar" .
start_watch "$data/L" "$data/R" "$data/burst.out" --delay 2
wait_for test -s "$data/burst.out"
first=$(lines_of "$data/burst.out")
tar -C "$data/L" -xf "$data/pack.tar"
wait_for test -f "$data/R/d100/f100"
arrived() { [ "$(find "$data/R" -type f -path '*/d*/f*' | wc -l)" -eq 10000 ]; }
wait_for arrived
sleep 3  # the echo of the last run's own writes
stop_watch
burst_runs=$(grep -c 'Done:' <(tail -n +"$((first + 1))" "$data/burst.out") || true)

# setup: 100,000 folders a side, each side watched
limit=/proc/sys/fs/inotify/max_user_watches
if [ "$(cat $limit)" -lt 200100 ]; then
    echo 200100 >$limit 2>/dev/null || echo "fs.inotify.max_user_watches is below 200100: some folders are polled" >&2
fi
rm -rf "$data/L" "$data/R"
mkdir -p "$data/L" "$data/R"
(cd "$data/L" && for a in $(seq 1 100); do for b in $(seq 1 1000); do echo "$a/$b"; done; done | xargs mkdir -p)
cp -a "$data/L/." "$data/R/"
compare_times=()
setup_times=()
for ((r = 1; r <= 3; r++)); do
    compare_times+=("$(time_once "$cli" compare "$data/L" "$data/R")")
    start=$(date +%s.%N)
    start_watch "$data/L" "$data/R" "$data/setup.out"
    wait_for test -s "$data/setup.out"
    end=$(date +%s.%N)
    stop_watch
    setup_times+=("$(echo "$end - $start" | bc -l)")
done
compare=$(printf '%s\n' "${compare_times[@]}" | median)
setup=$(printf '%s\n' "${setup_times[@]}" | median)

printf 'latency (--delay 2)     %6.2f s   (target: at most 4 s)\n' "$latency"
printf 'idle CPU in 60 s        %6.2f s   (target: at most 0.1 s)\n' "$idle"
printf 'untar of 10,000 files   %6d runs (target: at most 5)\n' "$burst_runs"
# The first run is the watches and one comparison: what the watches add is the difference.
printf '100,000 folders: watch to its first run %.2f s, compare %.2f s: the watches %.2fx a comparison (target: at most 1.5x)\n' \
    "$setup" "$compare" "$(echo "($setup - $compare) / $compare" | bc -l)"
