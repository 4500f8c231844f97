#!/usr/bin/env bash
# Compares DownloadFile with curl on one file served by a private nginx on loopback, twice:
# unlimited (1 GiB), and capped at 25 MB/s per connection (256 MiB) as a CDN caps each
# connection, where segmented downloaders win; there aria2c -x4 -s4 runs as well.
#
# Usage: bench/download/run.sh [runs]   (runs per program, at least 9; default 9)
#
# Every program is timed the same way, from outside, as a whole process, and they take
# turns so that a change in the machine's load hits all alike.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/../common.sh"
bench_prepare "${1:-9}" bench_download download

make_data() {
    local file=$1 size=$2
    if [[ ! -f "$file" || $(stat -c %s "$file") -ne $size ]]; then
        echo "creating $file"
        # Random bytes, so that nothing on the way can make the body cheaper than it is.
        head -c "$size" /dev/urandom >"$file.part"
        mv "$file.part" "$file"
    fi
    # Bytes still waiting to reach the disk would slow whichever runs come first.
    sync "$file"
}

big="$data_dir/download-1g.bin"
big_size=$((1024 * 1024 * 1024))
capped="$data_dir/download-256m.bin"
capped_size=$((256 * 1024 * 1024))
make_data "$big" "$big_size"
make_data "$capped" "$capped_size"

work=$(mktemp -d "${TMPDIR:-/tmp}/bench-download.XXXXXX")
cleanup() {
    bench_nginx_stop
    rm -rf "$work"
}
trap cleanup EXIT INT TERM
bench_nginx_start "$data_dir" "$work"
base="http://127.0.0.1:$nginx_port"
echo "serving $base/"

# Pull the files into the page cache once, so that no run pays for reading the disk.
curl -s -o /dev/null "$base/$(basename "$big")"
curl -s -o /dev/null "$base/$(basename "$capped")"

out="$work/out.bin"
now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.4f", b - a }'; }

check_size() {
    local got
    got=$(stat -c %s "$out")
    if [[ $got -ne $2 ]]; then
        echo "$1 wrote $got bytes instead of $2" >&2
        exit 1
    fi
}

# The per-request log lines would only clutter the figures.
run_ours() { report=$(QT_LOGGING_RULES='marovia.http.info=false' "$bench" "$1" "$out"); }
run_curl() { curl -s -o "$out" "$1"; }
run_aria2c() {
    aria2c -q -x4 -s4 --min-split-size=1M --file-allocation=none --allow-overwrite=true \
        --auto-file-renaming=false -d "$(dirname "$out")" -o "$(basename "$out")" "$1"
}

# bench_round NAME URL SIZE TOOLS...: `runs` turns of every tool; prints the medians.
bench_round() {
    local name=$1 url=$2 size=$3
    shift 3
    local tools=("$@") tool i t0 t1 line rss peak_rss=0
    declare -A times=()
    echo "== $name: $url"
    for ((i = 1; i <= runs; i++)); do
        line="run $i:"
        for tool in "${tools[@]}"; do
            rm -f "$out"
            t0=$(now)
            "run_$tool" "$url"
            t1=$(now)
            check_size "$tool" "$size"
            times[$tool]+="$(elapsed "$t0" "$t1") "
            line+=" $tool $(elapsed "$t0" "$t1") s"
            if [[ $tool == ours ]]; then
                rss=$(awk '$1 == "peak_rss_kib" { print $2 }' <<<"$report")
                ((rss > peak_rss)) && peak_rss=$rss
            fi
            # Dropping the file at once keeps its dirty pages from weighing on the next run.
            rm -f "$out"
        done
        echo "$line"
    done
    local ours_median curl_median
    ours_median=$(bench_median ${times[ours]})
    curl_median=$(bench_median ${times[curl]})
    echo "runs each: $runs"
    for tool in "${tools[@]}"; do
        local m
        m=$(bench_median ${times[$tool]})
        awk -v t="$tool" -v m="$m" -v size="$size" -v ours="$ours_median" 'BEGIN {
            printf "%-7s median %8.3f s  %5.0f MB/s  ours/%s %.3f\n", t, m, size / 1e6 / m, t, ours / m
        }'
    done
    awk -v o="$ours_median" -v c="$curl_median" -v rss="$peak_rss" 'BEGIN {
        printf "speed-up over curl: %.2fx   bench_download peak RSS: %.1f MiB\n", c / o, rss / 1024
    }'
}

bench_round "unlimited loopback, 1 GiB" "$base/$(basename "$big")" "$big_size" ours curl
bench_round "25 MB/s per connection, 256 MiB" "$base/limited/$(basename "$capped")" \
    "$capped_size" ours curl aria2c
