// The Cloud Agent tab's state: the cloud-agent service's overview for the
// chosen device, the link's form (Base URL and API Key, the key never
// loaded back), the switch and removal, the agent grid with its filter, and
// the imports and chats that turn agents into local bots. Every call carries
// the device the tab works on; a reply that comes back after the device
// changed is dropped. Plain C++; UI thread.
#pragma once

#include "core/links/cloud_agents/records.h"
#include "desktop/cloud_agents/cloud_tab_sources.h"
#include "desktop/hub/signal.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::desktop {

enum class CloudAgentFilter : uint8_t { All = 0, Imported = 1, NotImported = 2 };

enum class CloudTone : uint8_t { Muted, Success, Danger };

// The service card's state word and the colour of its dot.
struct CloudStateWord {
  std::string word;
  CloudTone tone = CloudTone::Muted;
};

struct CloudAgentCard {
  core::RemoteAgent agent;
  bool imported = false;
  // The imported bot's avatar and id, else the id's mascot and the agent's
  // id.
  std::string avatar, seed;
  std::string name, subtitle;
};

// What the grid shows, derived from the overview and the mirrored bots.
struct CloudAgentGrid {
  size_t total = 0, imported = 0, not_imported = 0;
  enum class Body : uint8_t { NoAgents, NoneVisible, Cards } body = Body::NoAgents;
  // "Loading cloud agents…" or "No agents are accessible with this API
  // key." for NoAgents; "No agents match the current filter." for
  // NoneVisible.
  std::string empty_line;
  std::vector<CloudAgentCard> cards;
  // The Import all / Sync all / Importing… button; absent without agents.
  bool import_shown = false;
  std::string import_label;
  bool import_primary = false, import_enabled = false;
  bool refresh_enabled = true;
};

class CloudAgentsModel {
 public:
  CloudAgentsModel(CloudTabSources sources, std::optional<std::string> device);
  ~CloudAgentsModel();
  CloudAgentsModel(const CloudAgentsModel&) = delete;
  CloudAgentsModel& operator=(const CloudAgentsModel&) = delete;

  // The integrations device (none: this computer). A different device
  // resets the tab (the filter stays) and loads it for the new device.
  const std::optional<std::string>& device() const { return device_; }
  void set_device(std::optional<std::string> device);
  // Loads unless data, a load or an error is held (a draw of the tab).
  void ensure_loaded();

  const std::optional<core::brindlow::Overview>& overview() const { return overview_; }
  bool loading() const { return loading_; }
  bool saving() const { return saving_; }
  bool importing() const { return importing_; }
  const std::optional<std::string>& error() const { return error_; }
  const std::optional<std::string>& note() const { return note_; }
  bool editing() const { return editing_; }
  bool confirm_remove() const { return confirm_remove_; }
  CloudAgentFilter filter() const { return filter_; }

  // What the tab shows at the top level.
  enum class Shown : uint8_t { Loading, LoadFailed, Card };
  Shown shown() const;
  CloudStateWord state_word() const;
  // The card's second line: the base URL (with "  ·  " and the key hint),
  // or the translated invitation when nothing is configured.
  std::string subtitle() const;
  bool form_shown() const;
  // The header's Retry: form hidden, enabled, not connected, not loading.
  bool retry_shown() const;
  bool grid_shown() const;

  // The form's fields; none while they do not exist. `prepare_form` makes
  // both when the form shows and one is missing; `form_opening` counts the
  // makings so a view can tell new fields from typed ones.
  void prepare_form();
  const std::optional<std::string>& base_url_input() const { return base_url_input_; }
  const std::optional<std::string>& api_key_input() const { return api_key_input_; }
  const std::string& api_key_placeholder() const { return api_key_placeholder_; }
  uint64_t form_opening() const { return form_opening_; }
  void type_base_url(std::string text);
  void type_api_key(std::string text);
  bool save_enabled() const;
  std::string save_label() const;

  // The operations.
  void load();
  void save();
  void remove();
  void set_enabled(bool enabled);
  void configure();
  void cancel_edit();
  void ask_remove();
  void cancel_remove();
  void dismiss_note();
  void set_filter(CloudAgentFilter filter);
  void open_console();

  // The grid and its actions.
  CloudAgentGrid grid() const;
  void import_agents(std::vector<core::RemoteAgent> agents);
  void import_all();
  void chat(const core::RemoteAgent& agent);

  Signal<> changed;

 private:
  void call(const char* method, base::codec::Value params,
            std::function<void(CloudAgentsModel&, base::Result<base::codec::Value>)> apply);
  void reset_form();
  std::vector<core::Bot> device_bots() const;
  std::string base_url() const;
  void sync_imported(const std::string& base_url, const std::vector<core::RemoteAgent>& agents);
  base::codec::Value import_payload(const std::vector<core::RemoteAgent>& agents) const;
  void notify() { changed.notify(); }

  CloudTabSources sources_;
  std::optional<std::string> device_;
  std::optional<core::brindlow::Overview> overview_;
  bool loading_ = false, saving_ = false, importing_ = false, editing_ = false, confirm_remove_ = false;
  std::optional<std::string> error_, note_;
  CloudAgentFilter filter_ = CloudAgentFilter::All;
  std::optional<std::string> base_url_input_, api_key_input_;
  std::string api_key_placeholder_;
  uint64_t form_opening_ = 0;
  std::shared_ptr<CloudAgentsModel*> self_;
};

// The service's default address, the console's API-keys page and the key
// placeholder's prefix.
inline constexpr std::string_view kBrindlowDefaultBaseUrl = "https://api.brindlow.ai";
inline constexpr std::string_view kBrindlowConsoleKeysUrl = "https://console.brindlow.ai/console/apikeys/";

}  // namespace mirvane::desktop
