#!/usr/bin/env python3
"""scripts/check-deps on small trees: an include outside a module's DEPS
fails it, and so does a cycle between folders; includes along the DEPS, and
a test's along its TEST_DEPS, do not. With an allow-list, exactly the
faults it names pass, and a line that no longer matches fails."""
import os
import subprocess
import sys
import tempfile

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check-deps")

# A small tree of modules: base (with http beside it, a module of its own),
# zorbel and wumbra on base, a layered core (model < links), cli on core,
# desktop on core, a store on wumbra with its engine (keyring) on base, and
# a program in app on cli that loads the window from a module of its own.
TREE = {
    "base/CMakeLists.txt": "mirvane_module(mirvane_base EXCLUDE http)\n",
    "base/http/CMakeLists.txt": "mirvane_module(mirvane_base_http DEPS mirvane_base)\n",
    "zorbel/CMakeLists.txt": "mirvane_module(zorbel DEPS mirvane_base_http # a comment naming mirvane_wumbra\n)\n",
    "wumbra/CMakeLists.txt": "mirvane_module(mirvane_wumbra DEPS mirvane_base)\n",
    "core/CMakeLists.txt": "mirvane_module(mirvane_core LAYERS model links DEPS zorbel)\n",
    "cli/CMakeLists.txt": "mirvane_module(mirvane_cli DEPS mirvane_core TEST_DEPS mirvane_desktop)\n",
    "desktop/CMakeLists.txt": "mirvane_module(mirvane_desktop DEPS mirvane_core)\n",
    "base/a.h": "", "base/http/get.h": "", "zorbel/z.h": "", "wumbra/w.h": "",
    "core/model/m.h": "", "core/links/peer/p.h": "", "core/links/remote/r.h": "",
    "store/CMakeLists.txt": "mirvane_module(mirvane_store EXCLUDE keyring DEPS mirvane_wumbra)\n",
    "store/keyring/CMakeLists.txt": "mirvane_module(mirvane_store_keyring ENGINE_OF mirvane_store DEPS mirvane_base)\n",
    "store/api.h": "", "store/keyring/k.h": "",
    "app/CMakeLists.txt": "add_executable(prog main.cpp)\ntarget_link_libraries(prog PRIVATE mirvane_cli)\n"
                          "mirvane_loaded_module(prog_window FILE window.so SOURCES window_module.cpp\n"
                          "                      ROOT mirvane_desktop PROVIDED mirvane_core)\n",
    "desktop/window.h": "", "cli/c.h": "", "app/window_module.h": "",
}

SPLIT_LINKS = {"core/CMakeLists.txt": "mirvane_module(mirvane_core LAYERS model links_peer links\n"
                                     "  LAYER_DIRS links_peer=links/peer DEPS zorbel)\n"}

CASES = [
    # (name, {path: content added to the tree}, expected exit code)
    ("the tree alone", {}, 0),
    ("cli includes a window header", {"cli/run.cpp": '#include "desktop/window.h"\n'}, 1),
    ("zorbel includes wumbra", {"zorbel/z.cpp": '#include "wumbra/w.h"\n'}, 1),
    ("base includes base/http", {"base/a.cpp": '#include "base/http/get.h"\n'}, 1),
    ("links folders include each other",
     {"core/links/peer/p.cpp": '#include "core/links/remote/r.h"\n',
      "core/links/remote/r.cpp": '#include "core/links/peer/p.h"\n'}, 1),
    ("a library's testing header includes a module above",
     {"core/model/m_testing.h": '#include "cli/c.h"\n'}, 1),
    ("model includes links", {"core/model/m.cpp": '#include "core/links/peer/p.h"\n'}, 1),
    # Allowed.
    ("cli includes base through its DEPS", {"cli/run.cpp": '#include "base/http/get.h"\n'}, 0),
    ("links includes model", {"core/links/peer/p.cpp": '#include "core/model/m.h"\n'}, 0),
    ("one links folder includes another", {"core/links/peer/p.cpp": '#include "core/links/remote/r.h"\n'}, 0),
    ("a test includes its TEST_DEPS", {"cli/run_test.cpp": '#include "desktop/window.h"\n'}, 0),
    ("a layer's test includes a layer above", {"core/model/m_test.cpp": '#include "core/links/peer/p.h"\n'}, 0),
    ("a test includes beyond its TEST_DEPS", {"desktop/w_test.cpp": '#include "cli/c.h"\n'}, 1),
    ("an include beside the file", {"wumbra/w.cpp": '#include "w.h"\n'}, 0),
    # An engine may include its parent's headers, and only those.
    ("an engine includes its parent's header", {"store/keyring/k.cpp": '#include "store/api.h"\n'}, 0),
    ("an engine includes what its parent depends on", {"store/keyring/k.cpp": '#include "wumbra/w.h"\n'}, 1),
    ("the parent includes its engine", {"store/s.cpp": '#include "store/keyring/k.h"\n'}, 1),
    # A loaded module's sources are its own, not the program's beside them.
    ("a loaded module includes its root", {"app/window_module.cpp": '#include "desktop/window.h"\n'}, 0),
    ("a loaded module includes its folder's header",
     {"app/window_module.cpp": '#include "app/window_module.h"\n#include "core/model/m.h"\n'}, 0),
    ("a loaded module includes beyond its root", {"app/window_module.cpp": '#include "cli/c.h"\n'}, 1),
    ("the program includes its module's root", {"app/main.cpp": '#include "desktop/window.h"\n'}, 1),
    # One folder cut into two libraries: peer is a layer of its own below
    # the rest of links.
    ("a folder's rest includes its lower library",
     {**SPLIT_LINKS, "core/links/remote/r.cpp": '#include "core/links/peer/p.h"\n'}, 0),
    ("a folder's lower library includes its rest",
     {**SPLIT_LINKS, "core/links/peer/p.cpp": '#include "core/links/remote/r.h"\n'}, 1),
    ("a folder's lower library includes the model",
     {**SPLIT_LINKS, "core/links/peer/p.cpp": '#include "core/model/m.h"\n'}, 0),
]


# Two links folders that include each other, and a third that joins them.
PEER_REMOTE = {"core/links/peer/p.cpp": '#include "core/links/remote/r.h"\n',
               "core/links/remote/r.cpp": '#include "core/links/peer/p.h"\n'}
WITH_INBOX = {**PEER_REMOTE, "core/links/inbox/i.h": '#include "core/links/peer/p.h"\n',
              "core/links/remote/r.cpp": '#include "core/links/inbox/i.h"\n'}
PAIR = "cycle core/links/peer core/links/remote\n"
TRIO = "cycle core/links/inbox core/links/peer core/links/remote\n"
WINDOW = {"cli/run.cpp": '#include "desktop/window.h"\n'}

ALLOWED_CASES = [
    # (name, {path: content}, allow-list, expected exit code, text the output holds)
    ("an allowed cycle", PEER_REMOTE, "# today's cycle\n" + PAIR, 0, ""),
    ("a cycle the list does not name", PEER_REMOTE, "# nothing\n", 1, "include cycle between 2 folders"),
    ("an allowed cycle that grew", WITH_INBOX, PAIR, 1, "grew to 3 folders"),
    ("an allowed cycle that shrank", PEER_REMOTE, TRIO, 1, "write in its place `" + PAIR.strip() + "`"),
    ("an allowed cycle that is gone", {}, PAIR, 1, "is gone"),
    ("an allowed include", WINDOW, "include cli/run.cpp desktop/window.h\n", 0, ""),
    ("the same include from another file", {"cli/other.cpp": '#include "desktop/window.h"\n'},
     "include cli/run.cpp desktop/window.h\n", 1, "cli/other.cpp:1: includes desktop/window.h"),
    ("an allowed include that is gone", {}, "include cli/run.cpp desktop/window.h\n", 1, "no longer fails"),
    ("a line of neither kind", {}, "cycle core/links/peer\n", 1, "neither"),
]


def run_check(files, allowed=None):
    with tempfile.TemporaryDirectory() as root:
        for path, text in {**TREE, **files}.items():
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w") as f:
                f.write(text)
        args = [sys.executable, CHECK]
        if allowed is not None:
            with open(os.path.join(root, "allowed"), "w") as f:
                f.write(allowed)
            args += ["--allowed", os.path.join(root, "allowed")]
        return subprocess.run(args + [root], capture_output=True, text=True)


def main():
    failed = 0
    for name, files, want in CASES:
        run = run_check(files)
        if run.returncode != want:
            print(f"FAIL {name}: exit {run.returncode}, want {want}\n{run.stdout}{run.stderr}")
            failed += 1
    for name, files, allowed, want, text in ALLOWED_CASES:
        run = run_check(files, allowed)
        if run.returncode != want or text not in run.stdout:
            print(f"FAIL {name}: exit {run.returncode}, want {want} and output holding {text!r}\n"
                  f"{run.stdout}{run.stderr}")
            failed += 1
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
