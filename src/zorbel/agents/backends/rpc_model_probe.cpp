#include "zorbel/agents/backends/rpc_model_probe.h"

#include "base/utf8.h"
#include "zorbel/agents/launch.h"
#include "zorbel/agents/backends/model_probe.h"

#include <algorithm>
#include <set>

namespace zorbel {

namespace fs = std::filesystem;
using mirvane::base::contains_unicode_space;
using mirvane::base::trim_unicode_space;

namespace {

bool text_is(const Value& msg, std::string_view key, std::string_view value) {
  const std::string* s = json_str(msg, key);
  return s && *s == value;
}

// The raw id of a model object: "id", else "modelId", trimmed.
std::optional<std::string> raw_model_id(const Value& model) {
  const std::string* id = json_str(model, "id");
  if (!id) id = json_str(model, "modelId");
  if (!id) return std::nullopt;
  return std::string(trim_unicode_space(*id));
}

}  // namespace

asio::awaitable<std::optional<Value>> oneshot_probe_reader(FrameReader& reader,
                                                          CurrentModelSlot& current) {
  for (;;) {
    auto frame = co_await reader.next();
    if (!frame.ok() || !frame->has_value()) co_return std::nullopt;
    auto msg = agent_json_parse(**frame);
    if (!msg || !text_is(*msg, "type", "response")) continue;
    if (text_is(*msg, "id", "zorbel-state") || text_is(*msg, "command", "get_state")) {
      if (const Value* ok = codec::member(*msg, "success"); ok && *ok == false) continue;
      if (auto id = oneshot_model_id(json_or_null(json_or_null(*msg, "data"), "model"))) {
        std::lock_guard lock(current.mu);
        current.model = std::move(*id);
      }
    } else if (text_is(*msg, "id", "zorbel-models") ||
               text_is(*msg, "command", "get_available_models")) {
      co_return std::move(*msg);
    }
  }
}

std::optional<std::string> oneshot_model_id(const Value& model) {
  auto id = raw_model_id(model);
  if (!id || id->empty() || contains_unicode_space(*id)) return std::nullopt;
  if (const std::string* p = json_str(model, "provider")) {
    std::string_view provider = trim_unicode_space(*p);
    if (!provider.empty() && !contains_unicode_space(provider))
      return std::string(provider) + "/" + *id;
  }
  return id;
}

std::optional<std::vector<Value>> oneshot_models_from_reply(
    const Value& reply, const std::optional<std::string>& current) {
  if (const Value* ok = codec::member(reply, "success"); ok && *ok == false) return std::nullopt;
  const Value* data = codec::member(reply, "data");
  if (!data) return std::nullopt;
  const Value* entries = codec::member(*data, "models");
  if (!entries || !entries->is_array()) entries = data->is_array() ? data : nullptr;
  if (!entries) return std::nullopt;
  std::vector<Value> out;
  std::set<std::string> seen;
  for (const auto& entry : entries->as_array()) {
    auto id = oneshot_model_id(entry);
    if (!id || !seen.insert(*id).second) continue;
    std::string raw = *raw_model_id(entry);
    Value rec = Value::object();
    rec.set("id", *id);
    const std::string* name = json_str(entry, "name");
    std::string_view trimmed = name ? trim_unicode_space(*name) : std::string_view();
    rec.set("name", trimmed.empty() ? raw : std::string(trimmed));
    if (const std::string* p = json_str(entry, "provider"))
      if (auto provider = trim_unicode_space(*p); !provider.empty())
        rec.set("description", std::string(provider));
    if (current && (*current == *id || *current == raw)) rec.set("default", true);
    out.push_back(std::move(rec));
  }
  auto first_default = std::find_if(out.begin(), out.end(),
                                    [](const Value& r) { return codec::member(r, "default") != nullptr; });

  if (first_default != out.end()) std::rotate(out.begin(), first_default, first_default + 1);
  return out;
}

asio::awaitable<std::vector<Value>> probe_rpc_models(fs::path program, AgentSetup def) {
  AgentSetup setup = def;
  setup.protocol = ProtocolKind::pi;
  setup.cwd = agent_setup_new(def.id, ProtocolKind::pi).cwd;
  AgentCommand cmd = agent_launch_env(program, setup);
  cmd.args = {"--mode", "rpc", "--no-session"};
  CurrentModelSlot current;
  std::string questions =
      "{\"id\":\"zorbel-state\",\"type\":\"get_state\"}\n"
      "{\"id\":\"zorbel-models\",\"type\":\"get_available_models\"}\n";
  auto answer = co_await probe_exchange(
      cmd, std::move(questions), std::chrono::seconds(30),
      [&current](FrameReader& reader) { return oneshot_probe_reader(reader, current); });
  if (answer) {
    std::optional<std::string> model;
    {
      std::lock_guard lock(current.mu);
      model = current.model;
    }
    if (auto list = oneshot_models_from_reply(*answer, model); list && !list->empty())
      co_return std::move(*list);
  }
  co_return co_await probe_list_models_flag(std::move(program), std::move(def));
}

}  // namespace zorbel
