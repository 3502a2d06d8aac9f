#!/usr/bin/env bash
# wine_prefix.sh make|stop PREFIX: makes a fresh Wine prefix, or stops its Wine server.
set -euo pipefail
action=$1
export WINEPREFIX=$2

case $action in
  make)
    rm -rf "$WINEPREFIX"
    wineboot --init
    wineserver --wait
    ;;
  stop)
    wineserver --kill || true
    ;;
esac
