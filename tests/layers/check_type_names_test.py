#!/usr/bin/env python3
"""scripts/check-type-names on small trees: a class defined twice in one
named namespace fails it; one in an anonymous namespace, nested in another
class, a forward declaration, a specialization or a template parameter does
not."""
import os
import subprocess
import sys
import tempfile

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check-type-names")

ROW = "namespace a::b {\nstruct Row {\n  int x;\n};\n}\n"
CASES = [
    # (name, {path: content}, expected exit code)
    ("one struct in two headers", {"x/a.h": ROW, "y/b.h": ROW}, 1),
    ("a class and a struct", {"x/a.h": ROW, "y/b.cpp": "namespace a { namespace b {\nclass Row : public B {};\n} }\n"}, 1),
    ("a template and a struct", {"x/a.h": ROW, "y/b.h": "namespace a::b {\ntemplate <class T> struct Row final {};\n}\n"}, 1),
    ("the same name in other namespaces", {"x/a.h": ROW, "y/b.h": "namespace a::c {\nstruct Row {};\n}\n"}, 0),
    ("anonymous namespaces", {"x/a.cpp": "namespace a::b {\nnamespace {\nstruct Row {};\n}\n}\n", "y/b.h": ROW}, 0),
    ("nested in a class", {"x/a.h": ROW, "y/b.h": "namespace a::b {\nstruct Table {\n  struct Row {};\n};\n}\n"}, 0),
    ("inside a function", {"x/a.h": ROW, "y/b.cpp": "namespace a::b {\nvoid f() {\n  struct Row {};\n}\n}\n"}, 0),
    ("forward declarations", {"x/a.h": ROW, "y/b.h": "namespace a::b {\nstruct Row;\nclass Row;\n}\n"}, 0),
    ("a specialization", {"x/a.h": ROW, "y/b.h": "namespace a::b {\ntemplate <> struct Row<int> {};\n}\n"}, 0),
    ("comments and strings", {"x/a.h": ROW, "y/b.h": "namespace a::b {\n// struct Row {\nconst char* s = \"struct Row {\";\n}\n"}, 0),
    ("an enum class", {"x/a.h": ROW, "y/b.h": "namespace a::b {\nenum class Row : int { one };\n}\n"}, 0),
]


def main():
    failed = 0
    for name, files, want in CASES:
        with tempfile.TemporaryDirectory() as root:
            for path, text in files.items():
                full = os.path.join(root, path)
                os.makedirs(os.path.dirname(full), exist_ok=True)
                with open(full, "w") as f:
                    f.write(text)
            got = subprocess.run([sys.executable, CHECK, root], capture_output=True).returncode
            if got != want:
                print(f"FAIL {name}: exit {got}, want {want}")
                failed += 1
    print(f"{len(CASES) - failed} of {len(CASES)} cases pass")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
