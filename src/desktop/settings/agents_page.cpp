/*
 * Shows the agents of the chosen device and keeps the widgets in step with the SettingsAgents
 * model. Clicks only call the model; refresh then reads it back, starts or drops the operation's
 * terminal, and rebuilds the rows only if the text from rows_view has changed. The editor form and
 * the terminal view outlive the rows: they are taken out before a rebuild and put into the new
 * place afterwards. While an operation's terminal has its own window, that window owns the view
 * and `terminal_` is null.
 */
#include "desktop/settings/agents_page.h"

#include "base/codec/codec.h"
#include "core/links/agents/catalog_helpers.h"
#include "desktop/conversation/tool_text.h"
#include "desktop/agent_icons/agent_icons.h"
#include "desktop/kit/kit_context.h"
#include "desktop/service/service_call.h"
#include "desktop/settings/agent_rows.h"
#include "desktop/settings/agent_terminal.h"
#include "desktop/settings/page_parts.h"

#include <QApplication>
#include <QScopeGuard>
#include <QCheckBox>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

#include <fmt/format.h>

namespace mirvane::desktop {

namespace {

// Base of the object names of the Install and Update buttons, which share it because a row has at
// most one of them.
constexpr const char* kOperationId = "agent-operation";

// Returns the layout so that a caller can replace the zero margins, as the card does.
QVBoxLayout* slot(QWidget* holder) {
  auto* l = new QVBoxLayout(holder);
  l->setContentsMargins(0, 0, 0, 0);
  return l;
}

// The place the editor's form goes: detached above the rows or under the
// edited agent's row.
std::string editor_place(const SettingsAgents& agents) {
  // The result is part of the rows_view text, so opening, moving or closing the editor rebuilds
  // the rows. Saving counts for an existing agent, as it disables the Edit buttons.
  const auto& e = agents.editor();
  if (!e) return "none";
  if (!e->existing()) return "detached";
  return "row:" + e->id + (e->saving ? ":saving" : "");
}

}  // namespace

// Without a kit from the hooks the page makes its own. `kit_` is read from `own_kit_`, so
// `own_kit_` has to be initialised first.
AgentsPage::AgentsPage(Settings& settings, const SettingsHooks& hooks, QWidget* parent)
    : SettingsPageWidget(settings, parent),
      hooks_(hooks),
      own_kit_(hooks.kit ? nullptr : std::make_unique<KitContext>()),
      kit_(hooks.kit ? hooks.kit : own_kit_.get()) {
  icons_ = &shared_agent_icons(*kit_);
  // A picture that arrives late is painted onto the existing labels, without a rebuild.
  QObject::connect(icons_, &AgentIcons::picture_ready, this, [this] { paint_row_icons(); });
  auto* layout = new QVBoxLayout(this);
  device_ = new SettingsDevicePicker("Agents", DevicePageKind::Agents, this);
  device_->chosen = [this](const AgentDevice& d) { settings_.select_agents_device(d); };
  layout->addWidget(device_);
  intro_ = line(this, "agents-intro", true);
  layout->addWidget(intro_);

  auto* tools = new QHBoxLayout();
  status_ = line(this, "agents-status");
  tools->addWidget(status_, 1);
  retry_ = button(this, "agents-retry", "Detect again");
  QObject::connect(retry_, &QPushButton::clicked, this, [this] { agents().detect_again(); });
  add_ = button(this, "agent-add", "Add agent");
  QObject::connect(add_, &QPushButton::clicked, this, [this] { agents().new_agent_editor(); });
  tools->addWidget(retry_);
  tools->addWidget(add_);
  layout->addLayout(tools);

  detached_ = new QWidget(this);
  slot(detached_);
  layout->addWidget(detached_);
  failure_ = line(this, "agents-failure", true);
  layout->addWidget(failure_);
  auto* card = new QFrame(this);
  card->setObjectName("agents-card");
  card->setFrameShape(QFrame::StyledPanel);
  card_ = card;
  slot(card_)->setContentsMargins(14, 8, 14, 8);
  layout->addWidget(card_);
  layout->addStretch(1);

  // The form starts hidden with the page as its parent; rebuild_rows moves it above the list or
  // into a row.
  editor_view_ = new AgentEditorView(agents(), [this] { open_agent_terminal(); }, kit_, this);
  editor_view_->hide();
  refresh();
}

AgentsPage::~AgentsPage() {
  // A window still showing the terminal drops it; no end of a run reaches
  // the page from here on.
  terminal_operation_ = 0;
  if (terminal_) terminal_->disconnect(this);
  // Deleted directly, not closed: WA_DeleteOnClose defers the deletion to the event loop, and the
  // window's callback would then use a page that is already gone.
  delete terminal_window_.data();
}

// Builds a text that stands for everything the rows are made from; refresh compares it with the
// last one. Whatever build_row newly depends on must be added here, or the rows stay stale. The
// enabled state is left out on purpose, since refresh sets the check boxes itself.
std::string AgentsPage::rows_view(const AgentsResult& result) const {
  const SettingsAgents& a = settings_.agents();
  std::string view = fmt::format("{}|{}|{}|", static_cast<int>(result.kind), result.error, a.device().value_or("\x01"));
  if (auto json = base::codec::to_json(result.agents); json.ok()) view += *json;
  view += fmt::format("|{}|", static_cast<int>(a.update_state()));
  // An update to 2.0 for "codex" reads "codex!2.0;", and an entry without one has a dot in place
  // of the mark.
  for (const auto& [id, u] : a.updates()) view += id + (u.update ? "!" : ".") + u.latest.value_or("") + ";";
  view += "|" + editor_place(a);
  if (const auto& op = a.operation())
    view += fmt::format("|op{}:{}{}{}:{}", op->id, op->finished, op->failed, op->opened, op->error.value_or(""));
  return view;
}

void AgentsPage::refresh() {
  if (settings_.page() != SettingsPage::Agents) return;
  // Comes before the rows are looked at: it may create or drop the terminal that the operation
  // panel embeds, or record that the operation could not start.
  follow_operation();
  SettingsAgents& a = agents();
  const AgentsResult result = a.result();
  const auto& device = a.device();

  // The selector.
  device_->show_mirror(a.mirror(), DevicePageKind::Agents, device, a.operation_running());
  std::string device_name;
  for (const AgentDeviceChoice& c : a.device_choices({}))
    if (device && c.id == device) device_name = c.name;
  intro_->setText(device ? text(core::i18n_translate_fmt("Manage the local agents on {device}.", {{"device", device_name}}))
                         : tr_text("Manage the local agents on this device."));

  ToneText status = agents_status_line(result, !device, a.update_state());
  // For a device the status line carries the failure itself, so it gets the same text treatment as
  // the failure line below. For this computer the status is a fixed phrase and the details go to
  // that line.
  if (result.kind == AgentsResult::Kind::Failed && device) status.text = turn_status_text(status.text);
  set_tone(status_, status);
  const auto& editor = a.editor();
  retry_->setEnabled(result.kind != AgentsResult::Kind::Absent);
  // A new agent needs a finished list, and would replace an editor that is already detached or
  // still saving.
  add_->setEnabled(result.kind == AgentsResult::Kind::Listed && !a.editor_detached() && !(editor && editor->saving));
  failure_->setText(text(turn_status_text(result.error)));
  failure_->setVisible(result.kind == AgentsResult::Kind::Failed && !device);
  card_->setVisible(result.kind == AgentsResult::Kind::Listed);

  std::string view = rows_view(result);
  // Rebuilding throws away the controls, so it is skipped while the text is the same.
  if (view != shown_rows_) {
    shown_rows_ = std::move(view);
    rebuild_rows(result);
  }
  // Enabling an agent only ticks its box: the rows, and where the list is
  // scrolled to, stay.
  for (const AgentInfo& info : result.agents)
    for (auto* box : card_->findChildren<QCheckBox*>(text(agent_switch_id(device, info.id)))) {
      // Without the blocker, setting the box would emit `toggled` and write the state back to the
      // model as if the user had clicked.
      const QSignalBlocker quiet(box);
      box->setChecked(a.is_enabled(info.id));
    }
  // Has to follow the rebuild: new icon labels have no picture until they are painted here.
  paint_row_icons();
  editor_view_->refresh();

  // After the render: a detection while nothing is cached, the update
  // check once a list is there.
  if (!follow_up_queued_) {
    // Several refreshes in one turn of the event loop queue a single follow-up. The flag is
    // cleared before the call, so a refresh caused by the follow-up can queue the next one, and
    // the page is checked again because the user may have left it meanwhile.
    follow_up_queued_ = true;
    QTimer::singleShot(0, this, [this] {
      follow_up_queued_ = false;
      if (settings_.page() == SettingsPage::Agents) agents().follow_up();
    });
  }
}

void AgentsPage::rebuild_rows(const AgentsResult& result) {
  SettingsAgents& a = agents();
  // A focused control of the old rows hands the focus to the page before
  // it goes: hidden with the focus, it would pass it on along the Tab
  // order, and the scroll area would scroll to wherever that lands. The
  // new row's control of the same name takes it back.
  QWidget* focused = QApplication::focusWidget();
  const QString focus_name = focused && card_->isAncestorOf(focused) ? focused->objectName() : QString();
  if (!focus_name.isEmpty()) setFocus(Qt::OtherFocusReason);
  // A guard, because the function also returns early when there is no list. Widgets marked
  // "dropped" are passed over, so the focus doesn't go to a control on its way out.
  auto refocus = qScopeGuard([&] {
    if (focus_name.isEmpty()) return;
    for (QWidget* w : card_->findChildren<QWidget*>(focus_name))
      if (!w->property("dropped").toBool()) return w->setFocus(Qt::OtherFocusReason);
  });
  // The kept pieces leave the old rows first.
  editor_view_->hide();
  // The form is parked on the page, the terminal without a parent, so emptying the card leaves
  // both alone. `terminal_` remains the terminal's owner throughout.
  editor_view_->setParent(this);
  if (terminal_) {
    terminal_->hide();
    terminal_->setParent(nullptr);
  }
  clear_children(card_);
  // Placed before the check for a list, so the form for a new agent stays visible during a new
  // detection.
  if (a.editor_detached()) {
    detached_->layout()->addWidget(editor_view_);
    editor_view_->show();
  }
  detached_->setVisible(a.editor_detached());
  if (result.kind != AgentsResult::Kind::Listed) return;
  const auto rows = agents_in_page_order(result.agents, core::builtin_agent_map());
  // The index is the position in page order, not in the delivered list. Object names built from it
  // belong to a position, so after a reorder the focus may return to another agent's button.
  for (size_t i = 0; i < rows.size(); ++i) card_->layout()->addWidget(build_row(card_, rows[i], i));
}

void AgentsPage::paint_row_icons() {
  // Lightness runs from 0 to 255, so a window colour in the darker half selects the dark pictures.
  const bool dark = palette().color(QPalette::Window).lightness() < 128;
  const QColor muted = palette().color(QPalette::PlaceholderText);
  for (QLabel* icon : card_->findChildren<QLabel*>()) {
    const QVariant agent = icon->property("agent");
    // The search also finds the name, version and status labels; only those with the "agent"
    // property are icons.
    if (!agent.isValid()) continue;
    icon->setPixmap(icons_->icon(agent.toString().toStdString(), 32, dark, devicePixelRatioF(), muted));
  }
}

QWidget* AgentsPage::build_row(QWidget* parent, const AgentInfo& info, size_t i) {
  SettingsAgents& a = agents();
  auto* row = new QWidget(parent);
  auto* v = new QVBoxLayout(row);
  v->setContentsMargins(0, 6, 0, 6);
  auto* h = new QHBoxLayout();

  auto* icon = new QLabel(row);
  icon->setObjectName(QString("agent-row-icon-%1").arg(i));
  icon->setProperty("agent", text(info.id));
  icon->setFixedSize(32, 32);
  icon->setAlignment(Qt::AlignCenter);
  if (!info.available) {
    auto* dim = new QGraphicsOpacityEffect(icon);
    dim->setOpacity(0.55);
    icon->setGraphicsEffect(dim);
  }
  h->addWidget(icon);

  auto* names = new QVBoxLayout();
  auto* name = new QLabel(text(info.name), row);
  QFont f = name->font();
  f.setWeight(QFont::Medium);
  name->setFont(f);
  names->addWidget(name);
  auto* version = new QLabel(row);
  version->setForegroundRole(QPalette::PlaceholderText);
  version->setText(version->fontMetrics().elidedText(text(agent_version_line(info)), Qt::ElideRight, 280));
  names->addWidget(version);
  h->addLayout(names, 1);

  // The update is unknown until the check is done, so an installed agent has no button while it
  // runs.
  const AgentAction action = agent_action(info, known_agent_update(info, a.update_state(), a.updates()));
  if (action.kind == AgentAction::Kind::Update || action.kind == AgentAction::Kind::Install) {
    auto* b = new QPushButton(text(action.text), row);
    b->setObjectName(named(kOperationId, i));
    // One operation runs at a time: while it does, the Install and Update buttons of all rows are
    // disabled.
    b->setEnabled(!a.operation_running());
    const auto kind = action.kind == AgentAction::Kind::Update ? AgentOperationKind::Update : AgentOperationKind::Install;
    // The values are captured by copy because `info` belongs to a vector local to rebuild_rows,
    // which is gone by the time of a click.
    QObject::connect(b, &QPushButton::clicked, this, [this, id = info.id, n = info.name, kind, cmd = action.command] {
      agents().start_operation(id, n, kind, cmd);
    });
    h->addWidget(b);
  } else if (action.kind == AgentAction::Kind::Guide) {
    auto* b = new QPushButton(text(action.text), row);
    b->setObjectName(named("agent-guide", i));
    QObject::connect(b, &QPushButton::clicked, this, [this, guide = action.command] {
      // Only web addresses are opened.
      if (web_link(guide).ok() && hooks_.open_address) hooks_.open_address(guide);
    });
    h->addWidget(b);
  } else if (action.kind == AgentAction::Kind::Available) {
    auto* note = new QLabel(text(action.text), row);
    note->setForegroundRole(QPalette::PlaceholderText);
    h->addWidget(note);
  }

  auto* enabled = new QCheckBox(row);
  enabled->setObjectName(text(agent_switch_id(a.device(), info.id)));
  // Set before `toggled` is connected, so filling in the initial state doesn't reach the model.
  enabled->setChecked(a.is_enabled(info.id));
  enabled->setEnabled(info.available);
  QObject::connect(enabled, &QCheckBox::toggled, this, [this, id = info.id](bool on) {
    agents().set_enabled(agents().device(), id, on);
  });
  h->addWidget(enabled);

  const auto& editor = a.editor();
  const bool on_this_row = editor && editor->existing() && editor->id == info.id;
  QPushButton* edit = button(row, "", "Edit");
  edit->setObjectName(named("edit-agent", i));
  // Disabled on the row being edited, and on all rows while a save is running, so that no other
  // editor replaces the one being saved.
  edit->setEnabled(!on_this_row && !(editor && editor->saving));
  QObject::connect(edit, &QPushButton::clicked, this, [this, id = info.id, n = info.name, path = info.path] {
    agents().open_agent_editor(id, n, path);
  });
  h->addWidget(edit);
  v->addLayout(h);

  if (on_this_row) {
    // Adding the form to the layout also moves it from the page to this row.
    v->addWidget(editor_view_);
    editor_view_->show();
  }
  const auto& op = a.operation();
  // The panel shows only for the device the operation belongs to. On another device's list the
  // terminal stays hidden without a parent and its command runs on. Once it is in its own window,
  // the row has no panel.
  if (op && op->agent == info.id && op->device == a.device() && !op->opened) v->addWidget(operation_panel(row));
  return row;
}

QWidget* AgentsPage::operation_panel(QWidget* parent) {
  // An operation must exist; build_row checks this before the call.
  const AgentOperation& op = *agents().operation();
  auto* panel = new QWidget(parent);
  panel->setObjectName("agent-operation-panel");
  auto* v = new QVBoxLayout(panel);
  v->setContentsMargins(0, 4, 0, 4);
  auto* header = new QHBoxLayout();
  auto* state = new QLabel(text(agent_operation_state_text(op)), panel);
  state->setObjectName("agent-operation-state");
  set_tone(state, {agent_operation_state_text(op), op.finished && op.failed ? Tone::Danger : Tone::Muted});
  header->addWidget(state);
  auto* command = new QLabel(panel);
  command->setObjectName("agent-operation-command");
  command->setText(command->fontMetrics().elidedText(text(op.command), Qt::ElideRight, 420));
  command->setToolTip(text(op.command));
  header->addWidget(command, 1);
  // An operation with an error text has no terminal to move into a window.
  if (!op.error) {
    QPushButton* open = button(panel, "open-agent-operation-terminal", "Open in terminal");
    QObject::connect(open, &QPushButton::clicked, this, [this] { open_operation_terminal(); });
    header->addWidget(open);
  }
  QPushButton* close = button(panel, "close-agent-operation", "Close");
  QObject::connect(close, &QPushButton::clicked, this, [this] { agents().close_operation(); });
  header->addWidget(close);
  v->addLayout(header);
  if (op.error) {
    auto* error = line(panel, "agent-operation-error");
    set_tone(error, {*op.error, Tone::Danger});
    v->addWidget(error);
  } else if (terminal_) {
    // The panel only borrows the view: it becomes the Qt parent while `terminal_` stays the owner,
    // hence the need to take it out before the row is deleted.
    terminal_->setParent(panel);
    terminal_->setFixedHeight(216);
    v->addWidget(terminal_.get());
    terminal_->show();
  }
  return panel;
}

// Matches the terminal to the model's operation by id, where 0 in `terminal_operation_` means
// none. If 3 is being followed and the model has 5, the terminal of 3 goes and one for 5 starts;
// the next refresh finds 5 on both sides and does nothing.
void AgentsPage::follow_operation() {
  SettingsAgents& a = agents();
  const auto& op = a.operation();
  if (!op || op->id != terminal_operation_) {
    // A dropped or replaced operation takes its terminal with it.
    terminal_operation_ = 0;
    // The id is zeroed above before the window closes, so the window's callback finds another id
    // and lets the view go.
    terminal_.reset();
    if (terminal_window_) terminal_window_->close();
  }
  if (!op || op->id == terminal_operation_ || op->finished) return;
  // Recorded before the start, so a start that fails isn't tried again at each refresh.
  terminal_operation_ = op->id;
  auto started = start_command_terminal(op->device, op->command);
  if (!started.ok()) {
    a.operation_not_started(op->id, started.error().full());
    return;
  }
  terminal_ = std::move(started).value();
  // The id is captured by value, so the end of a run is reported for the operation that started
  // it. The connection belongs to the view and keeps working while the view is in a window.
  QObject::connect(terminal_.get(), &TerminalView::exited, this, [this, id = op->id](int code) {
    agents().finish_operation(id, code == TerminalView::kSucceeded);
  });
}

void AgentsPage::open_operation_terminal() {
  const auto& op = agents().operation();
  if (!op || !terminal_ || terminal_window_) return;
  const uint64_t id = op->id;
  // Lifts the fixed height the panel gave the view, so that it can fill the window; the panel sets
  // it again when the view comes back.
  terminal_->setMinimumHeight(0);
  terminal_->setMaximumHeight(QWIDGETSIZE_MAX);
  terminal_window_ = show_terminal_window(text(op->title), std::move(terminal_),
                                          [this, id](std::unique_ptr<TerminalView> view) {
                                            // If the operation was closed or replaced while the
                                            // window was open, the view is destroyed here instead
                                            // of returning to the page.
                                            if (terminal_operation_ != id) return;
                                            terminal_ = std::move(view);
                                            agents().set_operation_opened(id, false);
                                          });
  // With `opened` set the next rebuild leaves the panel out; the callback clears it again, which
  // brings the panel back with the same running terminal.
  agents().set_operation_opened(id, true);
}

void AgentsPage::open_agent_terminal() {
  const auto& editor = agents().editor();
  if (!editor) return;
  // The executable comes from the detected list and the variables from the editor. An agent that
  // isn't listed or has no path, such as a new one, opens nothing.
  const auto listed = agents().listed_agent(editor->id);
  if (!listed || !listed->path) return;
  auto view = start_agent_terminal(editor->device, *listed->path, editor->env);
  if (!view.ok()) return;
  std::string title = listed->name;
  if (editor->device) {
    for (const AgentDeviceChoice& c : agents().device_choices({}))
      if (c.id == editor->device) title = c.name + " · " + title;
  }
  // No callback is given, so the window keeps the view and closing it destroys both.
  show_terminal_window(text(title), std::move(view).value(), nullptr);
}

}  // namespace mirvane::desktop
