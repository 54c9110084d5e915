#!/usr/bin/env bash
# Times comparing a tree of 10,000 files in 100 folders on a loopback FTP server (Debian's
# pyftpdlib) with a local copy of it: `kestrune-cli compare LOCAL ftp://...` against
# `lftp -e 'mirror --dry-run ...'` of the same tree. lftp lists with LIST here; its mirror also
# asks the server for every file's exact time (MDTM), so `lftp -e 'find ...'`, a recursive
# listing alone, is timed as well: it is the fair yardstick for the listing work itself.
# kestrune-cli lists with MLSD, which this server offers, so lftp's `find` with MLSD is timed
# too: the like-for-like figure.
#
#   bench/ftp.sh [RUNS]     (default 3 runs per tool; prints the medians and the ratio)
#
# The tree is generated once under bench/data/ftp-tree (git-ignored) and reused; the server
# serves bench/data, so the remote tree is /ftp-tree. kestrune-cli comes from the release
# build in build/release, built here when missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-3}
data="$root/bench/data"
tree="$data/ftp-tree"
cli=${KESTRUNE_CLI:-"$root/build/release/app/kestrune-cli"}  # override to time another build
user=bench
password=bench

source "$root/bench/build_cli.sh"
source "$root/bench/servers.sh"
source "$root/bench/timing.sh"
source "$root/bench/trees.sh"

# The yardstick, the server and the arithmetic come from Debian, installed when missing.
need=()
command -v lftp >/dev/null || need+=(lftp)
command -v bc >/dev/null || need+=(bc)
/usr/bin/python3 -c 'import pyftpdlib' 2>/dev/null || need+=(python3-pyftpdlib)
if [ ${#need[@]} -gt 0 ]; then
    echo "Installing ${need[*]}..." >&2
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    $sudo apt-get update >&2
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${need[@]}" >&2
fi
mkdir -p "$data"
[ -d "$tree" ] || generate_tree "$tree"
build_cli
start_helper ftp_port ftp /usr/bin/python3 "$root/tests/common/ftp_server.py" --root "$data" --user "$user" \
    --password "$password"
location="ftp://$user:$password@127.0.0.1:$ftp_port/ftp-tree"
echo "Tree: $(find "$tree" -type f | wc -l) files in $(find "$tree" -mindepth 1 -type d | wc -l) folders; $runs runs per tool" >&2

rows=$("$cli" compare "$tree" "$location" 2>/dev/null | wc -l || true)
echo "kestrune-cli compare reports $rows rows (the copies are equal: expect none)" >&2

declare -A result
tools=(lftp-mirror lftp-find lftp-mlsd kestrune)
for tool in "${tools[@]}"; do
    times=()
    for ((r = 1; r <= runs; r++)); do
        case $tool in
            lftp-mirror) t=$(time_once lftp -u "$user,$password" -p "$ftp_port" \
                      -e "set ftp:use-mlsd off; mirror --dry-run /ftp-tree $tree; quit" 127.0.0.1) ;;
            lftp-find) t=$(time_once lftp -u "$user,$password" -p "$ftp_port" \
                      -e "set ftp:use-mlsd off; find /ftp-tree; quit" 127.0.0.1) ;;
            lftp-mlsd) t=$(time_once lftp -u "$user,$password" -p "$ftp_port" \
                      -e "set ftp:use-mlsd on; find /ftp-tree; quit" 127.0.0.1) ;;
            kestrune) t=$(time_once "$cli" compare "$tree" "$location") ;;
        esac
        times+=("$t")
        echo "  $tool run $r: $t s" >&2
    done
    result[$tool]=$(printf '%s\n' "${times[@]}" | median)
done

printf '%-12s %10s %14s %12s %12s\n' tool "median s" "vs lftp-mirror" "vs lftp-find" "vs lftp-mlsd"
for tool in "${tools[@]}"; do
    printf '%-12s %10.2f %14.2f %12.2f %12.2f\n' "$tool" "${result[$tool]}" \
        "$(echo "${result[$tool]} / ${result[lftp-mirror]}" | bc -l)" "$(echo "${result[$tool]} / ${result[lftp-find]}" | bc -l)" \
        "$(echo "${result[$tool]} / ${result[lftp-mlsd]}" | bc -l)"
done
