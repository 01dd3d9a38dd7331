#!/usr/bin/env bash
# scripts/xvfb_run.sh "SERVER ARGS" COMMAND...: runs the command on a virtual
# X server of its own and stops the server after it. The server takes a free
# display itself (-displayfd): entries started at once never race for one, as
# with xvfb-run -a, where one of them now and then found its display taken.
set -u
args=$1
shift
tmp=$(mktemp -d) || exit 1
mkfifo "$tmp/display"
# shellcheck disable=SC2086  # the server's arguments are words
Xvfb -displayfd 3 -nolisten tcp $args 3>"$tmp/display" 2>"$tmp/server.log" &
server=$!
stop() {
  kill "$server" 2>/dev/null
  wait "$server" 2>/dev/null
  rm -rf "$tmp"
}
trap stop EXIT
trap 'exit 130' INT TERM
number=""
read -r -t $((60 * ${PETALLAMP_TEST_TIME_FACTOR:-1})) number <"$tmp/display"
if [[ -z $number ]]; then
  echo "xvfb_run.sh: the virtual X server did not start:" >&2
  cat "$tmp/server.log" >&2
  exit 1
fi
DISPLAY=":$number" "$@"
