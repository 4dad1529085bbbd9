#!/usr/bin/env bash
# The screenshot tour with hostile names (markup and a right-to-left override
# in every name the screens show): fails when any screen shows one as markup.
# Runs the tour against a TLS test server of its own, in a private home, with
# the file-manager host replaced by the fake host.
#   hostile_names_test.sh TOUR TESTSERVER TEST-SUPPORT FAKE-HOST
set -euo pipefail
tour=$1 server=$2 support=$3 fake_host=$4
umask 077
dir=$(mktemp -d)
server_pid=
trap '[ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null; rm -rf "$dir"' EXIT
export HOME="$dir/home" XDG_CONFIG_HOME="$dir/config" XDG_CACHE_HOME="$dir/cache" XDG_STATE_HOME="$dir/state"
export VQ_FP_STATE_DIR="$dir/fp-state" VQ_MOUNT_BASE="$dir/mnt" VQ_FP_HOST_PROGRAM="$fake_host" VQ_FP_REMOVE_GRACE_MS=50
export VQ_BUNDLE_IDENTIFIER="de.varnel.quillbank.feind$$" QT_QPA_PLATFORM=offscreen
mkdir -p "$HOME" "$VQ_MOUNT_BASE"
"$support" ca "$dir" >/dev/null
export QUILLBANK_EXTRA_CA_FILE="$dir/ca.pem"
"$server" --port 0 --dataset demo --tls-cert "$dir/server.pem" --tls-key "$dir/server.key" >"$dir/port" 2>"$dir/server.log" &
server_pid=$!
for _ in $(seq 1 300); do
  [ -s "$dir/port" ] && break
  kill -0 "$server_pid" 2>/dev/null || { echo "The test server did not start." >&2; exit 1; }
  sleep 0.1
done
read -r port QUILLBANK_TESTSERVER_SECRET < "$dir/port"
export QUILLBANK_TESTSERVER_SECRET
"$tour" --server "https://127.0.0.1:$port" --out "$dir/bilder" --hostile-names
