// The program's roles and the shared objects beside it: the command line,
// the MCP server and the service run without Qt's GUI libraries, which only
// the desktop module and the image module bring in, and only when a role
// needs them; libcurl and libsecret with GLib come with the HTTP and the
// secrets module on the first request or Secret Service call. Driven
// through the built executable as child processes.
#include "base/base64.h"
#include "base/codec/value.h"
#include "base/files.h"
#include "core/links/control_socket/control_client.h"
#include "platform/process.h"
#include "serve_child.h"
#include "scoped_env.h"
#include "temp_home.h"
#include "update_store.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace mirvane {
namespace {

namespace fs = std::filesystem;
using testing::ChildEnv;

// The GUI side of Qt and the program's own modules: none of them may be in a
// process that runs the command line, the MCP server or an idle service.
const std::vector<std::string> kGuiLibraries = {"libQt6Gui",          "libQt6Widgets",     "libQt6WebEngine",
                                                "libQt6Svg",          "mirvane-desktop.so", "mirvane-images.so",
                                                "mirvane-web.so",     "mirvane-pdf.so",     "libQt6Pdf"};

// The libraries the HTTP and the secrets module bring in, and the modules:
// none of them may be in a process that has made no request and asked no
// Secret Service.
const std::vector<std::string> kEngineLibraries = {"libcurl", "libsecret", "libglib", "libgio",
                                                   "libgobject", "mirvane-http.so", "mirvane-secrets.so"};

// The engine libraries named in `text`.
std::vector<std::string> engine_libraries_in(const std::string& text) {
  std::vector<std::string> found;
  for (const auto& name : kEngineLibraries)
    if (text.find(name) != std::string::npos) found.push_back(name);
  return found;
}

std::string maps_of(pid_t pid) {
  auto maps = base::read_file("/proc/" + std::to_string(pid) + "/maps");
  EXPECT_TRUE(maps.ok());
  return maps.ok() ? maps.value() : std::string();
}

// The GUI libraries named in `text`.
std::vector<std::string> gui_libraries_in(const std::string& text) {
  std::vector<std::string> found;
  for (const auto& name : kGuiLibraries)
    if (text.find(name) != std::string::npos) found.push_back(name);
  return found;
}

// A device method of the service of `env`'s homes, as the command line
// calls it.
base::Result<base::codec::Value> device_method_as(const ChildEnv& env, std::string_view method,
                                                  const base::codec::Value& params) {
  testing::ScopedEnv scoped;
  for (const char* name : {"MIRVANE_HOME", "HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "MIRVANE_THREAD"}) {
    auto it = env.find(name);
    scoped.set(name, it == env.end() ? std::nullopt : it->second);
  }
  return core::device_rpc_call(method, params);
}

std::string read_line(int fd) {
  std::string line;
  char c;
  while (::read(fd, &c, 1) == 1) {
    if (c == '\n') break;
    line += c;
  }
  return line;
}

TEST(ProgramModules, TheLoaderListsNoGuiLibraryForTheProgram) {
  // The loader's list of what the executable needs at start, whatever the
  // role: the same for `--version`, `status` and `mcp`.
  testing::TempHome home;
  ChildEnv env = testing::child_env(home);
  env["LD_TRACE_LOADED_OBJECTS"] = "1";
  auto run = testing::run_mirvane({"--version"}, env);
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.out.find("libc.so"), std::string::npos) << run.out;
  EXPECT_EQ(gui_libraries_in(run.out), std::vector<std::string>()) << run.out;
  EXPECT_EQ(engine_libraries_in(run.out), std::vector<std::string>()) << run.out;
}

// Qt WebEngine, and Qt Quick and QML with it, come with the web module,
// which the window loads with its first web view, and QtPdf, with Qt
// Network and Kerberos, with the PDF module, which the file preview loads
// with the first PDF it shows: the loader's list of what the desktop module
// needs holds none of them, and neither module needs anything of the
// program (each loads into any program of the build).
TEST(ProgramModules, QtWebEngineAndQtPdfComeOnlyWithTheirModules) {
  const fs::path bin = fs::path(MIRVANE_EXE).parent_path();
  testing::TempHome home;
  ChildEnv env = testing::child_env(home);
  auto desktop = testing::run_child({"/usr/bin/ldd", (bin / "mirvane-desktop.so").string()}, env);
  ASSERT_EQ(desktop.code, 0) << desktop.err;
  EXPECT_NE(desktop.out.find("libQt6Widgets"), std::string::npos) << desktop.out;
  struct Case {
    const char* module;
    const char* library;
    std::vector<const char*> left_out;
  };
  const std::vector<Case> cases = {
      {"mirvane-web.so", "libQt6WebEngineCore", {"libQt6WebEngine", "libQt6Quick", "libQt6Qml", "mirvane-web.so"}},
      {"mirvane-pdf.so", "libQt6Pdf", {"libQt6Pdf", "libQt6Network", "libgssapi_krb5", "mirvane-pdf.so"}},
  };
  for (const auto& c : cases) {
    for (const char* lib : c.left_out)
      EXPECT_EQ(desktop.out.find(lib), std::string::npos) << lib << " in\n" << desktop.out;
    auto module = testing::run_child({"/usr/bin/ldd", "-r", (bin / c.module).string()}, env);
    ASSERT_EQ(module.code, 0) << c.module << ": " << module.err;
    EXPECT_NE(module.out.find(c.library), std::string::npos) << c.module << ":\n" << module.out;
    EXPECT_EQ(module.out.find("undefined symbol"), std::string::npos) << c.module << ":\n" << module.out;
  }
}

// The program exports to its modules what they use of the core it holds,
// not the whole core: the names of the service's own code (a snapshot's
// making here) are not in its dynamic table, while what the desktop module
// calls of the core is.
TEST(ProgramModules, TheProgramExportsWhatItsModulesUseOfTheCore) {
  testing::TempHome home;
  ChildEnv env = testing::child_env(home);
  auto exported = testing::run_child({"/usr/bin/nm", "-DC", "--defined-only", MIRVANE_EXE}, env);
  ASSERT_EQ(exported.code, 0) << exported.err;
  const fs::path desktop = fs::path(MIRVANE_EXE).parent_path() / "mirvane-desktop.so";
  auto used = testing::run_child({"/usr/bin/nm", "-DC", "--undefined-only", desktop.string()}, env);
  ASSERT_EQ(used.code, 0) << used.err;
  const std::string called = "mirvane::core::load_program_module(";
  ASSERT_NE(used.out.find(called), std::string::npos) << used.out;
  EXPECT_NE(exported.out.find(called), std::string::npos);
  EXPECT_EQ(exported.out.find("mirvane::core::build_snapshot_record("), std::string::npos);
}

TEST(ProgramModules, VersionAndStatusLoadNoEngineLibrary) {
  // Everything the process loads while it runs, dlopen included, as the
  // loader reports it; with a session bus named, so that a Secret Service
  // call would load the secrets module.
  struct Case {
    std::vector<std::string> args;
    int code;
  };
  const std::vector<Case> cases = {{{"--version"}, 0}, {{"status"}, 0}, {{"status", "--json"}, 0}};
  for (const auto& c : cases) {
    const std::string name = c.args.size() > 1 ? c.args[0] + " " + c.args[1] : c.args[0];
    testing::TempHome home;
    ChildEnv env = testing::child_env(home);
    const fs::path log = home.root() / "loader";
    env["LD_DEBUG"] = "files";
    env["LD_DEBUG_OUTPUT"] = log.string();
    env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + (home.root() / "no-bus").string();
    auto run = testing::run_mirvane(c.args, env);
    EXPECT_EQ(run.code, c.code) << name << ": " << run.err;
    EXPECT_FALSE(fs::exists(home.home() / "core.json")) << name << ": a service was started";
    std::string loaded;
    for (const auto& e : fs::directory_iterator(home.root()))
      if (e.path().filename().string().starts_with("loader.")) loaded += testing::read_text(e.path());
    EXPECT_NE(loaded.find("libc.so"), std::string::npos) << name << ": no loader log";
    EXPECT_EQ(gui_libraries_in(loaded), std::vector<std::string>()) << name;
    EXPECT_EQ(engine_libraries_in(loaded), std::vector<std::string>()) << name << ":\n" << loaded;
  }
}

TEST(ProgramModules, AnMcpServerMapsNoGuiLibrary) {
  testing::TempHome home;
  platform::ProcessSetup setup;
  setup.argv = {MIRVANE_EXE, "mcp"};
  setup.env = testing::child_env(home);
  auto child = platform::spawn_piped(setup, {platform::StdioMode::pipe, platform::StdioMode::pipe,
                                             platform::StdioMode::null});
  ASSERT_TRUE(child.ok()) << child.error().full();
  // Once it answers, everything it loads at start is loaded.
  const std::string init =
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
      R"("capabilities":{},"clientInfo":{"name":"test","version":"1"}}})"
      "\n";
  ASSERT_EQ(::write(child->stdin_fd, init.data(), init.size()), static_cast<ssize_t>(init.size()));
  const std::string reply = read_line(child->stdout_fd);
  EXPECT_NE(reply.find("\"id\":1"), std::string::npos) << reply;
  const std::string maps = maps_of(child->pid);
  EXPECT_NE(maps.find("libc.so"), std::string::npos);
  EXPECT_EQ(gui_libraries_in(maps), std::vector<std::string>()) << maps;
  EXPECT_EQ(engine_libraries_in(maps), std::vector<std::string>()) << maps;
  ::close(child->stdin_fd);
  ::close(child->stdout_fd);
  auto status = platform::wait_child(child->pid);
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(status->code, 0);
}

TEST(ProgramModules, TheServiceLoadsTheImageModuleOnlyToDecodeALogo) {
  testing::TempHome home;
  testing::ServeChild serve(home);
  ASSERT_TRUE(serve.wait_ready()) << serve.err();
  EXPECT_EQ(gui_libraries_in(maps_of(serve.pid())), std::vector<std::string>());

  // A 4 by 4 opaque red PNG as the project's logo.
  const std::string png(
      "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x04\x00\x00\x00"
      "\x04\x08\x06\x00\x00\x00\xa9\xf1\x9e\x7e\x00\x00\x00\x12\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf"
      "\xc0\xf0\x1f\x19\x33\x90\x2e\x00\x00\x3c\x40\x1f\xe1\xe0\x81\x77\xb4\x00\x00\x00\x00\x49\x45"
      "\x4e\x44\xae\x42\x60\x82",
      75);
  const fs::path project = home.root() / "project";
  fs::create_directories(project);
  ASSERT_TRUE(base::write_file_atomic(project / "logo.png", png).ok());
  base::codec::Value params = base::codec::Value::object();
  params.set("path", base::codec::Value(project.string()));
  auto reply = device_method_as(testing::child_env(home), "projects.logo", params);
  ASSERT_TRUE(reply.ok()) << reply.error().full();
  const base::codec::Value* encoded = reply->find("png");
  ASSERT_NE(encoded, nullptr);
  ASSERT_TRUE(encoded->is_string());
  auto decoded = base::base64_decode(encoded->as_string());
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->substr(0, 8), png.substr(0, 8));

  const std::string maps = maps_of(serve.pid());
  EXPECT_NE(maps.find("mirvane-images.so"), std::string::npos);
  EXPECT_NE(maps.find("libQt6Gui"), std::string::npos);
  EXPECT_EQ(maps.find("mirvane-desktop.so"), std::string::npos);
  EXPECT_EQ(maps.find("libQt6WebEngine"), std::string::npos);
}

// The program linked under another folder (the same file), where the
// module beside it is missing or not to be trusted.
struct ProgramElsewhere {
  fs::path dir;
  fs::path exe;
  explicit ProgramElsewhere(const fs::path& built = MIRVANE_EXE) {
    // Beside the build's program, on its file system, so that the link holds.
    dir = built.parent_path() / ("modules-test-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    exe = dir / "mirvane";
    fs::create_hard_link(built, exe);
  }
  ~ProgramElsewhere() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

TEST(ProgramModules, TheDesktopRoleSaysWhichModuleItLacks) {
  ProgramElsewhere elsewhere;
  testing::TempHome home;
  ChildEnv env = testing::child_env(home);
  env["DISPLAY"] = ":404";
  const fs::path module = elsewhere.dir / "mirvane-desktop.so";
  const std::string m = module.string();
  const std::string dir = elsewhere.dir.string();
  const fs::path built = fs::path(MIRVANE_EXE).parent_path() / "mirvane-desktop.so";
  struct Case {
    std::string name;
    std::function<void()> setup;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"missing", [] {}, "mirvane: the desktop module is missing: " + m + "\n"},
      {"group-writable",
       [&] {
         ASSERT_TRUE(base::write_file_atomic(module, "not a module").ok());
         fs::permissions(module, fs::perms(0664));
       },
       "mirvane: the module " + m + " cannot be used: " + m + " can be written by other users\n"},
      {"not a shared object",
       [&] {
         ASSERT_TRUE(base::write_file_atomic(module, "not a module").ok());
         fs::permissions(module, fs::perms(0644));
       },
       "mirvane: the module " + m + " cannot be used: cannot load " + m + ": " + m +
           ": file too short\n"},
      {"in a folder others can write",
       [&] {
         fs::create_hard_link(built, module);
         fs::permissions(elsewhere.dir, fs::perms(0777));
       },
       "mirvane: the module " + m + " cannot be used: " + dir + " can be written by other users\n"},
  };
  for (const auto& c : cases) {
    std::error_code ec;
    fs::remove(module, ec);
    fs::permissions(elsewhere.dir, fs::perms(0755));
    ASSERT_NO_FATAL_FAILURE(c.setup());
    auto run = testing::run_child({elsewhere.exe.string()}, env);
    EXPECT_EQ(run.code, 1) << c.name;
    EXPECT_EQ(run.err, c.err) << c.name;
    EXPECT_EQ(run.out, "") << c.name;
    // The command line needs no module.
    auto version = testing::run_child({elsewhere.exe.string(), "--version"}, env);
    EXPECT_EQ(version.code, 0) << c.name;
    EXPECT_EQ(version.out, "mirvane 0.1.44\n") << c.name;
  }
  // Beside the program the module is used: without a display the window
  // says so.
  fs::permissions(elsewhere.dir, fs::perms(0755));
  std::error_code ec;
  fs::remove(module, ec);
  fs::create_hard_link(built, module);
  env["DISPLAY"] = std::nullopt;
  env["WAYLAND_DISPLAY"] = std::nullopt;
  // A platform named in the environment (offscreen, say) would open the
  // window without any display.
  env["QT_QPA_PLATFORM"] = std::nullopt;
  auto run = testing::run_child({elsewhere.exe.string()}, env);
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.err, "mirvane: cannot open a window: no display (neither DISPLAY nor WAYLAND_DISPLAY is set)\n");
}

// The server build's `update` asks the update store over HTTP: the HTTP
// module is loaded for it, and without a usable one the command says which
// module it lacks.
TEST(ProgramModules, ARequestLoadsTheHttpModuleAndSaysWhichItLacks) {
  ProgramElsewhere elsewhere(MIRVANE_SERVER_EXE);
  testing::TempHome home;
  testing::UpdateStore store(home.root() / "releases");
  if (!store.up()) GTEST_SKIP() << "the loopback file store did not start";
  // An index without its signature: the answer is the store's 404.
  store.publish({.sign = false});
  fs::create_directories(home.home() / "agent");
  ASSERT_TRUE(base::write_file_atomic(home.home() / "agent" / "config.json",
                                      "{\"release_public_key\": \"" + store.public_key() + "\"}")
                  .ok());
  ChildEnv env = testing::child_env(home);
  env["MIRVANE_CDN"] = store.url();
  env["MIRVANE_NO_UPDATES"] = "";
  const fs::path module = elsewhere.dir / "mirvane-http.so";
  const std::string m = module.string();
  const fs::path built = fs::path(MIRVANE_SERVER_EXE).parent_path() / "mirvane-http.so";
  struct Case {
    std::string name;
    std::function<void()> setup;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"missing", [] {}, "the HTTP module is missing: " + m},
      {"group-writable",
       [&] {
         ASSERT_TRUE(base::write_file_atomic(module, "not a module").ok());
         fs::permissions(module, fs::perms(0664));
       },
       "the module " + m + " cannot be used: " + m + " can be written by other users"},
      {"of another program",
       [&] { fs::create_hard_link(fs::path(MIRVANE_SERVER_EXE).parent_path() / "mirvane-images.so", module); },
       "the module mirvane-http.so cannot be used: it has no mirvane_http_engine"},
      {"the build's", [&] { fs::create_hard_link(built, module); }, "HTTP status 404 Not Found"},
  };
  for (const auto& c : cases) {
    std::error_code ec;
    fs::remove(module, ec);
    ASSERT_NO_FATAL_FAILURE(c.setup());
    auto run = testing::run_child({elsewhere.exe.string(), "update"}, env);
    EXPECT_EQ(run.code, 1) << c.name;
    EXPECT_NE(run.err.find(c.err), std::string::npos) << c.name << ": " << run.err;
    EXPECT_TRUE(run.err.starts_with("mirvane: ")) << c.name << ": " << run.err;
  }
}

// The service stores a secret through the secrets module when a session bus
// is named: with no Secret Service on it the secret goes to its private
// file, and the service goes on serving.
TEST(ProgramModules, ASecretStoredWithASessionBusLoadsTheSecretsModule) {
  testing::TempHome home;
  ChildEnv extra;
  extra["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + (home.root() / "no-bus").string();
  testing::ServeChild serve(home, extra);
  ASSERT_TRUE(serve.wait_ready()) << serve.err();
  ChildEnv env = testing::child_env(home);
  env["DBUS_SESSION_BUS_ADDRESS"] = extra["DBUS_SESSION_BUS_ADDRESS"];
  auto added = testing::run_mirvane(
      {"ssh", "add", "--name", "lab", "--host", "lab.invalid", "--password", "pw-of-the-lab", "--json"}, env);
  ASSERT_EQ(added.code, 0) << added.err;
  const std::string maps = maps_of(serve.pid());
  EXPECT_NE(maps.find("mirvane-secrets.so"), std::string::npos);
  EXPECT_NE(maps.find("libsecret"), std::string::npos);
  EXPECT_EQ(maps.find("mirvane-desktop.so"), std::string::npos);
  // The password is in the private secrets folder, and only there.
  size_t holding = 0;
  for (const auto& e : fs::directory_iterator(home.home() / "secrets"))
    if (testing::read_text(e.path()) == "pw-of-the-lab") ++holding;
  EXPECT_EQ(holding, 1u);
}

}  // namespace
}  // namespace mirvane
