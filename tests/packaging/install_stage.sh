#!/usr/bin/env bash
# Installs the build into STAGE with `cmake --install`, as a user would, for the
# tests that check what is installed.
# usage: install_stage.sh BUILD_DIR STAGE
set -euo pipefail
rm -rf "$2"
cmake --install "$1" --prefix "$2" >/dev/null
