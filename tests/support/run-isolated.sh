#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a command with a profile of its own (HOME and the XDG folders), removed afterwards,
# so that no test reads or writes the real user's settings, cookies or cache.
set -u
root=$(mktemp -d "${TMPDIR:-/tmp}/ashkarun-test.XXXXXX") || exit 1
mkdir -p "$root/home" "$root/config" "$root/data" "$root/cache" "$root/runtime"
chmod 700 "$root/runtime"
HOME="$root/home" XDG_CONFIG_HOME="$root/config" XDG_DATA_HOME="$root/data" XDG_CACHE_HOME="$root/cache" \
    XDG_RUNTIME_DIR="$root/runtime" "$@"
status=$?
rm -rf "$root"
exit $status
