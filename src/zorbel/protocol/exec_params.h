// The parameters of an exec request (the `exec` tool and `exec.start`),
// read from the request's parsed params. The reader only turns JSON into
// the record; the exec operation decides what a combination means.
#pragma once

#include "base/codec/codec.h"
#include "base/result.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zorbel {

struct ExecParams {
  std::vector<std::string> argv;
  std::optional<std::string> command;  // one shell command line
  std::optional<std::string> cwd;
  std::optional<uint64_t> timeout_ms;
  std::map<std::string, std::string> env;
  std::optional<std::string> stdin_text;
  std::optional<std::string> app_name;

  bool operator==(const ExecParams&) const = default;

  // The array form must hold all seven elements: the optional fields have
  // no default there.
  static constexpr auto codec_layout() {
    using namespace mirvane::base::codec;
    return record("ExecParams", defaulted("argv", &ExecParams::argv),
                  optional("command", &ExecParams::command).omit_if_none(),
                  optional("cwd", &ExecParams::cwd).omit_if_none(),
                  optional("timeout_ms", &ExecParams::timeout_ms).omit_if_none(),
                  defaulted("env", &ExecParams::env),
                  optional("stdin", &ExecParams::stdin_text).omit_if_none(),
                  optional("app_name", &ExecParams::app_name).omit_if_none());
  }
};

// Reads a request's params; a failure carries the context "exec params"
// over the reader's text.
mirvane::base::Result<ExecParams> exec_params_from_value(mirvane::base::codec::Value params);

}  // namespace zorbel
