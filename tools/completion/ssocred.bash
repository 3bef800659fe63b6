# SPDX-License-Identifier: MIT
# Bash completion for ssocred: subcommands, the options of each, the values
# of options that take a fixed set, and files. Subcommands and options are
# read from the --help of the ssocred being completed, so they always match
# that build.

_ssocred() {
  local program=${COMP_WORDS[0]} cur=${COMP_WORDS[COMP_CWORD]} prev=
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  [[ $program == "~/"* ]] && program=$HOME/${program#"~/"}
  COMPREPLY=()

  # The subcommand is the first word that is not an option: the tool itself
  # has no option that takes a value.
  local subcommand= i
  for ((i = 1; i < COMP_CWORD; i++)); do
    if [[ ${COMP_WORDS[i]} != -* ]]; then
      subcommand=${COMP_WORDS[i]}
      break
    fi
  done

  local help
  help=$("$program" ${subcommand:+"$subcommand"} --help 2>/dev/null) || return 0

  # Help lines look like "  -o,--output TEXT  ..." or
  # "  --format TEXT:{table,tsv,json} ..." or "  --passphrase-fd INT:NONNEGATIVE":
  # a word in capitals after the names means the option takes a value, one of
  # those in braces when they are given, a file when the option's name says
  # output or file.
  local -a subcommands=() options=()
  local -A takes=()
  local line section= name
  local option_pattern='^  (-[^ ]+)( ([A-Z]+)(:(\{([^}]*)\}|[A-Z]+))?)?( |$)'
  while IFS= read -r line; do
    case $line in
      Subcommands:*) section=subcommands && continue ;;
      [A-Za-z]*:*) section= && continue ;;
    esac
    if [[ $section == subcommands && $line =~ ^\ \ ([a-z][a-z0-9-]*) ]]; then
      subcommands+=("${BASH_REMATCH[1]}")
    elif [[ $line =~ $option_pattern ]]; then
      local names=${BASH_REMATCH[1]} type=${BASH_REMATCH[3]} value=${BASH_REMATCH[6]:-text}
      [[ $value == text && ($names == *output* || $names == *file*) ]] && value=files
      for name in ${names//,/ }; do
        options+=("$name")
        [[ -n $type ]] && takes[$name]=$value
      done
    fi
  done <<<"$help"

  # --option=value: bash splits it into three words where "=" breaks words
  # (the default), and leaves one word otherwise.
  local prefix=
  if [[ $cur == = ]]; then
    cur=
  elif [[ $prev == = ]] && ((COMP_CWORD > 1)); then
    prev=${COMP_WORDS[COMP_CWORD - 2]}
  elif [[ $cur == --*=* ]]; then
    prev=${cur%%=*}
    prefix=$prev=
    cur=${cur#*=}
  fi

  if [[ -n $prev && -n ${takes[$prev]+set} ]]; then
    case ${takes[$prev]} in
      text) ;;
      files)
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
        ;;
      *) mapfile -t COMPREPLY < <(compgen -W "${takes[$prev]//,/ }" -- "$cur") ;;
    esac
    ((${#COMPREPLY[@]})) && COMPREPLY=("${COMPREPLY[@]/#/$prefix}")
    return 0
  fi

  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "${options[*]}" -- "$cur")
  elif [[ -z $subcommand ]]; then
    mapfile -t COMPREPLY < <(compgen -W "${subcommands[*]}" -- "$cur")
  elif [[ $subcommand == help ]]; then
    # help takes a command: the tool's own list of them.
    subcommands=()
    section=
    while IFS= read -r line; do
      case $line in
        Subcommands:*) section=subcommands && continue ;;
        [A-Za-z]*:*) section= && continue ;;
      esac
      [[ $section == subcommands && $line =~ ^\ \ ([a-z][a-z0-9-]*) ]] &&
        subcommands+=("${BASH_REMATCH[1]}")
    done < <("$program" --help 2>/dev/null)
    mapfile -t COMPREPLY < <(compgen -W "${subcommands[*]}" -- "$cur")
  else
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
  fi
  return 0
}

complete -F _ssocred ssocred
