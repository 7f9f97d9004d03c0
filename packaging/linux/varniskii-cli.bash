# bash completion for varniskii-cli: commands, each command's options, the
# values of --io, and files or folders where an argument is a path.

_varniskii_cli() {
    local cur prev words cword
    _init_completion -s || return

    local walk="-j --jobs --io -q --quiet --archives --archive-depth
        --archive-max-bytes --archive-max-members --archive-max-ratio
        --cache --no-cache"

    # The command: the first word that is not an option; db takes a second.
    local command="" i
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            -*) ;;
            db) command=db
                [[ $((i + 1)) -lt $cword ]] && command="db ${words[i + 1]}"
                break ;;
            *) command=${words[i]}; break ;;
        esac
    done

    case $prev in
        -o | --output | -d | --db | --cache)
            _filedir; return ;;
        --io)
            COMPREPLY=($(compgen -W 'uring sync auto' -- "$cur")); return ;;
        -j | --jobs | --name | --archive-depth | --archive-max-bytes | \
            --archive-max-members | --archive-max-ratio)
            return ;;
    esac

    local options
    case $command in
        "")
            if [[ $cur == -* ]]; then
                COMPREPLY=($(compgen -W '-h --help -V --version' -- "$cur"))
            else
                COMPREPLY=($(compgen -W 'key sign scan db' -- "$cur"))
            fi
            return ;;
        db) COMPREPLY=($(compgen -W 'check merge' -- "$cur")); return ;;
        key) options="-h --help" ;;
        sign) options="-o --output --name $walk -h --help" ;;
        scan) options="-d --db --json $walk -h --help" ;;
        "db check") options="--json -h --help" ;;
        "db merge") options="--name -v --verbose -h --help" ;;
        *) return ;;
    esac

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
    elif [[ $command == sign || $command == scan ]]; then
        _filedir -d
    else
        _filedir
    fi
} && complete -F _varniskii_cli varniskii-cli
