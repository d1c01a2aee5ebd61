#!/usr/bin/env bash
# Sets everything up, builds, starts the embedded document server on loopback and runs
# the program against it. Extra arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
DZ_BUILD_DIR=build DZ_TARGETS="digitizer docserver" bash scripts/build.sh
PORT=${DZ_SERVER_PORT:-18080}
HOST="http://127.0.0.1:${PORT}"
if [ -x build/server/docserver ]; then
  mkdir -p "${DZ_SERVER_STORE:-$HOME/.local/share/digitizer-docserver}"
  build/server/docserver --port "$PORT" --store "${DZ_SERVER_STORE:-$HOME/.local/share/digitizer-docserver}" &
  SERVER_PID=$!
  trap 'kill $SERVER_PID 2>/dev/null || true' EXIT
fi
build/digitizer -host "$HOST" -docId "${DZ_DOC_ID:-1}" -id "${DZ_SESSION_ID:-local}" "$@"
