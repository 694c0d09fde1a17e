# Shared by the LAN tests of the Wireshark dissector and the nmap script:
# a cfg folder, simulated agents and a capture, all inside scripts/lan.
# Sourced; needs $bin (the build's bin folder) and $work (a scratch folder).

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# expect NAME EXPECTED ACTUAL
expect() {
    if [ "$2" != "$3" ]; then
        fail "$1: expected [$2], got [$3]"
    fi
}

# contains NAME NEEDLE HAYSTACK
contains() {
    case "$3" in
    *"$2"*) ;;
    *) fail "$1: [$2] not in [$3]" ;;
    esac
}

start_agents() { # AGENTS-TEXT
    printf '%s\n' "$1" >"$work/agents"
    mkfifo "$work/sim-in"
    "$bin/kestrel-agent-sim" --config "$work/agents" --report "$work/sim.report" \
        <"$work/sim-in" >"$work/sim.out" 2>&1 &
    sim_pid=$!
    exec 7>"$work/sim-in"
    for _ in $(seq 100); do
        grep -q READY "$work/sim.out" 2>/dev/null && return 0
        sleep 0.1
    done
    echo "the simulated agents did not start" >&2
    exit 1
}

stop_agents() {
    [ -n "${sim_pid:-}" ] || return 0
    echo quit >&7 || true
    exec 7>&-
    wait "$sim_pid" 2>/dev/null || true
    sim_pid=
}

wait_report() { # TEXT
    for _ in $(seq 300); do
        grep -qF "$1" "$work/sim.report" 2>/dev/null && return 0
        sleep 0.1
    done
    fail "the agents never reported [$1]"
    return 1
}
