#!/usr/bin/env bash
# Builds the Linux client against the bundled demo site and runs both; Ctrl+C ends them.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset linux >/dev/null
cmake --build build/linux -j"$(nproc)"

node demo/server.mjs --port 25080 &
demo_pid=$!
trap 'kill $demo_pid 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  curl -fsS -o /dev/null http://localhost:25080/app/ping 2>/dev/null && break
  sleep 0.1
done

client=build/linux/src/platform/linux/norvo
if [ ! -x "$client" ]; then
  echo "The Linux client is not built yet; the demo site runs at http://localhost:25080/app" >&2
  wait "$demo_pid"
fi
"$client" "$@"
