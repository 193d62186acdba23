#!/bin/sh
# Runs a program for help2man with its usage lines in the form that
# help2man makes a SYNOPSIS of: "Usage:" first, "  or:" before each further
# form of the command, each form on one line.
#   help.sh PROGRAM ARGS...
program=$1
shift
"$program" "$@" | awk -v name="$(basename "$program")" '
  NR == 1 && sub(/^usage:/, "Usage:") { form = $0; usage = 1; next }
  usage && /^$/ { print form; print; usage = 0; next }
  usage {
    text = $0
    sub(/^ +/, "", text)
    if (index(text, name " ") == 1) { print form; form = "  or:  " text }
    else form = form " " text
    next
  }
  { print }
  END { if (usage) print form }'
