# bash completion for zoruzi(1)                            -*- shell-script -*-
#
# Completes the options and, everywhere else, file names (the INI file and
# the pattern file). Installed as share/bash-completion/completions/zoruzi,
# where bash-completion loads it the first time zoruzi is completed; it also
# works sourced on its own, without bash-completion.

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

    # Values of options are free text or numbers: nothing to offer.
    case $prev in
        --lock-timeout)
            return
            ;;
        --backup)
            $split && return
            ;;
    esac
    $split && return

    # After "--" every word is a file name.
    local i
    for ((i = 1; i < COMP_CWORD; i++)); do
        [[ ${COMP_WORDS[i]} == -- ]] && break
    done
    if ((i == COMP_CWORD)) && [[ $cur == -* ]]; then
        local options="--help -h --version -n --dry-run --diff -b --backup --lock-timeout --strict --"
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
