#!/usr/bin/env bash
# Installs every Debian package Zindle needs to build, run and test. Safe to run again.
#   install-deps.sh          what make run, make test and make bench need
#   install-deps.sh --fuzz   and clang 16 with its sanitizer runtimes, which only make fuzz uses
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config git python3 clang-format
  # lld links the app library and the test programs (much faster than ld.bfd)
  lld
  qt6-base-dev qt6-base-dev-tools qt6-declarative-dev qt6-declarative-dev-tools
  qt6-svg-dev qt6-webengine-dev qt6-webchannel-dev
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-layouts
  qml6-module-qtquick-window qml6-module-qtquick-templates qml6-module-qtqml-workerscript
  qml6-module-qtquick-dialogs qml6-module-qtqml qml6-module-qttest qml6-module-qtquick-shapes
  qml6-module-qtwebengine qml6-module-qtwebchannel
  # xdg-mime: whether the desktop has a handler for a payment app's links
  xdg-utils
  libqt6sql6-sqlite libqt6opengl6-dev libgl-dev libxkbcommon-dev
  qcoro-qt6-dev nlohmann-json3-dev libssl-dev openssl qtkeychain-qt6-dev libqrencode-dev
  libasio-dev libyaml-cpp-dev sqlite3 qt6-translations-l10n
  xvfb xauth x11-apps imagemagick dbus dbus-x11 gnome-keyring libsecret-tools
  libgtest-dev libbenchmark-dev
  fonts-noto-cjk fonts-noto-color-emoji unicode-data
  # Arabic and Persian letters (and the non-joiner) for the right-to-left texts; fontconfig also gives it for
  # the Persian theme's family "Shabnam", which no package ships
  fonts-dejavu-core
  # The one icon font of the app (Material Icons, Apache-2.0), compiled into its resources
  fonts-material-design-icons-iconfont
  # GNOME's proxy settings: gsettings and the dconf store (without its backend gsettings keeps values in memory)
  libglib2.0-bin gsettings-desktop-schemas dconf-service dconf-gsettings-backend dconf-cli
  # desktop-file-validate checks the autostart and URL-handler desktop entries in the tests
  desktop-file-utils
  # The proxy engine behind Shadowsocks, Trojan, VMess and VLESS nodes, and the real peers of its tests
  v2ray shadowsocks-libev trojan
  # The accessibility bus (AT-SPI) and its Python bindings: the screen-reader test drives the app through them
  at-spi2-core gir1.2-atspi-2.0 python3-gi
)

if [[ ${1:-} == --fuzz ]]; then
  packages+=(clang-16 libclang-rt-16-dev)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
