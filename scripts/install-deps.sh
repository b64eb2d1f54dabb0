#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Tamrivo needs.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config clang libclang-rt-dev
  # libraries
  qt6-base-dev qt6-translations-l10n libqt6svg6 libfontconfig-dev
  libcurl4-openssl-dev ca-certificates nlohmann-json3-dev
  libxlsxwriter-dev libzip-dev libpugixml-dev libdeflate-dev zlib1g-dev
  # the service server: SQLite and PostgreSQL client libraries
  libsqlite3-dev libpq-dev
  # the record checks' rule matcher; the service server's asynchronous HTTP
  libre2-dev libboost1.81-dev
  # the server's PostgreSQL tests start a throw-away PostgreSQL (initdb, pg_ctl)
  postgresql
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev libssl-dev
  python3 python3-openpyxl
  chromium chromium-driver xvfb xauth xdg-utils
  fonts-noto-cjk fonts-noto-color-emoji locales
  # style checks: formatting drift and the static analysis of .clang-tidy
  clang-format clang-tidy
  # page scripts: syntax and lint checks
  nodejs eslint
  # start-up benchmark: it watches the X display for the mapped window
  libxcb1-dev
  # Windows platform layer: cross build and its tests
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine wine64 osslsigncode openssl
  # the Windows program (make windows, make test-windows-app): source packages, installer, checks
  dpkg-dev nsis xdotool xclip imagemagick
  # its browser tasks: the school sites' test root in Chromium's certificate store
  libnss3-tools
  # an outline emoji font beside the colour-bitmap one, which wine does not draw
  fonts-symbola
  # the rule matcher's Unicode tables, made again for its Windows build
  unicode-data
)

run_as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  run_as_root apt-get update
  run_as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi

# Korean locale for the file-name cases of the tests.
if ! locale -a 2>/dev/null | grep -qi '^ko_KR\.utf8$'; then
  run_as_root sh -c "sed -i 's/^# *ko_KR.UTF-8/ko_KR.UTF-8/' /etc/locale.gen && grep -q '^ko_KR.UTF-8' /etc/locale.gen || echo 'ko_KR.UTF-8 UTF-8' >> /etc/locale.gen; locale-gen ko_KR.UTF-8"
fi
