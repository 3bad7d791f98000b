# Sourced by test.sh and build.sh. children_cpu_seconds prints the processor time (user and
# system, whole seconds) that this shell's finished child processes and theirs have used: on a
# shared machine a phase's wall time says little, its processor time says what it costs.
children_cpu_seconds() {
  local stat
  read -r stat </proc/$$/stat
  # Fields after the program's name: the 14th and 15th are the children's user and system time.
  read -r -a stat <<<"${stat##*) }"
  echo $(((stat[13] + stat[14]) / $(getconf CLK_TCK)))
}
