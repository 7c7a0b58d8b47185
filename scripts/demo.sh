#!/usr/bin/env bash
exec "$(dirname "$0")/start.sh" "$@"  # the sample site is what start.sh runs by default
