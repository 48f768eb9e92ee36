#!/usr/bin/env python3
"""Writes the seed corpus of every fuzz target into OUT/<target>/, one file per seed.

Seeds come from three places: the string literals of the unit tests' tables (read from the test
sources), the shared URL conformance data (read where it lies), and a few files made here that
no text table holds (installers, archives, a real minisign key and signature).
"""

import hashlib
import io
import base64
import json
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

ROOT = pathlib.Path(__file__).resolve().parent.parent

# Target: the test sources whose string literals seed it.
TABLE_SOURCES = {
    "input_message": ["tests/input/input_message_test.cpp", "tests/input/input_thread_test.cpp"],
    "key_names": ["tests/input/key_names_test.cpp"],
    "update_manifest": ["tests/update/manifest_test.cpp"],
    "invoke_payload": ["tests/bridge/invoke_request_test.cpp"],
    "sign_in_link": ["tests/signin/sign_in_link_test.cpp", "tests/signin/desktop_sign_in_test.cpp"],
    "open_url": ["tests/desktop/deep_links_test.cpp"],
}

RAW_STRING = re.compile(r'R"\((.*?)\)"', re.DOTALL)
QUOTED_STRING = re.compile(r'(?<![A-Za-z0-9_)])"((?:[^"\\\n]|\\.)*)"')
SIMPLE_ESCAPES = {"n": "\n", "t": "\t", "r": "\r", "0": "\0", "\\": "\\", '"': '"', "'": "'"}


def write_seed(folder: pathlib.Path, data: bytes) -> None:
    folder.mkdir(parents=True, exist_ok=True)
    (folder / hashlib.sha1(data).hexdigest()).write_bytes(data)


def unescape(literal: str) -> str:
    return re.sub(r"\\(.)", lambda m: SIMPLE_ESCAPES.get(m.group(1), m.group(1)), literal)


def table_literals(source: pathlib.Path):
    """The raw string literals of a test source, or its quoted ones when it has no raw ones."""
    text = source.read_text(encoding="utf-8")
    raw = RAW_STRING.findall(text)
    if raw:
        return raw
    return [unescape(literal) for line in text.splitlines() if not line.lstrip().startswith("#")
            for literal in QUOTED_STRING.findall(line)]


def url_cases(testdata: pathlib.Path):
    path = testdata / "wpt" / "urltestdata.json"
    if not path.exists():
        return []
    return [case for case in json.loads(path.read_text(encoding="utf-8")) if isinstance(case, dict)]


def zip_holding(name: str, data: bytes, method=zipfile.ZIP_DEFLATED) -> bytes:
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", compression=method) as archive:
        archive.writestr(name, data)
    return buffer.getvalue()


def installer_seeds():
    exe = b"MZ" + b"\x90\x00" * 30 + b"PE\x00\x00" + bytes(64)
    msi = bytes.fromhex("d0cf11e0a1b11ae1") + bytes(504)
    yield exe
    yield msi
    yield zip_holding("Tandemo_1.4.16_x64-setup.exe", exe)
    yield zip_holding("Tandemo_1.4.16_x64_en-US.msi", msi)
    yield zip_holding("Tandemo_1.4.16_x64-setup.exe", exe, zipfile.ZIP_STORED)
    yield zip_holding("readme.txt", b"not an installer")


def minisign_seeds():
    """A real key pair and signature, made with the minisign tool when it is installed."""
    if shutil.which("minisign") is None:
        return [], []
    with tempfile.TemporaryDirectory() as folder:
        root = pathlib.Path(folder)
        public, secret, data = root / "key.pub", root / "key.sec", root / "installer.exe"
        data.write_bytes(b"MZ pretend installer")
        subprocess.run(["minisign", "-G", "-W", "-p", public, "-s", secret], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        signatures = []
        for extra in ([], ["-l"]):  # prehashed (default) and legacy
            subprocess.run(["minisign", "-S", *extra, "-s", secret, "-m", data, "-t",
                            "timestamp:1767225600\tfile:installer.exe\tversion:1.4.16"],
                           check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            signatures.append(base64.b64encode((root / "installer.exe.minisig").read_bytes()))
        return [base64.b64encode(public.read_bytes())], signatures


def main() -> int:
    if len(sys.argv) != 3:
        print("usage: make_corpus.py OUT_FOLDER SHARED_TESTDATA_FOLDER", file=sys.stderr)
        return 2
    out = pathlib.Path(sys.argv[1])
    testdata = pathlib.Path(sys.argv[2])

    for target, sources in TABLE_SOURCES.items():
        for source in sources:
            for literal in table_literals(ROOT / source):
                write_seed(out / target, literal.encode("utf-8"))

    for case in url_cases(testdata):
        text = case.get("input", "").encode("utf-8", "surrogatepass")
        write_seed(out / "url", text)
        base = case.get("base")
        if base is not None:
            write_seed(out / "url_with_base", base.encode("utf-8", "surrogatepass") + b"\0" + text)

    keys, signatures = minisign_seeds()
    for data in keys:
        write_seed(out / "minisign_public_key", data)
    for data in signatures:
        write_seed(out / "minisign_signature", data)

    for data in installer_seeds():
        write_seed(out / "installer", data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
