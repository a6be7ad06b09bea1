# bash completion for tessaly. The options of "tessaly convert" and "tessaly serve" are read
# from their own --help, so the completion never lags behind the program.

_tessaly_command_options() {
    # "  --out <DIR>   Write ..." and "  -q, --quiet   Show ...": the option, and after it
    # the name of its value when it takes one.
    "$1" "$2" --help 2>/dev/null |
        sed -nE 's/^  (-[A-Za-z?], )?(--[A-Za-z0-9-]+)( <([^>]+)>)?.*/\2 \4/p'
}

_tessaly() {
    local cur prev words cword
    _init_completion || return

    local command=""
    [[ $cword -gt 1 && ${words[1]} == @(convert|serve) ]] && command=${words[1]}

    if [[ -z $command ]]; then
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "--help --version --" -- "$cur"))
            return
        fi
        _filedir '@(ods|ots|sxc|stc|ODS|OTS|SXC|STC)'
        [[ $cword -eq 1 ]] && COMPREPLY+=($(compgen -W "convert serve" -- "$cur"))
        return
    fi

    local option value
    local -a options=()
    while read -r option value; do
        options+=("$option")
        if [[ $prev == "$option" && -n $value ]]; then
            case $value in
                DIR) _filedir -d ;;
                FILE | PATH | SOCKET) _filedir ;;
                *'|'*)
                    # A choice: the words in lower case are the values themselves
                    # ("files|skip"); capitals name what to write ("NAME|N").
                    local choice
                    local -a choices=()
                    for choice in ${value//|/ }; do
                        [[ $choice == [a-z]* ]] && choices+=("$choice")
                    done
                    COMPREPLY=($(compgen -W "${choices[*]}" -- "$cur"))
                    ;;
                *) ;;  # a number or a list: nothing to offer
            esac
            return
        fi
    done < <(_tessaly_command_options "${words[0]}" "$command")

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "${options[*]}" -- "$cur"))
    else
        _filedir
    fi
} &&
    complete -F _tessaly tessaly
