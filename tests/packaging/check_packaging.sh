#!/usr/bin/env bash
# Checks of what the package installs beside the program:
#   check_packaging.sh desktop ENTRY          desktop-file-validate accepts it
#   check_packaging.sh metainfo FILE          appstreamcli validate accepts it
#   check_packaging.sh completions BIN DIR    bash and zsh completions: every option of
#                                             BIN --help, and bash registers one for it
#   check_packaging.sh icons DIR SIZE...      each SIZExSIZE.png is that size, the SVG is there
# Exits 77 (skipped) when the tool to check with is not installed.
set -euo pipefail
what=$1
shift

need() {
  command -v "$1" >/dev/null || { echo "$1 is not installed" >&2; exit 77; }
}

case $what in
  desktop)
    need desktop-file-validate
    desktop-file-validate "$1"
    echo "$1: valid"
    ;;
  metainfo)
    need appstreamcli
    appstreamcli validate --no-net --pedantic "$1"
    ;;
  completions)
    bin=$1 dir=$2 status=0
    options=$("$bin" --help | grep -oE '^  (-[a-zA-Z], )?--[a-z][a-z0-9-]*' | tr -d ' ,' | sed 's/^-\([a-zA-Z]\)--/-\1\n--/')
    for option in $options; do
      for file in "$dir/stormquill.bash" "$dir/_stormquill"; do
        if ! grep -qE -- "(^|[^a-z-])$option([^a-z0-9-]|$)" "$file"; then
          echo "$file does not complete $option" >&2
          status=1
        fi
      done
    done
    # Sourced as bash-completion would; the function and its registration are there.
    registered=$(bash -c "source '$dir/stormquill.bash' && complete -p stormquill")
    [ "$registered" = "complete -F _stormquill stormquill" ] || { echo "bash: $registered" >&2; status=1; }
    if command -v zsh >/dev/null; then zsh -n "$dir/_stormquill" || status=1; fi
    [ $status -eq 0 ] && echo "both complete:" $options
    exit $status
    ;;
  icons)
    dir=$1 status=0
    shift
    for size in "$@"; do
      file=$dir/${size}x${size}.png
      # The width and height in the PNG header, bytes 16 to 23.
      read -r w h < <(od -An -tu1 -j16 -N8 "$file" |
        awk '{ print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8 }')
      [ "$w" = "$size" ] && [ "$h" = "$size" ] || { echo "$file is ${w}x$h" >&2; status=1; }
    done
    grep -q '<svg' "$dir/stormquill.svg" || { echo "$dir/stormquill.svg is no SVG" >&2; status=1; }
    [ $status -eq 0 ] && echo "icons: $* and scalable"
    exit $status
    ;;
  *) echo "check_packaging.sh: unknown check $what" >&2; exit 2 ;;
esac
