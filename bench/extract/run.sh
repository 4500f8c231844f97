#!/usr/bin/env bash
# Compares ExtractZipToDirectory with bsdtar and Info-ZIP unzip on an archive shaped like a
# game client (bench/extract/generate_archive.py: ~3,000 files, ~600 MB unpacked).
#
# Usage: bench/extract/run.sh [runs]   (runs per program, at least 9; default 9)
#
# Every program is timed the same way, from outside, as a whole process, into a fresh
# folder, after the previous run's data has been flushed; they take turns so that a change
# in the machine's load hits all of them alike.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/../common.sh"
bench_prepare "${1:-9}" bench_extract extract
archive="$data_dir/game-client.zip"
if [[ ! -f "$archive" ]]; then
    python3 bench/extract/generate_archive.py "$archive"
fi
sync "$archive"

work=$(mktemp -d "$data_dir/extract.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

fresh() {
    rm -rf "$work/out"
    mkdir "$work/out"
    # Dirty pages of the last run would otherwise be written back during this one.
    sync
}

now_ns() { date +%s%N; }

run_ours() { "$bench" "$archive" "$work/out/" >"$work/ours.log"; }
run_bsdtar() { bsdtar -xf "$archive" -C "$work/out"; }
run_unzip() { unzip -o -q "$archive" -d "$work/out"; }

# Same files, same bytes as bsdtar writes, before anything is timed.
fresh
run_ours
mv "$work/out" "$work/reference-ours"
fresh
run_bsdtar
if ! diff -r -q "$work/reference-ours" "$work/out" >/dev/null; then
    echo "our extraction differs from bsdtar's" >&2
    exit 1
fi
rm -rf "$work/reference-ours"

declare -A times
rss=()
for ((i = 1; i <= runs; i++)); do
    line="run $i:"
    for tool in ours bsdtar unzip; do
        fresh
        start=$(now_ns)
        "run_$tool"
        end=$(now_ns)
        ms=$(( (end - start) / 1000000 ))
        times[$tool]+="$ms "
        line+=" $tool $ms ms"
        if [[ $tool == ours ]]; then
            rss+=("$(sed -n 's/.*peak_rss_kib=\([0-9]*\).*/\1/p' "$work/ours.log")")
        fi
    done
    echo "$line"
done

python3 - "${times[ours]}" "${times[bsdtar]}" "${times[unzip]}" "${rss[*]}" <<'PY'
import statistics
import sys

ours, bsdtar, unzip = ([int(t) for t in arg.split()] for arg in sys.argv[1:4])
rss = [int(r) for r in sys.argv[4].split()]
med = {name: statistics.median(v) for name, v in
       (("ours", ours), ("bsdtar", bsdtar), ("unzip", unzip))}
print(f"runs each: {len(ours)}")
for name in ("ours", "bsdtar", "unzip"):
    print(f"median {name:7s} {med[name] / 1000:7.3f} s   ratio to bsdtar {med[name] / med['bsdtar']:.2f}")
print(f"peak RSS of ours: median {statistics.median(rss) / 1024:.1f} MiB, max {max(rss) / 1024:.1f} MiB")
PY
