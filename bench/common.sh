# Shared start of the benchmark scripts: sourced, not run.
# bench_prepare RUNS TARGET SUBDIR: checks the run count, builds TARGET with the release preset
# and sets root, bench (the built program) and data_dir (where generated inputs are kept).
bench_prepare() {
    runs=$1
    if (( runs < 9 )); then
        echo "at least 9 runs each" >&2
        exit 2
    fi
    root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
    cd "$root"
    cmake --preset release -B build/release >/dev/null
    cmake --build build/release --target "$2"
    bench="$root/build/release/bench/$3/$2"
    data_dir="$root/build/bench-data"
    mkdir -p "$data_dir"
}
