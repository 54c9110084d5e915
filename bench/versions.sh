#!/usr/bin/env bash
# What keeping versions on the written side costs, against the same run without them:
#   mirror   a forced mirror that replaces 500 small files (100 B to 8 KB in 10 folders) on
#            OpenSSH's sshd behind a proxy that holds every chunk 10 ms each way
#            (bench/latency/delay_proxy.py), without versions and with --versions side: each
#            version is a rename on the server;
#   listing  `kestrune-cli versions` of one path among 10,000 kept versions in a local folder,
#            against `find` listing the same folder.
#
#   bench/versions.sh [RUNS]   (default 3)
#
# The trees are generated once under bench/data (git-ignored). kestrune-cli comes from the
# release build in build/release, built here when missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-3}
data="$root/bench/data"
tree="$data/transfers-tree"
cli=${KESTRUNE_CLI:-"$root/build/release/app/kestrune-cli"}

source "$root/bench/build_cli.sh"
source "$root/bench/servers.sh"
source "$root/bench/timing.sh"
source "$root/bench/trees.sh"

trap 'end_servers; rm -rf "$data/versions-old" "$data/versions-up" "$data/versions-many"' EXIT

command -v bc >/dev/null || { echo "bench/versions.sh needs bc (apt-get install bc)" >&2; exit 1; }
mkdir -p "$data"
[ -d "$tree" ] || generate_upload_tree "$tree"
build_cli
start_sshd
start_helper proxy_port proxy /usr/bin/python3 "$root/bench/latency/delay_proxy.py" --to "$sshd_port" --delay-ms 10
trust_sshd "$proxy_port"

# The server's tree: every file of the source with other bytes and an older time, so that the
# mirror replaces all 500.
rm -rf "$data/versions-old" && cp -a "$tree" "$data/versions-old"
find "$data/versions-old" -type f -exec sh -c 'printf old >>"$1"; touch -d 2020-01-01 "$1"' _ {} \;

kestrune() { HOME="$run/home" "$cli" "$@"; }
mirror() {  # "" or "--versions side"
    kestrune update "$tree" "sftp://$(id -un)@127.0.0.1:$proxy_port$data/versions-up" --action left-to-right \
        --force $1 2>"$data/versions.err"
}
declare -A result
for mode in plain versions; do
    times=()
    for ((r = 1; r <= runs; r++)); do
        rm -rf "$data/versions-up" && cp -a "$data/versions-old" "$data/versions-up"
        flag=""
        [ "$mode" = versions ] && flag="--versions side"
        t=$(time_once mirror "$flag")
        diff -r -x '.kn~versions~' "$tree" "$data/versions-up" >/dev/null || { echo "$mode: the mirror differs" >&2; exit 1; }
        if [ "$mode" = versions ]; then
            kept=$(find "$data/versions-up/.kn~versions~" -type f | wc -l)
            [ "$kept" -eq 500 ] || { echo "versions: $kept versions kept, not 500" >&2; exit 1; }
        fi
        times+=("$t")
        echo "  mirror $mode run $r: $t s" >&2
    done
    result[$mode]=$(printf '%s\n' "${times[@]}" | median)
done

# 10,000 versions of 100 paths in one folder, named as the program names them.
many="$data/versions-many"
rm -rf "$many" && mkdir -p "$many/.kn~versions~"
/usr/bin/python3 - "$many/.kn~versions~" <<'PY'
import os, sys, time
def check(text):
    h = 2166136261
    for c in text.encode():
        h = ((h ^ c) * 16777619) & 0xFFFFFFFF
    return "%08x" % h
folder = sys.argv[1]
start = 1797003975
for i in range(10000):
    t = time.gmtime(start - i * 3600)
    body = "p%03d.txt~%sZ~R" % (i % 100, time.strftime("%Y%m%dT%H%M%S.000", t))
    with open(os.path.join(folder, body + "~" + check(body)), "w") as f:
        f.write("v")
PY
times=()
peer=()
for ((r = 1; r <= runs; r++)); do
    times+=("$(time_once kestrune versions "$many" p042.txt)")
    peer+=("$(time_once find "$many/.kn~versions~" -name 'p042.txt~*')")
done
count=$(kestrune versions "$many" p042.txt 2>/dev/null | wc -l)
[ "$count" -eq 100 ] || { echo "listing: $count versions of p042.txt, not 100" >&2; exit 1; }
result[listing]=$(printf '%s\n' "${times[@]}" | median)
result[find]=$(printf '%s\n' "${peer[@]}" | median)

printf '%-28s %10s %10s\n' run "median s" ratio
printf '%-28s %10.2f %10s\n' "mirror, no versions" "${result[plain]}" 1.00
printf '%-28s %10.2f %10.2f\n' "mirror, --versions side" "${result[versions]}" \
    "$(echo "${result[versions]} / ${result[plain]}" | bc -l)"
printf '%-28s %10.3f %10s\n' "find, one path's versions" "${result[find]}" 1.00
printf '%-28s %10.3f %10.2f\n' "versions, one of 10,000" "${result[listing]}" \
    "$(echo "${result[listing]} / ${result[find]}" | bc -l)"
