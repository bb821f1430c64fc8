#!/usr/bin/env bash
# A third-party host reads the module: installs Ardour for its VST 2 scanner and runs that check.
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/setup-debian.sh ardour
ctest --test-dir build --output-on-failure -R '^ArdourScanner\.'
