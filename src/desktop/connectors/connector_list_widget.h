// The Qt view of the connector list model: the toolbar (its category chips
// wrap onto more lines rather than widen the page) is built again when
// the overview's categories change (the rebuilt widgets go once control
// returns to the event loop, so a click handler may still run in one of
// them) and else brought up to date (the chosen chip, the counts); the
// rows (group captions, connector blocks with their accounts, the tip) are
// painted rows (PaintedRows), no widget each: a row is laid out when it
// comes near the view, and again only when what it shows changed (its
// key) or the width did. Layouts stay by key until the overview changes:
// a chip that comes back to rows shown before lays none of them out again.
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
class PaintedRows;
struct PaintedButton;
struct PaintedRow;

class ConnectorListWidget : public QWidget {
  Q_OBJECT

 public:
  ConnectorListWidget(ConnectorListHost host, KitContext* kit, QWidget* parent);
  ~ConnectorListWidget() override;

  ConnectorListModel& model() { return *model_; }
  // The painted rows ("connector-list-content").
  PaintedRows& rows() { return *body_; }

  // What the buttons of a row do (PaintedButton::action).
  enum Action : int { Connect = 1, Toggle, Grant, Reconnect, Disconnect, Cancel, Confirm };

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
  // What a row shows, folded into its key: equal keys, equal layouts.
  uint64_t row_key(const BodyRow& row) const;
  // Row `index` laid out for `width`.
  PaintedRow lay_out_row(size_t index, int width);
  // The connector block's pieces and buttons from `top`; returns its bottom.
  int lay_out_connector(PaintedRow& out, const core::pelluro::ConnectorInfo& connector, int width);
  // An account block at (x, top), `width` wide; returns its bottom.
  int lay_out_account(PaintedRow& out, const core::pelluro::ConnectionInfo& connection, size_t account, int x,
                      int top, int width);
  QString button_id(size_t index, const PaintedButton& button) const;
  void activate(size_t index, const PaintedButton& button);

  std::unique_ptr<ConnectorListModel> model_;
  KitContext* kit_;
  QWidget* toolbar_ = nullptr;
  // "All", then a chip per category.
  std::vector<QPushButton*> chips_;
  std::vector<std::pair<std::string, std::string>> toolbar_categories_;
  // The catalogue size the status filter's width was worked out for.
  std::optional<uint64_t> status_width_for_;
  QPushButton* status_ = nullptr;
  QPushButton* refresh_ = nullptr;
  PaintedRows* body_ = nullptr;
  std::vector<BodyRow> rows_;
  // Of the model's overview; made again when the overview changes.
  ConnectionIndex index_;
  uint64_t index_revision_ = 0;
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
  // The model's overview the kept layouts were made from.
  uint64_t layouts_revision_ = 0;
};

}  // namespace mirvane::desktop
