#!/usr/bin/env bash
# run-job.sh HOST BUNDLE LOG JOBLOG ARGS...: the file job as scripts/run.sh
# runs it, from the caller's folder: the test host's lines as they come
# (also into JOBLOG), the module log LOG when it holds more than routine
# lines, and the job's own last line as "Result:". Exits with the job's
# status.
set -euo pipefail
host="$1" bundle="$2" log="$3" joblog="$4"
shift 4
linebuffered=()
if command -v stdbuf >/dev/null; then linebuffered=(stdbuf -oL); fi
# Ctrl-C and Ctrl-\ reach the whole foreground group: the job cleans up and
# prints why it stopped, while tee ignores them so that line still reaches
# the screen and JOBLOG, and this script goes on to say it.
trap 'true' INT QUIT
set +e
QOR_LOG_FILE="$log" "${linebuffered[@]}" "$host" "$bundle" "$@" 2>&1 |
  (trap '' INT QUIT HUP TERM; exec tee "$joblog")
jobstatus=${PIPESTATUS[0]}
set -e
trap - INT QUIT
# The module log holds start, stop and timing lines on a good run, and the
# objects documents declare as plain data (tags with no class, such as the
# graph's "ui:cs-point"): shown only when it holds anything else (a warning
# or an error).
if [[ -f "$log" ]]; then
  routine='^(Initializing application\.\.\.|Finalizing application\.\.\.|.* time( [0-9]+)?: [0-9.]+ s( @ [0-9.]+ s)?( // .*)?|Open window on: [0-9.]+ s( // .*)?|Creating CObject .* \(tag .*\)( // .*)?)$'
  if grep -Evq "$routine" "$log"; then
    echo "Module log ($log), lines other than start, stop, timings and data objects:"
    grep -Ev "$routine" "$log" | sed 's/^/  /'
  else
    echo "Module log: $log ($(wc -l <"$log") lines, $(wc -c <"$log") bytes; start, stop, timings and data objects only)"
  fi
fi
# The result last: "Wrote ..." or why the job failed.
result="$(tr '\r' '\n' <"$joblog" | grep -v '^[[:space:]]*$' | tail -n 1)"
echo "Result: ${result:-the job printed nothing (exit status $jobstatus)}"
exit "$jobstatus"
