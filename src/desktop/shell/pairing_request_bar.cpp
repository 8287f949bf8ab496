/*
 * A two-second timer polls the service for pending pairing requests, and the bar shows the first
 * one with buttons that send the user's answer. A poll's reply goes from refresh() to apply(),
 * which puts the request in shown_ and has relabel() write it out. While an answer is under way,
 * answering_ holds its request and apply() drops poll results. A failed answer sets error_, which
 * turns the bar into a message that stays until it is closed or a different request takes its
 * place.
 */
#include "desktop/shell/pairing_request_bar.h"

#include "core/model/i18n/i18n.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace mirvane::desktop {

namespace codec = base::codec;

namespace {

QString tr_owned(const char* text) { return QString::fromStdString(core::i18n_translate_owned(text)); }

}  // namespace

PairingRequestBar::PairingRequestBar(QWidget* parent, ServiceTransport transport, BlockingRunner runner)
    : QWidget(parent), transport_(std::move(transport)), runner_(std::move(runner)) {
  setObjectName("pairing-request-bar");
  QPointer<PairingRequestBar> guard(this);
  // A function given to post_ runs later on the bar's own thread, where widgets may be touched. Qt
  // drops it if the bar is destroyed first, so the reply handlers can hold a bare `this`.
  post_ = [guard](std::function<void()> f) {
    if (guard) QMetaObject::invokeMethod(guard.data(), std::move(f), Qt::QueuedConnection);
  };
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 7, 16, 7);
  row->setSpacing(12);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(2);
  text_ = new QLabel(this);
  text_->setObjectName("pairing-request-text");
  // Ignored takes the text's width out of the layout's minimum, so a long device name cannot force
  // the window wider.
  text_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  code_ = new QLabel(this);
  code_->setObjectName("pairing-request-code");
  code_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  texts->addWidget(text_);
  texts->addWidget(code_);
  row->addLayout(texts, 1);
  decline_ = new QPushButton(this);
  decline_->setObjectName("pairing-request-decline");
  accept_ = new QPushButton(this);
  accept_->setObjectName("pairing-request-accept");
  row->addWidget(decline_);
  row->addWidget(accept_);
  connect(decline_, &QPushButton::clicked, this, [this] {
    // With an error up this button reads Close and sends nothing. If the service still lists the
    // request, the refresh brings it back with both buttons.
    if (error_) {
      error_.reset();
      shown_.reset();
      hide();
      return refresh();
    }
    if (shown_) answer("devices.decline", shown_->public_key);
  });
  connect(accept_, &QPushButton::clicked, this, [this] {
    if (shown_) answer("devices.accept", shown_->public_key);
  });
  relabel();
  // An explicit hide keeps the bar hidden when its parent is shown.
  hide();
  timer_.setInterval(std::chrono::seconds(2));
  connect(&timer_, &QTimer::timeout, this, [this] {
    if (window() && window()->isVisible()) refresh();
  });
  timer_.start();
}

void PairingRequestBar::refresh() {
  if (asking_) return;
  asking_ = true;
  desktop_service_call<codec::Value>(transport_, runner_, post_, "devices.state", codec::Value::object(),
                                     [this](base::Result<codec::Value> r) {
                                       // Cleared before the result is looked at, since a failed
                                       // call that left it set would stop the polling for good.
                                       asking_ = false;
                                       if (!r.ok()) return apply(std::move(r).error());
                                       apply(device_service_state_from_value(*r));
                                     });
}

void PairingRequestBar::apply(base::Result<DeviceServiceState> r) {
  // A service that does not answer leaves the bar as it was: the request
  // it showed is still the user's to answer when it comes back. So does
  // an answer that failed, until the user closes it or another request
  // comes.
  if (!r.ok() || answering_) return;
  std::optional<PairRequest> first;
  if (!r->requests.empty()) first = r->requests.front();
  if (error_ && !first) return;
  // If A's answer failed and A is still first, the error stays; if B is first now, the error goes
  // and B gets both buttons.
  if (first != shown_) error_.reset();
  shown_ = std::move(first);
  relabel();
  setVisible(shown_.has_value());
}

void PairingRequestBar::answer(const char* method, const std::string& key) {
  codec::Value params = codec::Value::object();
  params.set("key", codec::Value(key));
  // The bar holds the request while the service answers (an accept waits
  // for the other device), so that a failure shows with it.
  answering_ = shown_;
  decline_->setEnabled(false);
  accept_->setEnabled(false);
  desktop_service_call<codec::Value>(transport_, runner_, post_, method, std::move(params),
                                     [this](base::Result<codec::Value> r) {
                                       decline_->setEnabled(true);
                                       accept_->setEnabled(true);
                                       std::optional<PairRequest> answered = std::move(answering_);
                                       // Moving from an optional leaves it engaged, and apply()
                                       // would then go on dropping poll results.
                                       answering_.reset();
                                       if (!r.ok()) {
                                         shown_ = std::move(answered);
                                         error_ = r.error().message();
                                         relabel();
                                         setVisible(shown_.has_value());
                                       }
                                       // After a success the bar changes through this poll: the
                                       // answered request stays up until a reply no longer has it
                                       // first.
                                       refresh();
                                     });
}

void PairingRequestBar::relabel() {
  // After a failed answer only Close is left.
  decline_->setText(tr_owned(error_ ? "Close" : "Decline"));
  accept_->setText(tr_owned("Accept"));
  accept_->setVisible(!error_);
  if (!shown_) return;
  text_->setText(QString::fromStdString(
      core::i18n_translate_fmt("{name} asks to connect to this device", {{"name", shown_->name}})));
  code_->setText(QString::fromStdString(
      error_ ? *error_
             : core::i18n_translate_fmt("Security code: {code} (the same on both screens)", {{"code", shown_->code}})));
}

}  // namespace mirvane::desktop
