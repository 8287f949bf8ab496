// The Qt view of the connector list model: the toolbar is built again at
// each of the model's changes (the rebuilt widgets go once control returns
// to the event loop, so a click handler may still run in one of them); the
// rows (group captions, connector blocks with their accounts, the tip) are
// a virtualised list whose rows are widgets only near its view, each made
// again only when what it shows changed.
#pragma once

#include "desktop/connectors/connector_list_model.h"

#include <QWidget>

#include <memory>
#include <string>
#include <vector>

namespace mirvane::desktop {

struct KitContext;
class VirtualList;

class ConnectorListWidget : public QWidget {
  Q_OBJECT

 public:
  ConnectorListWidget(ConnectorListHost host, KitContext* kit, QWidget* parent);
  ~ConnectorListWidget() override;

  ConnectorListModel& model() { return *model_; }

 private:
  // One row of the list.
  struct BodyRow {
    enum class Kind { Notice, Caption, Connector, Tip } kind;
    std::string text;  // a notice's or a caption's; a connector's name
    // In the model's overview, which outlives the rows made from it.
    const core::pelluro::ConnectorInfo* connector = nullptr;
    size_t row = 0;  // the connector's number
  };

  void rebuild();
  void build_toolbar();
  void build_body();
  // What a row shows, folded into its key: equal keys, equal widgets.
  uint64_t row_key(const BodyRow& row) const;
  QWidget* make_row(size_t index, QWidget* parent);
  QWidget* connector_block(const core::pelluro::ConnectorInfo& connector, const ConnectionIndex& index, size_t row,
                           QWidget* parent);
  QWidget* account_block_widget(const core::pelluro::ConnectionInfo& connection, size_t row, size_t account,
                                QWidget* parent);

  std::unique_ptr<ConnectorListModel> model_;
  KitContext* kit_;
  QWidget* toolbar_ = nullptr;
  VirtualList* body_ = nullptr;
  std::vector<BodyRow> rows_;
  // Of the model's overview; rebuilt with the rows.
  ConnectionIndex index_;
  uint64_t connection_ = 0;
};

}  // namespace mirvane::desktop
