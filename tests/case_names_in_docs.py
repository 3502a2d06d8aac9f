#!/usr/bin/env python3
"""tests/case_names_in_docs.py SOURCE_DIR: every document that tells the cases' file names tells
them as the program makes them.

The command templates of src/cases.cc ("ren %d.in.txt .%d.in" and the output file's) give the old
and the new name of each case's input and output file. Each document names all four for case i,
and every case name that it gives for a number (1.in.txt, .7.out) is one that the templates make.
The scripts' own names for them (tests/case_files.sh) are the templates' too.
"""

import pathlib
import re
import subprocess
import sys

DOCUMENTS = [
    "README.md",
    "doc/caseren.1",
    "packaging/tarball/README.in",
    "packaging/windows/README.txt.in",
    "cmake/packaging.cmake",  # the packages' description
    "src/main.cc",  # its opening comment
]

# A name that may be a case's: a number, then words after full stops, as 1.in.txt or .7.out.
CASE_NAME = re.compile(r"(?<![\w/.-])\.?[0-9]+(?:\.[A-Za-z]+)+")


def templates(source_dir):
    """The old and new names, with %d for the case number, of each command template."""
    text = (source_dir / "src" / "cases.cc").read_text(encoding="utf-8")
    found = re.findall(r'k(?:Input|Output)Command\[\] = "ren (\S+) (\S+)";', text)
    if len(found) != 2:
        sys.exit("src/cases.cc: not the two command templates kInputCommand and kOutputCommand")
    return [name for pair in found for name in pair]


def main():
    source_dir = pathlib.Path(sys.argv[1])
    names = templates(source_dir)
    # In either case: Windows takes 1.IN.TXT for 1.in.txt, and the Windows documents say so.
    made = re.compile(
        "|".join(re.escape(name).replace("%d", "[0-9]+") for name in names), re.IGNORECASE
    )
    wrong = 0
    for document in DOCUMENTS:
        text = (source_dir / document).read_text(encoding="utf-8").replace("\\&", "")
        for name in names:
            if name.replace("%d", "i") not in text:
                print(f"{document} does not name {name.replace('%d', 'i')}")
                wrong += 1
        for stale in sorted({n for n in CASE_NAME.findall(text) if not made.fullmatch(n)}):
            print(f"{document} names {stale}, which is no case's name")
            wrong += 1
    functions = ["input_file", "renamed_input_file", "output_file", "renamed_output_file"]
    script = ". tests/case_files.sh && " + " && ".join(f"{f} 7" for f in functions)
    given = subprocess.run(["bash", "-c", script], cwd=source_dir, capture_output=True, text=True)
    if given.stdout.split() != [name.replace("%d", "7") for name in names]:
        print(f"tests/case_files.sh names case 7's files {given.stdout.split()}")
        wrong += 1
    if not wrong:
        print(f"every document names the cases' files as {', '.join(names)}")
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
