#!/bin/sh
# Runs the accessible journey of TEST_APP with Qt's accessibility bridge on a real AT-SPI bus:
# a private session bus, the accessibility bus started on it as a desktop session would, and
# a virtual X server. Exits 77 (skipped) where any of them is missing.
#   atspi_journey.sh TEST_APP
set -eu
app=$1
for tool in dbus-run-session xvfb-run gdbus; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "skipped: $tool is missing"
        exit 77
    fi
done
exec dbus-run-session -- xvfb-run -a -s "-screen 0 1280x800x24" sh -c '
    # Qt joins the accessibility bus only once it runs; it does not start it.
    if ! gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
            --method org.a11y.Bus.GetAddress >/dev/null 2>&1; then
        echo "skipped: no accessibility bus (at-spi2-core)"
        exit 77
    fi
    exec env TARNWICK_ACCESSIBILITY_BUS=1 QT_QPA_PLATFORM=xcb \
        QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$0" accessible_journey' "$app"
