// Test support for the panel's rules: a hub state built by hand and a
// panel reading it.
#pragma once

#include "core/model/bots/bot_records.h"
#include "desktop/mirror/mirror_state.h"
#include "desktop/panel/agent_panel.h"

#include <memory>
#include <string>
#include <vector>

namespace mirvane::desktop::testing {

struct PanelFixture {
  PanelFixture() : panel([this] { return &state; }) {
    panel.set_state_writer([this] { return &state; });
    panel.save_changes = [this] { ++saves; };
    panel.act_discarding = [this](base::codec::Value action) { acts.push_back(std::move(action)); };
  }

  core::Thread& add_thread(uint64_t id, std::optional<std::filesystem::path> project = std::nullopt) {
    core::Thread t;
    t.id = id;
    t.title = "thread " + std::to_string(id);
    t.project = std::move(project);
    t.workspace = "ws";
    state.store.threads.push_back(std::move(t));
    return state.store.threads.back();
  }
  void add_workspace(const std::string& id) {
    core::Workspace ws;
    ws.id = id;
    state.store.workspaces.push_back(std::move(ws));
  }
  void add_bot(const core::Bot& bot) { state.store.bots.push_back(core::record_value(bot)); }

  MirrorState state;
  AgentPanel panel;
  // The panel's saves, and the actions it sent without a reply.
  int saves = 0;
  std::vector<base::codec::Value> acts;
};

inline core::Chat chat_of(std::optional<std::string> group, std::optional<std::string> folder) {
  core::Chat chat;
  if (group) chat.value.set("group", base::codec::Value(*group));
  if (folder) chat.value.set("folder", base::codec::Value(*folder));
  return chat;
}

}  // namespace mirvane::desktop::testing
