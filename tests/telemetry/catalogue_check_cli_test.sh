#!/usr/bin/env bash
# The command-line checker that scripts use: verdict per line and the exit code.
# Usage: catalogue_check_cli_test.sh <event_catalogue_check> <records folder>
set -uo pipefail
check="$1"; records="$2"
fail() { echo "FAIL: $*"; exit 1; }

out="$("$check" "$records/good.jsonl")"; rc=$?
[ $rc -eq 0 ] || fail "good records: exit $rc: $out"
[ "$(grep -c '^ok ' <<<"$out")" -eq 3 ] || fail "good records: expected 3 ok lines: $out"

out="$("$check" "$records/bad.jsonl")"; rc=$?
[ $rc -eq 1 ] || fail "bad records: exit $rc: $out"
grep -q '^FAIL .*bad.jsonl:1 .*missing event_name' <<<"$out" || fail "bad records: line 1: $out"
grep -q '^ok .*bad.jsonl:2 click 0001/0001' <<<"$out" || fail "bad records: line 2: $out"
grep -q '^FAIL .*bad.jsonl:3 not JSON' <<<"$out" || fail "bad records: line 3: $out"

out="$("$check" < "$records/good.jsonl")" || fail "standard input: $out"
"$check" "$records/no-such-file.jsonl" >/dev/null 2>&1; rc=$?
[ $rc -eq 2 ] || fail "missing file: exit $rc"

"$check" --dump | python3 -c 'import json,sys; d=json.load(sys.stdin); assert any(e["name"]=="pSoftInstall" for e in d["events"]); assert len(d["clicks"])==10' \
  || fail "--dump is not the catalogue as JSON"
echo "catalogue checker: all cases passed"
