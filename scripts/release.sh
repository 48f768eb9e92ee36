#!/usr/bin/env bash
# Builds the Debian package, signs it with minisign and writes the update manifest, ready to be
# published under the update endpoint's /downloads/ folder.
#
# usage: scripts/release.sh --secret-key FILE --url-base URL [--out DIR] [--public-key FILE]
#                           [--package FILE] [--notes TEXT]
#
#   --secret-key FILE  minisign secret key (minisign asks for its password when it has one)
#   --url-base URL     where the package will be downloaded from, e.g. https://tandemo.app/downloads
#   --out DIR          folder for the package, its signature and latest.json (default: release/)
#   --public-key FILE  the matching minisign public key: the release is verified with it exactly
#                      as the helper will verify it
#   --package FILE     sign this package instead of building one with `cmake --build ... package`
#   --notes TEXT       release notes for the manifest
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)

usage() { sed -n '2,16p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }

secret_key="" url_base="" out="release" public_key="" package="" notes=""
while [ $# -gt 0 ]; do
  case "$1" in
    --secret-key) secret_key="${2:?}"; shift 2 ;;
    --url-base) url_base="${2:?}"; shift 2 ;;
    --out) out="${2:?}"; shift 2 ;;
    --public-key) public_key="${2:?}"; shift 2 ;;
    --package) package="${2:?}"; shift 2 ;;
    --notes) notes="${2:?}"; shift 2 ;;
    *) usage ;;
  esac
done
[ -n "$secret_key" ] && [ -n "$url_base" ] || usage

build="$repo/build/default"
if [ -z "$package" ]; then
  (cd "$repo" && cmake --preset default >/dev/null)
  cmake --build "$build" -j2 --target package
  version=$(sed -n 's/^project(tandemo_helper VERSION \([^ )]*\).*/\1/p' "$repo/CMakeLists.txt")
  package=$(ls "$build"/tandemo-helper_"$version"_*.deb)
fi
version=$(dpkg-deb --field "$package" Version)
name=$(basename "$package")

mkdir -p "$out"
if [ "$(realpath "$package")" != "$(realpath -m "$out/$name")" ]; then
  cp "$package" "$out/$name"
fi
# The signed version in the trusted comment lets the helper refuse a manifest that announces this
# package under another version.
minisign -S -s "$secret_key" -m "$out/$name" -x "$out/$name.minisig" \
  -t "file:$name"$'\t'"version:$version"
signature=$(base64 -w0 "$out/$name.minisig")

VERSION="$version" URL="${url_base%/}/$name" SIGNATURE="$signature" NOTES="$notes" \
  /usr/bin/python3 - "$out/latest.json" <<'PY'
import datetime, json, os, sys
manifest = {
    "version": os.environ["VERSION"],
    "pub_date": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ"),
    "platforms": {
        "linux-x86_64-deb": {"url": os.environ["URL"], "signature": os.environ["SIGNATURE"]},
    },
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
  printf '%s' "$signature" >"$checks/signature"
  "$tool" verify --pubkey "$checks/pubkey" --signature "$checks/signature" --version "$version" \
    "$out/$name"
fi

echo "release $version: $out/$name, $out/$name.minisig, $out/latest.json"
