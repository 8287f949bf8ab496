// How an agent is installed, updated and removed (the `install` of an agent
// record), and the product a machine runs (the `product` of a machine
// record). The agent catalog decides what the texts hold; readers take any
// text.
#pragma once

#include "base/codec/codec.h"

#include <optional>
#include <string>
#include <string_view>

namespace zorbel {

struct InstallInfo {
  std::optional<std::string> source;
  std::optional<std::string> package;
  std::optional<std::string> prefix;
  std::optional<std::string> install_command;
  std::optional<std::string> update_command;
  std::optional<std::string> uninstall_command;
  std::optional<std::string> guide;

  bool operator==(const InstallInfo&) const = default;

  // The field position a key names, or -1 for any other key.
  static int deserialize_field(std::string_view key);

  static constexpr auto codec_layout() {
    using namespace mirvane::base::codec;
    return record("InstallInfo", defaulted("source", &InstallInfo::source).omit_if_none(),
                  defaulted("package", &InstallInfo::package).omit_if_none(),
                  defaulted("prefix", &InstallInfo::prefix).omit_if_none(),
                  defaulted("install_command", &InstallInfo::install_command).omit_if_none(),
                  defaulted("update_command", &InstallInfo::update_command).omit_if_none(),
                  defaulted("uninstall_command", &InstallInfo::uninstall_command).omit_if_none(),
                  defaulted("guide", &InstallInfo::guide).omit_if_none());
  }
};

struct Product {
  std::string name;
  std::string version;

  bool operator==(const Product&) const = default;

  static constexpr auto codec_layout() {
    using namespace mirvane::base::codec;
    return record("Product", required("name", &Product::name),
                  required("version", &Product::version));
  }
};

}  // namespace zorbel
