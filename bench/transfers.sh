#!/usr/bin/env bash
# Times uploads of many small files over slow links with one transfer at a time and with
# several (`kestrune-cli update --transfers N`), both on loopback:
#   ftp   pyftpdlib that sends every reply 20 ms late (tests/common/ftp_server.py --reply-delay-ms)
#   sftp  OpenSSH's sshd behind a proxy that holds every chunk 10 ms each way
#         (bench/latency/delay_proxy.py)
# The tree is 500 files of 100 B to 8 KB in 10 folders; each run uploads it into an empty
# folder, and its time includes the comparisons before and after the update.
#
#   bench/transfers.sh [RUNS] [COUNTS...]   (default 1 run; counts 1 and 4)
#
# The tree is generated once under bench/data/transfers-tree (git-ignored). kestrune-cli comes
# from the release build in build/release, built here when missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-1}
shift || true
counts=("${@:-1 4}")
read -r -a counts <<<"${counts[*]}"
data="$root/bench/data"
tree="$data/transfers-tree"
cli=${KESTRUNE_CLI:-"$root/build/release/app/kestrune-cli"}

source "$root/bench/build_cli.sh"
source "$root/bench/servers.sh"
source "$root/bench/timing.sh"
source "$root/bench/trees.sh"

trap 'end_servers; rm -rf "$data/transfers-up"' EXIT

command -v bc >/dev/null || { echo "bench/transfers.sh needs bc (apt-get install bc)" >&2; exit 1; }
mkdir -p "$data"
[ -d "$tree" ] || generate_upload_tree "$tree"
build_cli
start_helper ftp_port ftp /usr/bin/python3 "$root/tests/common/ftp_server.py" --root "$data" --user bench \
    --password bench --reply-delay-ms 20
start_sshd
start_helper proxy_port proxy /usr/bin/python3 "$root/bench/latency/delay_proxy.py" --to "$sshd_port" --delay-ms 10
trust_sshd "$proxy_port"

kestrune() { HOME="$run/home" "$cli" "$@"; }
upload() {  # KIND N; what the run says goes to bench/data/transfers.err
    rm -rf "$data/transfers-up" && mkdir -p "$data/transfers-up"
    local target
    case $1 in
        ftp) target="ftp://bench:bench@127.0.0.1:$ftp_port/transfers-up" ;;
        sftp) target="sftp://$(id -un)@127.0.0.1:$proxy_port$data/transfers-up" ;;
    esac
    kestrune update "$tree" "$target" --action left-to-right --transfers "$2" 2>"$data/transfers.err"
}

declare -A result
for kind in ftp sftp; do
    for n in "${counts[@]}"; do
        times=()
        for ((r = 1; r <= runs; r++)); do
            t=$(time_once upload "$kind" "$n")
            diff -r "$tree" "$data/transfers-up" >/dev/null || { echo "$kind --transfers $n: the upload differs" >&2; exit 1; }
            times+=("$t")
            echo "  $kind --transfers $n run $r: $t s" >&2
        done
        result[$kind-$n]=$(printf '%s\n' "${times[@]}" | median)
    done
done

printf '%-6s %10s %10s %10s\n' kind transfers "median s" "vs 1"
for kind in ftp sftp; do
    for n in "${counts[@]}"; do
        printf '%-6s %10s %10.2f %10.2f\n' "$kind" "$n" "${result[$kind-$n]}" \
            "$(echo "${result[$kind-${counts[0]}]} / ${result[$kind-$n]}" | bc -l)"
    done
done
