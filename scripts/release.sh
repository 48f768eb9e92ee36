#!/usr/bin/env bash
# Builds the Debian package and, where the Windows build is configured, the Windows installer,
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
#   --package FILE     sign this package instead of building one with `cmake --build ... package`
#                      (then only a Windows installer given with --windows-installer is added)
#   --windows-installer FILE  sign this Windows installer; without it, and without --package, it
#                      is built when build/windows is configured (`windows_installer` target)
#   --notes TEXT       release notes for the manifest
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)

usage() { sed -n '2,21p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }

secret_key="" url_base="" out="release" public_key="" package="" windows_installer="" notes=""
while [ $# -gt 0 ]; do
  case "$1" in
    --secret-key) secret_key="${2:?}"; shift 2 ;;
    --url-base) url_base="${2:?}"; shift 2 ;;
    --out) out="${2:?}"; shift 2 ;;
    --public-key) public_key="${2:?}"; shift 2 ;;
    --package) package="${2:?}"; shift 2 ;;
    --windows-installer) windows_installer="${2:?}"; shift 2 ;;
    --notes) notes="${2:?}"; shift 2 ;;
    *) usage ;;
  esac
done
[ -n "$secret_key" ] && [ -n "$url_base" ] || usage

build="$repo/build/default"
project_version=$(sed -n 's/^project(tandemo_helper VERSION \([^ )]*\).*/\1/p' "$repo/CMakeLists.txt")
if [ -z "$package" ]; then
  (cd "$repo" && cmake --preset default >/dev/null)
  cmake --build "$build" -j2 --target package
  package=$(ls "$build"/tandemo-helper_"$project_version"_*.deb)
  windows_build="$repo/build/windows"
  if [ -z "$windows_installer" ] && [ -f "$windows_build/CMakeCache.txt" ]; then
    cmake --build "$windows_build" -j2 --target windows_installer
    windows_installer=$(ls "$windows_build"/tandemo-helper_"$project_version"_x64-setup.exe)
  fi
fi
version=$(dpkg-deb --field "$package" Version)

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

name=$(basename "$package")
signature=$(sign "$package")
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

VERSION="$version" URL_BASE="${url_base%/}" NAME="$name" SIGNATURE="$signature" \
  WINDOWS_NAME="$windows_name" WINDOWS_SIGNATURE="$windows_signature" NOTES="$notes" \
  /usr/bin/python3 - "$out/latest.json" <<'PY'
import datetime, json, os, sys
base = os.environ["URL_BASE"]
platforms = {
    "linux-x86_64-deb": {"url": f"{base}/{os.environ['NAME']}", "signature": os.environ["SIGNATURE"]},
}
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
    local file="$1" signature="$2" kind="$3" target="$4" url="$5" result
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
      --current 0.0.0 --target "$target" --arch x86_64 --installer-type "$kind") || {
      echo "$result" >&2
      exit 1
    }
    if [ "$result" != "update $version $url" ]; then
      echo "error: a $target $kind build reads latest.json as: $result" >&2
      exit 1
    fi
  }
  verify "$name" "$signature" deb linux "${url_base%/}/$name"
  if [ -n "$windows_name" ]; then
    verify "$windows_name" "$windows_signature" nsis windows "${url_base%/}/$windows_name"
  fi
fi

echo "release $version: $out/$name${windows_name:+, $out/$windows_name}, signatures (.minisig)" \
  "and $out/latest.json"
