#!/usr/bin/env bash
# Installs what is missing (test packages included), builds, starts the test hosts
# and runs every test through ctest. Exits with ctest's code.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

bash scripts/install-deps.sh --test
bash scripts/build.sh
exec bash scripts/with-test-hosts.sh ctest --test-dir build --output-on-failure -j8 --timeout 300
