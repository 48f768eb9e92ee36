"""Holds every C++ file of the project to the repository's .clang-format: lists the files that the
formatter would change (with --fix, changes them)."""

import os
import subprocess
import sys

SOURCE_SUFFIXES = (".cpp", ".h", ".cc", ".hpp")
SOURCE_FOLDERS = ("src", "tests", "fuzz", "bench", "tools")


def project_files(top):
    try:
        listed = subprocess.run(["git", "-C", top, "ls-files", "--", *SOURCE_FOLDERS],
                                capture_output=True, text=True, check=True).stdout.split()
    except (OSError, subprocess.CalledProcessError):  # not a checkout: walk the folders
        listed = [os.path.relpath(os.path.join(root, name), top)
                  for folder in SOURCE_FOLDERS
                  for root, _, names in os.walk(os.path.join(top, folder)) for name in names]
    return sorted(path for path in listed if path.endswith(SOURCE_SUFFIXES))


def main():
    fix = "--fix" in sys.argv
    clang_format, top = [arg for arg in sys.argv[1:] if arg != "--fix"]
    files = project_files(top)
    if not files:
        print(f"no C++ files found under {top}")
        return 1
    mode = ["-i"] if fix else ["--dry-run", "-Werror"]
    unformatted = []
    for start in range(0, len(files), 200):
        chunk = files[start:start + 200]
        result = subprocess.run([clang_format, *mode, *chunk], cwd=top, capture_output=True,
                                text=True)
        unformatted += sorted({line.split(":", 1)[0] for line in result.stderr.splitlines()
                               if "-Wclang-format-violations" in line})
        if result.returncode != 0 and not unformatted:
            print(result.stderr)
            return 1
    if unformatted:
        print("not formatted as .clang-format says (cmake --build --preset default "
              "--target format fixes them):")
        print("\n".join(f"  {path}" for path in unformatted))
        return 1
    print(f"{len(files)} files {'formatted' if fix else 'checked'}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
