#!/usr/bin/env bash
# The demo stack: everything the order client talks to, on this machine.
#
#   mosquitto      the push broker, on loopback, with a password file that
#                  holds the demo shop's signature credentials and the
#                  sandbox's own account; persistent, so queued orders
#                  survive a broker restart
#   pos-sandbox    the stand-in delivery platform (HTTPS API + order events)
#   pos-vprinter   three virtual printers on port 9100: receipt, kitchen,
#                  label; what they print lands in DIR/prints/<printer>/
#                  as transcripts (job-N.txt) and pictures (job-N-M.png)
#
# and a program directory prepared for them: a deploy.ini pointing at the
# sandbox and the broker, and settings in its database so that every order
# prints (receipt and label printer "wangkou", one kitchen printer) and the
# login window opens with the demo account (demo / demo123) filled in.
#
# Usage:
#   scripts/demo-stack.sh [OPTIONS]              start, wait for Ctrl-C, stop
#   scripts/demo-stack.sh start [OPTIONS]        start in the background
#   scripts/demo-stack.sh stop [OPTIONS]         stop what start started
#   scripts/demo-stack.sh printer NAME STATE [OPTIONS]
#                  puts the running virtual printer NAME (receipt, kitchen,
#                  label) into STATE: ok, paper-near-end, paper-out,
#                  cover-open, off-line, error or silent (answers no status
#                  question); it answers the next question in that state
#   scripts/demo-stack.sh run [OPTIONS] -- CMD [ARGS...]
#                  start, run CMD with POS_HOME set to the program directory
#                  (e.g. build/morvanto-pos), stop everything when it ends
#
# Options:
#   --dir DIR           the sandbox directory (default: <repo>/sandbox)
#   --build DIR         where the tools are built (default: <repo>/build);
#                       missing tools are built there first
#   --program-dir DIR   the program directory to prepare (default: DIR/program;
#                       skin.mvt and music/ of the build are linked into it)
#   --net A.B.C         loopback addresses A.B.C.20 (API, port 8443), .21
#                       (broker, port 1883), .31 .32 .33 (receipt, kitchen,
#                       label printers) (default: 127.0.0)
#   --interval SECONDS  a new order every SECONDS (default 15; 0 = only when
#                       asked for)
#
# While it runs, trigger events with the sandbox's commands, e.g.
#   build/tools/pos-sandbox/pos-sandbox new-order --dir sandbox
#   ... cancel ID | refund ID | force-logout | repeat | chaos on|off | status
# With chaos on the sandbox also restarts the broker every minute (through
# DIR/run/restart-broker.sh).
#
# Everything started is recorded in DIR/run/*.pid and stopped by those
# process ids (checked against the program each id should belong to).
# The broker's password file holds one shop account's credentials (the
# broker checks user name and password only, and all shops share the user
# name), so the stack serves the demo account.
set -Eeuo pipefail

repo="$(cd "$(dirname "$0")/.." && pwd)"
action=serve
printer_name=""
printer_state=""
case "${1:-}" in
  start | stop | run) action="$1"; shift ;;
  printer)
    action=printer
    if [ $# -lt 3 ]; then
      echo "demo-stack: usage: demo-stack.sh printer receipt|kitchen|label STATE [OPTIONS]" >&2
      exit 2
    fi
    printer_name="$2"; printer_state="$3"; shift 3 ;;
esac

dir="$repo/sandbox"
build="$repo/build"
program_dir=""
net="127.0.0"
interval=15
while [ $# -gt 0 ]; do
  case "$1" in
    --dir) dir="$2"; shift 2 ;;
    --build) build="$2"; shift 2 ;;
    --program-dir) program_dir="$2"; shift 2 ;;
    --net) net="$2"; shift 2 ;;
    --interval) interval="$2"; shift 2 ;;
    --) shift; break ;;
    *) echo "demo-stack: unknown option $1 (see the top of $0)" >&2; exit 2 ;;
  esac
done
# links made into the program directory must not depend on where we were started
[ -d "$build" ] && build="$(cd "$build" && pwd)"
if [ "$action" = run ] && [ $# -eq 0 ]; then
  echo "demo-stack: run needs a command after --" >&2
  exit 2
fi
mkdir -p "$dir"
dir="$(cd "$dir" && pwd)"

if [ "$action" = printer ]; then
  case "$printer_name" in
    receipt | kitchen | label) ;;
    *) echo "demo-stack: no printer $printer_name (receipt, kitchen, label)" >&2; exit 2 ;;
  esac
  case "$printer_state" in
    ok | paper-near-end | paper-out | cover-open | off-line | error | silent) ;;
    *) echo "demo-stack: unknown printer state $printer_state" >&2; exit 2 ;;
  esac
  state_file="$dir/run/$printer_name-printer.state"
  if [ ! -f "$state_file" ]; then
    echo "demo-stack: the $printer_name printer is not running in $dir" >&2
    exit 1
  fi
  echo "$printer_state" > "$state_file"
  echo "demo-stack: $printer_name printer is now $printer_state"
  exit 0
fi
[ -n "$program_dir" ] || program_dir="$dir/program"

api_ip="$net.20"
api_port=8443
broker_ip="$net.21"
broker_port=1883
receipt_ip="$net.31"
kitchen_ip="$net.32"
label_ip="$net.33"

# The broker credentials the demo deployment hands to the program.
account=demo
group_id=PLS_BFEGIOPM_QPIEJKY_XTW
instance_id=mqtt-sandbox-demo
access_key_id=LTAI5tSandboxDemoKey0001          # 24 characters
access_key_secret=SandboxDemoSecretNotForUse0001 # 30 characters

sandbox_bin="$build/tools/pos-sandbox/pos-sandbox"
vprinter_bin="$build/tools/pos-vprinter/pos-vprinter"
run_dir="$dir/run"
mosq_dir="$dir/mosquitto"

log() { echo "demo-stack: $*"; }

# $1 quoted for /bin/sh: in single quotes, each ' written as '\''.
sq() { printf "'%s'" "$(printf '%s' "$1" | sed "s/'/'\\\\''/g")"; }

# ---- process bookkeeping: DIR/run/<name>.pid, checked before every kill ----

# True when pid file $1 names a live process running the program $2.
alive() {
  local pidfile="$1" program="$2" pid
  [ -f "$pidfile" ] || return 1
  pid="$(cat "$pidfile" 2>/dev/null)"
  [ -n "$pid" ] && [ -r "/proc/$pid/cmdline" ] || return 1
  tr '\0' '\n' < "/proc/$pid/cmdline" | head -n 1 | grep -q -- "$program"
}

stop_one() {
  local name="$1" program="$2" pidfile="$run_dir/$1.pid" pid i
  if alive "$pidfile" "$program"; then
    pid="$(cat "$pidfile")"
    kill -TERM "$pid" 2>/dev/null || true
    for i in $(seq 50); do
      alive "$pidfile" "$program" || break
      sleep 0.1
    done
    if alive "$pidfile" "$program"; then
      kill -KILL "$pid" 2>/dev/null || true
    fi
    log "stopped $name ($pid)"
  fi
  rm -f "$pidfile"
}

stop_all() {
  # The sandbox first, so that it does not restart the broker meanwhile.
  stop_one sandbox pos-sandbox
  stop_one receipt-printer pos-vprinter
  stop_one kitchen-printer pos-vprinter
  stop_one label-printer pos-vprinter
  stop_one mosquitto mosquitto
}

# Waits until $1:$2 accepts TCP connections (up to 10 s).
wait_port() {
  local i
  for i in $(seq 100); do
    if (exec 3<>"/dev/tcp/$1/$2") 2>/dev/null; then return 0; fi
    sleep 0.1
  done
  return 1
}

if [ "$action" = stop ]; then
  stop_all
  exit 0
fi

# ---- start ----

for name in sandbox receipt-printer kitchen-printer label-printer mosquitto; do
  program=pos-vprinter
  case "$name" in sandbox) program=pos-sandbox ;; mosquitto) program=mosquitto ;; esac
  if alive "$run_dir/$name.pid" "$program"; then
    echo "demo-stack: already running in $dir; stop it first ($0 stop --dir $dir)" >&2
    exit 1
  fi
done
for tool in mosquitto mosquitto_passwd; do
  command -v "$tool" >/dev/null || { echo "demo-stack: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done
if [ ! -x "$sandbox_bin" ] || [ ! -x "$vprinter_bin" ]; then
  log "building pos-sandbox and pos-vprinter in $build"
  cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j"$(nproc)" --target pos-sandbox pos-vprinter
fi

mkdir -p "$run_dir" "$mosq_dir" "$dir/prints/receipt" "$dir/prints/kitchen" \
         "$dir/prints/label" "$dir/log" "$program_dir"
trap 'stop_all' ERR

# The sandbox's own broker account; its password is made once and kept.
secret_file="$mosq_dir/sandbox.secret"
if [ ! -s "$secret_file" ]; then
  (umask 077 && openssl rand -hex 16 > "$secret_file")
fi
sandbox_password="$(cat "$secret_file")"
client_id="$group_id@@@$account"
program_user="Signature|$access_key_id|$instance_id"
program_password="$("$sandbox_bin" mqtt-password "$account" --secret "$access_key_secret" --group-id "$group_id")"
rm -f "$mosq_dir/passwd"
(umask 077 && touch "$mosq_dir/passwd")
mosquitto_passwd -b "$mosq_dir/passwd" pos-sandbox "$sandbox_password"
mosquitto_passwd -b "$mosq_dir/passwd" "$program_user" "$program_password"

# Run as the current user (as root, mosquitto would otherwise switch to the
# "mosquitto" user, which cannot read this directory).
cat > "$mosq_dir/mosquitto.conf" <<EOF
listener $broker_port $broker_ip
allow_anonymous false
password_file $mosq_dir/passwd
persistence true
persistence_location $mosq_dir/
autosave_interval 10
max_queued_messages 10000
set_tcp_nodelay true
user $(id -un)
log_dest stderr
connection_messages true
EOF

# The chaos hook: stop the broker, leave it down a moment, start it again.
cat > "$run_dir/restart-broker.sh" <<EOF
#!/bin/sh
# Written by demo-stack.sh: restarts the demo broker (pos-sandbox runs it
# while chaos is on).
pidfile=$(sq "$run_dir/mosquitto.pid")
pid=\$(cat "\$pidfile" 2>/dev/null)
if [ -n "\$pid" ] && grep -q mosquitto "/proc/\$pid/cmdline" 2>/dev/null; then
  kill -TERM "\$pid"
  i=0
  while kill -0 "\$pid" 2>/dev/null && [ \$i -lt 50 ]; do sleep 0.1; i=\$((i + 1)); done
fi
sleep 2
setsid mosquitto -c $(sq "$mosq_dir/mosquitto.conf") >> $(sq "$mosq_dir/mosquitto.log") 2>&1 < /dev/null &
echo \$! > "\$pidfile"
EOF
chmod +x "$run_dir/restart-broker.sh"

setsid mosquitto -c "$mosq_dir/mosquitto.conf" >> "$mosq_dir/mosquitto.log" 2>&1 < /dev/null &
echo $! > "$run_dir/mosquitto.pid"
wait_port "$broker_ip" "$broker_port" || { echo "demo-stack: the broker did not start (see $mosq_dir/mosquitto.log)" >&2; stop_all; exit 1; }
log "broker on $broker_ip:$broker_port"

start_printer() {
  local name="$1" ip="$2" out="$3" i
  setsid "$vprinter_bin" --host "$ip" --port 9100 --out "$out" --state-file "$run_dir/$name.state" \
    > "$dir/log/$name.log" 2>&1 < /dev/null &
  echo $! > "$run_dir/$name.pid"
  # Wait for its "listening" line: probing the port would print an empty job.
  for i in $(seq 100); do
    if grep -q "listening on" "$dir/log/$name.log" 2>/dev/null; then
      log "$name on $ip:9100, printing into $out"
      return 0
    fi
    sleep 0.1
  done
  echo "demo-stack: the $name did not start (see $dir/log/$name.log)" >&2
  stop_all
  exit 1
}
start_printer receipt-printer "$receipt_ip" "$dir/prints/receipt"
start_printer kitchen-printer "$kitchen_ip" "$dir/prints/kitchen"
start_printer label-printer "$label_ip" "$dir/prints/label"

rm -f "$dir/admin"
POS_SANDBOX_BROKER_PASSWORD="$sandbox_password" setsid "$sandbox_bin" serve \
  --dir "$dir" --api "$api_ip:$api_port" --broker "$broker_ip:$broker_port" \
  --broker-user pos-sandbox --interval "$interval" \
  --broker-restart-cmd "$(sq "$run_dir/restart-broker.sh")" \
  > "$dir/log/sandbox.out" 2>&1 < /dev/null &
sandbox_pid=$!
echo "$sandbox_pid" > "$run_dir/sandbox.pid"
for i in $(seq 200); do
  [ -f "$dir/admin" ] && break
  kill -0 "$sandbox_pid" 2>/dev/null || break
  sleep 0.1
done
[ -f "$dir/admin" ] || { echo "demo-stack: the sandbox did not start (see $dir/log/sandbox.out)" >&2; stop_all; exit 1; }
api_url="$(cat "$dir/api.url")"
log "platform API $api_url"

# deploy.ini holds the push credentials: readable by its owner only
( umask 077; cat > "$program_dir/deploy.ini" ) <<EOF
; Written by scripts/demo-stack.sh: this program talks to the local sandbox.
[api]
base_url = $api_url
ca_file = "$dir/tls/ca.pem"
[mqtt]
host = $broker_ip
instance_id = $instance_id
access_key_id = $access_key_id
access_key_secret = $access_key_secret
group_id = $group_id
[site]
vendor_url = https://$api_ip:$api_port/
EOF
chmod 600 "$program_dir/deploy.ini"  # also when an older, wider one was overwritten
"$sandbox_bin" preset-program "$program_dir" --receipt "$receipt_ip" --kitchen "$kitchen_ip" \
  --label "$label_ip" --account "$account" --password demo123 --dir "$dir" >/dev/null
for item in skin.mvt music; do
  if [ -e "$build/$item" ] && [ ! -e "$program_dir/$item" ]; then
    ln -s "$build/$item" "$program_dir/$item"
  fi
done
trap - ERR
log "program directory $program_dir (deploy.ini, db/pos.db prepared; log in as demo / demo123)"

case "$action" in
  start)
    log "running; stop with: $0 stop --dir $dir"
    ;;
  run)
    trap 'stop_all' EXIT
    trap 'exit 130' INT TERM
    set +e
    POS_HOME="$program_dir" "$@"
    status=$?
    set -e
    exit "$status"
    ;;
  serve)
    trap 'stop_all' EXIT
    trap 'exit 0' INT TERM
    log "running; press Ctrl-C to stop"
    while true; do sleep 1; done
    ;;
esac
