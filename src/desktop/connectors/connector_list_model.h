// The connector list's state on the UI thread: the chosen device, the
// overview the page holds for it, the category and status filters, the
// open account blocks and the disconnect confirmation, and the connect flow
// with the account operations. Plain C++; the widget redraws on `changed`.
//
// Every call carries the chosen device ("device", none: this computer) and
// its reply is applied only while this model lives and that device is still
// the chosen one; a reply for an earlier device is dropped unseen. At most
// one connect flow runs: starting another or changing the device stops the
// running one before any further step of it is applied.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"
#include "core/links/connectors/pelluro_records.h"
#include "desktop/connectors/connector_rows.h"
#include "desktop/hub/signal.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace mirvane::desktop {

// One desktop method of the service with its params; `done` runs on the UI
// thread, once.
using ConnectorCall = std::function<void(std::string method, base::codec::Value params,
                                         std::function<void(base::Result<base::codec::Value>)> done)>;

// What the list reaches beyond itself. Empty functions do nothing.
struct ConnectorListHost {
  ConnectorCall call;
  // The Connectors tab's notice and error lines; the empty text clears one.
  std::function<void(const std::string&)> notice;
  std::function<void(const std::string&)> error;
  // Reloads the overview of the chosen device (the page's load); its reply
  // comes back through `set_overview`.
  std::function<void()> reload;
  // Opens a web address in the user's browser; only http(s) is given.
  std::function<void(const std::string&)> open_address;
};

// How many times a connect flow asks "connectors.wait", and how long each
// may wait.
inline constexpr int kConnectorWaits = 8;
inline constexpr uint64_t kConnectorWaitSeconds = 40;

class ConnectorListModel {
 public:
  explicit ConnectorListModel(ConnectorListHost host);
  ~ConnectorListModel();
  ConnectorListModel(const ConnectorListModel&) = delete;
  ConnectorListModel& operator=(const ConnectorListModel&) = delete;

  Signal<> changed;

  // A different device resets the list: filters, open blocks, the
  // confirmation, the connect flow (stopped) and the overview; the notice
  // line is cleared. The page reloads the overview itself.
  void set_device(const std::optional<std::string>& device);
  const std::optional<std::string>& device() const { return device_; }

  // The overview the page holds for the chosen device, and whether a load
  // of it runs.
  void set_overview(std::optional<core::pelluro::Overview> overview, bool loading);
  const std::optional<core::pelluro::Overview>& overview() const { return overview_; }
  // Raised whenever the overview is set or reset.
  uint64_t overview_revision() const { return overview_revision_; }
  bool loading() const { return loading_; }

  // None: every category.
  void choose_category(const std::optional<std::string>& category);
  const std::optional<std::string>& category_filter() const { return category_; }
  void choose_status(ConnectorStatusFilter filter);
  ConnectorStatusFilter status_filter() const { return status_; }
  // "Refresh".
  void refresh();

  // The connect flow for a new account (no connection) or for the
  // existing connection `connection_id`.
  void start_connect(const std::string& connector, const std::optional<std::string>& connection_id);
  const std::optional<std::string>& connecting() const { return connecting_; }

  void toggle_expanded(const std::string& connection_id);
  const std::set<std::string>& expanded() const { return expanded_; }
  void ask_disconnect(const std::string& connection_id);
  void cancel_disconnect();
  const std::optional<std::string>& disconnect_confirm() const { return disconnect_confirm_; }
  void disconnect(const std::string& connection_id);
  void grant_access(const std::string& connection_id);

 private:
  // `method` with `params` and the device; `apply` runs only while this
  // lives, the device is unchanged and, for a flow step, the flow is the
  // running one (`flow` 0: not a flow step).
  void send(std::string method, base::codec::Value params, uint64_t flow,
            std::function<void(ConnectorListModel&, base::Result<base::codec::Value>)> apply);
  void wait_connect(uint64_t flow, std::string session, std::string connector, std::string title, int attempt);
  // Ends the running flow: no connector connecting, and the notice (empty:
  // cleared) and the error when given.
  void end_flow(const std::string& notice, const std::optional<std::string>& error);
  void say_notice(const std::string& text) const;
  void say_error(const std::string& text) const;
  void open(const std::string& url);

  ConnectorListHost host_;
  std::shared_ptr<ConnectorListModel*> self_;
  std::optional<std::string> device_;
  std::optional<core::pelluro::Overview> overview_;
  uint64_t overview_revision_ = 1;
  bool loading_ = false;
  std::optional<std::string> category_;
  ConnectorStatusFilter status_ = ConnectorStatusFilter::All;
  std::optional<std::string> connecting_;
  // The running flow's number; 0 when none runs. Raising it stops a flow.
  uint64_t flow_ = 0;
  uint64_t flows_ = 0;
  std::set<std::string> expanded_;
  std::optional<std::string> disconnect_confirm_;
};

}  // namespace mirvane::desktop
