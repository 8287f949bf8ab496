// The IM channel dialog of one bot or group: its state and actions over
// the IM gateway's desktop methods (the overview, a binding's save, the
// Telegram connect with its pairing links, the WeChat QR login polled
// every 2 s, the disconnect), and the rules its Telegram and WeChat cards
// draw by. Plain C++ on the UI thread; every call carries the target's
// device. A reply reaching a closed dialog is dropped.
//
// The Telegram bot token is never held here: the card's masked input
// keeps it while the form is open and hands it to `connect_telegram`.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"
#include "core/links/jovix/jovix_records.h"
#include "desktop/hub/signal.h"
#include "desktop/settings/settings.h"
#include "desktop/settings/ssh_rows.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace mirvane::desktop {

// The bot or group the dialog binds channels to.
struct ImDialogTarget {
  std::string kind;  // "bot" or "group"
  std::string id;
  std::string name;
  // Its device; none for this computer.
  std::optional<std::string> device;
};

// One desktop method call: the reply as sent, on the UI thread, once.
using ImDialogCall = std::function<void(std::string method, base::codec::Value params,
                                        std::function<void(base::Result<base::codec::Value>)> done)>;

// What the dialog does on the desktop itself. Empty functions do nothing;
// without `after` the WeChat login is polled once; without `now_ms` the
// system clock is read.
struct ImDialogDesktop {
  std::function<void(const std::string&)> copy_text;
  // Only ever given http(s) addresses.
  std::function<void(const std::string&)> open_address;
  std::function<void(std::chrono::milliseconds delay, std::function<void()> fn)> after;
  std::function<int64_t()> now_ms;
};

struct WeChatLoginState {
  std::string session_id;
  // As the gateway sends it: "wait", "scaned", "confirmed", "expired".
  std::string status;
  // The QR code's SVG; none when its text does not fit a QR code.
  std::optional<std::string> qr_svg;
};

// A binding of the dialog's target and its account when listed.
struct ImChannelBinding {
  core::jovix::Binding binding;
  std::optional<core::jovix::Account> account;
};

inline constexpr std::chrono::milliseconds kWeChatPollInterval{2000};

class ImChannelDialogModel {
 public:
  // Starts loading the overview at once.
  ImChannelDialogModel(ImDialogTarget target, ImDialogCall call, ImDialogDesktop desktop = {});
  ~ImChannelDialogModel();
  ImChannelDialogModel(const ImChannelDialogModel&) = delete;
  ImChannelDialogModel& operator=(const ImChannelDialogModel&) = delete;

  Signal<> changed;

  const ImDialogTarget& target() const { return target_; }
  const std::optional<core::jovix::Overview>& overview() const { return overview_; }
  bool loading() const { return loading_; }
  const std::optional<std::string>& error() const { return error_; }
  const std::optional<std::string>& notice() const { return notice_; }
  bool telegram_form_open() const { return telegram_form_open_; }
  // The token input's opening: raised by each `open_telegram_form`; zero
  // once the form's input is dropped (cancel, or a successful connect).
  uint64_t token_input() const { return token_input_; }
  bool telegram_connecting() const { return telegram_connecting_; }
  bool wechat_starting() const { return wechat_starting_; }
  const std::optional<WeChatLoginState>& wechat_login() const { return wechat_login_; }
  bool wechat_polling() const { return wechat_poll_ != 0; }
  const std::map<std::string, HeldLink>& pairing_links() const { return pairing_links_; }
  const std::optional<std::string>& last_link_account() const { return last_link_account_; }
  const std::optional<std::string>& confirm_disconnect() const { return confirm_disconnect_; }

  void reload_overview();
  void save_binding(const core::jovix::SaveBindingInput& input);
  void open_telegram_form();
  void cancel_telegram_form();
  // Any edit of the token clears the error line.
  void token_edited();
  // `token` is the input's text; blank is refused without a call.
  void connect_telegram(std::string_view token);
  void start_wechat_login();
  void cancel_wechat_login();
  // A held link that has not expired is copied and opened again without a
  // call; else "jovix.create_link" makes one.
  void open_pairing_link(const std::string& account_id);
  void ask_disconnect(const std::string& account_id);
  void cancel_disconnect();
  void disconnect_account(const std::string& account_id);

  // The first binding of `channel` for the dialog's target, with its
  // account; none without an overview.
  std::optional<ImChannelBinding> binding_for_channel(std::string_view channel) const;

 private:
  template <class T>
  void ask(std::string method, base::codec::Value params,
           std::function<void(ImChannelDialogModel&, base::Result<T>)> apply);
  void poll_wechat(uint64_t poll, std::string session);
  void stop_wechat_poll() { wechat_poll_ = 0; }
  void give_link(const std::string& account_id, const std::string& url);
  int64_t now_ms() const;

  ImDialogTarget target_;
  ImDialogCall call_;
  ImDialogDesktop desktop_;
  std::shared_ptr<ImChannelDialogModel*> self_;

  std::optional<core::jovix::Overview> overview_;
  bool loading_ = false;
  std::optional<std::string> error_, notice_;
  bool telegram_form_open_ = false;
  uint64_t token_input_ = 0;
  uint64_t token_openings_ = 0;
  bool telegram_connecting_ = false;
  bool wechat_starting_ = false;
  std::optional<WeChatLoginState> wechat_login_;
  // The running poll loop's number; zero: none. Raising or clearing it
  // stops the loop.
  uint64_t wechat_poll_ = 0;
  uint64_t wechat_polls_ = 0;
  std::map<std::string, HeldLink> pairing_links_;
  std::optional<std::string> last_link_account_;
  std::optional<std::string> confirm_disconnect_;
};

// The Telegram card's status pill (translated): "Expired", "Needs
// pairing", "Paired" or "Connected".
ToneText im_telegram_status(const ImChannelBinding& b);
// The WeChat card's pill: "Expired" or "Connected".
ToneText im_wechat_status(const ImChannelBinding& b);
// A card's subtitle: the binding's label, its account's external id, its
// account id; without a binding the channel's own line (translated).
std::string im_card_subtitle(const std::optional<ImChannelBinding>& b, std::string_view channel);
// The QR panel's message for a login status (translated).
std::string im_wechat_message(std::string_view status);
// The access menu's binding for a choice: the binding's values, the card's
// subtitle as label, and `owner_only`.
core::jovix::SaveBindingInput im_access_choice(const ImChannelBinding& b, const std::string& subtitle, bool owner_only);

}  // namespace mirvane::desktop
