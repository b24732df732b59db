#!/usr/bin/env bash
# Runs one end-to-end script with its umbrix-cli commands served by a resident
# `umbrix-cli --serve`: the script gets umbrix-cli-client in place of the
# program, so each command skips the program's start-up (loading the image
# libraries costs far more than most commands). Without a server the script
# runs against the program itself.
#   run-served.sh <umbrix-cli> <umbrix-cli-client> <script>
set -u
cli="$1" client="$2" script="$3"
dir=$(mktemp -d)
"$cli" --serve "$dir/socket" </dev/null &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -rf "$dir"' EXIT
for _ in $(seq 1 1200); do
    [ -S "$dir/socket" ] && break
    kill -0 "$server" 2>/dev/null || break
    sleep 0.05
done
if [ -S "$dir/socket" ]; then
    UMBRIX_CLI_SOCKET="$dir/socket" UMBRIX_CLI_PROGRAM="$cli" bash "$script" "$client"
else
    echo "run-served: the server did not start; running $(basename "$script") on $cli" >&2
    bash "$script" "$cli"
fi
