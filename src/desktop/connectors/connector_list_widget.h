// The Qt view of the connector list model: built again from the model at
// each of its changes (the rebuilt widgets go once control returns to the
// event loop, so a click handler may still run in one of them).
#pragma once

#include "desktop/connectors/connector_list_model.h"

#include <QWidget>

#include <memory>

class QVBoxLayout;

namespace mirvane::desktop {

struct KitContext;

class ConnectorListWidget : public QWidget {
  Q_OBJECT

 public:
  ConnectorListWidget(ConnectorListHost host, KitContext* kit, QWidget* parent);
  ~ConnectorListWidget() override;

  ConnectorListModel& model() { return *model_; }

 private:
  void rebuild();
  void build_toolbar();
  void build_body();
  QWidget* connector_block(const core::pelluro::ConnectorInfo& connector, const ConnectionIndex& index, size_t row,
                           QWidget* parent);
  QWidget* account_block_widget(const core::pelluro::ConnectionInfo& connection, size_t row, size_t account,
                                QWidget* parent);

  std::unique_ptr<ConnectorListModel> model_;
  KitContext* kit_;
  QWidget* toolbar_ = nullptr;
  QWidget* body_ = nullptr;
  uint64_t connection_ = 0;
};

}  // namespace mirvane::desktop
