# bash completion for zoruzi(1)                            -*- shell-script -*-
#
# Completes the options and, everywhere else, file names (the INI file and
# the pattern file); after --get, --set, --add or --del, the section and key names
# of the file, which zoruzi itself reads from it. Installed as share/bash-completion/completions/zoruzi,
# where bash-completion loads it the first time zoruzi is completed; it also
# works sourced on its own, without bash-completion.

# A word as typed, without the quotes and backslashes that the shell would
# take away (enough for names of sections and keys, and most file names).
_zoruzi_unquoted()
{
    local word=${1//\\/}
    word=${word#[\"\']}
    word=${word%[\"\']}
    [[ $word == "~"* ]] && word=$HOME${word#\~}
    printf '%s' "$word"
}

# Completes the argument of the verb at word $1: the section names of FILE
# (its next word), then the keys of that section, as zoruzi --get lists
# them. Returns 1 where a file name is wanted instead.
_zoruzi_verb()
{
    local verb=${COMP_WORDS[$1]} at=$((COMP_CWORD - $1))
    local file want=() name escaped
    # The options of the verbs may stand among its arguments.
    if [[ $cur == --* ]]; then
        COMPREPLY=($(compgen -W "--first --last --all --no-value --reading --no-uncomment --existing --" -- "$cur"))
        return 0
    fi
    ((at == 1)) && return 1
    [[ $verb == --merge ]] && { ((at == 2)) && return 1 || return 0; }
    file=$(_zoruzi_unquoted "${COMP_WORDS[$1 + 1]}")
    if ((at == 2)); then
        want=("$file")
    elif ((at == 3)); then
        want=("$file" "$(_zoruzi_unquoted "${COMP_WORDS[$1 + 2]}")")
    else
        return 0 # a value: free text
    fi
    local typed
    typed=$(_zoruzi_unquoted "$cur")
    COMPREPLY=()
    while IFS= read -r name; do
        [[ $name == "$typed"* ]] || continue
        printf -v escaped '%q' "$name"
        COMPREPLY+=("$escaped")
    done < <("${COMP_WORDS[0]}" --get "${want[@]}" 2>/dev/null)
    return 0
}

_zoruzi()
{
    local cur prev split=false
    if declare -F _init_completion >/dev/null; then
        local words cword
        _init_completion -s || return
    else
        # Without bash-completion: "--opt=value" is one word, or three when
        # "=" breaks words (as it does by default).
        cur=${COMP_WORDS[COMP_CWORD]}
        prev=${COMP_WORDS[COMP_CWORD - 1]}
        if [[ $cur == = ]]; then
            cur=
            split=true
        elif [[ $prev == = ]] && ((COMP_CWORD >= 2)); then
            prev=${COMP_WORDS[COMP_CWORD - 2]}
            split=true
        elif [[ $cur == --*=* ]]; then
            prev=${cur%%=*}
            cur=${cur#*=}
            split=true
        fi
    fi

    # Values of options are free text or numbers: nothing to offer. Such a
    # value follows its option as the next word or after "=" alike.
    case $prev in
        --lock-timeout | --max-ini-lines | --max-pattern-lines | --sh-prefix)
            return
            ;;
        --format)
            COMPREPLY=($(compgen -W "lines sh json" -- "$cur"))
            return
            ;;
        --reading)
            COMPREPLY=($(compgen -W "profile linux" -- "$cur"))
            return
            ;;
        --backup)
            $split && return
            ;;
    esac
    $split && return

    # After "--" every word is a file name; after a verb its arguments
    # follow.
    local i
    for ((i = 1; i < COMP_CWORD; i++)); do
        [[ ${COMP_WORDS[i]} == -- ]] && break
        case ${COMP_WORDS[i]} in
            --set | --add | --del | --get | --merge)
                _zoruzi_verb "$i" && return
                break
                ;;
        esac
    done
    if ((i == COMP_CWORD)) && [[ $cur == -* ]]; then
        local options="--help -h --version -n --dry-run --diff -b --backup --lock-timeout --strict
            -v --verbose --json -q --quiet --format --sh-prefix --max-ini-lines --max-pattern-lines --keep-layout
            --set --add --del --get --merge --reading --no-uncomment --existing --no-extra-spaces --section-has --"
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi

    if declare -F _filedir >/dev/null; then
        _filedir
    else
        compopt -o filenames 2>/dev/null
        COMPREPLY=($(compgen -f -- "$cur"))
    fi
} &&
    complete -F _zoruzi zoruzi
