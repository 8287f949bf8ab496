// The IM channel dialog's view: the introduction, the error and notice
// boxes, then "Loading…", the gateway-missing box, or the WeChat card and
// the Telegram card, each drawn again from the model at its changes. The
// Telegram token input is kept across redraws and dropped with its form.
#pragma once

#include "desktop/integrations/im_channel_dialog_model.h"
#include "desktop/service/service_call.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QDialog;
class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace mirvane::desktop {

class ImChannelDialogView : public QWidget {
 public:
  ImChannelDialogView(std::unique_ptr<ImChannelDialogModel> model, QWidget* parent);
  ~ImChannelDialogView() override;
  ImChannelDialogModel& model() { return *model_; }

 private:
  void refresh();
  void sync_token_input();
  void build_wechat(QVBoxLayout* into);
  void build_telegram(QVBoxLayout* into);
  // The card's last row when `account` waits for the disconnect answer.
  void add_confirm_row(QVBoxLayout* card, const char* channel, const std::string& account);

  std::unique_ptr<ImChannelDialogModel> model_;
  QLabel* intro_ = nullptr;
  QLabel* error_ = nullptr;
  QLabel* notice_ = nullptr;
  QWidget* body_ = nullptr;
  QPointer<QLineEdit> token_;
  uint64_t token_opening_ = 0;
  bool focus_token_ = false;
  uint64_t connection_ = 0;
};

// The dialog's calls through the service, replies on the UI thread.
ImDialogCall service_im_dialog_call(ServiceTransport transport, BlockingRunner runner, Post post);

// Opens the dialog of `target` as a modal over `window`, titled
// "IM Channels · {name}"; closing it drops the dialog and stops its WeChat
// poll. Enter never closes it.
QDialog* open_im_channel_dialog(QWidget* window, ImDialogTarget target, ImDialogCall call, ImDialogDesktop desktop);

// The same over this computer's service, with the system clipboard, the
// system browser and the UI thread's timers: what a bot's or a group's
// menu entry "IM Channels" opens.
QDialog* open_service_im_channel_dialog(QWidget* window, ImDialogTarget target);

}  // namespace mirvane::desktop
