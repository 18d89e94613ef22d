# Shared by the benchmark scripts: times two commands in turn, several runs each, and prints
# the best and the median wall time of each and their ratios (on a shared machine the best shows
# what the program can do, the median what a user meets). The clock is the shell's own, read
# without starting a process, so a run's time is the command's alone. The two take turns at going
# first, as a run can find the machine in a state the other one's run left (memory just freed,
# data not yet written out).
# pair_times RUNS PREP_A CMD_A PREP_B CMD_B LABEL_A LABEL_B
pair_times() {
  local runs=$1 prep_a=$2 cmd_a=$3 prep_b=$4 cmd_b=$5 label_a=$6 label_b=$7
  local times_a="" times_b="" round best_a median_a best_b median_b
  # time_one PREP CMD: prints this run's time.
  time_one() {
    local t0 t1
    eval "$1"
    sync
    t0=$EPOCHREALTIME
    eval "$2" >/dev/null 2>&1
    t1=$EPOCHREALTIME
    awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }'
  }
  for round in $(seq "$runs"); do
    if ((round % 2 == 1)); then
      times_a+=" $(time_one "$prep_a" "$cmd_a")"
      times_b+=" $(time_one "$prep_b" "$cmd_b")"
    else
      times_b+=" $(time_one "$prep_b" "$cmd_b")"
      times_a+=" $(time_one "$prep_a" "$cmd_a")"
    fi
  done
  # best_median TIMES: prints the smallest and the median of the times.
  best_median() {
    tr ' ' '\n' <<<"$1" | sed '/^$/d' | sort -g |
      awk '{ t[NR] = $1 } END { print t[1], (NR % 2 ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2) }'
  }
  read -r best_a median_a <<<"$(best_median "$times_a")"
  read -r best_b median_b <<<"$(best_median "$times_b")"
  awk -v a="$best_a" -v b="$best_b" -v ma="$median_a" -v mb="$median_b" -v la="$label_a" \
    -v lb="$label_b" 'BEGIN {
    printf "best    %s: %.3fs  %s: %.3fs  ratio: %.2f\n", la, a, lb, b, a / b
    printf "median  %s: %.3fs  %s: %.3fs  ratio: %.2f\n", la, ma, lb, mb, ma / mb }'
}
