// session.create: binds an agent of the catalogue to a working folder with
// the caller's settings, registers the session and returns its record.
// Naming an existing session of the same agent that the caller may see
// returns that session instead.
#pragma once

#include "base/codec/codec.h"
#include "base/result.h"
#include "zorbel/protocol/delegation.h"
#include "zorbel/session/caller.h"
#include "zorbel/session/daemon_sessions.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zorbel {

struct CreateParams {
  std::string agent;
  std::optional<std::filesystem::path> cwd;
  std::optional<std::string> model;
  std::optional<std::string> effort;
  std::optional<std::string> current_model;  // read, not used
  std::optional<std::string> access;
  std::optional<std::string> name;
  std::optional<std::string> resume;
  bool warm = false;
  std::optional<std::string> visibility;
  std::optional<bool> history;
  std::vector<std::string> extra_args;
  std::optional<std::string> instructions;
  bool ephemeral = false;
  std::optional<std::string> app_name;
  std::optional<SessionDelegation> delegation;
  // Set by the dispatcher, never read from a request; unset is local.
  std::optional<CallerIdentity> origin;

  static constexpr auto codec_layout() {
    using namespace mirvane::base::codec;
    using P = CreateParams;
    return record("CreateParams", required("agent", &P::agent), defaulted("cwd", &P::cwd),
                  defaulted("model", &P::model), defaulted("effort", &P::effort),
                  defaulted("current_model", &P::current_model), defaulted("access", &P::access),
                  defaulted("name", &P::name), defaulted("resume", &P::resume),
                  defaulted("warm", &P::warm), defaulted("visibility", &P::visibility),
                  defaulted("history", &P::history), defaulted("extra_args", &P::extra_args),
                  defaulted("instructions", &P::instructions),
                  defaulted("ephemeral", &P::ephemeral), defaulted("app_name", &P::app_name),
                  defaulted("delegation", &P::delegation));
  }
};

// Reads the request's params; failures carry the context
// "session.create params".
mirvane::base::Result<CreateParams> create_params_read(mirvane::base::codec::Value params);

// Runs the checks in their fixed order; the first failure is the error and
// nothing is created.
mirvane::base::Result<SessionMeta> session_create(const DaemonSessionsPtr& state,
                                                  CreateParams params);

}  // namespace zorbel
