#!/usr/bin/env bash
# framehold-cli's bash and fish completions against the program itself:
# each offers exactly the commands that --help lists and, for each command,
# exactly the options its help names, so neither can drift from the other.
#
#   completion_test.sh FRAMEHOLD-CLI BASH-COMPLETION FISH-COMPLETION
set -uo pipefail
cli=$(realpath "$1") fish_file=$(realpath "$3")
# shellcheck source=/dev/null
source "$2"
# Outside a real completion there is nothing for compopt to set.
compopt() { :; }

fail=0
check() {
  local what=$1 want=$2 got=$3
  if [ "$want" != "$got" ]; then
    printf 'FAIL %s\n  want: %s\n  got:  %s\n' "$what" "$want" "$got" >&2
    fail=1
  fi
}
# The words of a command line, the last one being completed, in $shell.
offered() {
  if [ "$shell" = fish ]; then
    # fish offers options only once a dash is typed, and marks folders.
    fish --no-config -c "source $fish_file; complete -C 'framehold-cli $*'" | cut -f1 |
      sed 's#/$##' | sort | tr '\n' ' '
    return
  fi
  COMP_WORDS=(framehold-cli "$@")
  COMP_CWORD=$#
  COMPREPLY=()
  _framehold_cli
  printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort | tr '\n' ' '
}
sorted() { printf '%s\n' "$@" | sed '/^$/d' | sort -u | tr '\n' ' '; }

check "registered for framehold-cli" "complete -F _framehold_cli framehold-cli" \
  "$(complete -p framehold-cli)"

mapfile -t commands < <("$cli" --help | sed -n '/^commands:/,$s/^  \([a-z][a-z-]*\) .*/\1/p')
[ ${#commands[@]} -gt 5 ] || { echo "FAIL no commands in framehold-cli --help" >&2; exit 1; }

# File arguments are completed in a scratch folder.
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir" && mkdir shots && touch shot.png notes.txt

shells=(bash)
if command -v fish >/dev/null; then
  shells+=(fish)
elif [ "${CI:-}" = true ]; then
  echo "FAIL no fish here: the fish completion goes untested (scripts/install-deps.sh installs it)" >&2
  fail=1
else
  echo "no fish here: bash only" >&2
fi
for shell in "${shells[@]}"; do
  check "$shell: commands" "$(sorted "${commands[@]}")" "$(offered "" | tr ' ' '\n' | grep -v '^-' |
    tr '\n' ' ')"
  check "$shell: options before a command" "--help --version " "$(offered -)"
  check "$shell: commands starting with c" "$(sorted $(printf '%s\n' "${commands[@]}" | grep '^c'))" \
    "$(offered c)"

  for command in "${commands[@]}"; do
    mapfile -t options < <("$cli" "$command" --help | grep -oE '(^|[[ (,])--?[a-z][a-z-]*' |
      sed 's/^[[ (,]//')
    check "$shell: options of $command" "$(sorted "${options[@]}" --help)" "$(offered "$command" -)"
  done

  check "$shell: config's subcommands" \
    "clear-key set-keep-unsent set-key set-notify set-shortcut set-sound set-steam-names " \
    "$(offered config "")"
  check "$shell: a switch's values" "off on " "$(offered config set-sound "")"
  check "$shell: notify's values" "all failures none " "$(offered config set-notify "")"
  check "$shell: a value that is free text" "" "$(offered run --server "")"

  check "$shell: upload's file" "shot.png shots " "$(offered upload sh)"
  check "$shell: import's paths" "notes.txt shot.png shots " "$(offered import --game X "")"
  check "$shell: capture's output file" "shot.png shots " "$(offered capture -o sh)"
  check "$shell: no file for shortcut" "" "$(offered shortcut sh)"
done
exit $fail
