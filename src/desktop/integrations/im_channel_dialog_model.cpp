#include "desktop/integrations/im_channel_dialog_model.h"

#include "base/utf8.h"
#include "core/model/i18n/i18n.h"
#include "desktop/kit/qr_code.h"
#include "desktop/service/service_call.h"

namespace mirvane::desktop {

namespace jovix = core::jovix;
namespace codec = base::codec;

namespace {

std::string tr(std::string_view s) { return core::i18n_translate_owned(s); }

codec::Value params_of(std::initializer_list<std::pair<const char*, codec::Value>> entries) {
  codec::Value v = codec::Value::object();
  for (const auto& [key, value] : entries) v.set(key, value);
  return v;
}

// The text of `key` in a reply object, empty when absent or not text.
std::string text_in(const codec::Value& v, const char* key) {
  const codec::Value* f = v.is_object() ? v.find(key) : nullptr;
  return f && f->is_string() ? f->as_string() : std::string();
}

}  // namespace

ImChannelDialogModel::ImChannelDialogModel(ImDialogTarget target, ImDialogCall call, ImDialogDesktop desktop)
    : target_(std::move(target)),
      call_(std::move(call)),
      desktop_(std::move(desktop)),
      self_(std::make_shared<ImChannelDialogModel*>(this)) {
  reload_overview();
}

ImChannelDialogModel::~ImChannelDialogModel() = default;

int64_t ImChannelDialogModel::now_ms() const {
  if (desktop_.now_ms) return desktop_.now_ms();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

template <class T>
void ImChannelDialogModel::ask(std::string method, codec::Value params,
                               std::function<void(ImChannelDialogModel&, base::Result<T>)> apply) {
  call_(std::move(method), rpc_params_with_device(std::move(params), target_.device),
        [weak = std::weak_ptr<ImChannelDialogModel*>(self_), apply = std::move(apply)](base::Result<codec::Value> r) {
          auto self = weak.lock();
          if (!self) return;
          if (!r.ok()) return apply(**self, base::Result<T>(std::move(r).error()));
          apply(**self, decode_service_reply<T>(std::move(r).value()));
        });
}

void ImChannelDialogModel::reload_overview() {
  loading_ = true;
  error_.reset();
  changed.notify();
  ask<jovix::Overview>("jovix.overview", codec::Value::object(),
                       [](ImChannelDialogModel& d, base::Result<jovix::Overview> r) {
                         d.loading_ = false;
                         if (r.ok()) {
                           d.overview_ = std::move(r).value();
                           d.error_.reset();
                         } else {
                           d.error_ = r.error().full();
                         }
                         d.changed.notify();
                       });
}

void ImChannelDialogModel::save_binding(const jovix::SaveBindingInput& input) {
  error_.reset();
  changed.notify();
  auto params = codec::to_value(input);
  if (!params.ok()) {
    error_ = params.error().full();
    changed.notify();
    return;
  }
  ask<jovix::Overview>("jovix.save_binding", std::move(params).value(),
                       [](ImChannelDialogModel& d, base::Result<jovix::Overview> r) {
                         if (r.ok()) {
                           d.overview_ = std::move(r).value();
                           d.error_.reset();
                         } else {
                           d.error_ = r.error().full();
                         }
                         d.changed.notify();
                       });
}

void ImChannelDialogModel::open_telegram_form() {
  wechat_login_.reset();
  wechat_starting_ = false;
  stop_wechat_poll();
  confirm_disconnect_.reset();
  telegram_form_open_ = true;
  error_.reset();
  notice_.reset();
  // A new, empty input; the previous one (and its text) is dropped.
  token_input_ = ++token_openings_;
  changed.notify();
}

void ImChannelDialogModel::cancel_telegram_form() {
  telegram_form_open_ = false;
  token_input_ = 0;
  telegram_connecting_ = false;
  changed.notify();
}

void ImChannelDialogModel::token_edited() {
  if (!error_) return;
  error_.reset();
  changed.notify();
}

void ImChannelDialogModel::connect_telegram(std::string_view text) {
  if (telegram_connecting_) return;
  const std::string token(base::trim_unicode_space(token_input_ ? text : std::string_view()));
  if (token.empty()) {
    error_ = tr("Paste the Telegram bot token from @BotFather.");
    changed.notify();
    return;
  }
  telegram_connecting_ = true;
  error_.reset();
  notice_.reset();
  changed.notify();
  ask<jovix::ConnectResp>(
      "jovix.telegram_connect",
      params_of({{"botToken", codec::Value(token)},
                 {"target_kind", codec::Value(target_.kind)},
                 {"target_id", codec::Value(target_.id)}}),
      [](ImChannelDialogModel& d, base::Result<jovix::ConnectResp> r) {
        d.telegram_connecting_ = false;
        if (!r.ok()) {
          d.error_ = r.error().full();
          d.changed.notify();
          return;
        }
        jovix::ConnectResp reply = std::move(r).value();
        if (reply.link) d.pairing_links_[reply.account.id] = HeldLink(reply.link->url, reply.link->expiresAt);
        d.overview_ = std::move(reply.overview);
        d.telegram_form_open_ = false;
        d.token_input_ = 0;
        d.notice_ = core::i18n_translate_fmt("Telegram connected to {name}. Click Pair to authorize your chat.",
                                             {{"name", d.target_.name}});
        d.changed.notify();
      });
}

void ImChannelDialogModel::start_wechat_login() {
  if (wechat_starting_) return;
  wechat_starting_ = true;
  telegram_form_open_ = false;
  confirm_disconnect_.reset();
  error_.reset();
  notice_.reset();
  stop_wechat_poll();
  changed.notify();
  ask<codec::Value>("jovix.wechat_login_start", codec::Value::object(),
                    [](ImChannelDialogModel& d, base::Result<codec::Value> r) {
                      d.wechat_starting_ = false;
                      const std::string session = r.ok() ? text_in(*r, "sessionId") : std::string();
                      if (!r.ok() || session.empty()) {
                        d.error_ = r.ok() ? "missing field `sessionId`" : r.error().full();
                        d.changed.notify();
                        return;
                      }
                      WeChatLoginState login;
                      login.session_id = session;
                      login.status = "wait";
                      login.qr_svg = qr_code_svg_text(text_in(*r, "qrCodeImg"));
                      d.wechat_login_ = std::move(login);
                      d.wechat_poll_ = ++d.wechat_polls_;
                      d.changed.notify();
                      d.poll_wechat(d.wechat_poll_, session);
                    });
}

void ImChannelDialogModel::poll_wechat(uint64_t poll, std::string session) {
  ask<jovix::WeChatLoginStatus>(
      "jovix.wechat_login_poll",
      params_of({{"sessionId", codec::Value(session)},
                 {"target_kind", codec::Value(target_.kind)},
                 {"target_id", codec::Value(target_.id)}}),
      [poll, session](ImChannelDialogModel& d, base::Result<jovix::WeChatLoginStatus> r) {
        // A result of a login no longer shown, or of a stopped loop.
        if (!d.wechat_login_ || d.wechat_login_->session_id != session || d.wechat_poll_ != poll) return;
        if (!r.ok()) {
          d.error_ = r.error().full();
          d.wechat_login_.reset();
          d.stop_wechat_poll();
          d.changed.notify();
          return;
        }
        d.wechat_login_->status = r->status;
        if (r->status == "expired") {
          d.stop_wechat_poll();
        } else if (r->status == "confirmed") {
          d.stop_wechat_poll();
          d.wechat_login_.reset();
          d.notice_ = core::i18n_translate_fmt("WeChat connected to {name}.", {{"name", d.target_.name}});
          d.changed.notify();
          d.reload_overview();
          return;
        }
        d.changed.notify();
        if (!d.wechat_polling() || !d.desktop_.after) return;
        d.desktop_.after(kWeChatPollInterval, [weak = std::weak_ptr<ImChannelDialogModel*>(d.self_), poll, session] {
          auto self = weak.lock();
          if (self && (*self)->wechat_poll_ == poll) (*self)->poll_wechat(poll, session);
        });
      });
}

void ImChannelDialogModel::cancel_wechat_login() {
  wechat_login_.reset();
  wechat_starting_ = false;
  stop_wechat_poll();
  changed.notify();
}

void ImChannelDialogModel::give_link(const std::string& account_id, const std::string& url) {
  if (desktop_.copy_text) desktop_.copy_text(url);
  last_link_account_ = account_id;
  // Copying stays; a link that is not a web address is not opened.
  auto address = web_link(url);
  if (!address.ok())
    error_ = address.error().full();
  else if (desktop_.open_address)
    desktop_.open_address(*address);
}

void ImChannelDialogModel::open_pairing_link(const std::string& account_id) {
  // A link past its expiry leads nowhere: a new one is made instead.
  if (auto held = pairing_links_.find(account_id); held != pairing_links_.end() && held->second.usable(now_ms())) {
    const std::string url = held->second.url;
    give_link(account_id, url);
    changed.notify();
    return;
  }
  error_.reset();
  changed.notify();
  ask<jovix::StartLink>("jovix.create_link", params_of({{"account_id", codec::Value(account_id)}}),
                        [account_id](ImChannelDialogModel& d, base::Result<jovix::StartLink> r) {
                          if (!r.ok()) {
                            d.error_ = r.error().full();
                            d.changed.notify();
                            return;
                          }
                          d.pairing_links_[account_id] = HeldLink(r->url, r->expiresAt);
                          d.notice_ = tr("Pairing link opened and copied — open or paste it in Telegram.");
                          d.give_link(account_id, r->url);
                          d.changed.notify();
                        });
}

void ImChannelDialogModel::ask_disconnect(const std::string& account_id) {
  confirm_disconnect_ = account_id;
  changed.notify();
}

void ImChannelDialogModel::cancel_disconnect() {
  confirm_disconnect_.reset();
  changed.notify();
}

void ImChannelDialogModel::disconnect_account(const std::string& account_id) {
  confirm_disconnect_.reset();
  error_.reset();
  changed.notify();
  ask<jovix::Overview>("jovix.disconnect_account", params_of({{"account_id", codec::Value(account_id)}}),
                       [account_id](ImChannelDialogModel& d, base::Result<jovix::Overview> r) {
                         if (!r.ok()) {
                           d.error_ = r.error().full();
                         } else {
                           d.pairing_links_.erase(account_id);
                           d.overview_ = std::move(r).value();
                           d.notice_ = tr("IM channel disconnected.");
                         }
                         d.changed.notify();
                       });
}

std::optional<ImChannelBinding> ImChannelDialogModel::binding_for_channel(std::string_view channel) const {
  if (!overview_) return std::nullopt;
  for (const jovix::Binding& b : overview_->bindings) {
    if (b.channel != channel || b.target_kind != target_.kind || b.target_id != target_.id) continue;
    ImChannelBinding out;
    out.binding = b;
    for (const jovix::Account& a : overview_->accounts)
      if (a.id == b.account_id) {
        out.account = a;
        break;
      }
    return out;
  }
  return std::nullopt;
}

ToneText im_telegram_status(const ImChannelBinding& b) {
  if (b.account && b.account->status == "expired") return {tr("Expired"), Tone::Warning};
  if (b.binding.owner_only && b.binding.allowed_senders.empty()) return {tr("Needs pairing"), Tone::Warning};
  if (!b.binding.allowed_senders.empty()) return {tr("Paired"), Tone::Success};
  return {tr("Connected"), Tone::Success};
}

ToneText im_wechat_status(const ImChannelBinding& b) {
  if (b.account && b.account->status == "expired") return {tr("Expired"), Tone::Warning};
  return {tr("Connected"), Tone::Success};
}

std::string im_card_subtitle(const std::optional<ImChannelBinding>& b, std::string_view channel) {
  if (!b) return tr(channel == "telegram" ? "Telegram bot via @BotFather token" : "Personal WeChat via QR scan");
  if (!b->binding.label.empty()) return b->binding.label;
  if (b->account && !b->account->externalId.empty()) return b->account->externalId;
  return b->binding.account_id;
}

std::string im_wechat_message(std::string_view status) {
  if (status == "scaned") return tr("Scanned — please confirm on your phone…");
  if (status == "expired") return tr("QR code expired. Cancel and click Connect again.");
  if (status == "confirmed") return tr("Connected!");
  return tr("Open WeChat and scan this QR code to bind this bot.");
}

jovix::SaveBindingInput im_access_choice(const ImChannelBinding& b, const std::string& subtitle, bool owner_only) {
  jovix::SaveBindingInput in;
  in.account_id = b.binding.account_id;
  in.channel = b.binding.channel;
  in.label = subtitle;
  in.target_id = b.binding.target_id;
  in.target_kind = b.binding.target_kind;
  in.owner_only = owner_only;
  in.enabled = b.binding.enabled;
  return in;
}

}  // namespace mirvane::desktop
