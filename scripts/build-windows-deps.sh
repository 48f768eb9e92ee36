#!/usr/bin/env bash
# Cross-builds for Windows (mingw-w64, static) the libraries the portable code links: libsodium,
# libcurl (Schannel, so HTTPS trusts the Windows certificate store), libzip, brotli, libidn2 and
# nlohmann-json. Each comes from Debian's own source package at exactly the version the Linux
# build uses, fetched with a private sources list and lists folder (the machine's apt settings
# stay untouched), and is built once into build/windows-deps/prefix. zlib is Debian's
# libz-mingw-w64-dev. A later run with the same versions does nothing.
#
# Usage: scripts/build-windows-deps.sh [DEPS_FOLDER]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
deps=$(realpath -m "${1:-$root/build/windows-deps}")
prefix="$deps/prefix"
host=x86_64-w64-mingw32
jobs=$(nproc)

# The Linux build's library packages, each with the source package it is built from.
dev_packages=(libsodium-dev libcurl4-openssl-dev libzip-dev libbrotli-dev libidn2-dev
              nlohmann-json3-dev)
declare -A version
sources=()
for package in "${dev_packages[@]}"; do
  read -r name ver < <(dpkg-query -W -f='${source:Package} ${source:Version}\n' "$package")
  version[$name]=$ver
  sources+=("$name")
done
pins=$(for name in "${sources[@]}"; do echo "$name=${version[$name]}"; done)
if [ -f "$prefix/.built" ] && [ "$(cat "$prefix/.built")" = "$pins" ]; then
  echo "Windows libraries up to date in $prefix"
  exit 0
fi

started=$SECONDS
rm -rf "$prefix" "$deps/build"
mkdir -p "$deps/apt/lists/partial" "$deps/apt/cache/archives/partial" "$deps/apt/sources.list.d" \
         "$deps/src" "$deps/build" "$prefix"

# Debian's source indexes for the machine's binary sources (wherever its apt settings keep them),
# in a private lists folder.
. "$root/scripts/lib/apt-sources.sh"
rm -f "$deps/apt/sources.list.d/"*
apt_source_lines | awk '$1 == "deb" { $1 = "deb-src"; print }' \
  > "$deps/apt/sources.list.d/debian.list"
apt_opts=(-o Dir::Etc::sourcelist=/dev/null -o "Dir::Etc::sourceparts=$deps/apt/sources.list.d"
          -o "Dir::State::Lists=$deps/apt/lists" -o "Dir::Cache=$deps/apt/cache"
          -o APT::Get::Only-Source=true -qq)
apt-get "${apt_opts[@]}" update

# The sources with Debian's patches applied, one folder per package. A stable update whose
# sources the archive no longer serves falls back to the release it updates (same upstream
# version), loudly.
fetch() {
  local name=$1 folder="$deps/src/$1" wanted=${version[$1]} got
  if [ ! -d "$folder" ]; then
    got=$wanted
    if ! (cd "$deps/src" && apt-get "${apt_opts[@]}" source --download-only "$name=$got" >&2); then
      got=${wanted%+deb*}
      echo "WARNING: $name $wanted is not served; building $name $got" >&2
      (cd "$deps/src" && apt-get "${apt_opts[@]}" source --download-only "$name=$got" >&2)
    fi
    local dsc="$deps/src/${name}_${got#*:}.dsc"
    dpkg-source --no-check -x "$dsc" "$folder" > /dev/null
  fi
  # Some upstream tarballs carry no generated configure script, as Debian regenerates it.
  if [ -f "$folder/configure.ac" ] && [ ! -x "$folder/configure" ]; then
    (cd "$folder" && autoreconf -fi > /dev/null 2>&1)
  fi
  echo "$folder"
}

export CC="$host-gcc-posix" CXX="$host-g++-posix" AR="$host-ar" RANLIB="$host-ranlib"
export CFLAGS="-O2" CXXFLAGS="-O2" PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig"
autotools_flags=(--host="$host" --prefix="$prefix" --enable-static --disable-shared
                 --disable-dependency-tracking --quiet)
cmake_flags=(-G Ninja -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_C_COMPILER="$CC"
             -DCMAKE_CXX_COMPILER="$CXX" -DCMAKE_RC_COMPILER="$host-windres"
             -DCMAKE_FIND_ROOT_PATH="$prefix;/usr/$host" -DCMAKE_BUILD_TYPE=Release
             -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_FIND_ROOT_PATH_MODE_PROGRAM=NEVER
             -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY
             -DCMAKE_FIND_ROOT_PATH_MODE_PACKAGE=ONLY -DBUILD_SHARED_LIBS=OFF -Wno-dev
             --no-warn-unused-cli)

step() { echo "== $1 ($((SECONDS - started)) s)"; }

step "nlohmann-json"
src=$(fetch nlohmann-json3)
cmake -S "$src" -B "$deps/build/json" "${cmake_flags[@]}" -DJSON_BuildTests=OFF > /dev/null
cmake --install "$deps/build/json" > /dev/null

step "libsodium"
src=$(fetch libsodium)
mkdir -p "$deps/build/sodium"
(cd "$deps/build/sodium" && "$src/configure" "${autotools_flags[@]}" --enable-minimal \
   && make -s -j "$jobs" install > /dev/null)

step "brotli"
src=$(fetch brotli)
cmake -S "$src" -B "$deps/build/brotli" "${cmake_flags[@]}" -DBROTLI_DISABLE_TESTS=ON > /dev/null
cmake --build "$deps/build/brotli" -j "$jobs" > /dev/null
cmake --install "$deps/build/brotli" > /dev/null
# Brotli 1.0 always builds DLLs too and names its static archives "-static": keep only those,
# under the names its pkg-config files link.
for lib in common dec enc; do
  mv "$prefix/lib/libbrotli$lib-static.a" "$prefix/lib/libbrotli$lib.a"
done
rm -f "$prefix"/lib/libbrotli*.dll.a "$prefix"/bin/libbrotli*.dll

step "libidn2"
src=$(fetch libidn2)
mkdir -p "$deps/build/idn2"
(cd "$deps/build/idn2" && "$src/configure" "${autotools_flags[@]}" --disable-doc --disable-nls \
   --disable-valgrind-tests --with-included-libunistring --without-libiconv-prefix \
   am_cv_func_iconv=no \
   && make -s -j "$jobs" -C gl > /dev/null && make -s -j "$jobs" -C unistring > /dev/null \
   && make -s -j "$jobs" -C lib install > /dev/null && make -s install-pkgconfigDATA > /dev/null)
# Static linking must not ask for the DLL's imports.
sed -i 's|^Cflags: \(.*\)|Cflags: \1 -DIDN2_STATIC|' "$prefix/lib/pkgconfig/libidn2.pc"

step "libzip"
src=$(fetch libzip)
cmake -S "$src" -B "$deps/build/zip" "${cmake_flags[@]}" -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF \
  -DENABLE_ZSTD=OFF -DENABLE_OPENSSL=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF \
  -DENABLE_COMMONCRYPTO=OFF -DENABLE_WINDOWS_CRYPTO=OFF -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF \
  -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF > /dev/null
cmake --build "$deps/build/zip" -j "$jobs" > /dev/null
cmake --install "$deps/build/zip" > /dev/null

step "curl"
src=$(fetch curl)
mkdir -p "$deps/build/curl"
(cd "$deps/build/curl" && "$src/configure" "${autotools_flags[@]}" --with-schannel \
   --without-openssl --without-libpsl --without-brotli --without-zstd --without-libidn2 \
   --without-nghttp2 --without-libssh2 --without-librtmp --with-zlib="/usr/$host" \
   --disable-ldap --disable-ldaps --disable-rtsp --disable-dict --disable-telnet --disable-tftp \
   --disable-pop3 --disable-imap --disable-smb --disable-smtp --disable-gopher --disable-mqtt \
   --disable-ftp --disable-manual \
   && make -s -j "$jobs" -C lib > /dev/null && make -s -C lib install > /dev/null \
   && make -s -C include install > /dev/null && make -s install-pkgconfigDATA > /dev/null)

echo "$pins" > "$prefix/.built"
step "done: $(du -sh "$prefix" | cut -f1) in $prefix"
