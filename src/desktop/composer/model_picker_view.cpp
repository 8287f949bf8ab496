/*
 * Draws the picker state as a fixed-size panel of three columns: the agent rail, a search field
 * over the model rows, and the efforts of the highlighted row. Clicks, keys and typing are handed
 * to the ModelPicker, whose changed signal comes back through refresh, and refresh brings the
 * three columns up to date. The rail and the model list are rebuilt only when they differ from a
 * remembered copy, because moving the highlight signals a change too. Long lists are built in
 * batches while the user scrolls, so the number of row widgets can be smaller than the number of
 * rows.
 */
#include "desktop/composer/model_picker_view.h"

#include "base/utf8.h"
#include "core/model/i18n/i18n.h"
#include "desktop/actions/key_dispatcher.h"
#include "desktop/composer/model_names.h"
#include "desktop/composer/retire_widget.h"
#include "desktop/kit/kit_icons.h"
#include "desktop/agent_icons/agent_logo.h"

#include <QEnterEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <string>

namespace mirvane::desktop {

namespace {

// The model list gets what the two fixed columns leave: 700 - 56 - 220 = 424 pixels.
constexpr int kWidth = 700;
constexpr int kHeight = 400;
constexpr int kRailWidth = 56;
constexpr int kEffortWidth = 220;
constexpr int kRowHeight = 34;
constexpr int kRailButton = 40;
// One digit key per row, 1 to 9; later rows have no key.
constexpr size_t kKeyedRows = 9;
// Model rows built at a time.
constexpr size_t kRowBatch = 60;

QString tr_text(std::string_view text) { return QString::fromUtf8(core::i18n_translate(text)); }

// The key bindings and the view's handlers both build the action name here, because a binding
// reaches its handler by this name. It counts from 1, like the keys.
std::string pick_action(size_t n) { return "model_picker::Pick" + std::to_string(n); }

// A row that reports the mouse over it and a click on it.
class ClickRow : public QFrame {
 public:
  explicit ClickRow(QWidget* parent) : QFrame(parent) { setCursor(Qt::PointingHandCursor); }
  // Callbacks may be left unset. Model rows use on_hover to move the picker's highlight; on_inside
  // also tells when the mouse leaves.
  std::function<void()> on_hover;
  std::function<void(bool inside)> on_inside;
  std::function<void()> on_click;

 protected:
  void enterEvent(QEnterEvent* event) override {
    if (on_inside) on_inside(true);
    if (on_hover) on_hover();
    QFrame::enterEvent(event);
  }
  void leaveEvent(QEvent* event) override {
    if (on_inside) on_inside(false);
    QFrame::leaveEvent(event);
  }
  // Acts on the release and only while the mouse is still over the row, so pressing and then
  // dragging away cancels the click.
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && on_click) {
      // The click can rebuild the list that holds this row. A copy of the callback is run, and the
      // row is not touched afterwards.
      auto click = on_click;
      click();
      return;
    }
    QFrame::mouseReleaseEvent(event);
  }
};

// Fills the row through a palette role, so the colour comes from the theme; the property holds the
// same state as a plain value.
void set_highlighted(QWidget* row, bool on) {
  row->setAutoFillBackground(on);
  row->setBackgroundRole(on ? QPalette::Midlight : QPalette::Window);
  row->setProperty("highlighted", on);
}

QLabel* plain_label(const QString& text, QWidget* parent) {
  auto* label = new QLabel(parent);
  // Set before the text, so that markup in a model name or an agent's error message is shown as it
  // is written.
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  return label;
}

QLabel* muted_label(const QString& text, QWidget* parent) {
  QLabel* label = plain_label(text, parent);
  // A disabled label is drawn in the palette's disabled text colour, which gives the muted look
  // without a colour of its own.
  label->setEnabled(false);
  return label;
}

// One line, cut with an ellipsis at the label's width.
class ElidedLabel : public QLabel {
 public:
  ElidedLabel(QString text, QWidget* parent) : QLabel(parent), full_(std::move(text)) {
    setTextFormat(Qt::PlainText);
    // The ignored width hint keeps a long name from widening its row; the layout decides the width
    // and the text is cut to it.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setToolTip(QString());
    QLabel::setText(full_);
  }
  const QString& full() const { return full_; }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    // Cut from the full text each time, not from the text on show, so letters come back when the
    // label grows.
    QLabel::setText(fontMetrics().elidedText(full_, Qt::ElideRight, width()));
    QLabel::resizeEvent(event);
  }

 private:
  QString full_;
};

}  // namespace

// Binds the digit keys in the "ModelPicker" key context. The constructor gives the view that
// context and adds a handler for each action, so both loops must cover the same numbers.
void model_picker_register_keys(KeyDispatcher& dispatcher) {
  for (size_t n = 1; n <= kKeyedRows; ++n)
    dispatcher.bind({"model-picker-pick-" + std::to_string(n), "secondary-" + std::to_string(n), pick_action(n),
                     "ModelPicker"});
}

// Builds the lasting frame once and keeps the three inner layouts, which refresh fills later. The
// picker must outlive the view, whose destructor still uses it.
ModelPickerView::ModelPickerView(ModelPicker& picker, SvgRenderCache& renders, QWidget* parent)
    : QWidget(parent), picker_(picker), renders_(renders) {
  setObjectName("model-picker-view");
  setFixedSize(kWidth, kHeight);
  set_key_context(this, "ModelPicker");
  // Actions count from 1 and rows from 0, so Pick1 picks row 0. A key past the visible rows does
  // nothing, as pick_index ignores it.
  for (size_t n = 1; n <= kKeyedRows; ++n)
    add_action_handler(this, pick_action(n), [this, n] { picker_.pick_index(n - 1); });
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);

  // The rail.
  auto* rail = new QFrame(this);
  rail->setObjectName("model-picker-rail");
  rail->setFixedWidth(kRailWidth);
  rail->setFrameShape(QFrame::StyledPanel);
  auto* rail_column = new QVBoxLayout(rail);
  rail_column->setContentsMargins(0, 8, 0, 8);
  rail_column->setSpacing(8);
  favorites_ = new QToolButton(rail);
  favorites_->setObjectName("rail-favorites");
  favorites_->setCheckable(true);
  favorites_->setAutoRaise(true);
  favorites_->setFixedSize(kRailButton, kRailButton);
  connect(favorites_, &QToolButton::clicked, this, [this] { picker_.show_agent(std::nullopt); });
  rail_column->addWidget(favorites_, 0, Qt::AlignHCenter);
  auto* agents_scroll = new QScrollArea(rail);
  agents_scroll->setObjectName("model-picker-agents");
  agents_scroll->setWidgetResizable(true);
  agents_scroll->setFrameShape(QFrame::NoFrame);
  agents_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* agents_box = new QWidget(agents_scroll);
  agents_ = new QVBoxLayout(agents_box);
  agents_->setContentsMargins(0, 0, 0, 0);
  agents_->setSpacing(8);
  agents_scroll->setWidget(agents_box);
  rail_column->addWidget(agents_scroll, 1);
  // Kept in a member because the icon is painted in a palette colour and has to be painted again
  // when the palette changes; the search glass below is kept for the same reason.
  auto* settings = rail_settings_ = new QToolButton(rail);
  settings->setObjectName("rail-agent-settings");
  settings->setAutoRaise(true);
  settings->setFixedSize(kRailButton, kRailButton);
  settings->setToolTip(tr_text("Agent settings"));
  settings->setIcon(QIcon(icon("settings", 18, palette().color(QPalette::ButtonText))));
  connect(settings, &QToolButton::clicked, this, [this] { picker_.open_agent_settings(); });
  rail_column->addWidget(settings, 0, Qt::AlignHCenter);
  row->addWidget(rail);

  // The search field over the model list.
  auto* middle = new QWidget(this);
  auto* middle_column = new QVBoxLayout(middle);
  middle_column->setContentsMargins(0, 0, 0, 0);
  middle_column->setSpacing(0);
  auto* search_row = new QHBoxLayout();
  search_row->setContentsMargins(12, 0, 12, 0);
  auto* glass = glass_ = new QLabel(middle);
  glass->setPixmap(icon("search", 14, palette().color(QPalette::PlaceholderText)));
  search_row->addWidget(glass);
  search_ = new QLineEdit(middle);
  search_->setObjectName("model-search");
  search_->setPlaceholderText(tr_text("Search models…"));
  search_->setFrame(false);
  search_->setFixedHeight(36);
  // Lets the view see Enter before the line edit does.
  search_->installEventFilter(this);
  // textEdited fires for the user's typing but not for setText, so refresh can write the picker's
  // text into the field without starting another search.
  connect(search_, &QLineEdit::textEdited, this, [this](const QString& text) { picker_.set_search(text.toStdString()); });
  search_row->addWidget(search_, 1);
  middle_column->addLayout(search_row);
  auto* list_scroll = new QScrollArea(middle);
  list_scroll->setObjectName("model-list");
  list_scroll->setWidgetResizable(true);
  list_scroll->setFrameShape(QFrame::NoFrame);
  auto* list_box = new QWidget(list_scroll);
  list_ = new QVBoxLayout(list_box);
  list_->setContentsMargins(8, 8, 8, 8);
  list_->setSpacing(2);
  list_scroll->setWidget(list_box);
  // Within four rows of the end, 4 * 34 = 136 pixels, the next batch is built. The new rows raise
  // the maximum, so the position is no longer near the end until the user scrolls on.
  connect(list_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this, list_scroll](int value) {
    if (value >= list_scroll->verticalScrollBar()->maximum() - 4 * kRowHeight) add_model_rows(kRowBatch);
  });
  middle_column->addWidget(list_scroll, 1);
  row->addWidget(middle, 1);

  // The effort column.
  auto* effort = new QFrame(this);
  effort->setObjectName("effort-column");
  effort->setFixedWidth(kEffortWidth);
  effort->setFrameShape(QFrame::StyledPanel);
  auto* effort_column = new QVBoxLayout(effort);
  effort_column->setContentsMargins(0, 0, 0, 0);
  effort_column->setSpacing(0);
  auto* header = new QHBoxLayout();
  header->setContentsMargins(12, 0, 12, 0);
  header->setSpacing(8);
  QLabel* reasoning = muted_label(tr_text("Reasoning"), effort);
  reasoning->setFixedHeight(36);
  header->addWidget(reasoning);
  effort_name_ = plain_label(QString(), effort);
  effort_name_->setObjectName("effort-model-name");
  // A long model name must not widen the column; show_efforts shortens it.
  effort_name_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  header->addWidget(effort_name_, 1);
  effort_column->addLayout(header);
  auto* effort_scroll = new QScrollArea(effort);
  effort_scroll->setObjectName("effort-list");
  effort_scroll->setWidgetResizable(true);
  effort_scroll->setFrameShape(QFrame::NoFrame);
  auto* effort_box = new QWidget(effort_scroll);
  efforts_ = new QVBoxLayout(effort_box);
  efforts_->setContentsMargins(8, 8, 8, 8);
  efforts_->setSpacing(2);
  effort_scroll->setWidget(effort_box);
  effort_column->addWidget(effort_scroll, 1);
  row->addWidget(effort);

  subscription_ = picker_.changed.connect([this] { refresh(); });
  // The picker may hold agents, a selection and lists already, and no signal will come for those.
  refresh();
}

// The connected function uses this view, so it has to go before the view does.
ModelPickerView::~ModelPickerView() { picker_.changed.disconnect(subscription_); }

void ModelPickerView::focus_search() { search_->setFocus(Qt::PopupFocusReason); }

// Takes a size in logical pixels and renders for the screen's pixel ratio, so icons stay sharp on
// scaled displays.
QPixmap ModelPickerView::icon(std::string_view name, int px, const QColor& color) const {
  return kit_icon_pixmap(renders_, name, color, px, devicePixelRatioF());
}

// Enter in the search field picks the highlighted row, so the user can type and choose without
// leaving the field. The event is consumed; other keys go on to the field.
bool ModelPickerView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == search_ && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      picker_.pick_index(picker_.highlight());
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// Empties a layout for a rebuild. A layout item does not own its widget, so the two are handled
// apart, and stretches have no widget. The widget goes to retire_widget instead of being deleted
// here, because this can run inside a click on that very widget, such as the retry button.
void ModelPickerView::clear(QVBoxLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* w = item->widget()) retire_widget(w);
    delete item;
  }
}

void ModelPickerView::set_agent_icons(AgentIcons* icons) {
  // Without this the former source could still trigger rebuilds of this view.
  if (agent_icons_) disconnect(agent_icons_, nullptr, this, nullptr);
  agent_icons_ = icons;
  if (icons)
    connect(icons, &AgentIcons::picture_ready, this, [this] {
      // Pictures are not part of what the rail and the list compare, so both remembered states are
      // dropped; otherwise refresh would keep the old pictures.
      rail_built_ = false;
      shown_key_.reset();
      refresh();
    });
  rail_built_ = false;
  shown_key_.reset();
  refresh();
}

// Uses the set icon source, or the built-in pictures while none is set.
QPixmap ModelPickerView::agent_picture(std::string_view agent, int px, bool dark, const QColor& muted) const {
  if (agent_icons_) return agent_icons_->icon(agent, px, dark, devicePixelRatioF(), muted);
  return builtin_agent_icon(renders_, agent, px, dark, devicePixelRatioF(), muted);
}

void ModelPickerView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() != QEvent::PaletteChange) return;
  // The constructor paints these two icons only once, so a new palette has to repaint them here.
  rail_settings_->setIcon(QIcon(icon("settings", 18, palette().color(QPalette::ButtonText))));
  glass_->setPixmap(icon("search", 14, palette().color(QPalette::PlaceholderText)));
  refresh();
}

void ModelPickerView::refresh() {
  const QString text = QString::fromStdString(picker_.search());
  // Written only when it differs, because setText moves the cursor to the end, which would disturb
  // typing in the middle of the text.
  if (search_->text() != text) search_->setText(text);
  show_rail();
  show_list();
  show_efforts();
}

void ModelPickerView::show_rail() {
  const QColor color = palette().color(QPalette::ButtonText);
  favorites_->setIcon(QIcon(icon("star", 18, color)));
  // No shown agent means that the favourites are on show.
  favorites_->setChecked(!picker_.shown_agent());
  // The flag is needed besides the comparison: it forces the first build even when the agent list
  // is empty, and a rebuild when only the pictures changed.
  if (!rail_built_ || agents_shown_ != picker_.agents()) {
    rail_built_ = true;
    agents_shown_ = picker_.agents();
    clear(agents_);
    // Lightness runs from 0 to 255, so a window colour below the middle counts as dark.
    const bool dark = palette().color(QPalette::Window).lightness() < 128;
    for (const PickerAgent& a : agents_shown_) {
      auto* b = new QToolButton(agents_->parentWidget());
      b->setObjectName(QString::fromStdString("rail-" + a.id));
      b->setCheckable(true);
      b->setAutoRaise(true);
      b->setFixedSize(kRailButton, kRailButton);
      b->setIcon(QIcon(agent_picture(a.id, 24, dark, palette().color(QPalette::PlaceholderText))));
      b->setIconSize(QSize(24, 24));
      // Tooltips may be read as rich text, so markup characters in the name are escaped.
      b->setToolTip(QString::fromStdString(picker_.agent_name(a.id)).toHtmlEscaped());
      // Copied for the click, because the loop's reference points into a list that the next
      // rebuild replaces.
      const std::string id = a.id;
      connect(b, &QToolButton::clicked, this, [this, id] { picker_.show_agent(id); });
      agents_->addWidget(b, 0, Qt::AlignHCenter);
    }
    agents_->addStretch(1);
  }
  // Done on each refresh, since the shown agent can change while the buttons stay. The stretch at
  // the end has no widget and is skipped by the cast.
  for (int i = 0; i < agents_->count(); ++i)
    if (auto* b = qobject_cast<QToolButton*>(agents_->itemAt(i)->widget()))
      b->setChecked(picker_.shown_agent() && b->objectName().toStdString() == "rail-" + *picker_.shown_agent());
}

void ModelPickerView::show_list() {
  const VisibleRows visible = picker_.visible_entries();
  // Rebuilt when anything but the highlight changed.
  const std::optional<std::string>& shown = picker_.shown_agent();
  // Null for the favourites, and also for an agent that has no entry yet.
  const ModelListState* shown_state = shown ? picker_.list_state(*shown) : nullptr;
  // Holds what the rows and notes are drawn from. The list state is included because loading and
  // failed both give no rows but look different. Of the search text only its blankness counts,
  // since its effect is already in the rows: two texts with the same matches need no rebuild. The
  // highlight stays out, or each hover would replace the row under the mouse.
  ListKey key{visible.rows,
              visible.hidden,
              shown,
              shown_state ? std::optional<ModelListState>(*shown_state) : std::nullopt,
              base::trim_unicode_space(picker_.search()).empty(),
              picker_.favorites(),
              picker_.agent(),
              picker_.model()};
  if (!shown_key_ || !(*shown_key_ == key)) {
    shown_key_ = std::move(key);
    // The number of row widgets tells add_model_rows where to go on, so it must be zero before the
    // first batch. It also drops the pointers before their widgets are retired.
    row_widgets_.clear();
    clear(list_);
    QWidget* box = list_->parentWidget();
    const QColor color = palette().color(QPalette::ButtonText);
    const QColor muted = palette().color(QPalette::PlaceholderText);
    // The selected row's check: only the first row that counts as chosen.
    const auto selected = std::find_if(visible.rows.begin(), visible.rows.end(),
                                       [&](const ModelRow& r) { return picker_.is_selected(r); });
    // Without a chosen row this equals the number of rows, an index that no row has, so no check
    // is drawn.
    checked_row_ = static_cast<size_t>(selected - visible.rows.begin());
    // A long list (a search over thousands of models) is built as it is
    // scrolled to.
    add_model_rows(kRowBatch);
    // Models are hidden only by the five-row cut, so the first batch has built all visible rows
    // and this line lands below them.
    if (!visible.rows.empty() && visible.hidden > 0) {
      auto* more = new ClickRow(box);
      more->setObjectName("more-models");
      more->setFixedHeight(kRowHeight);
      auto* line = new QHBoxLayout(more);
      line->setContentsMargins(12, 0, 12, 0);
      QLabel* label = plain_label(tr_text("More models"), more);
      QFont medium = label->font();
      medium.setWeight(QFont::Medium);
      label->setFont(medium);
      line->addWidget(label);
      const std::string count = std::to_string(visible.hidden);
      line->addWidget(muted_label(QString::fromStdString(core::i18n_translate_fmt("{n} models", {{"n", count}})), more));
      line->addStretch(1);
      auto* chevron = new QLabel(more);
      chevron->setPixmap(icon("chevron-right", 14, muted));
      line->addWidget(chevron);
      more->on_click = [this] { picker_.expand(); };
      list_->addWidget(more);
    }
    // The causes are tested in order: a search without matches, no favourites, then the state of
    // the shown agent. Past the first two tests an agent is shown, so the later branches may read
    // its id.
    if (visible.rows.empty()) {
      const ModelListState* state = shown_state;
      auto note = [&](std::string_view text, const char* id) {
        QLabel* label = muted_label(tr_text(text), box);
        label->setObjectName(id);
        label->setAlignment(Qt::AlignCenter);
        label->setContentsMargins(0, 32, 0, 32);
        list_->addWidget(label);
      };
      const auto* loaded = state ? std::get_if<std::vector<zorbel::ModelInfo>>(state) : nullptr;
      const auto* failed = state ? std::get_if<ModelListFailed>(state) : nullptr;
      // Read from the stored key, because the local one has been moved from.
      if (!shown_key_->blank_search) {
        note("No matching models", "model-list-note");
      } else if (!shown) {
        note("Star a model to keep it here", "model-list-note");
      } else if (loaded) {
        note("This agent lists no models", "model-list-empty");
        auto* retry = new QPushButton(QIcon(icon("refresh-cw", 14, color)), tr_text("Try again"), box);
        retry->setObjectName("retry-empty-models");
        // Copied, because the shown agent may be another one by the time of the click.
        const std::string agent = *shown;
        connect(retry, &QPushButton::clicked, this, [this, agent] { picker_.reload_models(agent); });
        list_->addWidget(retry, 0, Qt::AlignHCenter);
      } else if (!failed) {
        // Also reached when the agent has no entry yet, not only while its listing runs.
        auto* spinner = new QLabel(box);
        spinner->setObjectName("model-list-loading");
        spinner->setPixmap(icon("loader-circle", 18, muted));
        spinner->setAlignment(Qt::AlignCenter);
        spinner->setContentsMargins(0, 32, 0, 32);
        list_->addWidget(spinner);
      } else {
        auto* block = new QWidget(box);
        block->setObjectName("model-list-error");
        auto* column = new QVBoxLayout(block);
        column->setContentsMargins(16, 24, 16, 24);
        // The agent's own text: plain, untranslated.
        QLabel* message = muted_label(QString::fromStdString(failed->message), block);
        message->setObjectName("model-list-error-text");
        message->setWordWrap(true);
        column->addWidget(message);
        // Decides the hint and the button's emphasis; the button's text depends on the command
        // below, which also needs a program. A "401" from an agent without a path therefore shows
        // the hint beside a plain "Open in terminal".
        const bool auth = model_list_auth_failure(failed->message);
        if (auth) {
          const std::string hint = core::i18n_translate_fmt("Sign in to {agent} in the terminal, then reload.",
                                                            {{"agent", picker_.agent_name(*shown)}});
          QLabel* sign = plain_label(QString::fromStdString(hint), block);
          sign->setObjectName("model-sign-in-hint");
          sign->setWordWrap(true);
          column->addWidget(sign);
        }
        auto* buttons = new QHBoxLayout();
        buttons->setSpacing(8);
        const bool command = picker_.sign_in_command().has_value();
        auto* terminal = new QPushButton(QIcon(icon("square-terminal", 14, color)),
                                         tr_text(command ? "Sign in in terminal" : "Open in terminal"), block);
        terminal->setObjectName("model-sign-in");
        terminal->setDefault(auth);
        terminal->setFlat(!auth);
        terminal->setProperty("emphasised", auth);
        connect(terminal, &QPushButton::clicked, this, [this] { picker_.open_terminal(); });
        buttons->addWidget(terminal);
        auto* reload = new QPushButton(QIcon(icon("refresh-cw", 14, color)), tr_text("Reload"), block);
        reload->setObjectName("model-reload");
        const std::string agent = *shown;
        connect(reload, &QPushButton::clicked, this, [this, agent] { picker_.reload_models(agent); });
        buttons->addWidget(reload);
        buttons->addStretch(1);
        column->addLayout(buttons);
        list_->addWidget(block);
      }
    }
    // Keeps the rows at the top when they do not fill the height; later batches are inserted above
    // it.
    list_->addStretch(1);
  }
  // Runs without a rebuild too, so moving the highlight only changes the fill of existing rows.
  for (size_t i = 0; i < row_widgets_.size(); ++i) set_highlighted(row_widgets_[i], i == picker_.highlight());
}

// Builds up to count further rows, starting after those that exist. With 150 rows and batches of
// 60, three calls bring the total to 60, 120 and 150, and a fourth returns early.
void ModelPickerView::add_model_rows(size_t count) {
  // The scroll bar can report a value before the first list is shown.
  if (!shown_key_) return;
  // Taken from the remembered key, not asked from the picker again, so a later batch continues the
  // same list as the first.
  const std::vector<ModelRow>& rows = shown_key_->rows;
  const size_t end = std::min(rows.size(), row_widgets_.size() + count);
  if (end == row_widgets_.size()) return;
  QWidget* box = list_->parentWidget();
  const QColor color = palette().color(QPalette::ButtonText);
  const QColor muted = palette().color(QPalette::PlaceholderText);
  const bool dark = palette().color(QPalette::Window).lightness() < 128;
  for (size_t i = row_widgets_.size(); i < end; ++i) {
    const ModelRow& r = rows[i];
    auto* row = new ClickRow(box);
    row->setObjectName(QString::fromStdString("model-row-" + std::to_string(i)));
    row->setFixedHeight(kRowHeight);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(12, 0, 12, 0);
    line->setSpacing(8);
    auto* agent = new QLabel(row);
    agent->setPixmap(agent_picture(r.agent, 16, dark, muted));
    line->addWidget(agent);
    auto* name = new ElidedLabel(
        QString::fromStdString(model_display_name(r.agent, r.model.name, r.model.id, r.model.description)), row);
    name->setObjectName("model-name");
    line->addWidget(name, 1);
    // Compared by index, so one row at most carries the check, even if several count as chosen.
    if (i == checked_row_) {
      auto* check = new QLabel(row);
      check->setObjectName("model-selected");
      check->setPixmap(icon("check", 14, color));
      line->addWidget(check);
    }
    const bool favourite = picker_.is_favorite(r.agent, r.model.id);
    auto* star = new QToolButton(row);
    star->setObjectName(QString::fromStdString("favorite-" + std::to_string(i)));
    star->setAutoRaise(true);
    star->setFixedSize(24, 24);
    star->setIcon(QIcon(icon("star", 14, favourite ? QColor(0xE5, 0xA5, 0x0A) : muted)));
    star->setProperty("favorite", favourite);
    QSizePolicy keep = star->sizePolicy();
    // The hidden star keeps its place; otherwise the name would change its width and be cut anew
    // whenever the mouse enters or leaves.
    keep.setRetainSizeWhenHidden(true);
    star->setSizePolicy(keep);
    star->setVisible(favourite);
    // The index stays right for the life of the row, because a change of the visible rows rebuilds
    // the list.
    connect(star, &QToolButton::clicked, this, [this, i] { picker_.toggle_favorite(i); });
    line->addWidget(star);
    if (i < kKeyedRows) {
      // Row 0 shows the key 1 and row 8 the key 9. Qt's native text names the modifier as the
      // platform does.
      const QKeySequence keys(QKeyCombination(Qt::ControlModifier, Qt::Key(Qt::Key_1 + static_cast<int>(i))));
      auto* hint = muted_label(keys.toString(QKeySequence::NativeText), row);
      hint->setObjectName("model-key-hint");
      line->addWidget(hint, 0, Qt::AlignVCenter);
    }
    row->on_hover = [this, i] { picker_.hover(i); };
    // A favourite's star stays visible, while another model's star appears only under the mouse.
    // The star is a child of the row, so the captured pointer lives as long as the row.
    row->on_inside = [star, favourite](bool inside) { star->setVisible(favourite || inside); };
    row->on_click = [this, i] { picker_.pick_index(i); };
    // Inserted by index instead of appended, because a later batch finds the closing stretch
    // already in the layout.
    list_->insertWidget(static_cast<int>(i), row);
    row_widgets_.push_back(row);
  }
  // Needed here as well, because rows added by scrolling do not pass through show_list.
  for (size_t i = 0; i < row_widgets_.size(); ++i) set_highlighted(row_widgets_[i], i == picker_.highlight());
}

// Rebuilt on each refresh without a remembered key: the highlight decides the content, and the
// options are few.
void ModelPickerView::show_efforts() {
  clear(efforts_);
  QWidget* box = efforts_->parentWidget();
  const std::optional<ModelRow> row = picker_.highlighted_row();
  // Cut to 220 - 100 = 120 pixels, which leaves room for the "Reasoning" label and the margins.
  // Without a highlighted row the name is blank.
  effort_name_->setText(
      row ? fontMetrics().elidedText(QString::fromStdString(effort_header_name(model_display_name(
                                         row->agent, row->model.name, row->model.id, row->model.description))),
                                     Qt::ElideRight, kEffortWidth - 100)
          : QString());
  const auto options = picker_.effort_options();
  // Covers a model without efforts as well as no highlighted row; the loop below then adds
  // nothing.
  if (options.empty()) {
    QLabel* none = muted_label(tr_text("No reasoning options for this model"), box);
    none->setObjectName("effort-none");
    none->setWordWrap(true);
    none->setContentsMargins(12, 8, 12, 8);
    efforts_->addWidget(none);
  }
  const QColor color = palette().color(QPalette::ButtonText);
  // Option 0 is Automatic, which has no value, and the model's own efforts follow.
  for (size_t k = 0; k < options.size(); ++k) {
    auto* option = new ClickRow(box);
    option->setObjectName(QString::fromStdString("effort-" + std::to_string(k)));
    option->setFixedHeight(kRowHeight);
    auto* line = new QHBoxLayout(option);
    line->setContentsMargins(12, 0, 12, 0);
    line->addWidget(plain_label(QString::fromStdString(effort_label(options[k])), option), 1);
    const bool marked = picker_.effort_marked(options[k]);
    option->setProperty("marked", marked);
    if (marked) {
      auto* check = new QLabel(option);
      check->setPixmap(icon("check", 14, color));
      line->addWidget(check);
    }
    // The fill under the mouse stays within this widget and is not told to the picker, whose
    // change signal would rebuild these very rows.
    option->on_inside = [option](bool inside) { set_highlighted(option, inside); };
    // Copied into the click, because the options live only until this function returns.
    const std::optional<std::string> value = options[k];
    option->on_click = [this, value] { picker_.pick_effort(value); };
    efforts_->addWidget(option);
  }
  efforts_->addStretch(1);
}

}  // namespace mirvane::desktop
