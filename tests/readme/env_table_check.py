#!/usr/bin/env python3
"""Every environment variable the programs read is in README.md's
configuration section.

The sources under src/ (tests, fuzz targets and test helpers left out) are
searched for the variables they read:
  - a name passed to one of the environment lookups below, as a literal, as a
    constant defined in the same file, as the variable of a loop over a
    literal list or a named list, or as a parameter of a helper, whose own
    callers then pass the names;
  - every literal in the programs' own namespaces (MIRVANE_, JOVIX_,
    ZORBEL_, KESTUN_): those are the variables the programs set for what
    they start and read back.
Each name found must appear, in backticks, in the section of README.md that
starts with "## Configuration". The sections `jovix --help` names ("See "X"
and "Y" in README.md") must be headings of README.md. Run with the source
tree as the argument; with --list it prints the names found instead.
"""
import pathlib
import re
import sys

# The calls that read one variable by name: the C library's, the platform
# layer's, Qt's, a process's start environment (/proc/<pid>/environ), and the
# lookup objects the code hands around (proxy settings, the gateway's
# configuration), which end in one of the others.
READERS = [
    "getenv", "secure_getenv", "get_env", "qgetenv", "qEnvironmentVariable",
    "qEnvironmentVariableIsSet", "qEnvironmentVariableIsEmpty",
    "qEnvironmentVariableIntValue", "process_start_env", "process_env",
    "env_lookup", "env",
]

# Names found that are no setting of a user's, each with its reason. Keep
# this short: a variable a user could set belongs in the README.
NOT_SETTINGS = {
    # the word a connection test asks an agent to answer with, not a variable
    "MIRVANE_OK",
    # compiled only into test builds (MIRVANE_IDENTITY_OVERRIDE): the tests
    # make a program play an older or newer build
    "MIRVANE_TEST_VERSION", "MIRVANE_TEST_PROTOCOL", "MIRVANE_TEST_BUILD",
    "MIRVANE_TEST_SERVE_EXE",
    # compiled only into test builds (MIRVANE_COMPUTER_USE_OVERRIDE)
    "MIRVANE_TEST_COMPUTER_USE",
}

NAME = r"[A-Za-z_][A-Za-z0-9_]*"
OWN = re.compile(r'"((?:MIRVANE|JOVIX|ZORBEL|KESTUN)_[A-Z0-9_]*[A-Z0-9])"')
LITERAL = re.compile(r'"(' + NAME + r')"')


def source_files(root):
    for path in sorted((root / "src").rglob("*")):
        if path.suffix not in (".cpp", ".h", ".cc", ".c", ".inc", ".go"):
            continue
        base = path.name
        if re.search(r"(_test\.cpp|_fuzz\.cpp|_test\.go)$", base):
            continue
        if re.search(r"test|fixture", base) or "testdata" in path.parts:
            continue
        yield path


def reader_calls(text):
    """(argument text, offset) of each reader call: the last argument, or
    the second of two (a lookup's own object comes first)."""
    pattern = re.compile(r"(?<![\w.>:])(?:std::|::|platform::|mirvane::platform::|os\.)?(?:"
                         + "|".join(READERS) + r")\s*\(")
    for m in pattern.finditer(text):
        depth, i = 1, m.end()
        while i < len(text) and depth:
            depth += {"(": 1, ")": -1}.get(text[i], 0)
            i += 1
        args = text[m.end():i - 1]
        parts = re.split(r",(?![^(]*\))", args)
        yield parts[-1].strip(), m.start()


def identifier_of(arg):
    m = re.match(r"(?:std::string(?:_view)?\()?(" + NAME + r")(?:\)|\[[^\]]*\]|\.c_str\(\)|->c_str\(\)|\s)*$", arg)
    return m.group(1) if m else None


def literals(text):
    return LITERAL.findall(text)


def definitions(ident, texts):
    """The names a constant or a list called `ident` holds, wherever it is
    defined."""
    names = set()
    pattern = re.compile(r"\b" + ident + r"\s*(?:\[\s*\d*\s*\])?\s*=\s*(\"[^\"]*\"|\{[^}]*\})")
    for text in texts:
        for m in pattern.finditer(text):
            names.update(literals(m.group(1)))
    return names


def resolve(ident, text, offset, all_texts, seen_helpers):
    # a constant or a list of the file, or a constant (kName) of a header
    names = definitions(ident, [text])
    if not names and re.match(r"k[A-Z]", ident):
        names = definitions(ident, all_texts)
    # the variable of a loop over a literal list or over named lists
    for m in re.finditer(r"for\s*\([^:;()]*\b" + ident + r"\s*:\s*([^)]*?)\)\s*[{\n]", text[:offset]):
        over = m.group(1)
        names.update(literals(over))
        for other in set(re.findall(NAME, over)):
            names.update(definitions(other, [text]))
    # a parameter of the function or lambda around the call: its callers
    # pass the names (a lambda's callers are in its own file)
    helper, is_lambda = None, False
    function = re.compile(r"(" + NAME + r")\s*(=\s*\[[^\]]*\]\s*)?\(([^()]*)\)\s*(?:const\s*)?"
                          r"(?:noexcept\s*)?(?:->\s*[\w:<>\s]+)?\{")
    for m in function.finditer(text[:offset]):
        params = [p.strip() for p in m.group(3).split(",")]
        if any(re.search(r"\b" + ident + r"$", p) for p in params) and \
                m.group(1) not in ("if", "for", "while", "switch"):
            helper, is_lambda = m.group(1), bool(m.group(2))
    if helper:
        key = (id(text) if is_lambda else None, helper)
        if key not in seen_helpers:
            seen_helpers.add(key)
            call = re.compile(r"(?<![\w.])" + helper + r"\s*\(\s*(?:[\w.]+\s*,\s*)?\"(" + NAME + r")\"")
            for other in ([text] if is_lambda else all_texts):
                names.update(call.findall(other))
    return names


def variables(root):
    texts = {path: path.read_text(errors="replace") for path in source_files(root)}
    all_texts = list(texts.values())
    found = set()
    seen_helpers = set()
    for text in all_texts:
        found.update(OWN.findall(text))
        for arg, offset in reader_calls(text):
            lit = LITERAL.fullmatch(arg)
            if lit:
                found.add(lit.group(1))
                continue
            ident = identifier_of(arg)
            if ident:
                found.update(resolve(ident, text, offset, all_texts, seen_helpers))
    # a literal ending in "_" starts a name made at run time (ZORBEL_<AGENT>_BIN)
    return {n for n in found if not n.endswith("_")} - NOT_SETTINGS


def configuration_section(readme):
    m = re.search(r"^## Configuration\b.*?(?=^## |\Z)", readme, re.S | re.M)
    return m.group(0) if m else ""


def help_sections(root):
    """The README sections jovix's help text sends the reader to."""
    text = (root / "src" / "jovix" / "cmd" / "cli_text.cpp").read_text()
    m = re.search(r'See ((?:\\"[^"\\]+\\"(?: and |, )?)+) in README\.md', text)
    return re.findall(r'\\"([^"\\]+)\\"', m.group(1)) if m else None


def main():
    root = pathlib.Path(sys.argv[-1])
    names = variables(root)
    if "--list" in sys.argv:
        print("\n".join(sorted(names)))
        return 0
    section = configuration_section((root / "README.md").read_text())
    if not section:
        print('README.md has no "## Configuration" section')
        return 1
    missing = sorted(n for n in names if "`" + n + "`" not in section)
    for n in missing:
        print(f"README.md's configuration table lacks {n}")
    print(f"{len(names)} variables read, {len(missing)} missing")
    headings = re.findall(r"^#+ (.*)$", (root / "README.md").read_text(), re.M)
    sections = help_sections(root)
    if sections is None:
        print("jovix --help names no section of README.md")
        return 1
    absent = [t for t in sections if not any(h.startswith(t) for h in headings)]
    for t in absent:
        print(f'jovix --help points to "{t}", which README.md has no heading for')
    return 1 if missing or absent else 0


if __name__ == "__main__":
    sys.exit(main())
