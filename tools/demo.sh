#!/usr/bin/env bash
# Builds the Linux client and runs it against the bundled demo site; Ctrl+C ends both.
# The client gets a home of its own (build/linux/demo-home), so nothing of yours is touched:
# no start-at-login entry, no profile, no saved state. Without a display it runs once under
# Xvfb with a private session bus, saves a screenshot of the demo chat, prints its path and
# exits.
set -euo pipefail
cd "$(dirname "$0")/.."
id=ru.norvo.desktop
port=25080

# NORVO_DEMO_CLIENT runs another build of the client (an installed one, say) instead.
client="${NORVO_DEMO_CLIENT:-$PWD/build/linux/src/platform/linux/norvo}"
if [ -z "${NORVO_DEMO_CLIENT:-}" ]; then
  if [ ! -x "$client" ]; then echo "Building the client (the first build takes a few minutes)…"; fi
  cmake --preset linux >/dev/null
  cmake --build build/linux -j"$(nproc)" --target norvo
fi

headless=0
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then headless=1; fi

# A running client of the same identity would take this start over and leave.
if [ "$headless" = 0 ] && command -v gdbus >/dev/null &&
   gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
     --method org.freedesktop.DBus.NameHasOwner "$id" 2>/dev/null | grep -q true; then
  echo "Norvo is already running in this session; quit it from its tray menu first." >&2
  exit 1
fi
if curl -fsS -o /dev/null "http://localhost:$port/" 2>/dev/null; then
  echo "Port $port is taken (is another demo running?)." >&2
  exit 1
fi

home="$PWD/build/linux/demo-home"
mkdir -p build/linux
mkdir -p "$home"
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
       XDG_CACHE_HOME="$home/.cache" XDG_STATE_HOME="$home/.local/state"
# The desktop stack's own chatter: no accessibility bus, no portals.
export NO_AT_BRIDGE=1 GTK_A11Y=none GTK_USE_PORTAL=0 GIO_USE_VFS=local

log="$home/demo-site.log"
node demo/server.mjs --port "$port" --log >"$log" &
demo_pid=$!
trap 'kill $demo_pid 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  curl -fsS -o /dev/null "http://localhost:$port/app/ping" 2>/dev/null && break
  sleep 0.1
done
echo "Demo site: http://localhost:$port/app"

if [ "$headless" = 0 ]; then
  "$client" "$@" 2> >(grep -v -E 'dbind-WARNING|AT-SPI|portal' >&2)
  exit $?
fi

# No display: one run under Xvfb with a private bus, until the demo chat is on screen.
shot="$PWD/build/linux/demo-screenshot.png"
export CLIENT="$client" LOG="$log" SHOT="$shot"
noise="$home/desktop-stack.log"
if ! xvfb-run -a -s "-screen 0 1400x900x24" dbus-run-session -- bash -c '
  "$CLIENT" >/dev/null 2>&1 &
  pid=$!
  for _ in $(seq 600); do grep -q "^GET /app\$" "$LOG" && break; sleep 0.1; done
  grep -q "^GET /app\$" "$LOG" || { echo "The demo chat did not load." >&2; kill $pid; exit 1; }
  sleep 2  # let the page paint
  import -window root "$SHOT"
  kill -TERM $pid
  wait $pid
' >"$noise" 2>&1; then
  cat "$noise" >&2
  exit 1
fi
echo "Screenshot of the demo chat: $shot"
