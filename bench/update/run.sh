#!/usr/bin/env bash
# Times a whole update by the real Stellhaven (version 7 to 9: version check, download of a
# ~430 MB patch of ~3,000 files from a private nginx on loopback, unpacking, staged
# installation, start of the launcher) against `curl -o` followed by `bsdtar -xf` of the same
# archive. Two rounds: on the machine as it is, then while a CPU-bound process of normal
# priority (started here) keeps one core busy.
#
# Usage: bench/update/run.sh [runs]   (runs per program and round, at least 9; default 9)
#
# Both are timed the same way, from outside, as whole processes, into a fresh folder after
# the previous run's data has been flushed; they take turns so that a change in the
# machine's load hits both alike. Runs under Xvfb (started here when there is no display).
set -euo pipefail

if [[ -z "${DISPLAY:-}" ]]; then
    exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$0" "$@"
fi

source "$(dirname "${BASH_SOURCE[0]}")/../common.sh"
bench_prepare "${1:-9}" Stellhaven update
updater="$root/build/release/updater/Stellhaven"

# The patch: the game-client-shaped archive of the extraction benchmark, plus the version
# file that the update brings.
client="$data_dir/game-client.zip"
if [[ ! -f "$client" ]]; then
    python3 bench/extract/generate_archive.py "$client"
fi
site="$data_dir/update-site"
patch="$site/launcher/patch/patch9.zip"
if [[ ! -f "$patch" || "$patch" -ot "$client" ]]; then
    mkdir -p "$site/launcher/patch"
    cp "$client" "$patch.part"
    python3 - "$patch.part" <<'PY'
import sys
import zipfile

with zipfile.ZipFile(sys.argv[1], "a", compression=zipfile.ZIP_DEFLATED) as z:
    z.writestr("init.xml", "<init><host>http://127.0.0.1/</host><LauncherVer>9</LauncherVer></init>")
PY
    mv "$patch.part" "$patch"
fi
echo "<v><LauncherVer>9</LauncherVer></v>" >"$site/launcher/ver.xml"
sync "$patch"
patch_size=$(stat -c %s "$patch")
files=$(python3 -c 'import sys, zipfile; print(sum(not n.endswith("/") for n in zipfile.ZipFile(sys.argv[1]).namelist()))' "$patch")

work=$(mktemp -d "$data_dir/update.XXXXXX")
busy_pid=
cleanup() {
    if [[ -n "$busy_pid" ]]; then
        kill "$busy_pid" 2>/dev/null || true
        wait "$busy_pid" 2>/dev/null || true
    fi
    bench_nginx_stop
    rm -rf "$work"
}
trap cleanup EXIT INT TERM
bench_nginx_start "$site" "$work"
host="http://127.0.0.1:$nginx_port/"
echo "serving $host: patch9.zip, $patch_size bytes, $files files"
# Pull the patch into the page cache once, so that no run pays for reading the disk.
curl -s -o /dev/null "${host}launcher/patch/patch9.zip"

fresh() {
    rm -rf "$work/run"
    mkdir -p "$work/run"
    # Dirty pages of the last run would otherwise be written back during this one.
    sync
}

# A version 7 installation: the updater, its version file and a launcher that only notes
# that it was started.
install_v7() {
    local dir=$work/run/install
    mkdir -p "$dir"
    cp "$updater" "$dir/Stellhaven"
    printf '<init><host>%s</host><LauncherVer>7</LauncherVer></init>' "$host" >"$dir/init.xml"
    printf '#!/bin/sh\ntouch "$(dirname "$0")/Quorlin.started"\n' >"$dir/Quorlin"
    chmod +x "$dir/Quorlin"
}

run_ours() {
    local dir=$work/run/install
    /usr/bin/time -f '%M' -o "$work/rss" "$dir/Stellhaven" >/dev/null 2>&1
}
check_ours() {
    local dir=$work/run/install
    # The launcher stand-in may still be starting when the updater has ended.
    for _ in $(seq 50); do
        [[ -f "$dir/Quorlin.started" ]] && break
        sleep 0.1
    done
    if [[ ! -f "$dir/Quorlin.started" ]] || ! grep -q '<LauncherVer>9<' "$dir/init.xml"; then
        echo "the update did not complete; see the support log" >&2
        exit 1
    fi
}

run_reference() {
    mkdir -p "$work/run/ref/out"
    curl -s -o "$work/run/ref/patch9.zip" "${host}launcher/patch/patch9.zip"
    bsdtar -xf "$work/run/ref/patch9.zip" -C "$work/run/ref/out"
}

now_ns() { date +%s%N; }

# round NAME: `runs` turns of both; prints the medians and the ratio.
round() {
    local name=$1 i start end ms line ours=() reference=() rss=()
    echo "== $name"
    for ((i = 1; i <= runs; i++)); do
        fresh
        install_v7
        start=$(now_ns)
        run_ours
        end=$(now_ns)
        check_ours
        ms=$(((end - start) / 1000000))
        ours+=("$ms")
        rss+=("$(cat "$work/rss")")
        line="run $i: ours $ms ms"

        fresh
        start=$(now_ns)
        run_reference
        end=$(now_ns)
        ms=$(((end - start) / 1000000))
        reference+=("$ms")
        echo "$line, curl+bsdtar $ms ms"
    done
    python3 - "${ours[*]}" "${reference[*]}" "${rss[*]}" <<'PY'
import statistics
import sys

ours, ref, rss = ([int(t) for t in arg.split()] for arg in sys.argv[1:4])
mo, mr = statistics.median(ours), statistics.median(ref)
print(f"runs each: {len(ours)}")
print(f"median ours          {mo / 1000:7.3f} s")
print(f"median curl + bsdtar {mr / 1000:7.3f} s")
print(f"time ratio ours / (curl + bsdtar): {mo / mr:.2f}")
print(f"peak RSS of the updater: median {statistics.median(rss) / 1024:.1f} MiB, max {max(rss) / 1024:.1f} MiB")
PY
}

round "machine as it is"

# One CPU-bound process of normal priority, as a player's other program would be.
sh -c 'while :; do :; done' &
busy_pid=$!
round "one core kept busy by another process"
kill "$busy_pid"
wait "$busy_pid" 2>/dev/null || true
busy_pid=
