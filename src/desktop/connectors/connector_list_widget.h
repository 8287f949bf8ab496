// The Qt view of the connector list model: the toolbar is built again when
// the overview's categories change (the rebuilt widgets go once control
// returns to the event loop, so a click handler may still run in one of
// them) and else brought up to date (the chosen chip, the counts); the
// rows (group captions, connector blocks with their accounts, the tip) are
// a virtualised list whose rows are widgets only near its view, each made
// again only when what it shows changed. Rows a filter drops are kept as
// spares until the overview changes: a chip that comes back to rows shown
// before reuses their widgets.
#pragma once

#include "desktop/connectors/connector_list_model.h"

#include <QWidget>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class QPushButton;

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

  // The toolbar and the rows, from one index of the model's overview.
  void rebuild();
  void build_toolbar();
  // The chips of `categories` (name, title), the status filter and Refresh.
  void make_toolbar(const std::vector<std::pair<std::string, std::string>>& categories);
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
  // "All", then a chip per category.
  std::vector<QPushButton*> chips_;
  std::vector<std::pair<std::string, std::string>> toolbar_categories_;
  QPushButton* status_ = nullptr;
  QPushButton* refresh_ = nullptr;
  VirtualList* body_ = nullptr;
  std::vector<BodyRow> rows_;
  // Of the model's overview; made again by each rebuild.
  ConnectionIndex index_;
  uint64_t connection_ = 0;
  // What connector rows' keys were worked out for, and those keys.
  struct ConnectorKeysFor {
    uint64_t overview = 0;
    std::optional<std::string> connecting;
    std::set<std::string> expanded;
    std::optional<std::string> confirm;
    bool operator==(const ConnectorKeysFor&) const = default;
  };
  ConnectorKeysFor keys_for_;
  std::unordered_map<const core::pelluro::ConnectorInfo*, uint64_t> connector_keys_;
  // The model's overview the spare rows were made from.
  uint64_t spares_revision_ = 0;
};

}  // namespace mirvane::desktop
