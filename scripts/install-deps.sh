#!/usr/bin/env bash
# Installs the Debian packages needed to build and run the application;
# with --test also those the test hosts need. Does nothing when all are installed.
set -euo pipefail

readonly BUILD_PACKAGES=(
    g++ cmake ninja-build pkg-config make
    qtbase5-dev libqt5svg5-dev qcoro-qt5-dev libsecret-1-dev libqtermwidget5-1-dev libutf8proc-dev
    fonts-wqy-microhei qttranslations5-l10n qtermwidget5-data openssh-client ca-certificates
)
readonly TEST_PACKAGES=(
    openssh-server gnome-keyring dbus libsecret-tools xvfb xauth
    iproute2 procps passwd util-linux zsh fish tcsh
    at-spi2-core python3-gi gir1.2-atspi-2.0 xdotool x11-utils
)

usage() {
    echo "usage: install-deps.sh [--test]" >&2
    exit 2
}

packages=("${BUILD_PACKAGES[@]}")
if [[ $# -eq 1 && $1 == --test ]]; then
    packages+=("${TEST_PACKAGES[@]}")
elif [[ $# -ne 0 ]]; then
    usage
fi

installed() {
    [[ $(dpkg-query -W -f='${db:Status-Abbrev}' "$1" 2>/dev/null) == ii* ]]
}

missing=()
for package in "${packages[@]}"; do
    installed "$package" || missing+=("$package")
done
if [[ ${#missing[@]} -eq 0 ]]; then
    exit 0
fi

as_root=()
if [[ $(id -u) -ne 0 ]]; then
    if ! command -v sudo >/dev/null; then
        echo "install-deps.sh: run as root (missing: ${missing[*]})" >&2
        exit 1
    fi
    as_root=(sudo)
fi

echo "install-deps.sh: installing ${missing[*]}" >&2
"${as_root[@]}" apt-get update
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y --no-install-recommends "${packages[@]}"
