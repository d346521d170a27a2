#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer in
# build-sanitize and runs the whole test suite there.
set -euo pipefail
cd "$(dirname "$0")/.."
GROUPS_PRESET=sanitize exec bash tools/test.sh "$@"
