// The bar under the header that shows a device asking to pair with this
// one as soon as the service has its request, wherever the user is in the
// window: the device's name, the security code both screens show, and
// Decline and Accept. It asks the service for the pending requests while
// its window is shown (one call at a time) and hides when none is left.
#pragma once

#include "desktop/service/blocking_job.h"
#include "desktop/service/service_call.h"
#include "desktop/settings/device_records.h"

#include <QTimer>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

class QLabel;
class QPushButton;

namespace mirvane::desktop {

class PairingRequestBar : public QWidget {
  Q_OBJECT

 public:
  // `transport` and `runner` carry the service calls (tests give their own).
  PairingRequestBar(QWidget* parent, ServiceTransport transport = local_service_transport(),
                    BlockingRunner runner = blocking_pool_runner());

  // The request shown, if any.
  const std::optional<PairRequest>& shown() const { return shown_; }
  // Asks the service now (the timer asks every two seconds).
  void refresh();

 private:
  void apply(base::Result<DeviceServiceState> r);
  void answer(const char* method, const std::string& key);
  void relabel();

  ServiceTransport transport_;
  BlockingRunner runner_;
  Post post_;
  QTimer timer_;
  bool asking_ = false;
  std::optional<PairRequest> shown_;
  std::optional<PairRequest> answering_;
  std::optional<std::string> error_;
  QLabel* text_ = nullptr;
  QLabel* code_ = nullptr;
  QPushButton* decline_ = nullptr;
  QPushButton* accept_ = nullptr;
};

}  // namespace mirvane::desktop
