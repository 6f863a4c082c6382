#!/usr/bin/env bash
# Checks of the manual page:
#   check_docs.sh lint PAGE          renders without warnings (mandoc, else groff)
#   check_docs.sh options PAGE BIN   lists the same options as BIN --help
# Exits 77 (skipped) when no tool to check with is installed.
set -euo pipefail
what=$1 page=$2

case $what in
  lint)
    if command -v mandoc >/dev/null; then
      mandoc -T lint -W warning "$page"
    elif command -v groff >/dev/null; then
      out=$(groff -ww -z -mandoc "$page" 2>&1)
      [ -z "$out" ] || { echo "$out" >&2; exit 1; }
    else
      echo "neither mandoc nor groff is installed" >&2
      exit 77
    fi
    echo "$page renders without warnings"
    ;;
  options)
    help=$("$3" --help | grep -oE '^  --[a-z][a-z0-9-]*' | sed 's/^  --//' | sort -u)
    man=$(grep -oE '^\.It Fl -[a-z][a-z0-9-]*' "$page" | sed 's/^\.It Fl -//' | sort -u)
    if [ "$help" != "$man" ]; then
      echo "options in --help:" $help >&2
      echo "options in $page:" $man >&2
      exit 1
    fi
    echo "both list:" $help
    ;;
  *) echo "check_docs.sh: unknown check $what" >&2; exit 2 ;;
esac
