# Sourced by the scripts that start programs: waits up to $1 seconds for the
# command that follows to succeed, trying every tenth of a second.
wait_for() {
  local bound=$1
  shift
  for ((i = 0; i < bound * 10; i++)); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}
