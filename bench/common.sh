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
    # The machine is shared: two compile jobs at most.
    cmake --build build/release --parallel 2 --target "$2"
    bench="$root/build/release/bench/$3/$2"
    data_dir="$root/build/bench-data"
    mkdir -p "$data_dir"
}

# bench_nginx_start ROOT WORK: serves ROOT from a private nginx on a free loopback port; every
# file nginx writes stays below WORK. Below /limited/ the same files come at most 25 MB/s per
# connection, as from a CDN that caps each connection. Sets nginx_port and nginx_pid; call
# bench_nginx_stop when done.
bench_nginx_start() {
    local root=$1 work=$2 attempt port i
    mkdir -p "$work/nginx/logs" "$work/nginx/temp"
    for attempt in 1 2 3 4 5; do
        port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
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
    types { application/octet-stream bin zip; text/xml xml; }
    server {
        listen 127.0.0.1:$port;
        root $root;
        location /limited/ {
            alias $root/;
            limit_rate 25m;
        }
    }
}
CONF
        nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -e "$work/nginx/logs/error.log" &
        nginx_pid=$!
        for i in $(seq 50); do
            if curl -s -o /dev/null "http://127.0.0.1:$port/"; then
                nginx_port=$port
                return 0
            fi
            if ! kill -0 "$nginx_pid" 2>/dev/null; then
                break
            fi
            sleep 0.1
        done
        bench_nginx_stop
    done
    echo "nginx did not start; see $work/nginx/logs/error.log" >&2
    cat "$work/nginx/logs/error.log" >&2 || true
    return 1
}

bench_nginx_stop() {
    if [[ -n "${nginx_pid:-}" ]]; then
        kill "$nginx_pid" 2>/dev/null || true
        wait "$nginx_pid" 2>/dev/null || true
        nginx_pid=
    fi
}

# bench_median VALUES...: the median of the numbers.
bench_median() {
    printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
