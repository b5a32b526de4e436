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
# The display's server by its socket (inode and change time): another session
# may take the same display number as soon as this one has ended.
stat -c '%i %z' "/tmp/.X11-unix/X${DISPLAY#:}" > "$1/server"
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

same_server() {  # display, its server's socket as recorded: that server still answers
  [ "$(stat -c '%i %z' "/tmp/.X11-unix/X${1#:}" 2>/dev/null)" = "$2" ] && xwininfo -root -display "$1"
}

check_after() {
  local display leftover server
  display=$(cat "$work/display") leftover=$(cat "$work/leftover") server=$(cat "$work/server")
  gone "the session's leftover process ($1)" kill -0 "$leftover"
  [ -n "$server" ] || { echo "FAIL: no server socket for the display $display ($1)"; failed=1; }
  gone "the display $display ($1)" same_server "$display" "$server"
  rm -f "$work/display" "$work/leftover" "$work/server"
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
