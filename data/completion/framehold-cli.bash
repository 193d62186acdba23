# bash completion for framehold-cli: its commands, each command's options,
# and file names where a command takes files. Needs nothing from
# bash-completion's own functions, so a plain `source` of this file serves.

_framehold_cli() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  local commands="run shortcut format config upload usage hashes window game capture import desktop-shortcut"

  if ((COMP_CWORD == 1)); then
    mapfile -t COMPREPLY < <(compgen -W "$commands --help --version" -- "$cur")
    return
  fi

  # Options whose value is a file, or free text that no list could offer.
  case $prev in
    -o | --output)
      compopt -o filenames
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      return
      ;;
    --server | --shortcut | --game | --captured-at | --title | --app | --at | --jobs)
      return
      ;;
  esac

  local options="--help" files=0 words=""
  case ${COMP_WORDS[1]} in
    run) options+=" --shortcut --server" ;;
    config)
      if ((COMP_CWORD == 2)); then
        words="set-shortcut set-key clear-key set-sound set-notify set-steam-names"
      elif ((COMP_CWORD == 3)); then
        case ${COMP_WORDS[2]} in
          set-sound | set-steam-names) words="on off" ;;
          set-notify) words="failures all none" ;;
        esac
      fi
      ;;
    upload)
      options+=" --game --captured-at --server"
      files=1
      ;;
    usage | hashes) options+=" --server" ;;
    desktop-shortcut) ((COMP_CWORD == 2)) && words="show add remove" ;;
    game) options+=" --title --app" ;;
    capture) options+=" --at -o --output" ;;
    import)
      options+=" --game --jobs --dry-run --watch --server"
      files=1
      ;;
  esac

  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
  elif [ -n "$words" ]; then
    mapfile -t COMPREPLY < <(compgen -W "$words" -- "$cur")
  elif ((files)); then
    compopt -o filenames
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
  fi
}

complete -F _framehold_cli framehold-cli
