#!/usr/bin/env bash
# Drives the bash completion the way bash does (COMP_WORDS, COMP_CWORD,
# COMP_LINE, COMP_POINT) on a table of command lines, once on its own and once
# under bash-completion when that is installed, and compares the candidates.
# Usage: completion_test.sh COMPLETION_FILE ZORUZI_BINARY
set -uo pipefail
completion="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
binary="$(cd "$(dirname "$2")" && pwd)/$(basename "$2")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
touch SYSTEM.INI NORMAL.PAT -- -x.ini
mkdir sub && touch sub/a.ini
# The names after a verb come from the file, as the binary itself reads it.
printf '[PHP]\nmemory_limit = 128M\nmax_input_time = 60\n[mail function]\nSMTP = localhost\n' >php.ini
mkdir bin && ln -s "$binary" bin/zoruzi
export PATH="$work/bin:$PATH"

# name | words typed, "=" as its own word as bash splits it | expected candidates, sorted
cases=(
  "long option|zoruzi --vers|--version"
  "every option|zoruzi -|-- --add --backup --del --diff --dry-run --existing --format --get --help --json --keep-layout --lock-timeout --max-ini-lines --max-pattern-lines --merge --no-extra-spaces --no-uncomment --quiet --reading --section-has --set --sh-prefix --strict --verbose --version -b -h -n -q -v"
  "the limits share a prefix|zoruzi --max-|--max-ini-lines --max-pattern-lines"
  "two options share a prefix|zoruzi --d|--del --diff --dry-run"
  "INI file|zoruzi SY|SYSTEM.INI"
  "pattern file|zoruzi SYSTEM.INI N|NORMAL.PAT"
  "file after an option|zoruzi --backup S|SYSTEM.INI"
  "file in a directory|zoruzi sub/|sub/a.ini"
  "lock time-out takes a number|zoruzi --lock-timeout |"
  "lock time-out's number after =|zoruzi --lock-timeout = |"
  "a limit takes a number|zoruzi --max-ini-lines |"
  "a limit's number after =|zoruzi --max-pattern-lines = |"
  "a file after a limit and its number|zoruzi --max-ini-lines 5000 SY|SYSTEM.INI"
  "backup suffix is free text|zoruzi --backup = |"
  "after -- a dash begins a file name|zoruzi -- -|-x.ini"
  "the formats of --get|zoruzi --format = |json lines sh"
  "a prefix is free text|zoruzi --sh-prefix = |"
  "a verb's file|zoruzi --get ph|php.ini"
  "the file's sections|zoruzi --set php.ini |PHP mail\\ function"
  "a section with a space, begun|zoruzi -n --del php.ini mail|mail\\ function"
  "the section's keys|zoruzi --get php.ini PHP m|max_input_time memory_limit"
  "keys of a section named in other letters|zoruzi --del php.ini php |max_input_time memory_limit"
  "a value is free text|zoruzi --set php.ini PHP memory_limit |"
  "--merge takes a fragment file|zoruzi --merge php.ini ph|php.ini"
  "the readings|zoruzi --reading = |linux profile"
  "--add's sections|zoruzi --add php.ini |PHP mail\\ function"
  "the options of a verb among its arguments|zoruzi --get php.ini PHP memory_limit --|-- --all --existing --first --last --no-uncomment --no-value --reading"
)

run_mode() {
  local mode=$1
  bash --norc --noprofile -s "$mode" "$completion" "${cases[@]}" <<'DRIVER'
mode=$1 completion=$2
shift 2
if [[ $mode == bash-completion ]]; then
  source /usr/share/bash-completion/bash_completion || exit 1
fi
source "$completion" || exit 1
failed=0
for case in "$@"; do
  IFS='|' read -r name typed expected <<<"$case"
  read -r -a COMP_WORDS <<<"$typed"
  [[ $typed == *' ' ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE=$typed
  COMP_LINE=${COMP_LINE// = /=}
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _zoruzi zoruzi "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | LC_ALL=C sort | tr '\n' ' ')
  got=${got% }
  if [[ $got != "$expected" ]]; then
    echo "FAIL [$mode] $name: '$typed' gave '$got', expected '$expected'"
    failed=1
  fi
done
exit $failed
DRIVER
}

status=0
run_mode plain || status=1
if [[ -f /usr/share/bash-completion/bash_completion ]]; then
  run_mode bash-completion || status=1
else
  echo "bash-completion is not installed: checked without it only"
fi
[[ $status == 0 ]] && echo "completion: ${#cases[@]} cases passed"
exit $status
