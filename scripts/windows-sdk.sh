#!/usr/bin/env bash
# Builds the libraries of the Windows program from Debian's own source packages:
# each one cross-built static with mingw-w64 (posix threads) into a folder keyed by
# the source versions. A finished folder is reused as it stands. Prints the folder.
#
#   scripts/windows-sdk.sh            build what is missing, print the folder
#   TAMRIVO_WINDOWS_SDK_CACHE=DIR     where the folders live (default ~/.cache/tamrivo)
#   TAMRIVO_WINDOWS_SDK_JOBS=N        parallel jobs (default 8)
#
# The machine's apt sources are left alone: a private apt configuration adds deb-src
# entries for the same archives that /etc/apt lists.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
cache="${TAMRIVO_WINDOWS_SDK_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tamrivo/windows-sdk}"
jobs="${TAMRIVO_WINDOWS_SDK_JOBS:-8}"
host=x86_64-w64-mingw32
toolchain="$root/cmake/toolchain-mingw-w64.cmake"
# Source package name, in build order (each may use the ones before it).
packages=(zlib libdeflate pugixml re2 libzip libxlsxwriter curl nlohmann-json3 qt6-base)

say() { echo "windows-sdk: $*" >&2; }

# --- Private apt configuration -------------------------------------------------------
apt_dir="$cache/apt"
apt_options=(
  -o "Dir::Etc::sourcelist=$apt_dir/sources.list"
  -o "Dir::Etc::sourceparts=$apt_dir/sources.list.d"
  -o "Dir::State::Lists=$apt_dir/lists"
  -o "Dir::Cache=$apt_dir/cache"
  -o "Debug::NoLocking=true"
)
[ "$(id -u)" -eq 0 ] && apt_options+=(-o "APT::Sandbox::User=root")

# The same archives as the machine's binary sources, as source entries.
write_apt_sources() {
  mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
  : >"$apt_dir/sources.list"
  local file
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$file" ] && sed -nE 's/^[[:space:]]*deb([[:space:]])/deb-src\1/p' "$file" >>"$apt_dir/sources.list"
  done
  rm -f "$apt_dir/sources.list.d/"*.sources
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] && sed -E 's/^Types:.*/Types: deb-src/I' "$file" >"$apt_dir/sources.list.d/$(basename "$file")"
  done
  if ! grep -qs . "$apt_dir/sources.list" "$apt_dir/sources.list.d/"*.sources; then
    say "no apt sources found in /etc/apt"
    exit 1
  fi
}

# Source lists older than a day are fetched again; without the archive, older ones serve.
update_apt_lists() {
  local stamp="$apt_dir/lists/.updated"
  if [ -z "$(find "$stamp" -mmin -1440 2>/dev/null)" ]; then
    write_apt_sources
    say "reading the archive's source lists"
    if apt-get "${apt_options[@]}" -qq update >&2; then
      rm -f "$cache/src/"*.missing
      touch "$stamp"
    elif [ -f "$stamp" ]; then
      say "the archive cannot be reached; going on with the lists read before"
    else
      exit 1
    fi
  fi
}

# Versions of a source package that the archive lists, newest first.
source_versions() {
  apt-cache "${apt_options[@]}" showsrc "$1" 2>/dev/null | sed -n 's/^Version: //p' | sort -Vru
}

# --- Fetching ------------------------------------------------------------------------
# fetch <package>: unpacks the newest version that the archive really holds (a list may
# name a version whose files are not there) once into $cache/src, and prints
# "<version> <folder>".
fetch() {
  local package="$1" version folder
  for version in $(source_versions "$package"); do
    folder="$cache/src/${package}_${version//:/_}"
    if [ ! -f "$folder/.unpacked" ] && [ ! -f "$folder.missing" ]; then
      say "fetching $package $version"
      rm -rf "$folder" && mkdir -p "$folder"
      if (cd "$folder" && apt-get "${apt_options[@]}" -qq source "$package=$version" >/dev/null 2>&1); then
        touch "$folder/.unpacked"
      else
        rm -rf "$folder" && touch "$folder.missing"
      fi
    fi
    if [ -f "$folder/.unpacked" ]; then
      echo "$version $(find "$folder" -mindepth 1 -maxdepth 1 -type d | head -n 1)"
      return
    fi
  done
  say "no source of $package could be fetched"
  exit 1
}

# --- Building ------------------------------------------------------------------------
# Every builder gets the unpacked source folder in $src and installs into $prefix.

cmake_package() {  # cmake_package <name> <cmake options...>
  local build="$work/$1"
  shift
  rm -rf "$build"
  cmake -S "$src" -B "$build" -G Ninja -Wno-dev \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DTAMRIVO_WINDOWS_SDK="$prefix" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF \
    "$@" >"$build.log" 2>&1 || { tail -n 40 "$build.log" >&2; return 1; }
  cmake --build "$build" -j "$jobs" >>"$build.log" 2>&1 || { tail -n 40 "$build.log" >&2; return 1; }
  cmake --install "$build" >>"$build.log" 2>&1
}

c_archive() {  # c_archive <library file> <C files...>: compiles and archives plain C sources
  local library="$1" objects=() file
  shift
  mkdir -p "$work/objects-${library%.a}"
  for file in "$@"; do
    "$host-gcc-posix" -O2 -I"$src" -c "$src/$file" -o "$work/objects-${library%.a}/${file//\//_}.o"
    objects+=("$work/objects-${library%.a}/${file//\//_}.o")
  done
  "$host-ar" rcs "$prefix/lib/$library" "${objects[@]}"
}

write_pc() {  # write_pc <name> <version> <libs> [cflags]
  cat >"$prefix/lib/pkgconfig/$1.pc" <<PC
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: $1
Description: $1 (static, Windows)
Version: $2
Libs: -L\${libdir} $3
Cflags: -I\${includedir} ${4:-}
PC
}

# Static linking needs the private libraries too, and the Windows headers need to be
# told that no DLL is involved.
fold_private_libs() {  # fold_private_libs <pc file> [extra cflags]
  local pc="$prefix/lib/pkgconfig/$1.pc" private
  private="$(sed -n 's/^Libs.private:[[:space:]]*//p' "$pc")"
  sed -i -e '/^Libs.private:/d' -e "s|^Libs:.*|& $private|" "$pc"
  [ -z "${2:-}" ] || sed -i "s|^Cflags:.*|& $2|" "$pc"
}

build_zlib() {
  c_archive libz.a adler32.c compress.c crc32.c deflate.c gzclose.c gzlib.c gzread.c gzwrite.c \
    infback.c inffast.c inflate.c inftrees.c trees.c uncompr.c zutil.c
  cp "$src/zlib.h" "$src/zconf.h" "$prefix/include/"
  write_pc zlib "$(sed -n 's/^#define ZLIB_VERSION "\(.*\)"/\1/p' "$src/zlib.h")" -lz
}

build_libdeflate() {
  local files=()
  mapfile -t files < <(cd "$src" && ls lib/*.c lib/x86/*.c)
  c_archive libdeflate.a "${files[@]}"
  cp "$src/libdeflate.h" "$prefix/include/"
  write_pc libdeflate "$(sed -n 's/^#define LIBDEFLATE_VERSION_STRING[[:space:]]*"\(.*\)"/\1/p' "$src/libdeflate.h")" -ldeflate
}

build_pugixml() { cmake_package pugixml -DPUGIXML_BUILD_TESTS=OFF; }

# The record checks' rule matcher (RE2::Set). Debian's source leaves out the generated
# tables: they are made again from unicode-data, as Debian's own build does; its CMake
# build installs no .pc file.
build_re2() {
  (cd "$src" && perl re2/make_perl_groups.pl >re2/perl_groups.cc &&
    python3 re2/make_unicode_groups.py >re2/unicode_groups.cc &&
    python3 re2/make_unicode_casefold.py >re2/unicode_casefold.cc)
  cmake_package re2 -DRE2_BUILD_TESTING=OFF
  write_pc re2 "$(sed -n 's/^ *VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt" | head -n 1)" "-lre2 -pthread"
}

build_libzip() {
  cmake_package libzip -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF \
    -DENABLE_OPENSSL=OFF -DENABLE_WINDOWS_CRYPTO=OFF -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF \
    -DENABLE_ZSTD=OFF -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF
  fold_private_libs libzip -DZIP_STATIC
}

build_libxlsxwriter() {
  cmake_package libxlsxwriter -DUSE_SYSTEM_MINIZIP=OFF -DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF
  sed -i 's|^Libs:.*|& -lz|' "$prefix/lib/pkgconfig/xlsxwriter.pc"
}

build_curl() {
  cmake_package curl -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DBUILD_CURL_EXE=OFF \
    -DBUILD_TESTING=OFF -DCURL_USE_LIBSSH2=OFF -DUSE_LIBIDN2=OFF -DUSE_NGHTTP2=OFF -DCURL_ZLIB=ON \
    -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DHTTP_ONLY=ON -DCURL_DISABLE_LDAP=ON -DENABLE_MANUAL=OFF \
    -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none -DENABLE_UNICODE=ON
}

build_nlohmann-json3() { cmake_package nlohmann-json -DJSON_BuildTests=OFF -DJSON_Install=ON; }

# The host's moc, rcc and uic of the same Qt version serve the cross build. Features
# that are left out: no wintab.h in Debian's tarball (tablet events); DirectWrite 3
# leaves its font database undefined at link time; OpenGL stays on, since the windows
# platform plugin of this version does not build without it.
build_qt6-base() {
  cmake_package qt6-base -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR="$(qt_host_cmake_dir)" \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
    -DFEATURE_tabletevent=OFF -DFEATURE_directwrite3=OFF \
    -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF \
    -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_testlib=OFF \
    -DFEATURE_system_zlib=OFF -DFEATURE_zstd=OFF
}

qt_host_cmake_dir() { dirname "$(dirname "$(find /usr/lib -path '*/cmake/Qt6/Qt6Config.cmake' | head -n 1)")"; }

# --- Patches -------------------------------------------------------------------------
# scripts/windows-sdk-patches/<package>-*.patch mend faults of a package's source; each
# file says what it mends. They are applied to a copy in the work folder, so the
# unpacked source stays as Debian ships it.
patched_source() {  # patched_source <package> <source folder>: prints the folder to build
  local package="$1" patches=() patch copy
  mapfile -t patches < <(find "$root/scripts/windows-sdk-patches" -name "$package-*.patch" 2>/dev/null | sort)
  if [ "${#patches[@]}" -eq 0 ]; then
    echo "$2"
    return
  fi
  copy="$work/source-$package"
  mkdir -p "$work" && rm -rf "$copy" && cp -a "$2" "$copy"
  for patch in "${patches[@]}"; do
    say "applying $(basename "$patch")"
    patch -d "$copy" -p1 --batch --quiet <"$patch" >&2
  done
  echo "$copy"
}

# --- Main ----------------------------------------------------------------------------
# Recipe revision: raise it when a builder changes, so that folders are made afresh
# (a changed patch makes a new folder by itself).
recipe=2

main() {
  update_apt_lists
  local package version key="recipe=$recipe" sources=()
  key+=" patches=$(cat "$root/scripts/windows-sdk-patches/"*.patch 2>/dev/null | sha256sum | cut -c1-16)"
  for package in "${packages[@]}"; do
    read -r version src < <(fetch "$package")
    key+=" $package=$version"
    sources+=("$src")
  done
  prefix="$cache/$(printf '%s' "$key" | sha256sum | cut -c1-16)"
  if [ ! -f "$prefix/.complete" ]; then
    mkdir -p "$prefix/include" "$prefix/lib/pkgconfig" "$prefix/.built"
    printf '%s\n' "$key" >"$prefix/versions.txt"
    work="$prefix/work"
    local i started
    for i in "${!packages[@]}"; do
      package="${packages[$i]}" src="${sources[$i]}"
      [ -f "$prefix/.built/$package" ] && continue
      say "building $package ($jobs jobs)"
      started=$SECONDS
      src="$(patched_source "$package" "$src")"
      "build_$package"
      say "built $package in $((SECONDS - started)) s"
      touch "$prefix/.built/$package"
    done
    rm -rf "$work"
    touch "$prefix/.complete"
  fi
  echo "$prefix"
}

[ "${BASH_SOURCE[0]}" != "$0" ] || main "$@"
