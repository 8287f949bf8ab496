#!/usr/bin/env python3
"""scripts/check-process-state on small trees: a static, thread_local or
namespace-scope variable of a type with a destructor fails it unless it is
a leaked object; state kept in a file the architecture's list does not name
fails it; constant data, declarations and tests pass."""
import os
import subprocess
import sys
import tempfile

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check-process-state")

# The architecture's list: naming core/a.cpp where a case has that file,
# naming nothing otherwise, or what the case gives.
LISTED_A = "# Map\n\n## Process-wide state\n\n- The state of a (`core/a.cpp`).\n\n## Tests\n"
LISTED_NONE = "# Map\n\n## Process-wide state\n\nNone.\n"


def fn(body):
    return "#include <string>\nnamespace n {\nvoid f() {\n" + body + "\n}\n}  // namespace n\n"


def anon(body):
    return "namespace n {\nnamespace {\n" + body + "\n}  // namespace\n}  // namespace n\n"


CASES = [
    # (name, {path under src: content}, expected exit code[, architecture text])
    ("a plain static string in a function", {"core/a.cpp": fn("  static std::string x;")}, 1),
    ("a static map initialised in a function",
     {"core/a.cpp": fn("  static std::map<std::string, int> m{{\"a\", 1}};")}, 1),
    ("a static made by direct initialisation", {"core/a.cpp": fn("  static Store s(home() / \"x.json\");")}, 1),
    ("a static in a lambda's body", {"core/a.cpp": fn("  auto g = [] { static std::string s; return s; };")}, 1),
    ("a static made by a lambda", {"core/a.cpp": fn("  static std::string s = [] { return std::string(\"x\"); }();")},
     1),
    ("a static in a member function's body",
     {"core/a.cpp": "struct S {\n  int f() const {\n    static std::vector<int> v;\n    return 0;\n  }\n};\n"}, 1),
    ("a global in an anonymous namespace", {"core/a.cpp": anon("std::string g;")}, 1),
    ("a constant that owns memory", {"core/a.cpp": anon("const std::vector<int> kTable = {1, 2};")}, 1),
    ("a constant array of a type with a destructor",
     {"core/a.cpp": anon("const Option kOptions[] = {{\"-a\"}, {\"-b\"}};")}, 1),
    ("a thread_local shared pointer", {"core/a.cpp": anon("thread_local std::shared_ptr<int> t;")}, 1),
    ("an inline static member", {"core/a.h": "struct S {\n  inline static std::string name;\n};\n"}, 1),
    ("an inline variable in a header", {"core/a.h": "inline const std::filesystem::path kDir = \"/x\";\n"}, 1),
    ("a reference to a temporary", {"core/a.cpp": fn("  static const std::string& x = make();")}, 1),
    ("a leaked object in a listed file", {"core/a.cpp": fn("  static auto& s = *new std::string;\n"
                                                            "  static auto* p = new Registry;")}, 0),
    ("a leaked object in a file the list does not name", {"core/b.cpp": fn("  static auto* p = new Registry;")}, 1),
    ("a mutex in a file the list does not name", {"core/b.cpp": anon("std::mutex g_mu;")}, 1),
    ("a once flag in a file the list does not name", {"core/b.cpp": fn("  static std::once_flag once;")}, 1),
    ("an atomic in a listed file", {"core/a.cpp": fn("  static std::atomic<const T*> loaded{nullptr};")}, 0),
    ("constant data anywhere",
     {"core/b.cpp": anon("constexpr std::string_view kName = \"x\";\nconst char* const kNames[] = {\"a\"};\n"
                         "constexpr std::array kRows = {1, 2};\nconst int kLimit = 3;\n") +
      fn("  static const auto& kSet = *new std::set<std::string_view>{\"a\"};\n"
         "  static const char* hex = \"0123\";\n  static constexpr int n = 2;")}, 0),
    ("a project type asserted trivially destroyed",
     {"core/t.h": "struct Row {\n  int a;\n};\nstatic_assert(std::is_trivially_destructible_v<Row>);\n",
      "core/b.cpp": anon("const Row kRows[] = {{1}, {2}};")}, 0),
    ("a project type not asserted", {"core/b.cpp": anon("const Row kRows[] = {{1}, {2}};")}, 1),
    ("declarations only",
     {"core/b.h": "#include <string>\nnamespace n {\nstd::string name(int id);\nstd::string home();\n"
                  "static std::string helper(const std::string& s, int n = 2);\n"
                  "extern const std::string kShared;\nstruct S {\n  static const S empty;\n  std::string text;\n"
                  "  static S make(std::string_view x);\n};\nusing Names = std::vector<std::string>;\n}\n",
      "core/c.cpp": fn("  std::string local = \"x\";\n  std::vector<int> v{1, 2};\n  static_assert(sizeof(int) == 4);")},
     0),
    ("a test's statics", {"core/a_test.cpp": fn("  static std::string x;"),
                          "core/b_fixture.h": anon("std::string g;")}, 0),
    ("a listed file that keeps nothing", {"core/a.cpp": fn("  int x = 0;")}, 1),
    ("a listed file that does not exist", {"core/b.cpp": fn("  int x = 0;")}, 1, LISTED_A),
    ("a file named by a folder of the list",
     {"jovix/plog/plog.cpp": fn("  static auto* m = new std::mutex;")}, 0,
     "## Process-wide state\n\n- The log sink (`jovix/plog`).\n"),
    ("a string that looks like a static",
     {"core/b.cpp": fn("  const char* text = \"static std::string x;\";\n  // static std::string y;")}, 0,
     LISTED_NONE),
]


def main():
    failed = 0
    for case in CASES:
        name, files, want = case[:3]
        architecture = case[3] if len(case) > 3 else LISTED_A if "core/a.cpp" in files else LISTED_NONE
        with tempfile.TemporaryDirectory() as root:
            for path, text in files.items():
                full = os.path.join(root, "src", path)
                os.makedirs(os.path.dirname(full), exist_ok=True)
                with open(full, "w") as f:
                    f.write(text)
            os.makedirs(os.path.join(root, "src"), exist_ok=True)
            doc = os.path.join(root, "architecture.md")
            with open(doc, "w") as f:
                f.write(architecture)
            run = subprocess.run([sys.executable, CHECK, os.path.join(root, "src"), doc], capture_output=True,
                                 text=True)
            if run.returncode != want:
                print(f"FAIL {name}: exit {run.returncode}, want {want}\n{run.stdout}{run.stderr}")
                failed += 1
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
