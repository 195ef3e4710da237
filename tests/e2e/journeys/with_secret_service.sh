#!/bin/sh
# Runs the program ($QUIVEN_WRAPPED) with a session bus and a secret service of its own, as a desktop session has:
# the bus's pid is left in $QUIVEN_HOME/dbus.pid for the journey to end it; the keyring lives in QUIVEN_HOME.
out=$(dbus-daemon --session --fork --print-address=1 --print-pid=1) || exit 1
DBUS_SESSION_BUS_ADDRESS=$(echo "$out" | sed -n 1p)
export DBUS_SESSION_BUS_ADDRESS
echo "$out" | sed -n 2p > "$QUIVEN_HOME/dbus.pid"
# The "login" keyring, made and unlocked with a password of its own, is the default one: storing a secret asks no
# one for a new keyring's password.
mkdir -p "$QUIVEN_HOME/keyrings/keyrings"
printf 'login' > "$QUIVEN_HOME/keyrings/keyrings/default"
printf 'journey' | XDG_DATA_HOME="$QUIVEN_HOME/keyrings" gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
exec "$QUIVEN_WRAPPED" "$@"
