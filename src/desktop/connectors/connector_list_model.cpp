/*
 * Keeps the connector list's state and runs its service calls as chains of replies. Each call goes
 * out through `send`, which drops the reply once the model is gone, the device has changed or the
 * connect flow was replaced, so the reply handlers need no such checks. A connect gets a link,
 * opens it, then repeats a wait until an end state or the last attempt; `end_flow` closes it in
 * each case. State is set before `changed` is raised, so that a listener reads the new values.
 * There is no locking: calls and replies must share one thread.
 */
#include "desktop/connectors/connector_list_model.h"

#include "core/model/i18n/i18n.h"
#include "desktop/service/service_call.h"

namespace mirvane::desktop {

namespace codec = base::codec;

namespace {

// A text member of a reply, none when absent or not text.
std::optional<std::string> text_of(const codec::Value& v, std::string_view key) {
  // A reply that is no object, such as [1,2] or null, gives none as well, so callers can fall back
  // with value_or without checking its shape first.
  const codec::Value* m = v.is_object() ? v.find(key) : nullptr;
  if (m && m->is_string()) return m->as_string();
  return std::nullopt;
}

codec::Value connection_params(const std::string& connection_id) {
  codec::Value p = codec::Value::object();
  p.set("connection_id", codec::Value(connection_id));
  return p;
}

}  // namespace

// `self_` holds the model's address in a block that the model alone owns. Replies keep weak
// pointers to it, which expire with the model; a copied model would share the wrong address, hence
// the deleted copy operations.
ConnectorListModel::ConnectorListModel(ConnectorListHost host)
    : host_(std::move(host)), self_(std::make_shared<ConnectorListModel*>(this)) {}

ConnectorListModel::~ConnectorListModel() = default;

void ConnectorListModel::set_device(const std::optional<std::string>& device) {
  // Choosing the same device again must change nothing, or it would stop a running connect flow
  // and empty the list.
  if (device == device_) return;
  device_ = device;
  overview_.reset();
  ++overview_revision_;
  loading_ = false;
  category_.reset();
  status_ = ConnectorStatusFilter::All;
  connecting_.reset();
  // `flows_` is not reset, so numbers are not used twice. After a switch from A to B and back to
  // A, a late reply of flow 1 passes the device check in `send`, but is dropped because 1 is no
  // longer the running flow.
  flow_ = 0;
  expanded_.clear();
  disconnect_confirm_.reset();
  say_notice("");
  say_error("");
  changed.notify();
}

// There is no device here to compare with: the caller must hand over only what it loaded for the
// device now chosen.
void ConnectorListModel::set_overview(std::optional<core::pelluro::Overview> overview, bool loading) {
  overview_ = std::move(overview);
  ++overview_revision_;
  loading_ = loading;
  changed.notify();
}

void ConnectorListModel::choose_category(const std::optional<std::string>& category) {
  category_ = category;
  changed.notify();
}

void ConnectorListModel::choose_status(ConnectorStatusFilter filter) {
  status_ = filter;
  changed.notify();
}

// Leaves `loading_` alone; the loading state arrives through `set_overview`, as the result does.
void ConnectorListModel::refresh() {
  if (host_.reload) host_.reload();
}

void ConnectorListModel::send(std::string method, codec::Value params, uint64_t flow,
                              std::function<void(ConnectorListModel&, base::Result<codec::Value>)> apply) {
  if (!host_.call) return;
  // The device is copied as the call goes out and compared with the chosen one when the reply
  // comes in.
  host_.call(std::move(method), rpc_params_with_device(std::move(params), device_),
             [weak = std::weak_ptr<ConnectorListModel*>(self_), device = device_, flow,
              apply = std::move(apply)](base::Result<codec::Value> r) {
               // Has to come first: the checks below read the model, which may be gone by now.
               auto self = weak.lock();
               if (!self) return;
               ConnectorListModel& m = **self;
               if (!reply_still_applies(device, m.device_)) return;
               // Account operations pass 0 and so survive a connect started meanwhile. Flow steps
               // carry their number: when flow 2 has replaced flow 1, a late reply to 1 ends here.
               if (flow != 0 && flow != m.flow_) return;
               apply(m, std::move(r));
             });
}

// Taking a new number is what stops an older flow: its replies no longer match `flow_`. The
// service is not told; the older call runs on and its reply is ignored.
void ConnectorListModel::start_connect(const std::string& connector, const std::optional<std::string>& connection_id) {
  const uint64_t flow = ++flows_;
  flow_ = flow;
  connecting_ = connector;
  say_error("");
  say_notice(core::i18n_translate_fmt("Opening browser to authorize {name}…",
                                      {{"name", connector_display_title(overview_, connector)}}));
  changed.notify();
  codec::Value params = codec::Value::object();
  params.set("connector", codec::Value(connector));
  if (connection_id) params.set("connection_id", codec::Value(*connection_id));
  send("connectors.connect", std::move(params), flow,
       [flow, connector](ConnectorListModel& m, base::Result<codec::Value> r) {
         if (!r.ok()) return m.end_flow("", r.error().full());
         const codec::Value& card = r.value();
         const std::string session = text_of(card, "session_id").value_or("");
         // The card may name another connector or title than the one asked for. Its own values
         // then go into the waits and the notices; the requested connector and the overview's
         // title are only fallbacks.
         const std::string slug = text_of(card, "connector").value_or(connector);
         std::optional<std::string> title = text_of(card, "title");
         if (!title) title = connector_display_title(m.overview_, slug);
         const std::string url = text_of(card, "connect_url").value_or("");
         if (url.empty() || session.empty())
           return m.end_flow("", core::i18n_translate_owned("Could not get an authorization link."));
         // Only a web address goes to the browser.
         auto address = web_link(url);
         if (!address.ok()) return m.end_flow("", address.error().full());
         m.open(*address);
         m.say_notice(core::i18n_translate_fmt("Waiting for {name} authorization in your browser…",
                                               {{"name", *title}}));
         m.changed.notify();
         m.wait_connect(flow, session, slug, *title, 0);
       });
}

// Sends one wait and, for a status that ends nothing, calls itself from the reply with the next
// attempt number. A flow thus has at most one wait open, and no pause is added between two of
// them.
void ConnectorListModel::wait_connect(uint64_t flow, std::string session, std::string connector, std::string title,
                                      int attempt) {
  codec::Value params = codec::Value::object();
  params.set("session_id", codec::Value(session));
  params.set("connector", codec::Value(connector));
  params.set("timeout_secs", codec::Value(kConnectorWaitSeconds));
  send("connectors.wait", std::move(params), flow,
       [flow, session, connector, title, attempt](ConnectorListModel& m, base::Result<codec::Value> r) {
         if (!r.ok()) return m.end_flow("", r.error().full());
         const std::optional<std::string> status = text_of(r.value(), "status");
         if (status == "connected") {
           // The flow is closed before the reload, so the connector no longer counts as connecting
           // while the overview loads.
           m.end_flow(core::i18n_translate_fmt("{name} connected.", {{"name", title}}), std::nullopt);
           m.refresh();
           return;
         }
         if (status == "expired" || status == "failed") {
           // The service's own next step, shown as it sent it.
           return m.end_flow("", text_of(r.value(), "next_step").value_or("Authorization did not complete."));
         }
         // Attempts count from 0: with 8 waits, the reply to attempt 7 gives 7 + 1 >= 8 and ends
         // the flow. Running out of waits only clears the notice and reports no error.
         if (attempt + 1 >= kConnectorWaits) return m.end_flow("", std::nullopt);
         m.wait_connect(flow, session, connector, title, attempt + 1);
       });
}

void ConnectorListModel::end_flow(const std::string& notice, const std::optional<std::string>& error) {
  connecting_.reset();
  flow_ = 0;
  say_notice(notice);
  // None leaves the error line as it is; `start_connect` has already cleared it for this flow.
  if (error) say_error(*error);
  changed.notify();
}

void ConnectorListModel::toggle_expanded(const std::string& connection_id) {
  // erase returns the number removed: 0 means the block was closed, so it is opened.
  if (!expanded_.erase(connection_id)) expanded_.insert(connection_id);
  changed.notify();
}

void ConnectorListModel::ask_disconnect(const std::string& connection_id) {
  disconnect_confirm_ = connection_id;
  changed.notify();
}

void ConnectorListModel::cancel_disconnect() {
  disconnect_confirm_.reset();
  changed.notify();
}

// The confirmation and the open block go at once, without waiting for the reply. The overview
// itself is not touched: the account leaves it only through the reload after a success, and a
// failure does not reopen the block.
void ConnectorListModel::disconnect(const std::string& connection_id) {
  disconnect_confirm_.reset();
  expanded_.erase(connection_id);
  say_error("");
  changed.notify();
  send("connectors.disconnect", connection_params(connection_id), 0,
       [](ConnectorListModel& m, base::Result<codec::Value> r) {
         if (!r.ok()) {
           m.say_error(r.error().full());
           m.changed.notify();
           return;
         }
         m.refresh();
       });
}

void ConnectorListModel::grant_access(const std::string& connection_id) {
  say_error("");
  send("connectors.access", connection_params(connection_id), 0,
       [](ConnectorListModel& m, base::Result<codec::Value> r) {
         if (!r.ok()) {
           m.say_error(r.error().full());
           m.changed.notify();
           return;
         }
         const std::string url = text_of(r.value(), "add_url").value_or("");
         // A successful reply without a link means there is nothing to open, and is not reported
         // as an error.
         if (url.empty()) return;
         auto address = web_link(url);
         if (!address.ok()) {
           m.say_error(address.error().full());
           m.changed.notify();
           return;
         }
         m.open(*address);
       });
}

void ConnectorListModel::say_notice(const std::string& text) const {
  if (host_.notice) host_.notice(text);
}

void ConnectorListModel::say_error(const std::string& text) const {
  if (host_.error) host_.error(text);
}

void ConnectorListModel::open(const std::string& url) {
  if (host_.open_address) host_.open_address(url);
}

}  // namespace mirvane::desktop
