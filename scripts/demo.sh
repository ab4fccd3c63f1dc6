#!/usr/bin/env bash
# The main job in one command: installs the dependencies, builds pevo-sandbox and
# pevo-cli into build/bin, lays out the sample configuration of examples/ in ./demo,
# starts the daemon on it, drives it with pevo-cli, and shuts it down cleanly.
#
# Everything the daemon and its services write stays in the run directory (made
# afresh at each run): the sandbox root, the configuration and data directories,
# pevo.log, the services' state files. Only pevo-sandbox runs, never the real pevo.
#
# Two variables serve the tests that run this script on binaries already built:
#   PEVO_DEMO_BIN  a directory holding pevo-sandbox and pevo-cli; the dependencies
#                  and the build are then skipped
#   PEVO_DEMO_DIR  the run directory in place of ./demo
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

bin="${PEVO_DEMO_BIN:-}"
if [ -z "$bin" ]; then
  bash scripts/install-deps.sh
  # A build directory that exists is reused as it is configured (test.sh makes one
  # with the sanitizers); a fresh one is a plain build.
  if [ ! -f build/CMakeCache.txt ]; then
    cmake -S . -B build -G Ninja -DPEVO_SANITIZE=OFF
  fi
  cmake --build build --parallel "$(nproc)" --target pevo-sandbox pevo-cli
  bin="$root/build/bin"
fi
sandbox_bin="$(cd "$bin" && pwd)/pevo-sandbox"
cli_bin="$(cd "$bin" && pwd)/pevo-cli"

# The run directory is wiped first, so it must be one that this script made (it
# leaves a marker there) or an empty one.
demo="${PEVO_DEMO_DIR:-$root/demo}"
if [ -d "$demo" ] && [ ! -e "$demo/.pevo-demo" ] && [ -n "$(ls -A "$demo")" ]; then
  echo "demo: $demo holds files that the demo did not make; not wiping it" >&2
  exit 1
fi
rm -rf "$demo"
mkdir -p "$demo"
demo="$(cd "$demo" && pwd)"
touch "$demo/.pevo-demo"

# The layout: the daemon finds its configuration in $KORVEL_CFG_DIR/korvel-pevo and
# keeps its state and its socket in $KORVEL_DATA_DIR/korvel-pevo; pevo-cli finds the
# socket through the same variable. Machine paths live under sandbox/.
mkdir -p "$demo/sandbox/proc/sys/kernel" "$demo/sandbox/var/core" "$demo/sandbox/usr/bin" \
  "$demo/cfg/korvel-pevo/jarvoServerInstanceCfgfiles" "$demo/data/korvel-pevo/.svcStats" \
  "$demo/zul" "$demo/tmp"
echo core >"$demo/sandbox/proc/sys/kernel/core_pattern"
printf '#!/bin/sh\nexit 0\n' >"$demo/sandbox/usr/bin/vesterm" # the post-startup command
chmod 755 "$demo/sandbox/usr/bin/vesterm"
cp -r examples/config.json examples/profiles.json examples/svcCfgfiles "$demo/cfg/korvel-pevo/"

daemon=""
stop_daemon() {
  [ -n "$daemon" ] || return 0
  kill -TERM "$daemon" 2>/dev/null || return 0
  for _ in $(seq 300); do
    kill -0 "$daemon" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -KILL "$daemon" 2>/dev/null || true
}
trap stop_daemon EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Job control gives the daemon a process group of its own, with SIGINT at its
# default (a plain background job ignores it, and the services would inherit that).
set -m
(cd "$demo" && exec env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME="$demo" LANG=C.UTF-8 \
  PEVO_SANDBOX_DIR="$demo/sandbox" KORVEL_CFG_DIR="$demo/cfg" KORVEL_DATA_DIR="$demo/data" \
  KORVEL_ZUL_HOME="$demo/zul" TMPDIR="$demo/tmp" "$sandbox_bin" >"$demo/daemon.out" 2>&1) &
daemon=$!
set +m

fail() {
  echo "demo: $*" >&2
  echo "--- $demo/daemon.out" >&2
  cat "$demo/daemon.out" >&2 || true
  echo "--- the end of $demo/pevo.log" >&2
  tail -n 40 "$demo/pevo.log" >&2 || true
  exit 1
}

# The start-up batch is over when the post-startup command has run.
for _ in $(seq 600); do
  grep -q "Post pevo startup command" "$demo/pevo.log" 2>/dev/null && break
  kill -0 "$daemon" 2>/dev/null || fail "pevo-sandbox ended during its start-up"
  sleep 0.1
done
grep -q "Post pevo startup command" "$demo/pevo.log" || fail "the start-up batch did not finish"

# Runs pevo-cli as an operator would and shows what it printed: standard output, then
# standard error, then the exit status when it is not 0.
cli() {
  local rc=0
  echo "\$ pevo-cli $*"
  KORVEL_DATA_DIR="$demo/data" "$cli_bin" "$@" >"$demo/tmp/cli.out" 2>"$demo/tmp/cli.err" || rc=$?
  cat "$demo/tmp/cli.out"
  sed 's/^/(stderr) /' "$demo/tmp/cli.err"
  [ "$rc" -eq 0 ] || echo "(exit status $rc)"
  echo
}
say() { printf '### %s\n\n' "$*"; }

echo
say "pevo-sandbox (pid $daemon) started the profile ALL: datastore, then queue, then web"
cli -l
cli --list-dependencies web
cli -s web
say "--status-ex writes the health command's output to standard error"
cli --status-ex datastore
say "report is MANUAL: the start-up left it stopped"
cli -s report
cli -i report
say "stop, start and restart"
cli -k web
cli -s web
cli -i web
cli -r queue
say "batches over the profile FRONTEND (queue, web)"
cli --batchstop FRONTEND
cli --batchstart FRONTEND
say "startup type and run-as user (kept in svcCfgfiles/.state_report.json)"
cli -k report
cli -U report -S DISABLED
cli -i report
cli -U report -S MANUAL
cli -U report -R nobody
cli -s report
say "control actions on every service"
cli --refreshhealth
cli --resetcounter
cli --dumpstat
say "errors come back with the daemon's code"
cli -i nosuch

say "SIGTERM: the daemon stops every service, each after those listed to stop before it"
kill -TERM "$daemon"
rc=0
wait "$daemon" || rc=$?
daemon=""
grep -o '<[a-z]*> Service STOPPED sucessfully\.' "$demo/pevo.log" | tail -n 3
echo "pevo-sandbox exited with status $rc"
echo
cli -l
shown="${demo#"$root"/}"
echo "The daemon's log is $shown/pevo.log; the services wrote to $shown/state."
[ "$rc" -eq 0 ] || fail "pevo-sandbox exited with status $rc"
