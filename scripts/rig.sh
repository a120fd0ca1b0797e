# The test rig: services the tests talk to, all on loopback or private sockets.
# Source this file, then call rig_start; rig_stop runs on exit.
#   DISPLAY                  Xvfb (+ openbox)
#   DBUS_SESSION_BUS_ADDRESS a private session bus with an unlocked gnome-keyring
#   PULSE_SERVER             PulseAudio with a null sink "vesk_null"
#   VESK_TEST_RTMP_URL       nginx-rtmp on 127.0.0.1 (port 1935 or the next free one), application "live"
#   VESK_RIG=1               tests may then require these services instead of skipping

RIG_PIDS=()

rig_log() { echo "rig: $*" >&2; }

rig_wait() {   # rig_wait <seconds> <command...>
    local limit=$(( $1 * 10 )); shift
    for _ in $(seq "$limit"); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
    return 1
}

rig_start_x() {
    local n=99
    while [ -e "/tmp/.X${n}-lock" ] || [ -e "/tmp/.X11-unix/X${n}" ]; do n=$((n + 1)); done
    Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp -noreset +extension Composite +extension RANDR >"$RIG_DIR/xvfb.log" 2>&1 &
    RIG_PIDS+=($!)
    export DISPLAY=":$n"
    rig_wait 10 xdpyinfo || { rig_log "Xvfb did not start"; cat "$RIG_DIR/xvfb.log" >&2; return 1; }
    openbox >"$RIG_DIR/openbox.log" 2>&1 &
    RIG_PIDS+=($!)
    rig_log "X display $DISPLAY"
}

rig_start_dbus() {
    local addr="unix:path=$RIG_DIR/bus"
    dbus-daemon --session --nofork --address="$addr" >"$RIG_DIR/dbus.log" 2>&1 &
    RIG_PIDS+=($!)
    export DBUS_SESSION_BUS_ADDRESS="$addr"
    rig_wait 10 test -S "$RIG_DIR/bus" || { rig_log "dbus-daemon did not start"; return 1; }
    # An unlocked login keyring for the Secret Service.
    local out
    mkdir -p "$RIG_DIR/home"
    out="$(printf 'vesk-test-keyring' | HOME="$RIG_DIR/home" XDG_DATA_HOME="$RIG_DIR/home/.local/share" gnome-keyring-daemon --unlock --components=secrets 2>"$RIG_DIR/keyring.log")" || true
    local line
    while IFS= read -r line; do
        case "$line" in GNOME_KEYRING_CONTROL=*|SSH_AUTH_SOCK=*) export "$line" ;; esac
    done <<<"$out"
    rig_wait 10 dbus-send --session --dest=org.freedesktop.secrets --print-reply \
        /org/freedesktop/secrets org.freedesktop.DBus.Peer.Ping || rig_log "warning: Secret Service not reachable"
    rig_log "session bus $DBUS_SESSION_BUS_ADDRESS"
}

rig_start_pulse() {
    local sock="$RIG_DIR/pulse/native"
    mkdir -p "$RIG_DIR/pulse"
    pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --use-pid-file=no \
        --system=false -L "module-native-protocol-unix socket=$sock auth-anonymous=1" \
        -L "module-null-sink sink_name=vesk_null sink_properties=device.description=VeskNull" \
        -L "module-always-sink" >"$RIG_DIR/pulse.log" 2>&1 &
    RIG_PIDS+=($!)
    export PULSE_SERVER="unix:$sock"
    rig_wait 10 pactl info || { rig_log "PulseAudio did not start"; cat "$RIG_DIR/pulse.log" >&2; return 1; }
    pactl set-default-sink vesk_null >/dev/null 2>&1 || true
    rig_log "PulseAudio $PULSE_SERVER"
}

rig_start_rtmp() {
    local d="$RIG_DIR/nginx"
    mkdir -p "$d/logs" "$d/tmp"
    # The first free port from 1935, so a second rig (another checkout) gets its own server.
    local port=1935
    while bash -c "exec 3<>/dev/tcp/127.0.0.1/$port" 2>/dev/null; do port=$((port + 1)); done
    local module=/usr/lib/nginx/modules/ngx_rtmp_module.so
    cat >"$d/nginx.conf" <<CONF
load_module $module;
worker_processes 1;
pid $d/nginx.pid;
error_log stderr warn;
events { worker_connections 256; }
rtmp {
    access_log off;
    server {
        listen 127.0.0.1:$port;
        application live { live on; record off; }
    }
}
CONF
    nginx -p "$d" -c "$d/nginx.conf" -e stderr -g 'daemon off;' >"$RIG_DIR/nginx.log" 2>&1 &
    RIG_PIDS+=($!)
    local pid=$!
    rig_wait 10 bash -c "exec 3<>/dev/tcp/127.0.0.1/$port" && kill -0 "$pid" 2>/dev/null ||
        { rig_log "nginx-rtmp did not start"; cat "$RIG_DIR/nginx.log" >&2; return 1; }
    export VESK_TEST_RTMP_URL="rtmp://127.0.0.1:$port/live"
    rig_log "RTMP $VESK_TEST_RTMP_URL"
}

rig_start() {
    RIG_DIR="$(mktemp -d /tmp/vesk-rig.XXXXXX)"
    export XDG_RUNTIME_DIR="$RIG_DIR/runtime"
    mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
    trap rig_stop EXIT
    rig_start_x
    rig_start_dbus
    rig_start_pulse
    rig_start_rtmp
    export VESK_RIG=1
}

rig_stop() {
    local pid
    for pid in "${RIG_PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${RIG_PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
    RIG_PIDS=()
    [ -n "${RIG_DIR:-}" ] && rm -rf "$RIG_DIR"
}
