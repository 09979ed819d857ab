# Shell functions for the wrappers that run a test program in a private
# session (tests/keychain/with-secret-service.sh,
# tests/platform/gtk/with-display.sh). Source it; it defines functions only.

# Writes DIR/session.conf: a session bus listening in DIR, without service
# activation, so that nothing is started on the program's behalf (no
# portal, keyring, prompter or accessibility daemon) and only what the
# wrapper starts can take a name.
vn_write_session_conf() {
  cat >"$1/session.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
}

# Makes DIR/home the home folder, with the XDG data, configuration, cache
# and runtime folders inside DIR, and exports them.
vn_use_scratch_home() {
  export HOME="$1/home" XDG_RUNTIME_DIR="$1/run" XDG_DATA_HOME="$1/home/data"
  export XDG_CONFIG_HOME="$1/home/config" XDG_CACHE_HOME="$1/home/cache"
  mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
  mkdir -m 0700 -p "$XDG_RUNTIME_DIR"
}
