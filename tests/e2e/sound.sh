# SPDX-FileCopyrightText: 2026 The kiv developers
# SPDX-License-Identifier: GPL-3.0-or-later
# Sound: PulseAudio with a recorded null sink and the analysis of what it played. Sourced by
# lib.sh; uses its harness (e2e_spawn, e2e_until, e2e_fail ...).
# shellcheck shell=bash
# Its variables and arguments are its callers': they are not unused.
# shellcheck disable=SC2034,SC2120

# ---- sound ------------------------------------------------------------------------------

# PulseAudio with a null sink; its monitor is recorded into $E2E_REC (raw s16le mono). The
# recorder asks for 20 ms, which keeps the sink at a short latency; with "long" it leaves the
# latency to the server, and the sink renders far ahead as a hardware sink may.
e2e_start_pulse()
{
  local latency=(--latency-msec=20)
  [ "${1:-}" != long ] || latency=()
  mkdir -p "$XDG_RUNTIME_DIR/pulse"
  # As root it warns that it is not meant to run as root; it works all the same.
  e2e_spawn pulse pulseaudio -n --daemonize=no --use-pid-file=no --exit-idle-time=-1 \
    --disallow-exit --log-target=stderr \
    -L "module-native-protocol-unix auth-anonymous=1 socket=$XDG_RUNTIME_DIR/pulse/native" \
    -L "module-null-sink sink_name=kiv_e2e rate=$E2E_REC_RATE channels=2" \
    -L "module-always-sink"
  local pid=$E2E_LAST_PID
  e2e_until 15 pactl info || e2e_fail "PulseAudio did not start"
  e2e_alive "$pid" || e2e_fail "PulseAudio exited"
  pactl set-default-sink kiv_e2e || e2e_fail "PulseAudio has no null sink"
  E2E_REC="$E2E_TMP/record.raw"
  : >"$E2E_REC"
  setsid parec -d kiv_e2e.monitor --raw --format=s16le --rate="$E2E_REC_RATE" --channels=1 \
    "${latency[@]}" </dev/null >"$E2E_REC" 2>>"$E2E_TMP/log/parec.log" &
  E2E_STARTED+=("$!:parec")
  local rpid=$!
  e2e_until 10 test -s "$E2E_REC" || e2e_fail "parec records nothing from the null sink"
  e2e_alive "$rpid" || e2e_fail "parec exited"
  e2e_log "PulseAudio with null sink, recording"
}

# Seconds recorded so far: a mark to cut the recording at.
e2e_rec_mark()
{
  local bytes
  bytes=$(stat -c %s "$E2E_REC")
  "$E2E_PY" -c "print(round($bytes / (2 * $E2E_REC_RATE), 3))"
}

# Sound analysis of the recording (see sound.py): e2e_sound SUBCOMMAND ARGS...
e2e_sound() { "$E2E_PY" "$E2E_LIB_DIR/sound.py" --rate "$E2E_REC_RATE" "$@"; }

# Fails unless the LENGTH seconds recorded from START sound more like FOLDER's bell WANT
# ("Bell 2", say) than like any other of its bells.
e2e_expect_bell()
{
  local start=$1 length=$2 folder=$3 want=$4 scores
  scores=$(e2e_sound match "$E2E_REC" "$start" "$length" "$folder"/Bell\ [1-4].wav)
  e2e_log "likeness to the bells: $(paste -sd';' <<<"$scores")"
  [ "$(head -n1 <<<"$scores" | cut -d' ' -f2-)" = "$want.wav" ] ||
    e2e_fail "the ring${5:+ $5} does not sound like \"$want.wav\" most: $scores"
}
