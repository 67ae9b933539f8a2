#!/usr/bin/env python3
"""Checks that each production folder uses only the folders allowed.txt lets it use.

Usage: check_layering.py SOURCE_ROOT ALLOWED_FILE

Includes: every `#include "..."` (and `#include <folder/...>` naming a production folder)
of every .h and .cpp under a production folder. "folder/File.h" counts as a use of that
folder, a bare "File.h" as a use of the including file's own folder; a path with ".." is
refused, since it would hide the folder it reaches.
Links: every project library (sdx*, Pkg_*) in the target_link_libraries calls of a
production folder's CMakeLists.txt, mapped to the folder whose CMakeLists.txt defines it;
a project library that no production folder defines is refused as well.
Every fault is printed as "path:line: text"; the exit status is 1 when there is one.
"""

import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>)')
# Folders at the top of the tree that are no production folder.
NOT_PRODUCTION = {"tests", "bench", "cmake", "docs", "scripts"}
PROJECT_LIBRARY = re.compile(r"(?<![\w:-])(sdx[\w-]*|Pkg_\w+)(?![\w:-])")
TARGET_DEFINITION = re.compile(r"\badd_(?:library|executable)\s*\(\s*([\w-]+)")
LINK_CALL = re.compile(r"\btarget_link_libraries\s*\(([^)]*)\)", re.S)


def read_allowed(path):
    allowed, faults = {}, []
    for number, line in enumerate(path.read_text().splitlines(), 1):
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        folder, sep, uses = line.partition(":")
        if not sep or not folder.strip():
            faults.append(f"{path}:{number}: expected 'folder: used folders', got '{line}'")
            continue
        folder = folder.strip()
        if folder in allowed:
            faults.append(f"{path}:{number}: {folder} is listed twice")
        allowed[folder] = set(uses.split())
    for folder, uses in allowed.items():
        for used in sorted(uses - allowed.keys()):
            faults.append(f"{path}: {folder} may use '{used}', which is no folder listed here")
    return allowed, faults


def cmake_code(path):
    """The CMake file without its comments, line numbers kept."""
    return "\n".join(line.split("#", 1)[0] for line in path.read_text().splitlines())


def line_of(text, offset):
    return text.count("\n", 0, offset) + 1


def check_folders_listed(root, allowed):
    faults = []
    for folder in sorted(p.name for p in root.iterdir() if (p / "CMakeLists.txt").is_file()):
        if folder not in NOT_PRODUCTION and folder not in allowed:
            faults.append(f"{folder}/CMakeLists.txt: the folder {folder} is missing from "
                          "tests/layering/allowed.txt")
    for folder in sorted(allowed):
        if not (root / folder / "CMakeLists.txt").is_file():
            faults.append(f"tests/layering/allowed.txt: {folder} is no folder with a "
                          "CMakeLists.txt")
    return faults


def uses_text(folder, allowed):
    uses = sorted(allowed[folder])
    return f"{folder} may use only {', '.join(uses)}" if uses else f"{folder} may use no other folder"


def check_includes(root, allowed):
    faults = []
    for folder in sorted(allowed):
        for source in sorted((root / folder).rglob("*")):
            if source.suffix not in (".h", ".cpp") or not source.is_file():
                continue
            relative = source.relative_to(root)
            for number, line in enumerate(source.read_text(errors="replace").splitlines(), 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                quoted, angled = match.groups()
                name = quoted or angled
                if ".." in pathlib.PurePosixPath(name).parts:
                    faults.append(f"{relative}:{number}: includes \"{name}\": a path with "
                                  "'..' hides the folder it reaches; name the folder instead")
                    continue
                parts = name.split("/")
                if len(parts) == 1:
                    used = folder if quoted else None
                else:
                    used = parts[0] if parts[0] in allowed else None
                if used is None or used == folder or used in allowed[folder]:
                    continue
                faults.append(f"{relative}:{number}: includes {name}, but "
                              f"{uses_text(folder, allowed)} (tests/layering/allowed.txt)")
    return faults


def check_links(root, allowed):
    owner, faults = {}, []
    for folder in allowed:
        for match in TARGET_DEFINITION.finditer(cmake_code(root / folder / "CMakeLists.txt")):
            owner[match.group(1)] = folder
    for folder in sorted(allowed):
        path = root / folder / "CMakeLists.txt"
        code = cmake_code(path)
        for call in LINK_CALL.finditer(code):
            words = call.group(1).split()
            target, items = words[0], words[1:]
            for item in items:
                for library in PROJECT_LIBRARY.findall(item):
                    number = line_of(code, call.start())
                    used = owner.get(library)
                    where = f"{folder}/CMakeLists.txt:{number}: {target} links {library}"
                    if used is None:
                        faults.append(f"{where}, which no production folder defines")
                    elif used != folder and used not in allowed[folder]:
                        faults.append(f"{where} (from {used}), but "
                                      f"{uses_text(folder, allowed)} (tests/layering/allowed.txt)")
    return faults


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    root, allowed_file = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    allowed, faults = read_allowed(allowed_file)
    if not faults:
        faults = (check_folders_listed(root, allowed) + check_includes(root, allowed)
                  + check_links(root, allowed))
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} layering fault(s).")
        return 1
    print(f"Includes and links of {len(allowed)} folders agree with {allowed_file.name}.")
    return 0


if __name__ == "__main__":
    sys.exit(main())
