#!/usr/bin/env python3
"""scripts/check-raw-calls on small trees: a getenv outside the
environment's reader and SQLite outside its wrapper fail it; the reader and
the wrapper themselves, the tests, comments and strings do not."""
import os
import subprocess
import sys
import tempfile

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check-raw-calls")

CASES = [
    # (name, {path: content}, expected exit code)
    ("std::getenv in core", {"core/model/a.cpp": 'auto h = std::getenv("HOME");\n'}, 1),
    ("getenv in the gateway", {"jovix/a.cpp": 'const char* v = getenv("X");\n'}, 1),
    ("secure_getenv in a header", {"desktop/a.h": 'inline auto v = ::secure_getenv("X");\n'}, 1),
    ("getenv in platform outside the reader", {"platform/pty.cpp": 'std::getenv ("PATH");\n'}, 1),
    ("getenv in the reader", {"platform/env/env.cpp": 'const char* v = std::getenv(name);\n'}, 0),
    ("getenv in a test", {"core/model/a_test.cpp": 'std::getenv("HOME");\n'}, 0),
    ("getenv in a fixture", {"jovix/cmd/process_fixture.h": 'std::getenv("HOME");\n'}, 0),
    ("getenv named in a comment and a string",
     {"core/a.cpp": '// not std::getenv("HOME")\nconst char* s = "getenv(x)";\n/* getenv( */\n'}, 0),
    ("a name that ends in getenv", {"core/a.cpp": 'int my_getenvx(); int fake_getenv_count;\n'}, 0),
    ("sqlite3 header in core", {"core/model/db/a.cpp": '#include <sqlite3.h>\n'}, 1),
    ("sqlite3 call in the gateway", {"jovix/store/a.cpp": 'sqlite3_exec(db, "x", 0, 0, 0);\n'}, 1),
    ("sqlite3 handle type", {"core/links/a.h": 'struct sqlite3;\nvoid f(sqlite3* db);\n'}, 1),
    ("sqlite3 in the wrapper", {"base/sqlite/sqlite.cpp": '#include <sqlite3.h>\nsqlite3_step(s);\n'}, 0),
    ("sqlite3 in a test", {"core/model/db/a_test.cpp": 'sqlite3_trace_v2(db, 0, 0, 0);\n'}, 0),
    ("the wrapper's own names", {"core/model/a.cpp": '#include "base/sqlite/sqlite.h"\nsqlite::Statement s;\n'}, 0),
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
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
