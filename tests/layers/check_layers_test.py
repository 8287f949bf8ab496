#!/usr/bin/env python3
"""scripts/check-layers on small trees: an include up a layer fails it, one
down or within a layer does not, and a test may include any layer."""
import os
import subprocess
import sys
import tempfile

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check-layers")

CASES = [
    # (name, {path: content}, expected exit code)
    ("model includes hub", {"core/model/a.h": '#include "core/hub/b.h"\n', "core/hub/b.h": ""}, 1),
    ("links includes serve", {"core/links/x/a.cpp": '#include "core/serve/b.h"\n', "core/serve/b.h": ""}, 1),
    ("base includes platform", {"base/a.h": '#include "platform/b.h"\n', "platform/b.h": ""}, 1),
    ("gateway includes core", {"jovix/a.cpp": '#include "core/model/b.h"\n', "core/model/b.h": ""}, 1),
    ("gateway includes platform", {"jovix/a.cpp": '#include "platform/b.h"\n', "platform/b.h": ""}, 1),
    ("gateway includes the environment", {"jovix/a.cpp": '#include "platform/env/env.h"\n',
                                          "platform/env/env.h": ""}, 0),
    ("base includes the environment", {"base/http/a.cpp": '#include "platform/env/env.h"\n',
                                       "platform/env/env.h": ""}, 0),
    ("the environment includes base", {"platform/env/env.h": '#include "base/b.h"\n', "base/b.h": ""}, 1),
    ("desktop includes hub", {"desktop/a.cpp": '#include "core/hub/b.h"\n', "core/hub/b.h": ""}, 1),
    ("desktop includes links", {"desktop/a.cpp": '#include "core/links/b.h"\n', "core/links/b.h": ""}, 0),
    ("serve includes the hub's state", {"core/serve/a.cpp": '#include "core/hub/actor/hub_state.h"\n',
                                        "core/hub/actor/hub_state.h": ""}, 1),
    ("the hub includes its state", {"core/hub/runs/a.cpp": '#include "core/hub/actor/hub_state.h"\n',
                                    "core/hub/actor/hub_state.h": ""}, 0),
    ("hub includes model", {"core/hub/a.cpp": '#include "core/model/b.h"\n', "core/model/b.h": ""}, 0),
    ("within links", {"core/links/x/a.cpp": '#include "core/links/y/b.h"\n', "core/links/y/b.h": ""}, 0),
    ("a test includes serve", {"core/model/a_test.cpp": '#include "core/serve/b.h"\n', "core/serve/b.h": ""}, 0),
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
