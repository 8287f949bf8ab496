/*
 * Draws the Scheduled tasks page and passes what the person does on to a TasksPageModel. Each
 * redraw clears the body and builds it again from the model's rows, error and editor: device
 * picker, description, header, then the list card. Buttons and menus only call the model, whose
 * changed signal leads back to redraw. The editor's widget alone can outlive a redraw, and then
 * its focus is saved before the move and restored after it. The free functions supply the page's
 * data sources, create the page and find it in a window.
 */
#include "desktop/tasks/tasks_page.h"

#include "desktop/mirror/mirror_state.h"
#include "desktop/settings/device_picker.h"
#include "desktop/settings/page_parts.h"
#include "desktop/tasks/task_editor_view.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

namespace mirvane::desktop {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// None yields an empty string, which never reaches a style sheet because task_block makes no label
// for that badge.
const char* badge_colour(TaskBadge b) {
  switch (b) {
    case TaskBadge::Running: return "#3b82f6";
    case TaskBadge::Succeeded: return "#22a05a";
    case TaskBadge::Failed: return "#d0423a";
    case TaskBadge::Missed: return "#d49a1c";
    case TaskBadge::None: break;
  }
  return "";
}

}  // namespace

// The context is filled only when an agent is set and not empty. Without one, the device and
// access are still reported but there are no run settings to start from.
ComposerChoice composer_choice_from_prefs(const core::Prefs& prefs) {
  ComposerChoice c;
  c.device = prefs.machine;
  c.agent = prefs.agent;
  c.access = prefs.access;
  if (prefs.agent && !prefs.agent->empty()) {
    core::RunContext ctx;
    ctx.agent = *prefs.agent;
    ctx.access = prefs.access;
    ctx.model = prefs.model;
    ctx.effort = prefs.effort;
    ctx.machine = prefs.machine;
    ctx.project = prefs.last_project;
    c.context = ctx;
  }
  return c;
}

TasksPageSources hub_tasks_sources(std::weak_ptr<Hub> hub, std::function<const MirrorState*()> state,
                                   std::function<void(const base::Error&)> report) {
  TasksPageSources s;
  s.state = state;
  s.act = hub_act(hub);
  s.report = std::move(report);
  // Reads the preferences anew on each call, so a later change of agent or device is seen. While
  // there is no state it answers with a default choice.
  s.composer = [state] {
    const MirrorState* st = state ? state() : nullptr;
    return st ? composer_choice_from_prefs(st->store.prefs) : ComposerChoice{};
  };
  return s;
}

// The sources are copied into sources_ before the parameter is moved into the model, since both
// the page and the model read from them. This order matters: moving first would leave the page
// with emptied functions.
TasksPage::TasksPage(Settings& settings, TasksPageSources sources, std::weak_ptr<Hub> hub, QWidget* parent)
    : HubPage(settings, std::move(hub), parent), sources_(sources) {
  model_ = std::make_unique<TasksPageModel>(std::move(sources), settings.tasks_device());
  // Each change in the model replaces the editor widget, so an open form is rebuilt from the
  // model's current values.
  model_connection_ = model_->changed.connect([this] { redraw(true); });
  redraw(true);
}

// The device stays put while an editor is open, so the form is not pulled away from the device it
// was opened for.
void TasksPage::follow_device() {
  if (!model_->editor()) model_->choose_device(settings_.tasks_device());
}

// The connected lambda holds this page's pointer, so it is cut off while the model still exists
// and before the members are destroyed.
TasksPage::~TasksPage() {
  model_->changed.disconnect(model_connection_);
}

// Builds the editor on first need and afterwards returns the kept one. Both lookups ask for the
// state again at each call instead of holding the pointer seen here, because the state may be
// replaced while the form is open. If there is no state at build time, both functions stay empty,
// which tells the form that no names are to be had.
QWidget* TasksPage::editor_view() {
  const MirrorState* state = sources_.state ? sources_.state() : nullptr;
  TargetNameLookup names;
  std::function<std::optional<core::RunContext>(uint64_t)> thread_context;
  if (state) {
    names = [this](const core::Target& t) -> std::optional<std::string> {
      const MirrorState* s = sources_.state ? sources_.state() : nullptr;
      return s ? task_target_name(*s, t) : std::nullopt;
    };
    thread_context = [this](uint64_t id) -> std::optional<core::RunContext> {
      const MirrorState* s = sources_.state ? sources_.state() : nullptr;
      const core::Thread* t = s ? mirror_thread(*s, id) : nullptr;
      if (!t) return std::nullopt;
      return run_context_from_thread(*t);
    };
  }
  if (editor_view_) return editor_view_;
  editor_view_ = new TaskEditorView(*model_, std::move(names), std::move(thread_context), body_);
  return editor_view_;
}

// With editor_changed false, an open editor's widget is carried over, along with its cursor and
// focus; with true it is dropped and made again from the model. It is dropped in either case once
// the model has no editor.
void TasksPage::redraw(bool editor_changed) {
  if (editor_view_ && (editor_changed || !model_->editor())) {
    editor_view_->hide();
    // Deletion waits for the event loop, since this redraw may have been started by a signal from
    // a widget inside the editor. Hiding it and clearing the pointer take it out of use at once,
    // and editor_view() then makes a new one.
    editor_view_->deleteLater();
    editor_view_ = nullptr;
  }
  // The kept editor leaves the widgets dropped below, and gets back the
  // focus that moving it takes away.
  if (editor_view_) {
    // Asks the window for its focus widget, which is remembered even while the window is not the
    // active one.
    QWidget* focused = window()->focusWidget();
    if (focused && editor_view_->isAncestorOf(focused)) kept_focus_ = focused;
    editor_view_->setParent(this);
  }
  clear_children(body_);
  // The cast is unchecked, so body_ must already have a QVBoxLayout when the first redraw runs,
  // which is in the constructor.
  auto* layout = static_cast<QVBoxLayout*>(body_->layout());
  const MirrorState* state = sources_.state ? sources_.state() : nullptr;

  auto* picker = new SettingsDevicePicker("Scheduled tasks", DevicePageKind::Tasks, body_);
  picker->show_mirror(state, DevicePageKind::Tasks, model_->task_device(), !model_->device_picker_enabled());
  picker->chosen = [this](const AgentDevice& d) { model_->choose_device(d); };
  std::string device_name;
  if (model_->task_device()) device_name = settings_device_name(state, *model_->task_device());
  layout->addWidget(picker);

  auto* description = line(body_, "task-description", true);
  description->setText(model_->task_device()
                           ? qs(core::i18n_translate_fmt("Manage the scheduled tasks on {device}.", {{"device", device_name}}))
                           : tr_text("Manage the scheduled tasks on this device."));
  layout->addWidget(description);

  const std::vector<TaskRow> rows = model_->rows();
  auto* header = new QWidget(body_);
  auto* hl = new QHBoxLayout(header);
  hl->setContentsMargins(0, 0, 0, 0);
  auto* count = line(header, "task-count", true);
  count->setText(qs(core::i18n_translate_fmt("{n} scheduled tasks set up", {{"n", std::to_string(rows.size())}})));
  hl->addWidget(count, 1);
  auto* add = button(header, "task-add", "New task");
  add->setIcon(kit_icon(add, "plus"));
  add->setEnabled(model_->new_task_enabled());
  QObject::connect(add, &QPushButton::clicked, add, [this] { model_->open_new_task(std::nullopt); });
  hl->addWidget(add);
  layout->addWidget(header);

  if (model_->page_error()) {
    auto* error = line(body_, "task-page-error");
    error->setText(qs(*model_->page_error()));
    error->setStyleSheet("color:#d0423a;background:rgba(208,66,58,0.08);border-radius:6px;padding:6px;");
    layout->addWidget(error);
  }
  const auto& editor = model_->editor();
  // The form for a new task sits above the list, as it has no row yet. The form for an existing
  // task is placed under its own row in the loop below.
  if (editor && editor->is_new) {
    QWidget* view = editor_view();
    layout->addWidget(view);
    view->show();
    focus_opened_editor(view);
  }

  if (rows.empty()) {
    // An open editor for a new task takes the place of the empty message.
    if (!editor) {
      auto* empty = line(body_, "task-empty", true);
      empty->setText(tr_text("No scheduled tasks yet."));
      empty->setContentsMargins(0, 12, 0, 12);
      layout->addWidget(empty);
    }
    return;
  }
  auto* card = new QFrame(body_);
  card->setObjectName("task-list");
  card->setFrameShape(QFrame::StyledPanel);
  auto* cl = new QVBoxLayout(card);
  for (size_t i = 0; i < rows.size(); ++i) {
    if (i) cl->addWidget(row_divider(card));
    cl->addWidget(task_block(rows[i], i));
    // Matched by task id and not by position, so the form follows its task when the order of the
    // rows changes.
    if (editor && !editor->is_new && editor->task.id == rows[i].id) {
      QWidget* view = editor_view();
      cl->addWidget(view);
      view->show();
      focus_opened_editor(view);
    }
  }
  layout->addWidget(card);
}

// Compares the model's editor generation with the last one given focus: if 2 was stored and the
// model is at 3, the name field gets the focus and 3 is stored; the next redraw at 3 restores the
// saved widget instead. The target is also the context object of the queued call, so the call is
// dropped if the widget is destroyed first.
void TasksPage::focus_opened_editor(QWidget* view) {
  // A newly opened editor focuses its name; a redraw of the one open gives
  // the focus back where the person put it.
  QWidget* target = nullptr;
  if (focused_editor_ != model_->editor_generation()) {
    focused_editor_ = model_->editor_generation();
    target = view->findChild<QWidget*>("task-name");
  } else if (kept_focus_ && view->isAncestorOf(kept_focus_)) {
    target = kept_focus_;
  }
  // Cleared after each use, so a later redraw cannot bring back a focus the person has since moved
  // elsewhere.
  kept_focus_ = nullptr;
  // Once the layout has shown it: a row's editor joins a list card that
  // shows only then.
  if (target)
    QMetaObject::invokeMethod(target, [target] { target->setFocus(Qt::OtherFocusReason); }, Qt::QueuedConnection);
}

// Builds one row: title, prompt, meta line with badge, last error, the enabled box and the menu,
// plus the delete question when it is pending. The index only makes the object names distinct;
// actions go by task id, which stays right if the list shifts before a click arrives.
QWidget* TasksPage::task_block(const TaskRow& row, size_t i) {
  // Has no parent yet; the caller's layout gives it one when it is added, and the parent then owns
  // it.
  auto* block = new QWidget;
  block->setObjectName(named("task-row", i));
  auto* bl = new QVBoxLayout(block);
  bl->setContentsMargins(0, 0, 0, 0);
  auto* main = new QWidget(block);
  auto* ml = new QHBoxLayout(main);
  ml->setContentsMargins(0, 0, 0, 0);
  auto* column = new QWidget(main);
  auto* col = new QVBoxLayout(column);
  col->setContentsMargins(0, 0, 0, 0);
  auto* title = new QLabel(qs(row.title), column);
  title->setObjectName(named("task-title", i));
  QFont f = title->font();
  f.setWeight(QFont::Medium);
  title->setFont(f);
  col->addWidget(title);
  auto* prompt = new QLabel(qs(row.prompt), column);
  prompt->setForegroundRole(QPalette::PlaceholderText);
  prompt->setWordWrap(true);
  // Caps the wrapped prompt at the height of two text lines; a longer one is cut off.
  prompt->setMaximumHeight(prompt->fontMetrics().lineSpacing() * 2);
  col->addWidget(prompt);
  auto* meta_row = new QWidget(column);
  auto* mr = new QHBoxLayout(meta_row);
  mr->setContentsMargins(0, 0, 0, 0);
  auto* meta = new QLabel(qs(row.meta), meta_row);
  meta->setObjectName(named("task-meta", i));
  meta->setForegroundRole(QPalette::PlaceholderText);
  mr->addWidget(meta);
  if (row.badge != TaskBadge::None) {
    // task_badge_text returns the untranslated words, so they are translated here.
    auto* badge = new QLabel(tr_text(task_badge_text(row.badge)), meta_row);
    badge->setObjectName(named("task-status", i));
    badge->setStyleSheet(QString("color:%1;border-radius:4px;padding:0 4px;").arg(badge_colour(row.badge)));
    mr->addWidget(badge);
  }
  mr->addStretch(1);
  col->addWidget(meta_row);
  if (row.error) {
    auto* error = new QLabel(qs(*row.error), column);
    error->setObjectName(named("task-last-error", i));
    error->setStyleSheet("color:#d0423a;");
    error->setWordWrap(true);
    col->addWidget(error);
  }
  ml->addWidget(column, 1);

  auto* enabled = new QCheckBox(main);
  enabled->setObjectName(named("task-enabled", i));
  enabled->setChecked(row.enabled);
  // Listens to clicked, which a setChecked call does not emit, so filling in the stored value
  // above or on a redraw sends nothing to the model.
  QObject::connect(enabled, &QCheckBox::clicked, enabled,
                   [this, id = row.id](bool on) { model_->set_enabled(id, on); });
  ml->addWidget(enabled);
  auto* menu_button = new QToolButton(main);
  menu_button->setObjectName(named("task-menu", i));
  menu_button->setText(QStringLiteral("…"));
  menu_button->setIcon(kit_icon(menu_button, "ellipsis"));
  menu_button->setToolButtonStyle(Qt::ToolButtonIconOnly);
  menu_button->setPopupMode(QToolButton::InstantPopup);
  auto* menu = new QMenu(menu_button);
  QAction* edit = menu->addAction(kit_icon(menu, "pencil"), tr_text("Edit"));
  edit->setObjectName("task-edit");
  QAction* run = menu->addAction(kit_icon(menu, "play"), tr_text("Run now"));
  run->setObjectName("task-run");
  // A task whose last run is still marked running cannot be started again from here.
  run->setEnabled(!row.running);
  QAction* open = menu->addAction(kit_icon(menu, "message-square"), tr_text("Open last run"));
  open->setObjectName("task-open-last");
  open->setEnabled(row.has_last_thread);
  menu->addSeparator();
  QAction* del = menu->addAction(kit_icon(menu, "trash-2"), tr_text("Delete"));
  del->setObjectName("task-delete");
  // The handlers keep their own copy of the id, because the row belongs to a list that is local to
  // redraw and is gone by the time an action fires.
  const std::string id = row.id;
  QObject::connect(edit, &QAction::triggered, menu, [this, id] { model_->edit_task(id); });
  QObject::connect(run, &QAction::triggered, menu, [this, id] { model_->run_now(id); });
  QObject::connect(open, &QAction::triggered, menu, [this, id] { model_->open_last_run(id); });
  // Only asks: the model records the id as pending, the next redraw shows the question below, and
  // confirm_delete is called from its Delete button.
  QObject::connect(del, &QAction::triggered, menu, [this, id] { model_->request_delete(id); });
  menu_button->setMenu(menu);
  ml->addWidget(menu_button);
  bl->addWidget(main);

  // The pending id may be none, which equals no row's id, so the question appears only under the
  // task it is about.
  if (model_->pending_delete() == row.id) {
    auto* confirm = new QWidget(block);
    auto* cl = new QHBoxLayout(confirm);
    cl->setContentsMargins(0, 0, 0, 0);
    cl->addWidget(new QLabel(tr_text("Delete this task? The threads it started are kept."), confirm), 1);
    auto* cancel = new QPushButton(tr_text("Cancel"), confirm);
    cancel->setObjectName(named("task-delete-cancel", i));
    auto* yes = new QPushButton(tr_text("Delete"), confirm);
    yes->setObjectName(named("task-delete-confirm", i));
    QObject::connect(cancel, &QPushButton::clicked, cancel, [this] { model_->cancel_delete(); });
    QObject::connect(yes, &QPushButton::clicked, yes, [this, id] { model_->confirm_delete(id); });
    cl->addWidget(cancel);
    cl->addWidget(yes);
    bl->addWidget(confirm);
  }
  return block;
}

// Searches the whole widget tree below the window and returns the first page found. The window
// itself is not tested, and a null window gives null.
TasksPage* find_tasks_page(QWidget* window) {
  if (!window) return nullptr;
  for (QWidget* page : window->findChildren<QWidget*>())
    if (auto* tasks = dynamic_cast<TasksPage*>(page)) return tasks;
  return nullptr;
}

// Returns null for any other settings page. The new page belongs to the given parent, as usual for
// Qt widgets.
QWidget* make_tasks_settings_page(SettingsPage page, Settings& settings, TasksPageSources sources,
                                  std::weak_ptr<Hub> hub, QWidget* parent) {
  if (page != SettingsPage::ScheduledTasks) return nullptr;
  return new TasksPage(settings, std::move(sources), std::move(hub), parent);
}

}  // namespace mirvane::desktop
