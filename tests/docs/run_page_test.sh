#!/usr/bin/env bash
# The page runner passes a page whose commands work as it says, and fails, naming the page's
# line, one whose command fails, hangs, asks for input or prints other than the page shows.
#   run_page_test.sh PYTHON3 RUN_PAGE_PY
set -uo pipefail
python=$1
runner=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/source/examples" "$work/source/tests" "$work/source/scripts" "$work/bin"
failures=0

# check NAME STATUS MESSAGE_PATTERN: runs the page $work/NAME.md, expects STATUS and, on
# standard error, a line matching the extended regular expression MESSAGE_PATTERN.
check() {
    local name=$1 want_status=$2 pattern=$3 status
    timeout 60 "$python" "$runner" "$work/$name.md" --source "$work/source" --bin "$work/bin" \
        --time-limit 2 >"$work/$name.out" 2>"$work/$name.err"
    status=$?
    if [ "$status" -ne "$want_status" ]; then
        echo "page runner test: $name: status $status, expected $want_status; it said:" >&2
        cat "$work/$name.out" "$work/$name.err" >&2
        failures=$((failures + 1))
    elif [ -n "$pattern" ] && ! grep -Eq -- "$pattern" "$work/$name.err"; then
        echo "page runner test: $name: no line matching /$pattern/ on standard error:" >&2
        cat "$work/$name.err" >&2
        failures=$((failures + 1))
    fi
}

# The folder and exported variables carry on from block to block; a file block is written
# where the reader stands; output lines are found in order, "..." skipping lines; a block
# marked as not run is left out; a plain block is only text; continued lines are one command.
cat >"$work/passes.md" <<'EOF'
# A page

```sh
mkdir -p deep && cd deep
export GREETING=hello
```

<!-- file: notes.txt -->
```
first line
second line
```

```sh
test "$GREETING" = hello && test "$(basename "$PWD")" = deep
cat notes.txt
echo one |
  tr a-z A-Z
printf 'a\nb\nc\n' \
  && echo done
```

<!-- output -->
```
first line
second line
ONE
...
c
done
```

<!-- not run: it would fail -->
```sh
exit 3
```

```
exit 4
```
EOF
check passes 0 ''

cat >"$work/fails.md" <<'EOF'
```sh
true
```

Text.

```sh
echo about to fail
false | cat
echo never
```
EOF
check fails 1 'fails\.md:9: `false \| cat` exited with status 1'

cat >"$work/hangs.md" <<'EOF'
```sh
sleep 30
```
EOF
check hangs 1 'hangs\.md:2: `sleep 30` did not finish within 2 s'

# Standard input is /dev/null: a command that asks (as ffmpeg does before overwriting a
# file) gets no answer and fails rather than waiting for one.
cat >"$work/asks.md" <<'EOF'
```sh
read -r -p "Overwrite? [y/N] " answer
```
EOF
check asks 1 'asks\.md:2: `read -r -p'

cat >"$work/wrong_output.md" <<'EOF'
```sh
echo wrote 3 frames
echo id name
echo 1 Jet
```

<!-- output -->
```
wrote 3 frames
id name
1 Tower
```
EOF
check wrong_output 1 "wrong_output\.md:11: the output does not show the line '1 Tower'"

# Lines that follow one another on the page must follow one another in the output.
cat >"$work/out_of_order.md" <<'EOF'
```sh
printf 'a\nb\nc\n'
```

<!-- output -->
```
a
c
```
EOF
check out_of_order 1 "out_of_order\.md:8: the output does not show the line 'c'"

cat >"$work/nothing.md" <<'EOF'
Only text, and a block that is not a shell's:

```json
{"frames": [0, 1]}
```
EOF
check nothing 1 'nothing\.md:1: the page has no ```sh block to run'

cat >"$work/unclosed.md" <<'EOF'
```sh
echo hi
EOF
check unclosed 1 'unclosed\.md:1: the block opened here has no closing'

if [ "$failures" -ne 0 ]; then
    echo "page runner test: $failures case(s) failed" >&2
    exit 1
fi
echo "page runner test: every case behaved"
