#!/bin/sh
# Writes a help2man include file whose COMMANDS section holds the --help of
# each command that `framehold-cli --help` lists, so that the man page says
# what the program says.
# usage: commands.sh FRAMEHOLD-CLI > commands.h2m
set -eu
cli=$1
printf '[COMMANDS]\n'
"$cli" --help | sed -n '/^commands:/,$p' | sed -n 's/^  \([a-z][a-z-]*\) .*/\1/p' |
  while read -r command; do
    printf '.SS "%s"\n.nf\n' "$command"
    # Roff: a backslash is \e; a line starting with . or ' would be a request.
    "$cli" "$command" --help | sed -e 's/\\/\\e/g' -e "s/^\\([.']\\)/\\\\\\&\\1/"
    printf '.fi\n'
  done
