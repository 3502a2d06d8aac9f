#!/usr/bin/env python3
"""tests/manual_messages.py MANUAL SOURCE_DIR: every message that the manual quotes is made by
one string of the program's source, written whole on one line, so that grep finds it by its words;
and every message that the source makes is quoted by the manual, so that a user finds each one
there.

The manual's messages are its .Ql and .Dl quotes of four words or more, and its literal displays that
begin with "caseren:" (folded over lines there). The source's messages are its string literals,
outside the tests, each a pattern in which "{NAME}" stands for a part that varies. A quote is
made by a pattern where each part of it between the pattern's fields is the pattern's own text;
a field named why stands for another message (one that a pattern makes, or the system's words
for an errno value), and one named problems for messages with "; " between them. Patterns with
fewer than three letters of their own ("{path}: {why}") make nothing alone.

The source's messages are the patterns given to message() in the C++ source, and the lines that
the helper, in C, writes with warn(3) and warnx(3) ("ren: " and the format, whose "%s" is a field;
warn's ends in ": " and the system's words) and its usage line. Each must make at least one of
the manual's quotes, alone or within another message.
"""

import os
import pathlib
import re
import sys

FIELD = re.compile(r"\{(\w+)\}")

# Messages that no run can make: each is what a function gives after a switch over every case
# that it has (the compilers want a value there).
NEVER_MADE = {
    'caseren: "{line}": it ran',  # not_run_text, of a command that ran
    "{path} cannot be trusted",  # distrust_text, past every cause
}
LITERAL = re.compile(r'"((?:[^"\\\n]|\\.)*)"')


def manual_quotes(text):
    """The messages that the manual quotes, unescaped."""

    def plain(line):
        for escape, char in ((r"\(dq", '"'), (r"\&", ""), (r"\-", "-"), (r"\e", "\\")):
            line = line.replace(escape, char)
        return re.sub(r"(\s+[.,;:)]+)+$", "", line.strip())

    quotes = []
    lines = text.splitlines()
    for at, line in enumerate(lines):
        macro = re.match(r"\.(Ql|Dl)\s+(.*)", line)
        if macro and len(plain(macro.group(2)).split()) >= 4:
            quotes.append(plain(macro.group(2)))
        if line.startswith(".Bd -literal") and at + 1 < len(lines) and lines[at + 1].startswith("caseren:"):
            block = []
            for folded in lines[at + 1 :]:
                if folded.startswith(".Ed"):
                    break
                block.append(plain(folded))
            quotes.append(" ".join(block))
    return quotes


def source_patterns(source_dir):
    """{pattern: "FILE:LINE"} for each string literal outside the tests."""
    patterns = {}
    for path in sorted(pathlib.Path(source_dir).rglob("*")):
        if path.suffix not in (".c", ".cc", ".h") or path.stem.endswith("_test"):
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            if line.lstrip().startswith(("//", "#include")):
                continue
            for literal in LITERAL.findall(line):
                text = re.sub(r"\\(.)", lambda m: {"n": "\n", "t": "\t"}.get(m.group(1), m.group(1)), literal)
                own_letters = sum(c.isalpha() for c in FIELD.sub("", text))
                if own_letters >= 3:
                    patterns.setdefault(text, f"{path}:{number}")
    return patterns


def source_messages(source_dir):
    """{pattern: "FILE:LINE"} for each message that the source makes, as above."""
    messages = {}
    for path in sorted(pathlib.Path(source_dir).rglob("*")):
        if path.suffix not in (".c", ".cc", ".h") or path.stem.endswith("_test"):
            continue
        text = path.read_text(encoding="utf-8")
        calls = re.finditer(r'\b(message|warnx?|fputs)\(\s*"((?:[^"\\\n]|\\.)*)"', text)
        for call in calls:
            pattern = re.sub(r"\\(.)", lambda m: {"n": "\n"}.get(m.group(1), m.group(1)), call.group(2))
            if call.group(1) != "message":
                pattern = pattern.replace("%s", "{arg}").rstrip("\n")
                pattern = ("" if call.group(1) == "fputs" else "ren: ") + pattern
                pattern += ": {why}" if call.group(1) == "warn" else ""
            if sum(c.isalpha() for c in FIELD.sub("", pattern)) >= 3:
                messages.setdefault(pattern, f"{path}:{text.count(chr(10), 0, call.start()) + 1}")
    return messages


class Matcher:
    def __init__(self, patterns):
        self.patterns = patterns
        self.errno_texts = {os.strerror(n) for n in range(1, 134)}

    def made_by(self, text):
        """The patterns that make `text`, outermost first; None where none does."""
        for pattern in self.patterns:
            inner = self.fill(FIELD.split(pattern), text)
            if inner is not None:
                return [pattern] + inner
        return None

    def all_made_by(self, text):
        """The patterns of every way in which one pattern can make `text`, with those within."""
        used = []
        for pattern in self.patterns:
            inner = self.fill(FIELD.split(pattern), text)
            if inner is not None:
                used += [pattern] + inner
        return used

    def field(self, name, value):
        if not value:
            return None
        if name == "problems":
            places = []
            for part in value.split("; "):
                made = self.field("why", part)
                if made is None:
                    return None
                places += made
            return places
        if name == "why":
            return [] if value in self.errno_texts else self.made_by(value)
        return []

    def fill(self, parts, text):
        """How `parts` (text, field, text, field, ..., text) can make `text`: the places of the
        messages that its fields stand for; None where it cannot."""
        own, rest = parts[0], parts[1:]
        if not text.startswith(own):
            return None
        text = text[len(own) :]
        if not rest:
            return [] if not text else None
        name, following = rest[0], rest[1:]
        for end in range(len(text), 0, -1):
            inner = self.field(name, text[:end])
            if inner is None:
                continue
            after = self.fill(following, text[end:])
            if after is not None:
                return inner + after
        return None


def main():
    manual, source_dir = sys.argv[1:3]
    quotes = manual_quotes(pathlib.Path(manual).read_text(encoding="utf-8"))
    if not quotes:
        print(f"{manual} quotes no message: is this the manual?")
        return 1
    patterns = source_patterns(source_dir)
    messages = source_messages(source_dir)
    matcher = Matcher({**messages, **patterns})
    places = {**patterns, **messages}
    missing = 0
    used = set()
    for quote in quotes:
        made = matcher.made_by(quote)
        if made is None:
            print(f"not made whole by any one string of {source_dir}: {quote}")
            missing += 1
        else:
            used.update(matcher.all_made_by(quote))
            print(f"{quote}\n    made by {', '.join(places[pattern] for pattern in made)}")
    for pattern, place in messages.items():
        if pattern not in used and pattern not in NEVER_MADE:
            print(f"{manual} quotes no message that {place} makes: {pattern}")
            missing += 1
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
