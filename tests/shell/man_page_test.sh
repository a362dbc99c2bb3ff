#!/usr/bin/env bash
# The manual page must format without a single warning: groff with every
# warning on, mandoc's linter when it is installed, and man(1) as lintian
# runs it. Usage: man_page_test.sh MAN_PAGE
set -uo pipefail
page=$1
status=0
# Fails when the command says anything (on the stream named) or fails.
check() {
  local name=$1 stream=$2
  shift 2
  local out code
  if [[ $stream == both ]]; then
    out=$("$@" 2>&1)
  else
    out=$("$@" 2>&1 >/dev/null)
  fi
  code=$?
  if [[ -n $out || $code != 0 ]]; then
    echo "FAIL $name (exit status $code):"
    echo "$out"
    status=1
  fi
}
check "groff -ww -man -z" both groff -ww -man -z "$page"
if command -v mandoc >/dev/null; then
  check "mandoc -Tlint" both mandoc -Tlint "$page"
fi
if command -v man >/dev/null; then
  check "man --warnings" stderr \
    env MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -E UTF-8 -l -Tutf8 -Z "$page"
fi
[[ $status == 0 ]] && echo "man page: no warnings"
exit $status
