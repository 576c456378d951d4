#!/usr/bin/env bash
# progress_watchdog.sh STALL COMMAND...: runs COMMAND, passing its output on as it comes, and
# waits for it as long as it keeps saying how far it got; when it says nothing new for STALL
# seconds, it has stopped: it is ended (with everything it started) and fails, with the last it
# said. Ends with COMMAND's own status otherwise (77, a skip, included). On a loaded machine a
# test is slow, not failed; only one that stops advancing is.
set -uo pipefail
stall=${1:?usage: progress_watchdog.sh STALL COMMAND...}
shift
log=$(mktemp "${TMPDIR:-/tmp}/project1-watchdog.XXXXXX")
# A session of its own, so that the whole of it can be ended.
setsid "$@" >"$log" 2>&1 </dev/null &
pid=$!
tail -n +1 -f --pid="$pid" "$log" &
tail_pid=$!
end_all() {
  kill -TERM -- "-$pid" 2>/dev/null
  local i
  for i in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -KILL -- "-$pid" 2>/dev/null
}
trap 'end_all; wait "$tail_pid"; rm -f "$log"; exit 143' TERM INT

size=-1 since=$SECONDS stalled=""
while kill -0 "$pid" 2>/dev/null; do
  now_size=$(stat -c %s "$log" 2>/dev/null || echo 0)
  if [ "$now_size" != "$size" ]; then
    size=$now_size since=$SECONDS
  elif [ $((SECONDS - since)) -ge "$stall" ]; then
    stalled=yes
    end_all
    break
  fi
  sleep 1
done
rc=0
wait "$pid" || rc=$?
wait "$tail_pid" 2>/dev/null
if [ -n "$stalled" ]; then
  echo "progress_watchdog: FAIL: no progress for ${stall}s, ended; the last it said:" >&2
  tail -n 5 "$log" | sed 's/^/    /' >&2
  rc=1
fi
rm -f "$log"
exit "$rc"
