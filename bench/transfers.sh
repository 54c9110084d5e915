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
source "$root/bench/timing.sh"

# start_child VAR COMMAND...: starts a helper that prints "PORT <n>" and ends when its stdin
# (a FIFO held open on a new descriptor) closes; sets VAR to the port.
start_child() {
    local var=$1 fifo out fd
    shift
    fifo=$(mktemp -u) out=$(mktemp)
    mkfifo "$fifo"
    "$@" <"$fifo" >"$out" &
    exec {fd}>"$fifo"
    rm -f "$fifo"
    fds+=("$fd")
    for _ in $(seq 100); do
        port=$(awk '/^PORT/ { print $2 }' "$out")
        if [ -n "$port" ]; then
            printf -v "$var" '%s' "$port"
            return 0
        fi
        sleep 0.1
    done
    echo "$* did not start" >&2
    exit 1
}

start_sshd() {
    run=$(mktemp -d)
    mkdir -p "$run/home/.ssh" /run/sshd
    ssh-keygen -q -t ed25519 -N '' -f "$run/host_key"
    ssh-keygen -q -t ed25519 -N '' -f "$run/home/.ssh/id_ed25519"
    cp "$run/home/.ssh/id_ed25519.pub" "$run/authorized_keys"
    cat >"$run/sshd_config" <<CONF
HostKey $run/host_key
PidFile none
AuthorizedKeysFile $run/authorized_keys
PermitRootLogin yes
StrictModes no
UsePAM no
PasswordAuthentication no
KbdInteractiveAuthentication no
Subsystem sftp internal-sftp
LogLevel ERROR
MaxSessions 32
MaxStartups 32
CONF
    sshd_port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    /usr/sbin/sshd -D -e -f "$run/sshd_config" -p "$sshd_port" -o ListenAddress=127.0.0.1 2>"$run/sshd.log" &
    sshd_pid=$!
    for _ in $(seq 100); do
        (exec 9<>"/dev/tcp/127.0.0.1/$sshd_port") 2>/dev/null && break
        sleep 0.1
    done
}

cleanup() {
    for fd in "${fds[@]}"; do eval "exec $fd>&-"; done
    [ -n "${sshd_pid:-}" ] && kill "$sshd_pid" 2>/dev/null || true
    [ -n "${run:-}" ] && rm -rf "$run"
    rm -rf "$data/transfers-up"
}

generate_small_tree() {
    echo "Generating $tree (once)..." >&2
    rm -rf "$tree.tmp"
    /usr/bin/python3 - "$tree.tmp" <<'PY'
import os, random, sys
root = sys.argv[1]
rnd = random.Random(11)
for i in range(500):
    folder = os.path.join(root, "d%02d" % (i % 10))
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "f%03d.txt" % i)
    with open(path, "wb") as f:
        f.write(rnd.randbytes(rnd.randint(100, 8192)))
    os.utime(path, (1700000000, 1700000000))
PY
    mv "$tree.tmp" "$tree"
}

command -v bc >/dev/null || { echo "bench/transfers.sh needs bc (apt-get install bc)" >&2; exit 1; }
mkdir -p "$data"
[ -d "$tree" ] || generate_small_tree
build_cli
fds=()
trap cleanup EXIT
start_child ftp_port /usr/bin/python3 "$root/tests/common/ftp_server.py" --root "$data" --user bench \
    --password bench --reply-delay-ms 20
start_sshd
start_child proxy_port /usr/bin/python3 "$root/bench/latency/delay_proxy.py" --to "$sshd_port" --delay-ms 10
echo "[127.0.0.1]:$proxy_port $(cut -d' ' -f1,2 "$run/host_key.pub")" >"$run/home/.ssh/known_hosts"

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
