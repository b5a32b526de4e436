#!/usr/bin/env bash
# scripts/with-desktop stops the display, the window manager and every process
# of the session it made, whether the command succeeds, fails or the run is
# stopped by a signal; the command's exit status comes back.
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

# The command under test: reports its display and leaves a process behind in
# the session, as the web processes' accessibility bus does.
cat > "$work/command" <<'CMD'
#!/usr/bin/env bash
echo "$DISPLAY" > "$1/display"
sleep 300 &
echo $! > "$1/leftover"
[ "$2" = wait ] && sleep 300
exit "$2"
CMD
chmod +x "$work/command"

gone() {  # what, check command
  for _ in $(seq 300); do "${@:2}" >/dev/null 2>&1 || return 0; sleep 0.1; done
  echo "FAIL: $1 is still there"
  failed=1
}

check_after() {
  local display leftover
  display=$(cat "$work/display") leftover=$(cat "$work/leftover")
  gone "the session's leftover process ($1)" kill -0 "$leftover"
  gone "the display $display ($1)" xwininfo -root -display "$display"
  rm -f "$work/display" "$work/leftover"
}

for code in 0 3; do
  env -u DISPLAY "$root/scripts/with-desktop" "$work/command" "$work" "$code"
  status=$?
  [ "$status" = "$code" ] || { echo "FAIL: exit status $status, expected $code"; failed=1; }
  check_after "exit $code"
done

env -u DISPLAY "$root/scripts/with-desktop" "$work/command" "$work" wait &
runner=$!
for _ in $(seq 600); do [ -s "$work/leftover" ] && break; sleep 0.1; done
kill -TERM "$runner"
wait "$runner"
check_after "SIGTERM"

[ "$failed" = 0 ] && echo "with-desktop cleans up after itself"
exit "$failed"
