# Shared by the benchmark scripts: times two commands in turn, several runs each, and prints
# the best wall time of each and their ratio. The clock is the shell's own, read without starting
# a process, so a run's time is the command's alone. The two take turns at going first, as a run
# can find the machine in a state the other one's run left (memory just freed, data not yet
# written out).
# pair_times RUNS PREP_A CMD_A PREP_B CMD_B LABEL_A LABEL_B
pair_times() {
  local runs=$1 prep_a=$2 cmd_a=$3 prep_b=$4 cmd_b=$5 label_a=$6 label_b=$7
  local best_a=999999 best_b=999999 round
  # time_one PREP CMD BEST: prints the smaller of BEST and this run's time.
  time_one() {
    local t0 t1
    eval "$1"
    sync
    t0=$EPOCHREALTIME
    eval "$2" >/dev/null 2>&1
    t1=$EPOCHREALTIME
    awk -v a="$t0" -v b="$t1" -v m="$3" 'BEGIN { d = b - a; print (d < m ? d : m) }'
  }
  for round in $(seq "$runs"); do
    if ((round % 2 == 1)); then
      best_a=$(time_one "$prep_a" "$cmd_a" "$best_a")
      best_b=$(time_one "$prep_b" "$cmd_b" "$best_b")
    else
      best_b=$(time_one "$prep_b" "$cmd_b" "$best_b")
      best_a=$(time_one "$prep_a" "$cmd_a" "$best_a")
    fi
  done
  awk -v a="$best_a" -v b="$best_b" -v la="$label_a" -v lb="$label_b" \
    'BEGIN { printf "%s: %.3fs  %s: %.3fs  ratio: %.2f\n", la, a, lb, b, a / b }'
}
