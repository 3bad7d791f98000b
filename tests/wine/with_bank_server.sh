#!/usr/bin/env bash
# with_bank_server.sh WINE_DIR NAME PROGRAM [ARGUMENTS...]
# Runs a Windows test program as run_suite.sh does, with the demo bank server listening on
# 127.0.0.1 for it: the server's ports and its authority's certificate (as a Windows path)
# reach the program in NESTORA_BANK_HTTPS_PORT, NESTORA_BANK_HTTP_PORT,
# NESTORA_BANK_UNTRUSTED_PORT and NESTORA_BANK_CA_DER. The server's certificates are kept in
# WINE_DIR/bank-server-state; the server stops when this script ends.
set -euo pipefail
wine_dir=$1
here=$(cd "$(dirname "$0")" && pwd)
server_dir=$(mktemp -d)
trap 'rm -rf "$server_dir"' EXIT
python3 "$here/../../demo/bank-server/bank_server.py" --state "$wine_dir/bank-server-state" \
  --ready-file "$server_dir/ready.json" --time-limit 600 --parent-pid $$ >/dev/null &
for _ in $(seq 300); do
  [ -f "$server_dir/ready.json" ] && break
  kill -0 $! 2>/dev/null || { echo "with_bank_server.sh: the bank server did not start" >&2; exit 1; }
  sleep 0.1
done
[ -f "$server_dir/ready.json" ] || { echo "with_bank_server.sh: the bank server is not ready" >&2; exit 1; }
ready() { python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))[sys.argv[2]])' \
  "$server_dir/ready.json" "$1"; }
export NESTORA_BANK_HTTPS_PORT=$(ready https_port)
export NESTORA_BANK_HTTP_PORT=$(ready http_port)
export NESTORA_BANK_UNTRUSTED_PORT=$(ready untrusted_port)
export NESTORA_BANK_CA_DER="Z:$(ready ca_der_file | tr / '\\')"
status=0
"$here/run_suite.sh" "$@" || status=$?
kill $! 2>/dev/null || true
wait $! 2>/dev/null || true
exit "$status"
