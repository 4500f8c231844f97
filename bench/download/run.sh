#!/usr/bin/env bash
# Compares DownloadFile with curl on one 1 GiB file served by a private nginx on loopback.
#
# Usage: bench/download/run.sh [runs]   (runs per program, at least 9; default 9)
#
# Both programs are timed the same way, from outside, as whole processes, and they take
# turns so that a change in the machine's load hits both alike.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/../common.sh"
bench_prepare "${1:-9}" bench_download download
data="$data_dir/download-1g.bin"
size=$((1024 * 1024 * 1024))
if [[ ! -f "$data" || $(stat -c %s "$data") -ne $size ]]; then
    echo "creating $data"
    # Random bytes, so that nothing on the way can make the body cheaper than it is.
    head -c "$size" /dev/urandom >"$data.part"
    mv "$data.part" "$data"
fi
# A gigabyte still waiting to reach the disk would slow whichever runs come first.
sync "$data"

work=$(mktemp -d "${TMPDIR:-/tmp}/bench-download.XXXXXX")
nginx_pid=
cleanup() {
    if [[ -n "$nginx_pid" ]]; then
        kill "$nginx_pid" 2>/dev/null || true
        wait "$nginx_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

free_port() {
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# Everything nginx writes stays inside $work: nothing of the system's defaults is touched.
start_nginx() {
    local port=$1
    mkdir -p "$work/nginx/logs" "$work/nginx/temp"
    cat >"$work/nginx/nginx.conf" <<CONF
daemon off;
master_process off;
worker_processes 1;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log warn;
events { worker_connections 64; }
http {
    access_log off;
    sendfile on;
    tcp_nopush on;
    client_body_temp_path $work/nginx/temp/client;
    proxy_temp_path $work/nginx/temp/proxy;
    fastcgi_temp_path $work/nginx/temp/fastcgi;
    uwsgi_temp_path $work/nginx/temp/uwsgi;
    scgi_temp_path $work/nginx/temp/scgi;
    types { application/octet-stream bin; }
    server {
        listen 127.0.0.1:$port;
        root $data_dir;
    }
}
CONF
    nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -e "$work/nginx/logs/error.log" &
    nginx_pid=$!
    local i
    for i in $(seq 50); do
        if curl -s -o /dev/null -r 0-0 "http://127.0.0.1:$port/$(basename "$data")"; then
            return 0
        fi
        if ! kill -0 "$nginx_pid" 2>/dev/null; then
            wait "$nginx_pid" 2>/dev/null || true
            nginx_pid=
            return 1
        fi
        sleep 0.1
    done
    return 1
}

port=
for attempt in 1 2 3 4 5; do
    candidate=$(free_port)
    if start_nginx "$candidate"; then
        port=$candidate
        break
    fi
done
if [[ -z "$port" ]]; then
    echo "nginx did not start; see $work/nginx/logs/error.log" >&2
    cat "$work/nginx/logs/error.log" >&2 || true
    exit 1
fi
url="http://127.0.0.1:$port/$(basename "$data")"
echo "serving $url"

# Pull the file into the page cache once, so that no run pays for reading the disk.
curl -s -o /dev/null "$url"

out="$work/out.bin"
ours_times=()
curl_times=()
peak_rss=0

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.4f", b - a }'; }

check_size() {
    local got
    got=$(stat -c %s "$out")
    if [[ $got -ne $size ]]; then
        echo "$1 wrote $got bytes instead of $size" >&2
        exit 1
    fi
}

for i in $(seq "$runs"); do
    rm -f "$out"
    t0=$(now)
    report=$("$bench" "$url" "$out")
    t1=$(now)
    check_size bench_download
    ours_times+=("$(elapsed "$t0" "$t1")")
    rss=$(awk '$1 == "peak_rss_kib" { print $2 }' <<<"$report")
    (( rss > peak_rss )) && peak_rss=$rss
    # Dropping the file at once keeps a gigabyte of dirty pages from weighing on the next run.
    rm -f "$out"

    t0=$(now)
    curl -s -o "$out" "$url"
    t1=$(now)
    check_size curl
    curl_times+=("$(elapsed "$t0" "$t1")")
    rm -f "$out"

    echo "run $i: bench_download ${ours_times[-1]} s, curl ${curl_times[-1]} s"
done

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ours=$(median "${ours_times[@]}")
theirs=$(median "${curl_times[@]}")

awk -v ours="$ours" -v theirs="$theirs" -v size="$size" -v rss="$peak_rss" -v runs="$runs" 'BEGIN {
    printf "runs each:              %d\n", runs
    printf "bench_download median:  %.3f s  %.0f MB/s\n", ours, size / 1e6 / ours
    printf "curl median:            %.3f s  %.0f MB/s\n", theirs, size / 1e6 / theirs
    printf "time ratio ours/curl:   %.3f\n", ours / theirs
    printf "bench_download peak RSS: %.1f MiB\n", rss / 1024
}'
