#!/usr/bin/env bash
# Builds the Debian packages, one per Debian release (on Debian 12 here: this machine's package and
# the Debian 13 one, built in a Debian 13 root by scripts/test-debian13.sh), each checked with its
# release's lintian and installed and started in a fresh root of its release
# (scripts/check-package.sh), and, where the Windows build is configured, the Windows installer;
# signs them with minisign and writes the update manifest, ready to be published under the update
# endpoint's /downloads/ folder.
#
# usage: scripts/release.sh --secret-key FILE --url-base URL [--out DIR] [--public-key FILE]
#                           [--package FILE] [--windows-installer FILE] [--notes TEXT]
#
#   --secret-key FILE  minisign secret key (minisign asks for its password when it has one)
#   --url-base URL     where the files will be downloaded from, e.g. https://tandemo.app/downloads
#   --out DIR          folder for the files, their signatures and latest.json (default: release/)
#   --public-key FILE  the matching minisign public key: the release is verified with it exactly
#                      as the helper will verify it
#   --package FILE     sign this package, as it is, instead of building and checking them (repeat
#                      it for each release's; a package whose version names no release, +deb12
#                      or +deb13, is the manifest's linux-x86_64-deb entry alone; then only a
#                      Windows installer given with --windows-installer is added)
#   --windows-installer FILE  sign this Windows installer; without it, and without --package, it
#                      is built when build/windows is configured (`windows_installer` target)
#   --notes TEXT       release notes for the manifest
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)

usage() { sed -n '2,26p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }

secret_key="" url_base="" out="release" public_key="" packages=() windows_installer="" notes=""
while [ $# -gt 0 ]; do
  case "$1" in
    --secret-key) secret_key="${2:?}"; shift 2 ;;
    --url-base) url_base="${2:?}"; shift 2 ;;
    --out) out="${2:?}"; shift 2 ;;
    --public-key) public_key="${2:?}"; shift 2 ;;
    --package) packages+=("${2:?}"); shift 2 ;;
    --windows-installer) windows_installer="${2:?}"; shift 2 ;;
    --notes) notes="${2:?}"; shift 2 ;;
    *) usage ;;
  esac
done
[ -n "$secret_key" ] && [ -n "$url_base" ] || usage

build="$repo/build/default"
project_version=$(sed -n 's/^project(tandemo_helper VERSION \([^ )]*\).*/\1/p' "$repo/CMakeLists.txt")
checks=false
if ((${#packages[@]} == 0)); then
  checks=true
  (cd "$repo" && cmake --preset default >/dev/null)
  cmake --build "$build" -j2 --target package
  packages=("$(ls "$build"/tandemo-helper_"$project_version"+deb*_*.deb)")
  if [ "$(. /etc/os-release && echo "$VERSION_CODENAME")" = bookworm ]; then
    bash "$repo/scripts/test-debian13.sh" --package
    debian13_build="$repo/build/debian13/build/default"
    packages+=("$(ls "$debian13_build"/tandemo-helper_"$project_version"+deb13_*.deb)")
  fi
  windows_build="$repo/build/windows"
  if [ -z "$windows_installer" ] && [ -f "$windows_build/CMakeCache.txt" ]; then
    cmake --build "$windows_build" -j2 --target windows_installer
    windows_installer=$(ls "$windows_build"/tandemo-helper_"$project_version"_x64-setup.exe)
  fi
fi
# Each package carries its release in its version (1.4.15+deb13); the release itself is the
# program's version, which the manifest announces and the signatures name.
version=""
declare -A release_of
for package in "${packages[@]}"; do
  package_version=$(dpkg-deb --field "$package" Version)
  release=deb
  if [[ $package_version =~ \+(deb[0-9]+)$ ]]; then release=${BASH_REMATCH[1]}; fi
  if [ -n "$version" ] && [ "${package_version%+deb*}" != "$version" ]; then
    echo "error: $package is version ${package_version%+deb*}, the other packages $version" >&2
    exit 1
  fi
  if [[ " ${release_of[*]} " == *" $release "* ]]; then
    echo "error: two packages for the same release ($release)" >&2
    exit 1
  fi
  version=${package_version%+deb*}
  release_of[$package]=$release
  if $checks; then
    bash "$repo/scripts/check-package.sh" "$package"
  fi
done

# The version an NSIS installer carries in its version resource (the ProductVersion string).
installer_version() {
  /usr/bin/python3 - "$1" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
key = "ProductVersion\0".encode("utf-16-le")
at = data.find(key)
if not data.startswith(b"MZ") or at < 0:
    sys.exit(f"{sys.argv[1]}: not a Windows executable with a product version")
at += len(key)
while data[at:at + 2] == b"\0\0":
    at += 2
end = at
while data[end:end + 2] != b"\0\0":
    end += 2
print(data[at:end].decode("utf-16-le"))
PY
}

mkdir -p "$out"
# Copies a release file into the output folder and signs it there; the signed version in the
# trusted comment lets the helper refuse a manifest that announces this file under another
# version. Prints the signature text of the manifest.
sign() {
  local file="$1" name
  name=$(basename "$file")
  if [ "$(realpath "$file")" != "$(realpath -m "$out/$name")" ]; then
    cp "$file" "$out/$name"
  fi
  minisign -S -s "$secret_key" -m "$out/$name" -x "$out/$name.minisig" \
    -t "file:$name"$'\t'"version:$version" >&2
  base64 -w0 "$out/$name.minisig"
}

# One entry per release ("linux-x86_64-deb13"), which packaged builds look up first for the release
# they run on; "linux-x86_64-deb" is the Debian 12 package, for the builds that look up no release.
deb_entries=""
for package in "${packages[@]}"; do
  deb_entries+="${release_of[$package]} $(basename "$package") $(sign "$package")"$'\n'
done
windows_name="" windows_signature=""
if [ -n "$windows_installer" ]; then
  windows_version=$(installer_version "$windows_installer")
  if [ "$windows_version" != "$version" ]; then
    echo "error: the Windows installer is version $windows_version, the package $version" >&2
    exit 1
  fi
  windows_name=$(basename "$windows_installer")
  windows_signature=$(sign "$windows_installer")
fi

VERSION="$version" URL_BASE="${url_base%/}" DEB_ENTRIES="$deb_entries" \
  WINDOWS_NAME="$windows_name" WINDOWS_SIGNATURE="$windows_signature" NOTES="$notes" \
  /usr/bin/python3 - "$out/latest.json" <<'PY'
import datetime, json, os, sys
base = os.environ["URL_BASE"]
platforms = {}
for line in os.environ["DEB_ENTRIES"].splitlines():
    release, name, signature = line.split()
    entry = {"url": f"{base}/{name}", "signature": signature}
    platforms[f"linux-x86_64-{release}"] = entry
    if release == "deb12" and "linux-x86_64-deb" not in platforms:
        platforms["linux-x86_64-deb"] = entry
# The Windows build looks for "windows-x86_64-nsis" first and then this entry, which an MSI
# build would find as well: the NSIS installer is the only Windows release.
if os.environ["WINDOWS_NAME"]:
    platforms["windows-x86_64"] = {"url": f"{base}/{os.environ['WINDOWS_NAME']}",
                                   "signature": os.environ["WINDOWS_SIGNATURE"]}
manifest = {
    "version": os.environ["VERSION"],
    "pub_date": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ"),
    "platforms": platforms,
}
if os.environ["NOTES"]:
    manifest["notes"] = os.environ["NOTES"]
with open(sys.argv[1], "w") as f:
    json.dump(manifest, f, indent=2)
    f.write("\n")
PY

if [ -n "$public_key" ]; then
  tool="$build/tools/update_check/tandemo-update-check"
  [ -x "$tool" ] || cmake --build "$build" -j2 --target tandemo-update-check >/dev/null
  checks=$(mktemp -d)
  trap 'rm -rf "$checks"' EXIT
  base64 -w0 "$public_key" >"$checks/pubkey"
  # Each file verifies against the release key as the installer kind its build expects, and the
  # manifest hands each build its own file.
  verify() {
    local file="$1" signature="$2" kind="$3" target="$4" url="$5" release="${6:-}" result
    printf '%s' "$signature" >"$checks/signature"
    result=$("$tool" verify --pubkey "$checks/pubkey" --signature "$checks/signature" \
      --version "$version" --require-signed-version "$out/$file") || {
      echo "$result" >&2
      exit 1
    }
    if [ "$result" != $'verified\n'"$kind" ]; then
      echo "error: $file: $result (expected a $kind installer)" >&2
      exit 1
    fi
    result=$("$tool" check --pubkey "$checks/pubkey" --manifest "$out/latest.json" \
      --current 0.0.0 --target "$target" --arch x86_64 --installer-type "$kind" \
      ${release:+--system-release "$release"}) || {
      echo "$result" >&2
      exit 1
    }
    if [ "$result" != "update $version $url" ]; then
      echo "error: a $target $kind build reads latest.json as: $result" >&2
      exit 1
    fi
  }
  # Each release's build finds its own package; a build that looks up no release (one made
  # before packages were per release: Debian 12) finds the Debian 12 one.
  while read -r release name signature; do
    case "$release" in
      deb) verify "$name" "$signature" deb linux "${url_base%/}/$name" ;;
      deb12)
        verify "$name" "$signature" deb linux "${url_base%/}/$name" "$release"
        if [[ " ${release_of[*]} " != *" deb "* ]]; then
          verify "$name" "$signature" deb linux "${url_base%/}/$name"
        fi
        ;;
      *) verify "$name" "$signature" deb linux "${url_base%/}/$name" "$release" ;;
    esac
  done <<<"${deb_entries%$'\n'}"
  if [ -n "$windows_name" ]; then
    verify "$windows_name" "$windows_signature" nsis windows "${url_base%/}/$windows_name"
  fi
fi

names=$(for package in "${packages[@]}"; do printf '%s, ' "$out/$(basename "$package")"; done)
echo "release $version: ${names%, }${windows_name:+, $out/$windows_name}, signatures (.minisig)" \
  "and $out/latest.json"
