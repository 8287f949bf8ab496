// The editor's reads and saves of another device's files against the real
// far side: the service's own "fs.stat" for the size, and the agent
// service's own file methods ("fs.read", "fs.write") for the bytes, the
// device standing on this machine.
#include "desktop/editor/remote_files.h"

#include "base/files.h"
#include "core/links/fs_ops/fs_ops.h"
#include "run_async.h"
#include "temp_home.h"
#include "zorbel/machine/machine_method.h"

#include <gtest/gtest.h>

#include <fstream>

namespace mirvane::desktop {
namespace {
namespace fs = std::filesystem;
namespace codec = base::codec;

// The far device: its service's file methods as a paired device's request
// runs them, and its agent service's machine methods; every call recorded.
struct MachineDevice {
  zorbel::Config config;
  std::vector<std::string> methods;

  DeviceCall service() {
    return [this](const std::string&, std::string method, codec::Value params) {
      methods.push_back("service " + method);
      return core::fs_ops_dispatch(method, params, core::FsCaller::guarded);
    };
  }
  DeviceCall agent() {
    return [this](const std::string&, std::string method, codec::Value params) {
      methods.push_back("agent " + method);
      return testing::run_async(zorbel::handle_machine_method(config, std::nullopt, method, std::move(params)));
    };
  }
};

using Methods = std::vector<std::string>;

TEST(RemoteFilesOnTheDevice, SizeReadAndWrite) {
  testing::TempHome home;
  const fs::path dir = home.root() / "far";
  fs::create_directories(dir);
  MachineDevice far;
  const DeviceCall service = far.service(), agent = far.agent();

  // Names that look like options, or hold a line break, are still names.
  for (const char* name : {"-n.txt", "two\nlines.txt", "ends in space "}) {
    const fs::path odd = dir / name;
    std::ofstream(odd, std::ios::binary) << "\xEF\xBB\xBFline\r\n";
    far.methods.clear();
    EXPECT_EQ(read_remote_file(service, agent, "far", odd), FileContent::text("\xEF\xBB\xBFline\r\n")) << name;
    EXPECT_EQ(far.methods, (Methods{"service fs.stat", "agent fs.read"})) << name;
  }

  const fs::path exact = dir / "exact.txt";
  std::ofstream(exact, std::ios::binary) << std::string(kMaxOpenBytes, 'a');
  EXPECT_TRUE(read_remote_file(service, agent, "far", exact).is_text());
  const fs::path over = dir / "over.txt";
  std::ofstream(over, std::ios::binary) << std::string(kMaxOpenBytes + 1, 'a');
  far.methods.clear();
  EXPECT_EQ(read_remote_file(service, agent, "far", over), FileContent::message("File is too large to open (8 MB)"));
  // Refused by its size: nothing is transferred.
  EXPECT_EQ(far.methods, Methods{"service fs.stat"});

  const fs::path binary = dir / "b.bin";
  std::ofstream(binary, std::ios::binary) << std::string("\0\1\2", 3);
  EXPECT_EQ(read_remote_file(service, agent, "far", binary), FileContent::message("Binary file is not displayed"));

  // A missing file: the read's own words.
  const FileContent missing = read_remote_file(service, agent, "far", dir / "none.txt");
  ASSERT_FALSE(missing.is_text());
  EXPECT_NE(missing.value().find("No such file"), std::string::npos) << missing.value();

  EXPECT_EQ(write_remote_file(agent, "far", dir / "new.txt", "saved\r\n"), std::nullopt);
  EXPECT_EQ(*base::read_file(dir / "new.txt"), "saved\r\n");
  const auto refused = write_remote_file(agent, "far", "relative.txt", "x");
  EXPECT_TRUE(refused.has_value());
}

// A service that cannot answer: its failure is what the tab shows, and the
// file is not read.
TEST(RemoteFilesOnTheDevice, AFailedSizeQuestionIsShown) {
  testing::TempHome home;
  std::ofstream(home.root() / "a.txt") << "a";
  MachineDevice far;
  const DeviceCall out_of_reach = [&](const std::string&, std::string method, codec::Value) -> base::Result<codec::Value> {
    far.methods.push_back("service " + method);
    return base::Error("b is out of reach");
  };
  EXPECT_EQ(read_remote_file(out_of_reach, far.agent(), "far", home.root() / "a.txt"),
            FileContent::message("b is out of reach"));
  EXPECT_EQ(far.methods, Methods{"service fs.stat"});
}

}  // namespace
}  // namespace mirvane::desktop
