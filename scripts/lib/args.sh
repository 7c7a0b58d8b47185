# The scripts' one argument loop, sourced by each of them. A script says what
# it takes, defines usage() (printed for --help or -h), then calls
# args_read "$@" before it installs or builds anything:
#
#   args_flag --NAME VAR               --NAME sets VAR=true
#   args_value --NAME VAR 中文 English  --NAME VALUE sets VAR=VALUE; what VALUE is, in both
#   args_word VAR PATTERN              the next word not starting with "-", if it matches
#                                      PATTERN (a bash regular expression), into VAR
#   args_words VAR PATTERN             every such word left, matching PATTERN, into array VAR
#   args_cmake                         -DNAME=VALUE words, into the array cmake_args
#
# Anything else is refused: two lines on standard error, Chinese then English,
# and exit status 2. args_refuse says any other refusal the same way.

args_script="$(basename "$0")"
declare -A args_flags=() args_values=() args_what_zh=() args_what_en=()
args_word_vars=()
args_word_patterns=()
args_tail_var=""
args_tail_pattern=""
args_takes_cmake=false
cmake_args=()

args_flag() { args_flags[$1]="$2"; }
args_value() {
  args_values[$1]="$2"
  args_what_zh[$1]="$3"
  args_what_en[$1]="$4"
}
args_word() {
  args_word_vars+=("$1")
  args_word_patterns+=("$2")
}
args_words() {
  args_tail_var="$1"
  args_tail_pattern="$2"
}
args_cmake() { args_takes_cmake=true; }

args_refuse() {  # Chinese, English
  echo "$args_script：$1（scripts/$args_script --help 会说明它接受什么）" >&2
  echo "$args_script: $2 (scripts/$args_script --help shows what it takes)" >&2
  exit 2
}

args_read() {
  local next=0
  while [ $# -gt 0 ]; do
    if [ "$1" = --help ] || [ "$1" = -h ]; then
      usage
      exit 0
    elif [ -n "${args_flags[$1]+set}" ]; then
      printf -v "${args_flags[$1]}" true
      shift
    elif [ -n "${args_values[$1]+set}" ]; then
      [ $# -ge 2 ] && [ -n "$2" ] ||
        args_refuse "$1 后面要写${args_what_zh[$1]}" "$1 needs ${args_what_en[$1]}"
      printf -v "${args_values[$1]}" '%s' "$2"
      shift 2
    elif $args_takes_cmake && [[ $1 =~ ^-D[^=]+= ]]; then
      cmake_args+=("$1")
      shift
    elif [[ $1 != -* ]] && ((next < ${#args_word_vars[@]})) &&
         [[ $1 =~ ${args_word_patterns[next]} ]]; then
      printf -v "${args_word_vars[next]}" '%s' "$1"
      next=$((next + 1))
      shift
    elif [[ $1 != -* ]] && [ -n "$args_tail_var" ] && [[ $1 =~ $args_tail_pattern ]]; then
      declare -n args_tail="$args_tail_var"
      args_tail+=("$1")
      unset -n args_tail
      next=${#args_word_vars[@]}
      shift
    else
      args_refuse "不认识的参数：$1" "unknown argument: $1"
    fi
  done
}
