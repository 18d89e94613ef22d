# Shared by the benchmark scripts: times two commands in turn, several runs each, and prints
# the best wall time of each and their ratio. The clock is the shell's own, read without starting
# a process, so a run's time is the command's alone.
# pair_times RUNS PREP_A CMD_A PREP_B CMD_B LABEL_A LABEL_B
pair_times() {
  local runs=$1 prep_a=$2 cmd_a=$3 prep_b=$4 cmd_b=$5 label_a=$6 label_b=$7
  local best_a=999999 best_b=999999 t0 t1
  for _ in $(seq "$runs"); do
    eval "$prep_a"; sync; t0=$EPOCHREALTIME; eval "$cmd_a" >/dev/null 2>&1; t1=$EPOCHREALTIME
    best_a=$(awk -v a="$t0" -v b="$t1" -v m="$best_a" 'BEGIN { d = b - a; print (d < m ? d : m) }')
    eval "$prep_b"; sync; t0=$EPOCHREALTIME; eval "$cmd_b" >/dev/null 2>&1; t1=$EPOCHREALTIME
    best_b=$(awk -v a="$t0" -v b="$t1" -v m="$best_b" 'BEGIN { d = b - a; print (d < m ? d : m) }')
  done
  awk -v a="$best_a" -v b="$best_b" -v la="$label_a" -v lb="$label_b" \
    'BEGIN { printf "%s: %.3fs  %s: %.3fs  ratio: %.2f\n", la, a, lb, b, a / b }'
}
