#!/usr/bin/env bash
# Installs the dependencies, builds Framehold and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja >/dev/null
ninja -C build framehold framehold-cli framehold-media
exec build/cmd/framehold/framehold "$@"
