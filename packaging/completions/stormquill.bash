# bash completion for stormquill

_stormquill() {
  local cur prev words cword
  _init_completion -s || return

  case $prev in
    --colors)
      COMPREPLY=($(compgen -W 'auto truecolor palette 256 16 mono' -- "$cur"))
      return
      ;;
    --format)
      COMPREPLY=($(compgen -W 'text csv json' -- "$cur"))
      return
      ;;
    --font)
      # Console fonts: PSF files, gzip-compressed or not.
      _filedir '@(psf|psfu|psf.gz|psfu.gz)'
      return
      ;;
    --edit)
      _filedir '[sS][mM][qQ]'
      return
      ;;
    --door)
      _filedir '@([dD][oO][oO][rR]?(32).[sS][yY][sS]|[cC][hH][aA][iI][nN].[tT][xX][tT])'
      return
      ;;
    --inbox)
      _filedir -d
      return
      ;;
    --idle)
      COMPREPLY=($(compgen -W '5 10 15 30 0' -- "$cur"))
      return
      ;;
    --help | -h | --version | -V)
      return
      ;;
  esac
  $split && return

  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W '--mono --colors= --window --font --edit --list --format=
      --cp437 --csv-raw --door --inbox --idle --utf8 --verbose -v --help -h --version -V' -- "$cur"))
    [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
    return
  fi
  # --list reads listings and folders of them.
  local word
  for word in "${words[@]:1:cword-1}"; do
    if [[ $word == --list ]]; then
      _filedir '[sS][mM][qQ]'
      return
    fi
  done
}
complete -F _stormquill stormquill
