#!/usr/bin/env bash
# Makes the alert sounds of music/ from nothing but Debian tools:
#
#   waimai_new.wav        new order, to be confirmed by hand
#   waimai_new_auto.wav   new order, confirmed by the program
#   waimai_quxiao.wav     the customer cancelled an order
#   waimai_tuikuan.wav    the customer asks for a refund
#   printer_fault.wav     a printer cannot print the jobs waiting for it
#   push_lost.wav         the push connection has been down for a minute
#   forced_logout.wav     the platform ended the login: no more orders come
#
# Each is a short chime of its own (sox's sine synthesiser) followed by a
# spoken Mandarin prompt (espeak-ng, voice "cmn"), mono, 16 kHz, 16 bit,
# normalised to -1 dBFS, so that each stays well under 150 kB.
#
# The files are committed; the build only copies them. Run this again only
# to change a sound:
#
#   scripts/make-alert-sounds.sh [OUTDIR]      # default: music/ of the repository
#
# Needs the packages espeak-ng and sox (scripts/install-deps.sh installs them).
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$here/music}"
mkdir -p "$out"

for tool in espeak-ng sox; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: run scripts/install-deps.sh" >&2; exit 1; }
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

RATE=16000
VOICE=cmn
SPEED=190   # words per minute of espeak-ng, before the tempo change below
TEMPO=1.25  # sox speeds the prompt up without raising its pitch

# note FILE FREQUENCY SECONDS: one bell-like tone, a fast attack and a long
# decay, with a quiet octave above it for a brighter colour.
note() {
  sox -n -r "$RATE" -c 1 -b 16 "$1" synth "$3" sine "$2" sine "$(( $2 * 2 ))" \
    remix 1v0.8,2v0.2 fade q 0.005 "$3" "$(awk "BEGIN{print $3 * 0.8}")"
}

# chime OUT FREQ... : the notes one after another, 0.13 s apart, the last
# one ringing longer.
chime() {
  local outfile="$1"; shift
  local parts=() i=0 n=$#
  for f in "$@"; do
    i=$((i + 1))
    local len=0.13
    [ "$i" -eq "$n" ] && len=0.4
    note "$work/n$i.wav" "$f" "$len"
    parts+=("$work/n$i.wav")
  done
  sox "${parts[@]}" "$outfile"
}

# make NAME "PROMPT" FREQ... : chime, a short pause, the prompt, normalised.
make() {
  local name="$1" prompt="$2"; shift 2
  chime "$work/$name-chime.wav" "$@"
  espeak-ng -v "$VOICE" -s "$SPEED" -w "$work/$name-voice-raw.wav" "$prompt"
  # quicker, and without the silence espeak-ng leaves at both ends
  sox "$work/$name-voice-raw.wav" -r "$RATE" -c 1 -b 16 "$work/$name-voice.wav" \
    tempo -s "$TEMPO" silence 1 0.02 0.5% reverse silence 1 0.02 0.5% reverse
  sox -n -r "$RATE" -c 1 -b 16 "$work/$name-gap.wav" trim 0 0.15
  sox "$work/$name-chime.wav" "$work/$name-gap.wav" "$work/$name-voice.wav" \
    -r "$RATE" -c 1 -b 16 -e signed-integer "$out/$name.wav" gain -n -1
  printf '%-22s %6s bytes  %5ss\n' "$name.wav" "$(stat -c %s "$out/$name.wav")" "$(soxi -D "$out/$name.wav")"
}

# Rising C-E-G: something new has come.
make waimai_new "您有新的外卖订单，请及时处理" 1047 1319 1568
# Rising C-E-G-C: new, and already taken care of.
make waimai_new_auto "您有新的外卖订单，已自动接单" 1047 1319 1568 2093
# Falling G-E-C: an order went away.
make waimai_quxiao "顾客取消了订单" 1568 1319 1047
# A-F twice, like a call for attention: money goes back.
make waimai_tuikuan "顾客申请退款，请及时处理" 1760 1397 1760 1397
# Low B-G twice: a printer needs someone (out of paper, off, unplugged).
make printer_fault "打印机无法打印，请检查打印机" 988 784 988 784
# Falling D-A, slow: the line to the platform is gone.
make push_lost "订单推送已断开，请检查网络" 1175 880
# Three low notes: this shop was logged out elsewhere.
make forced_logout "账号已退出登录，已停止接单" 784 659 523
