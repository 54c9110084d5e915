#!/usr/bin/env bash
# Times transfers over slow links, all on loopback: kestrune-cli against the usual tools.
#   FTP   pyftpdlib (tests/common/ftp_server.py) sending every reply 20 ms late; against
#         `lftp mirror -R --parallel=4` (uploads) and `lftp mirror --parallel=4` (downloads)
#   SFTP  OpenSSH's sshd behind bench/latency/delay_proxy.py, which holds every byte 10 ms in
#         each direction; against OpenSSH's `sftp` (put -r / get -r), `rclone copy` (4 transfers)
#         and `rsync -a` over ssh
# Each tool uploads and downloads 500 small files (10 folders, 100 B - 8 KB) and one 200 MB file
# into an empty folder. kestrune-cli's times include its comparison before and after the update.
#
#   bench/latency.sh [RUNS] [WORK...]   RUNS per tool (default 1); WORK: any of ftp-small ftp-big
#                                       sftp-small sftp-big (default all)
#   KESTRUNE_OPTIONS="..."              more options for kestrune-cli update, e.g. --multi-thread
#   KESTRUNE_COUNT_FTP=1                also counts the FTP commands kestrune-cli sends per file
#   LATENCY_TOOLS="kestrune ..."        times only these tools (to compare two builds of kestrune-cli)
#
# lftp and rclone are installed from Debian when missing (rsync, sftp and sshd are needed too).
# The trees are generated once under bench/data (git-ignored). kestrune-cli comes from the
# release build in build/release, built here when missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-1}
shift || true
works=("$@")
[ ${#works[@]} -gt 0 ] || works=(ftp-small ftp-big sftp-small sftp-big)
data="$root/bench/data"
cli=${KESTRUNE_CLI:-"$root/build/release/app/kestrune-cli"}
ftp_delay_ms=20
ssh_delay_ms=10

source "$root/bench/build_cli.sh"
source "$root/bench/servers.sh"
source "$root/bench/timing.sh"
source "$root/bench/trees.sh"

need=()
for tool in lftp rclone rsync bc sftp; do command -v "$tool" >/dev/null || need+=("$tool"); done
[ -x /usr/sbin/sshd ] || need+=(openssh-server)
/usr/bin/python3 -c 'import pyftpdlib' 2>/dev/null || need+=(python3-pyftpdlib)
if [ ${#need[@]} -gt 0 ]; then
    need=("${need[@]/sftp/openssh-client}")
    echo "Installing ${need[*]}..." >&2
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    $sudo apt-get update >&2
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${need[@]}" >&2
fi

# 500 small files (bench/trees.sh) and one 200 MB file of random bytes.
small="$data/latency-small"
big="$data/latency-big"
[ -d "$small" ] || generate_upload_tree "$small"
if [ ! -f "$big/big.bin" ]; then
    echo "Generating a 200 MB file (once)..." >&2
    mkdir -p "$big"
    head -c $((200 * 1048576)) /dev/urandom >"$big/big.bin.tmp" && mv "$big/big.bin.tmp" "$big/big.bin"
fi
build_cli

# FTP: the server serves $run/ftp; the sources are copied in under /src.
mkdir -p "$run/ftp/src"
cp -a "$small" "$run/ftp/src/small"
mkdir -p "$run/ftp/src/big" && cp -a "$big/big.bin" "$run/ftp/src/big/"
start_helper ftp_port ftp /usr/bin/python3 "$root/tests/common/ftp_server.py" --root "$run/ftp" --user bench \
    --password bench --reply-delay-ms "$ftp_delay_ms" --log-commands "$run/ftp.commands"

# SFTP: sshd on a free port with keys made for the run, the delaying proxy in front of it.
start_sshd
start_helper ssh_port proxy /usr/bin/python3 "$root/bench/latency/delay_proxy.py" --to "$sshd_port" --delay-ms "$ssh_delay_ms"
trust_sshd "$ssh_port"
user=$(id -un)
key="$run/home/.ssh/id_ed25519"
ssh_opts="-F /dev/null -i $key -o UserKnownHostsFile=$run/home/.ssh/known_hosts -o BatchMode=yes"

read -r -a options <<<"${KESTRUNE_OPTIONS:-}"
kestrune() { HOME="$run/home" "$cli" update "$@" "${options[@]}" >"$run/kestrune.out" 2>&1; }
ftp_location="ftp://bench:bench@127.0.0.1:$ftp_port"
sftp_location="sftp://$user@127.0.0.1:$ssh_port"
lftp_do() { lftp -u bench,bench -p "$ftp_port" -e "set cmd:fail-exit yes; $1; quit" 127.0.0.1; }
sftp_do() { echo "$1" >"$run/sftp.batch" && sftp -q -b "$run/sftp.batch" -P "$ssh_port" $ssh_opts "$user@127.0.0.1"; }
rclone_remote=":sftp,host=127.0.0.1,port=$ssh_port,user=$user,key_file=$key,known_hosts_file=$run/home/.ssh/known_hosts:"
# Without --sftp-disable-hashcheck rclone runs md5sum over ssh for every file (over 1 s a file here).
rclone_do() { rclone copy --transfers 4 --sftp-disable-hashcheck --config /dev/null "$1" "$2"; }
rsync_do() { rsync -a -e "ssh -p $ssh_port $ssh_opts" "$1" "$2"; }

# One job: WORK DIRECTION TOOL; the local source of an upload and the server source of a
# download are the same tree; every destination starts empty.
job() {
    local work=$1 way=$2 tool=$3 kind=${1%%-*} what=${1#*-}
    local local_src="$small" ftp_src="/src/small" sftp_src="$run/ftp/src/small"
    if [ "$what" = big ]; then local_src="$big" ftp_src="/src/big" sftp_src="$run/ftp/src/big"; fi
    local down="$run/down" up_ftp="/up" up_sftp="$run/ftp/up"
    case "$kind-$way-$tool" in
        ftp-up-kestrune) kestrune "$local_src" "$ftp_location$up_ftp" --action left-to-right ;;
        ftp-up-lftp) lftp_do "mirror -R --parallel=4 $local_src $up_ftp" ;;
        ftp-down-kestrune) kestrune "$down" "$ftp_location$ftp_src" --action right-to-left ;;
        ftp-down-lftp) lftp_do "mirror --parallel=4 $ftp_src $down" ;;
        sftp-up-kestrune) kestrune "$local_src" "$sftp_location$up_sftp" --action left-to-right ;;
        sftp-up-sftp) sftp_do "put -r $local_src/. $up_sftp" ;;
        sftp-up-rclone) rclone_do "$local_src" "$rclone_remote$up_sftp" ;;
        sftp-up-rsync) rsync_do "$local_src/" "$user@127.0.0.1:$up_sftp/" ;;
        sftp-down-kestrune) kestrune "$down" "$sftp_location$sftp_src" --action right-to-left ;;
        sftp-down-sftp) sftp_do "get -r $sftp_src/. $down" ;;
        sftp-down-rclone) rclone_do "$rclone_remote$sftp_src" "$down" ;;
        sftp-down-rsync) rsync_do "$user@127.0.0.1:$sftp_src/" "$down/" ;;
    esac
}

prepare() { rm -rf "$run/down" "$run/ftp/up" "$run/kestrune.out" && mkdir -p "$run/down" "$run/ftp/up"; }

# The copy a job made must be the source, byte for byte.
check() {
    local way=$1 what=$2
    local src="$small" got="$run/ftp/up"
    [ "$what" = big ] && src="$big"
    [ "$way" = down ] && got="$run/down"
    if ! diff -r "$src" "$got" >"$run/diff.txt" 2>&1; then
        echo "  the copy differs from its source:" >&2
        head -5 "$run/diff.txt" >&2
        [ ! -f "$run/kestrune.out" ] || grep -v '://' "$run/kestrune.out" | tail -5 >&2
        exit 1
    fi
}

declare -A result
rows=()
for work in "${works[@]}"; do
    kind=${work%%-*}
    tools=(kestrune lftp)
    [ "$kind" = sftp ] && tools=(kestrune sftp rsync rclone)
    [ -n "${LATENCY_TOOLS:-}" ] && read -r -a tools <<<"$LATENCY_TOOLS"
    for way in up down; do
        for tool in "${tools[@]}"; do
            times=()
            for ((r = 1; r <= runs; r++)); do
                prepare
                : >"$run/ftp.commands"
                t=$(time_once job "$work" "$way" "$tool")
                check "$way" "${work#*-}"
                times+=("$t")
                echo "  $work $way $tool run $r: $t s" >&2
                if [ "$tool-$kind" = kestrune-ftp ] && [ -n "${KESTRUNE_COUNT_FTP:-}" ]; then
                    files=$(find "$run/ftp/src/${work#*-}" -type f | wc -l)
                    echo "    FTP commands: $(wc -l <"$run/ftp.commands") in all, by verb:" \
                        "$(sort "$run/ftp.commands" | uniq -c | sort -rn | awk '{ n = $1; $1 = ""; printf "%s%s %d", sep, $0, n; sep = "," }')" \
                        "for $files files" >&2
                fi
            done
            result["$work $way $tool"]=$(printf '%s\n' "${times[@]}" | median)
            rows+=("$work $way $tool")
        done
    done
done

printf '%-26s %10s %12s\n' "work, direction, tool" "median s" "kestrune / it"
for row in "${rows[@]}"; do
    set -- $row
    printf '%-26s %10.2f %12.2f\n' "$row" "${result[$row]}" "$(echo "${result[$1 $2 kestrune]} / ${result[$row]}" | bc -l)"
done
