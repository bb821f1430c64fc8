#!/usr/bin/env bash
# Runs a command with DISPLAY set to a private Xvfb. The server picks a free display number itself
# (-displayfd), so tests that run in parallel never race for one, and it ends with the command.
set -uo pipefail
dir=$(mktemp -d)
mkfifo "$dir/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$dir/display" </dev/null >/dev/null 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -rf "$dir"' EXIT
number=""
read -r -t 30 number <"$dir/display" || true
if [ -z "$number" ]; then
  echo "Xvfb did not start" >&2
  exit 1
fi
DISPLAY=":$number" "$@"
