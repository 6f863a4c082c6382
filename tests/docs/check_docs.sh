#!/usr/bin/env bash
# Checks of the manual page:
#   check_docs.sh lint PAGE          renders without warnings (mandoc, else groff)
#   check_docs.sh options PAGE BIN   lists the same options as BIN --help
#   check_docs.sh version PAGE VERSION  names VERSION in its .Os line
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
    # Each option by its long name, and its short form where it has one ("-h, --help").
    help=$("$3" --help | grep -oE '^  (-[a-zA-Z], )?--[a-z][a-z0-9-]*' | sed 's/^  //' | sort -u)
    man=$(grep -E '^\.It Fl -?[a-zA-Z]' "$page" |
      sed -E 's/^\.It Fl ([a-zA-Z]) , Fl -([a-z][a-z0-9-]*).*/-\1, --\2/; s/^\.It Fl -([a-z][a-z0-9-]*).*/--\1/' |
      sort -u)
    if [ "$help" != "$man" ]; then
      echo "options in --help:" $help >&2
      echo "options in $page:" $man >&2
      exit 1
    fi
    echo "both list:" $help
    ;;
  version)
    os=$(grep -E '^\.Os' "$page")
    if [ "$os" != ".Os stormquill $3" ]; then
      echo "$page: \"$os\", not \".Os stormquill $3\"" >&2
      exit 1
    fi
    echo "$os"
    ;;
  *) echo "check_docs.sh: unknown check $what" >&2; exit 2 ;;
esac
