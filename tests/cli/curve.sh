#!/bin/bash
# umbrix-cli curve: samples a tone curve, prints entries and writes a plot.
set -u
CLI="$1"
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

out=$("$CLI" curve --points 0,0 1,1 --power 0.5 --elements 256) || fail "identity curve exited $?"
echo "$out" | grep -q '^elements 256 power 0.5 exponent 1$' || fail "missing header: $out"
echo "$out" | grep -q '^0.5000 0.500000$' || fail "identity midpoint: $out"
echo "$out" | tail -n 1 | grep -q '^1.0000 1.000000$' || fail "identity end: $out"

# Unsorted points, a duplicate x and a value outside the square still plot.
"$CLI" curve --points 0.8,0.7 0,0.1 0.3,0.5 0.3,0.2 1.2,-0.5 --power 0.9 --plot "$TMP/curve.png" >/dev/null \
    || fail "plot exited $?"
[ -s "$TMP/curve.png" ] || fail "no plot written"
[ "$(head -c 8 "$TMP/curve.png" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] || fail "plot is not a PNG"

# Bad usage and unwritable output.
"$CLI" curve --points 0,0 nope >/dev/null 2>&1; [ $? -eq 2 ] || fail "bad point should exit 2"
"$CLI" curve --points >/dev/null 2>&1; [ $? -eq 2 ] || fail "empty --points should exit 2"
"$CLI" curve --points 0,0 1,1 --power >/dev/null 2>&1; [ $? -eq 2 ] || fail "missing power should exit 2"
"$CLI" curve --points 0,0 1,1 --elements 0 >/dev/null 2>&1; [ $? -eq 2 ] || fail "zero elements should exit 2"
"$CLI" curve --points 0,0 1,1 --plot "$TMP/missing/dir/x.png" >/dev/null 2>&1; [ $? -eq 1 ] || fail "unwritable plot should exit 1"
echo "curve: ok"
