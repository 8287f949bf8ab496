// The editor's reads and saves of another device's files against the real
// far side: the agent service's own file methods ("fs.read", "fs.write")
// and a real "wc" run as "exec" runs it, the device standing on this
// machine.
#include "desktop/editor/remote_files.h"

#include "base/files.h"
#include "core/links/exec/device_exec.h"
#include "run_async.h"
#include "temp_home.h"
#include "zorbel/machine/machine_method.h"

#include <gtest/gtest.h>

#include <fstream>

namespace mirvane::desktop {
namespace {
namespace fs = std::filesystem;
namespace codec = base::codec;

// The far device: "exec" runs the command here (with `path` as its PATH
// when given), the file methods are the agent service's own.
struct MachineDevice {
  zorbel::Config config;
  std::optional<std::string> path;
  std::vector<std::string> methods;

  DeviceCall caller() {
    return [this](const std::string&, std::string method, codec::Value params) -> base::Result<codec::Value> {
      methods.push_back(method);
      if (method != "exec")
        return testing::run_async(zorbel::handle_machine_method(config, std::nullopt, method, std::move(params)));
      std::vector<std::string> argv;
      for (const auto& a : params.find("argv")->as_array()) argv.push_back(a.as_string());
      core::ExecEnv env;
      if (path) env.emplace_back("PATH", *path);
      auto out = core::device_exec_command(std::nullopt, params.find("cwd")->as_string(), argv, env);
      codec::Value reply = codec::Value::object();
      if (!out) {
        reply.set("error", out.error().full());
        return reply;
      }
      if (out->exit_code) reply.set("exit_code", codec::Value(*out->exit_code));
      reply.set("stdout", out->stdout_text);
      reply.set("stderr", out->stderr_text);
      return reply;
    };
  }
};

TEST(RemoteFilesOnTheAgentService, ReadProbeAndWrite) {
  testing::TempHome home;
  const fs::path dir = home.root() / "far";
  fs::create_directories(dir);
  MachineDevice far;
  const DeviceCall call = far.caller();

  // A name that looks like an option is still a name.
  const fs::path odd = dir / "-n.txt";
  std::ofstream(odd, std::ios::binary) << "\xEF\xBB\xBFline\r\n";
  EXPECT_EQ(read_remote_file(call, "far", odd), FileContent::text("\xEF\xBB\xBFline\r\n"));
  EXPECT_EQ(far.methods, (std::vector<std::string>{"exec", "fs.read"}));

  const fs::path exact = dir / "exact.txt";
  std::ofstream(exact, std::ios::binary) << std::string(kMaxOpenBytes, 'a');
  EXPECT_TRUE(read_remote_file(call, "far", exact).is_text());
  const fs::path over = dir / "over.txt";
  std::ofstream(over, std::ios::binary) << std::string(kMaxOpenBytes + 1, 'a');
  far.methods.clear();
  EXPECT_EQ(read_remote_file(call, "far", over), FileContent::message("File is too large to open (8 MB)"));
  // Refused by the probe: nothing is transferred.
  EXPECT_EQ(far.methods, std::vector<std::string>{"exec"});

  const fs::path binary = dir / "b.bin";
  std::ofstream(binary, std::ios::binary) << std::string("\0\1\2", 3);
  EXPECT_EQ(read_remote_file(call, "far", binary), FileContent::message("Binary file is not displayed"));

  // A missing file: wc's own words, trimmed.
  const FileContent missing = read_remote_file(call, "far", dir / "none.txt");
  ASSERT_FALSE(missing.is_text());
  EXPECT_NE(missing.value().find("No such file"), std::string::npos) << missing.value();
  EXPECT_FALSE(missing.value().ends_with("\n"));

  EXPECT_EQ(write_remote_file(call, "far", dir / "new.txt", "saved\r\n"), std::nullopt);
  EXPECT_EQ(*base::read_file(dir / "new.txt"), "saved\r\n");
  const auto refused = write_remote_file(call, "far", "relative.txt", "x");
  EXPECT_TRUE(refused.has_value());
}

TEST(RemoteFilesOnTheAgentService, ADeviceWithoutWcCannotOpenFiles) {
  testing::TempHome home;
  const fs::path empty_bin = home.root() / "bin";
  fs::create_directories(empty_bin);
  std::ofstream(home.root() / "a.txt") << "a";
  MachineDevice far;
  far.path = empty_bin.string();
  const FileContent shown = read_remote_file(far.caller(), "far", home.root() / "a.txt");
  EXPECT_FALSE(shown.is_text());
  EXPECT_FALSE(shown.value().empty());
  EXPECT_EQ(far.methods, std::vector<std::string>{"exec"});
}

}  // namespace
}  // namespace mirvane::desktop
