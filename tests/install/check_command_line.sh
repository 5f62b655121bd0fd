#!/usr/bin/env bash
# The built program's --help, --version and bad arguments, with no display and a
# Qt platform that does not exist: an answer here proves that the arguments are
# read before Qt starts and before the sound device opens.
# Usage: check_command_line.sh PROGRAM VERSION SOURCE_DIR MANUAL_PAGE
set -uo pipefail
program=$1 version=$2 source_dir=$3 manual=$4
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# Runs the program; sets rc, and leaves its output in $tmp/out and $tmp/err.
# The limit turns a program that starts instead of answering into a failure.
run() {
  timeout -k 5 60 env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=no-such-platform XDG_CONFIG_HOME="$tmp/config" \
      SONNAVET_AUDIO_DRIVER=file SONNAVET_AUDIO_FILE="$tmp/sound.wav" \
      "$program" "$@" >"${stdout_to:-$tmp/out}" 2>"$tmp/err" </dev/null
  rc=$?
}
expect() {  # WHAT RC STDOUT_LINES STDERR_LINES (-1: any number, at least one)
  local what=$1 want_rc=$2 want_out=$3 want_err=$4 n
  [ "$rc" = "$want_rc" ] || fail "$what: exit status $rc, not $want_rc; stderr: $(head -c 300 "$tmp/err")"
  for stream in out err; do
    n=$(wc -l <"$tmp/$stream")
    local want=$want_out; [ $stream = err ] && want=$want_err
    if [ "$want" = -1 ]; then [ "$n" -ge 1 ] || fail "$what: nothing on std$stream"
    else [ "$n" = "$want" ] || fail "$what: $n lines on std$stream, not $want: $(head -c 300 "$tmp/$stream")"; fi
  done
}

run --help
expect "--help" 0 -1 0
grep -q '^Usage: sonnavet ' "$tmp/out" || fail "--help: no usage line"
grep -qF "here $tmp/config/sonnavet/zelk.ini" "$tmp/out" || fail "--help: does not name this settings file"
help=$(cat "$tmp/out")

run -platform offscreen --version
expect "--version" 0 1 0
[ "$(cat "$tmp/out")" = "sonnavet $version" ] || fail "--version says '$(cat "$tmp/out")', not 'sonnavet $version'"

# A version that cannot be written is not a success.
: >"$tmp/out"
stdout_to=/dev/full run --version
expect "--version into a full disk" 1 0 1

for bad in --bogus -platform stray; do
  run $bad
  expect "$bad" 2 0 1
done

[ ! -e "$tmp/sound.wav" ] || fail "the sound device was opened (the file driver wrote $tmp/sound.wav)"
[ ! -e "$tmp/config" ] || fail "the settings folder was touched"

# A sound that cannot start: the program shows its MIDI message (dismissed here by
# SIGTERM, as a logout would), writes no settings and ends with status 1. Once with a
# soundfont refused at once, once with an output that fails after the window is up.
printf 'not a soundfont' >"$tmp/garbage.sf2"
for setting in "SONNAVET_SOUNDFONT=$tmp/garbage.sf2" "SONNAVET_AUDIO_DRIVER=no-such-driver"; do
  rm -rf "$tmp/config"; : >"$tmp/err"
  env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$tmp/config" \
      SONNAVET_AUDIO_DRIVER=file SONNAVET_AUDIO_FILE="$tmp/sound.wav" "$setting" \
      "$program" >/dev/null 2>"$tmp/err" </dev/null &
  pid=$!
  for _ in $(seq 200); do grep -q '^sonnavet: ' "$tmp/err" && break; sleep 0.1; done
  sleep 1   # the message box comes up right after the line on stderr
  kill -TERM "$pid"
  wait "$pid"; rc=$?
  [ "$rc" = 1 ] || fail "$setting: exit status $rc, not 1; stderr: $(head -c 300 "$tmp/err")"
  [ ! -e "$tmp/config/sonnavet/zelk.ini" ] || fail "$setting: settings were written"
done
rm -f "$tmp/sound.wav"

# Every SONNAVET_ variable named in the program's sources is listed by --help,
# and every variable --help lists is in the manual page.
read_by_program=$(grep -rhoE '"SONNAVET_[A-Z0-9_]+"' "$source_dir/src" | tr -d '"' | sort -u)
[ -n "$read_by_program" ] || fail "found no SONNAVET_ variables in $source_dir/src"
for name in $read_by_program; do
  grep -qE "^  $name " <<<"$help" || fail "$name is read by the program but --help does not list it"
done
for name in $(grep -oE '^  SONNAVET_[A-Z0-9_]+' <<<"$help"); do
  grep -qF "$name" "$manual" || fail "$name is listed by --help but not in the manual page"
done

[ "$failures" = 0 ] && echo "command line: all checks passed"
exit $(( failures > 0 ))
