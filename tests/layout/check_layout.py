#!/usr/bin/env python3
"""Keeps the layering true: the folders of src/ include each other without a cycle, operating-
system and toolkit headers stay in the backends and the process entry, no portable folder includes
a backend, a backend reaches the application only through the platform interfaces, each backend
library links exactly the project libraries its files include, the interface folder holds headers
only, no portable folder names a path of one operating system's file tree, every portable library
has one test program of its own in tests/<folder> that links that library and the test support
only, no file of src/ is longer than MAX_FILE_LINES, and the version is written only in
project(VERSION)."""

import re
import sys
from pathlib import Path

ROOT = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parents[2]
SRC = ROOT / "src"

# Folders that may speak to the operating system and the toolkits directly: the backends, each a
# node of its own with its subfolders, and the process entry.
BACKEND_PREFIX = "backends/"
ENTRY = "main"
SYSTEM_FOLDERS = (BACKEND_PREFIX, ENTRY + "/")
INTERFACES = "platform"
FORBIDDEN = re.compile(
    r"#\s*include\s*<(gtk/|gdk/|glib|gio/|webkit2/|JavaScriptCore/|X11/|libnotify/|"
    r"libdbusmenu|windows\.h|shellapi\.h|pthread\.h|unistd\.h|fcntl\.h|sys/)")
LOCAL_INCLUDE = re.compile(r'#\s*include\s*"([^"]+)"')
# A text that starts with a folder of one system's file tree (/proc/self/exe, /usr/bin/dpkg,
# /tmp, a drive letter): where the system keeps things is the backend's to know.
SYSTEM_PATH = re.compile(
    r'"((?:/(?:proc|usr|etc|tmp|var|dev|sys|run|opt|bin|sbin|lib|lib64|home|root|mnt|media|srv)'
    r'(?=["/]))|[A-Za-z]:\\\\)')


# One job per file: a file that grows past this has two.
MAX_FILE_LINES = 450
# Files of src/ still longer than that, each to be split and then taken off this list: a listed file
# that fits is reported too, so that the list only ever shrinks.
OVERSIZED_FOR_NOW: set = set()


def file_length_problems() -> list:
    problems = []
    for path in sources():
        relative = path.relative_to(SRC).as_posix()
        lines = len(path.read_text(encoding="utf-8", errors="replace").splitlines())
        if lines > MAX_FILE_LINES and relative not in OVERSIZED_FOR_NOW:
            problems.append(f"{relative}: {lines} lines, more than {MAX_FILE_LINES}")
        elif lines <= MAX_FILE_LINES and relative in OVERSIZED_FOR_NOW:
            problems.append(f"{relative}: {lines} lines now; take it off OVERSIZED_FOR_NOW")
    for relative in sorted(OVERSIZED_FOR_NOW):
        if not (SRC / relative).exists():
            problems.append(f"{relative}: on OVERSIZED_FOR_NOW but gone; take it off the list")
    return problems


def folder_of(relative: str) -> str:
    """The layer node a path inside src/ belongs to."""
    parts = relative.split("/")
    if parts[0] == "backends" and len(parts) > 2:
        return "backends/" + parts[1]
    return parts[0]


def is_portable(node: str) -> bool:
    return not node.startswith(BACKEND_PREFIX) and node != ENTRY


def sources():
    for path in sorted(SRC.rglob("*")):
        if path.suffix in (".h", ".cpp", ".in") and path.is_file():
            yield path


FOLDER_LIBRARY = re.compile(r"tandemo_folder_library\(\s*(\w+)\s+FOLDER\s+(\S+)")
LIBRARY_TEST = re.compile(r"tandemo_library_test\(\s*(\w+)\s+LIBRARY\s+(\w+)")
ADD_LIBRARY = re.compile(r"add_library\(\s*(\w+)")
EXTRA_LINKS = re.compile(r"target_link_libraries\(\s*(\w+)\s+PRIVATE\s+([^)]*)\)")
# What tandemo_library_test itself may link besides the library under test.
TEST_FRAMEWORK = {"tandemo_test_support", "GTest::gtest", "GTest::gmock", "GTest::gtest_main"}


def library_test_problems() -> list:
    """Each portable library has one test program in tests/<its folder> linking it and the test
    support alone, so a library that does not build or link on its own fails there."""
    problems = []
    libraries = {}
    for cmake in sorted(SRC.rglob("CMakeLists.txt")):
        for target, folder in FOLDER_LIBRARY.findall(cmake.read_text(encoding="utf-8")):
            libraries[target] = folder
    tests = ROOT / "tests"
    top = (tests / "CMakeLists.txt").read_text(encoding="utf-8")
    function = re.search(r"function\(tandemo_library_test name\)(.*?)endfunction\(\)", top, re.S)
    if not function:
        return ["tests/CMakeLists.txt: no tandemo_library_test function"]
    links = re.search(r"target_link_libraries\(\$\{name\}\s+PRIVATE\s+([^)]*)\)", function.group(1))
    linked = set(links.group(1).split()) if links else set()
    if linked - TEST_FRAMEWORK != {"${ARG_LIBRARY}"}:
        problems.append(f"tests/CMakeLists.txt: tandemo_library_test links {sorted(linked)}")
    support = set(ADD_LIBRARY.findall((tests / "support" / "CMakeLists.txt").read_text(encoding="utf-8")))
    for target, folder in sorted(libraries.items(), key=lambda item: item[1]):
        if not is_portable(folder_of(folder + "/x")) or folder == INTERFACES:
            continue  # the interface folder has headers only: every library's tests compile them
        cmake = tests / folder / "CMakeLists.txt"
        text = cmake.read_text(encoding="utf-8") if cmake.exists() else ""
        programs = [name for name, library in LIBRARY_TEST.findall(text) if library == target]
        if len(programs) != 1:
            problems.append(f"tests/{folder}: {len(programs)} test programs of {target}, not one")
            continue
        for name, extra in EXTRA_LINKS.findall(text):
            if name == programs[0]:
                for library in extra.split():
                    if library not in support:
                        problems.append(f"tests/{folder}: {name} also links {library}, which is not "
                                        "test support")
    return problems


FOLDER_LIBRARY_CALL = re.compile(r"tandemo_folder_library\(([^)]*)\)")
LIBRARY_KEYWORDS = {"FOLDER", "INTERFACE", "SOURCES", "LINKS", "PRIVATE_LINKS"}
LIST_VARIABLE = re.compile(r"\b(?:set\(|list\(APPEND\s+)\s*(\w+)\s+([^)]*)\)")
VARIABLE = re.compile(r"^\$\{(\w+)\}$")
# $<$<BOOL:${...}>:file.cpp>: a source built only where the condition holds.
CONDITIONAL = re.compile(r"^\$<.*:([\w./]+)>$")


def cmake_words(words, variables):
    """The words of a CMake argument list with the file's own list variables expanded (every value
    they take under any condition) and conditional sources taken as built."""
    for word in words:
        word = word.strip('"')
        variable, conditional = VARIABLE.match(word), CONDITIONAL.match(word)
        if variable and variable.group(1) in variables:
            yield from variables[variable.group(1)]
        elif conditional:
            yield conditional.group(1)
        elif "${" not in word and "$<" not in word:
            yield word  # a generated file (a path under a build folder) is left out


def folder_libraries() -> dict:
    """Every tandemo_folder_library of src/: name -> its folder, source files and the libraries
    it links (public and private alike)."""
    libraries = {}
    for cmake in sorted(SRC.rglob("CMakeLists.txt")):
        text = "\n".join(line.split("#", 1)[0] for line in
                         cmake.read_text(encoding="utf-8").splitlines())
        variables = {}
        for name, values in LIST_VARIABLE.findall(text):
            variables.setdefault(name, []).extend(values.split())
        for call in FOLDER_LIBRARY_CALL.findall(text):
            words = call.split()
            library = {"FOLDER": "", "SOURCES": [], "LINKS": [], "PRIVATE_LINKS": []}
            section = None
            for word in cmake_words(words[1:], variables):
                if word in LIBRARY_KEYWORDS:
                    section = word
                elif section == "FOLDER":
                    library["FOLDER"] = word
                elif section in ("SOURCES", "LINKS", "PRIVATE_LINKS"):
                    library[section].append(word)
            libraries[words[0]] = {
                "folder": library["FOLDER"],
                "sources": library["SOURCES"],
                "links": set(library["LINKS"]) | set(library["PRIVATE_LINKS"]),
            }
    return libraries


def backend_link_problems() -> list:
    """A backend library links exactly the project libraries whose headers its files include, so
    the include roots it gets are the ones it uses: it cannot reach the application (or anything
    else it has no business with) through a link it does not need. Headers of a folder that no
    library's source claims (header-only helpers) count as part of whoever includes them."""
    libraries = folder_libraries()
    owner = {}  # "folder/name" (no suffix) -> library whose sources hold it
    folders = {}
    for name, library in libraries.items():
        folders.setdefault(library["folder"], []).append(name)
        for source in library["sources"]:
            owner[f"{library['folder']}/{Path(source).with_suffix('').as_posix()}"] = name

    def owner_of(header: str):
        stem = Path(header).with_suffix("").as_posix()
        if stem in owner:
            return owner[stem]
        candidates = folders.get(Path(header).parent.as_posix(), [])
        # A folder of one library owns its headers, with or without a source beside them.
        return candidates[0] if len(candidates) == 1 else None

    problems = []
    for name, library in sorted(libraries.items()):
        folder = library["folder"]
        if not folder.startswith(BACKEND_PREFIX):
            continue
        todo = []
        for source in library["sources"]:
            todo.append(f"{folder}/{source}")
            todo.append(f"{folder}/{Path(source).with_suffix('.h').as_posix()}")
        seen, included = set(), {}
        while todo:
            relative = todo.pop()
            if relative in seen or not (SRC / relative).is_file():
                continue
            seen.add(relative)
            for include in LOCAL_INCLUDE.findall((SRC / relative).read_text(encoding="utf-8")):
                if "/" not in include or not (SRC / include).is_file():
                    continue
                target = owner_of(include)
                if target is None:
                    todo.append(include)  # a header-only helper: its includes are this library's
                elif target != name:
                    included.setdefault(target, f"{relative} includes {include}")
        linked = {link for link in library["links"] if link in libraries}
        for missing in sorted(set(included) - linked):
            problems.append(f"{name}: {included[missing]} but does not link {missing}")
        for extra in sorted(linked - set(included)):
            problems.append(f"{name}: links {extra} but includes none of its headers")
    return problems


def main() -> int:
    problems = []
    graph = {}
    for path in sources():
        relative = path.relative_to(SRC).as_posix()
        node = folder_of(relative)
        graph.setdefault(node, set())
        text = path.read_text(encoding="utf-8", errors="replace")
        if not relative.startswith(SYSTEM_FOLDERS):
            for match in FORBIDDEN.finditer(text):
                problems.append(f"{relative}: platform header <{match.group(1)}...> outside the backends")
            for match in SYSTEM_PATH.finditer(text):
                problems.append(f"{relative}: names the system path {match.group(1)}... in portable code")
        if node == INTERFACES and path.suffix != ".h":
            problems.append(f"{relative}: the interface folder holds headers only")
        for include in LOCAL_INCLUDE.findall(text):
            if "/" not in include:
                continue  # a file of the same folder
            target = folder_of(include)
            # Generated headers (app/identity.h, app/build_settings.h) count as their folder's.
            if node.startswith(BACKEND_PREFIX) and target == "app":
                problems.append(f"{relative}: a backend includes the application ({include}) "
                                "instead of the interface it implements")
            if target == node or not (SRC / include).exists():
                continue
            graph[node].add(target)
            if is_portable(node) and not is_portable(target):
                problems.append(f"{relative}: portable code includes {include}")

    # Depth-first search for a cycle between folders.
    state = {}

    def visit(node, trail):
        state[node] = "open"
        for target in sorted(graph.get(node, ())):
            if state.get(target) == "open":
                cycle = trail[trail.index(target):] + [target]
                problems.append("folder cycle: " + " -> ".join(cycle))
            elif target not in state:
                visit(target, trail + [target])
        state[node] = "done"

    for node in sorted(graph):
        if node not in state:
            visit(node, [node])

    # The version: once, in the top-level project() call.
    top = (ROOT / "CMakeLists.txt").read_text(encoding="utf-8")
    version = re.search(r"project\(\s*\S+\s+VERSION\s+([0-9.]+)", top)
    if not version:
        problems.append("CMakeLists.txt: no project(VERSION)")
    else:
        number = version.group(1)
        build_files = [p for p in ROOT.rglob("*") if p.is_file() and "build" not in p.relative_to(ROOT).parts
                       and ".git" not in p.relative_to(ROOT).parts
                       and (p.name == "CMakeLists.txt" or p.suffix == ".cmake" or p.name == "CMakePresets.json")]
        holders = [p for p in build_files if number in p.read_text(encoding="utf-8", errors="replace")]
        if [p.relative_to(ROOT).as_posix() for p in holders] != ["CMakeLists.txt"]:
            problems.append(f"version {number} written in build files: {[str(p) for p in holders]}")
        for folder in ("src", "ui"):
            for path in (ROOT / folder).rglob("*"):
                if path.is_file() and number in path.read_text(encoding="utf-8", errors="replace"):
                    problems.append(f"{path.relative_to(ROOT)}: version {number} written by hand")

    problems += library_test_problems()
    problems += file_length_problems()
    problems += backend_link_problems()

    for problem in problems:
        print(problem)
    if not problems:
        edges = sum(len(targets) for targets in graph.values())
        print(f"layout ok: {len(graph)} folders, {edges} folder dependencies, no cycle")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
