/*
 * Builds the task form's widgets from the editor held by the page model and sends every change
 * back to that model. The constructor reads the editor once, and none of its handlers updates a
 * widget itself, so a different schedule row or menu label takes a newly built view. Typed texts
 * go straight into the matching input string, while menus and day buttons go through the editor's
 * own handler functions. Cancel, Save and the composer's settings are calls on the model. During a
 * save the form is built disabled except for Cancel.
 */
#include "desktop/tasks/task_editor_view.h"

#include "core/model/i18n/i18n.h"
#include "core/model/threads/labels.h"
#include "desktop/settings/page_parts.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace mirvane::desktop {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// One labelled row: the label in a 120 px column, the content beside it.
void field(QGridLayout* grid, int row, std::string_view label, QWidget* content) {
  // Both cells sit at the top, so beside a tall cell such as the prompt the label stays level with
  // its first line. The grid takes ownership of the label when it is added.
  auto* l = new QLabel(tr_text(label));
  l->setFixedWidth(120);
  l->setContentsMargins(0, 6, 0, 0);
  grid->addWidget(l, row, 0, Qt::AlignTop);
  grid->addWidget(content, row, 1, Qt::AlignTop);
}

// A line input bound to one of the editor's strings through a member pointer, so one handler
// serves all of them. It listens to textEdited, which fires for typing but not for text set by
// code. A null placeholder or a width of 0 leaves that setting alone. The model is captured by
// reference and must outlive the input.
QLineEdit* input(QWidget* parent, const char* name, const std::string& value, const char* placeholder, int width,
                 TasksPageModel& model, std::string TaskEditor::*member) {
  auto* e = new QLineEdit(qs(value), parent);
  e->setObjectName(name);
  if (placeholder) e->setPlaceholderText(tr_text(placeholder));
  if (width) e->setFixedWidth(width);
  QObject::connect(e, &QLineEdit::textEdited, e, [&model, member](const QString& t) {
    model.edit([&](TaskEditor& ed) { ed.*member = t.toStdString(); }, false);
  });
  return e;
}

// The menu is a child of the button and goes with it. The label is set once; picking an entry does
// not change it here.
QToolButton* menu_button(QWidget* parent, const char* name, const QString& label) {
  auto* b = new QToolButton(parent);
  b->setObjectName(name);
  b->setText(label);
  b->setPopupMode(QToolButton::InstantPopup);
  b->setMenu(new QMenu(b));
  return b;
}

// Lines widgets up at the left with a stretch as the last item. The row has no parent at first, so
// the caller must add it to a layout; the widgets given become its children and leave their
// earlier parent.
QWidget* row_of(std::initializer_list<QWidget*> widgets) {
  auto* w = new QWidget;
  auto* l = new QHBoxLayout(w);
  l->setContentsMargins(0, 0, 0, 0);
  for (QWidget* x : widgets) l->addWidget(x);
  l->addStretch(1);
  return w;
}

// Expects text that is already translated, unlike field, which translates its label itself.
QLabel* hint(std::string_view text) {
  auto* l = new QLabel(qs(std::string(text)));
  l->setWordWrap(true);
  l->setForegroundRole(QPalette::PlaceholderText);
  return l;
}

}  // namespace

// Joins the known parts with a middle dot, for example Claude Code, opus, laptop, api-server, New
// worktree, main. Device and project always have a part, with a standing text when unset. The
// model is shown only behind an agent, a device with no name or an empty one shows its id, and an
// empty branch is left out.
std::string run_context_summary(const core::RunContext& c) {
  // The agent by its label, then the device, the project and the checkout.
  std::vector<std::string> parts;
  if (!c.agent.empty()) {
    std::string agent = core::agent_display_label(c.agent);
    if (c.model && !c.model->empty()) agent += " · " + *c.model;
    parts.push_back(std::move(agent));
  }
  if (!c.machine) parts.push_back(core::i18n_translate_owned("This device"));
  else parts.push_back(c.machine_name && !c.machine_name->empty() ? *c.machine_name : *c.machine);
  parts.push_back(c.project ? core::project_display_name(*c.project) : core::i18n_translate_owned("No project"));
  if (c.worktree) parts.push_back(core::i18n_translate_owned("New worktree"));
  if (c.start_branch && !c.start_branch->empty()) parts.push_back(*c.start_branch);
  std::string out;
  for (const std::string& part : parts) out += (out.empty() ? "" : " · ") + part;
  return out;
}

// The handlers keep a reference to the model, so it must outlive the view. The name lookup is used
// only while building, whereas the thread lookup is copied into the destination handlers, which
// call it on a later click.
TaskEditorView::TaskEditorView(TasksPageModel& model, TargetNameLookup names,
                               std::function<std::optional<core::RunContext>(uint64_t)> thread_context,
                               QWidget* parent)
    : QWidget(parent) {
  setObjectName("task-editor");
  // An editor must be open in the model at this point. The reference is used only during
  // construction; handlers reach the editor through the model instead.
  const TaskEditor& e = *model.editor();
  auto* frame_layout = new QVBoxLayout(this);
  auto* card = new QFrame(this);
  card->setFrameShape(QFrame::StyledPanel);
  frame_layout->addWidget(card);
  auto* grid = new QGridLayout(card);
  grid->setColumnStretch(1, 1);

  field(grid, 0, "Name", input(card, "task-name", e.name_input, nullptr, 0, model, &TaskEditor::name_input));

  auto* prompt = new QPlainTextEdit(qs(e.prompt_input), card);
  prompt->setObjectName("task-prompt");
  prompt->setPlaceholderText(tr_text("What the agent should do each run"));
  // Keeps the prompt between 4 and 12 text lines high plus 12 px. With a line spacing of 16 px
  // that is 76 to 204 px.
  const int line = prompt->fontMetrics().lineSpacing();
  prompt->setMinimumHeight(line * 4 + 12);
  prompt->setMaximumHeight(line * 12 + 12);
  // A plain text edit has no signal for typing alone, so this one also fires for changes made by
  // code. The initial text is set before the connection and therefore does not count as an edit.
  QObject::connect(prompt, &QPlainTextEdit::textChanged, prompt, [&model, prompt] {
    model.edit([&](TaskEditor& ed) { ed.prompt_input = prompt->toPlainText().toStdString(); }, false);
  });
  field(grid, 1, "Prompt", prompt);

  // Schedule.
  auto* kind = menu_button(card, "task-kind", tr_text(task_kind_label(e.kind)));
  // The numbers 0 to 3 are cast to the kinds, so this bound has to follow the enum, as do the
  // cases of the switch below.
  for (uint8_t i = 0; i < 4; ++i) {
    QAction* a = kind->menu()->addAction(tr_text(task_kind_label(static_cast<TaskKind>(i))));
    a->setCheckable(true);
    a->setChecked(static_cast<uint8_t>(e.kind) == i);
    a->setObjectName(named("task-kind", i));
    QObject::connect(a, &QAction::triggered, kind,
                     [&model, i] { model.edit([i](TaskEditor& ed) { task_editor_choose_kind(ed, static_cast<TaskKind>(i)); }); });
  }
  auto* schedule = new QWidget(card);
  auto* sl = new QVBoxLayout(schedule);
  sl->setContentsMargins(0, 0, 0, 0);
  // Makes the time input only when a case asks for it. It is a child of the schedule widget from
  // the start, so one made for a kind that does not lay it out would show in the corner.
  auto time = [&] { return input(schedule, "task-time", e.time_input, "09:00", 90, model, &TaskEditor::time_input); };
  // Each case must put the kind button into its row; left out, it would remain a child of the card
  // outside any layout.
  switch (e.kind) {
    case TaskKind::TimeOfDay: {
      sl->addWidget(row_of({kind, time()}));
      auto* days = new QWidget(schedule);
      auto* dl = new QHBoxLayout(days);
      dl->setContentsMargins(0, 0, 0, 0);
      for (uint32_t d = 0; d < 7; ++d) {
        auto* b = new QPushButton(tr_text(task_day_label(d)), days);
        b->setObjectName(named("task-day", d));
        b->setCheckable(true);
        // The picked days are in picking order, so each button searches the list: 2, 0 checks
        // Wednesday and Monday.
        b->setChecked(std::find(e.days.begin(), e.days.end(), d) != e.days.end());
        b->setProperty("variant", b->isChecked() ? "primary" : "outlined");
        // Uses clicked, which setting the checked state by code does not emit. The day is captured
        // by value because the loop variable is gone by then.
        QObject::connect(b, &QPushButton::clicked, b,
                         [&model, d] { model.edit([d](TaskEditor& ed) { task_editor_toggle_day(ed, d); }); });
        dl->addWidget(b);
      }
      dl->addStretch(1);
      sl->addWidget(days);
      sl->addWidget(hint(core::i18n_translate("Pick days to run only on those; none runs every day.")));
      break;
    }
    case TaskKind::Interval: {
      auto* every = input(schedule, "task-every", e.every_input, "2", 70, model, &TaskEditor::every_input);
      auto* unit = menu_button(schedule, "task-unit", tr_text(task_unit_label(e.unit)));
      for (uint8_t i = 0; i < 3; ++i) {
        QAction* a = unit->menu()->addAction(tr_text(task_unit_label(i)));
        a->setCheckable(true);
        a->setChecked(e.unit == i);
        a->setObjectName(named("task-unit", i));
        QObject::connect(a, &QAction::triggered, unit,
                         [&model, i] { model.edit([i](TaskEditor& ed) { task_editor_choose_unit(ed, i); }); });
      }
      // The words around the count and the unit in the language's order.
      auto* row = row_of({kind});
      auto* rl = static_cast<QHBoxLayout*>(row->layout());
      int at = 1;
      for (const IntervalPart& part : task_interval_parts()) {
        // The casts give both branches one type, since pointers to two different widget classes
        // cannot meet in a conditional. Null marks a part that is words and still needs its label.
        QWidget* w = part.kind == IntervalPart::Kind::Count ? static_cast<QWidget*>(every)
                     : part.kind == IntervalPart::Kind::Unit ? static_cast<QWidget*>(unit)
                                                             : nullptr;
        if (!w) {
          auto* words = new QLabel(QString::fromStdString(part.words), schedule);
          words->setObjectName("task-every-words");
          w = words;
        }
        rl->insertWidget(at++, w);
      }
      sl->addWidget(row);
      break;
    }
    case TaskKind::Once: {
      auto* date = input(schedule, "task-date", e.date_input, "2026-12-01", 130, model, &TaskEditor::date_input);
      sl->addWidget(row_of({kind, date, time()}));
      break;
    }
    case TaskKind::Cron: {
      auto* cron = input(schedule, "task-cron", e.cron_input, "0 9 * * 1-5", 200, model, &TaskEditor::cron_input);
      sl->addWidget(row_of({kind, cron}));
      // Names the zone because a cron task keeps its stored one: a task from Asia/Tokyo opened in
      // Berlin is still read in Tokyo time.
      const std::string zone = task_editor_cron_zone(e);
      sl->addWidget(hint(core::i18n_translate_fmt("Minute, hour, day of month, month, day of week, in {zone}.",
                                                  {{"zone", zone}})));
      break;
    }
  }
  field(grid, 2, "Schedule", schedule);

  // Destination.
  auto* dest = new QWidget(card);
  auto* dlay = new QVBoxLayout(dest);
  dlay->setContentsMargins(0, 0, 0, 0);
  const std::vector<DestinationOption> options = task_editor_destination_options(e, names);
  // None when no option matches the destination. The button then shows a general text, and no
  // entry is checked, because an empty optional equals no index.
  const std::optional<size_t> current = task_editor_current_option(e, options);
  auto* target = menu_button(dest, "task-target",
                             current ? qs(options[*current].label) : tr_text("Continue a thread"));
  for (size_t i = 0; i < options.size(); ++i) {
    QAction* a = target->menu()->addAction(qs(options[i].label));
    a->setCheckable(true);
    a->setChecked(current == i);
    a->setObjectName(named("task-target", i));
    // Option and lookup are captured by value, as the option list ends with the constructor. The
    // thread's run settings are looked up at the click, so they are those of that moment; for
    // other destinations none are passed.
    QObject::connect(a, &QAction::triggered, target, [&model, option = options[i], thread_context] {
      std::optional<core::RunContext> ctx;
      if (option.destination.kind == core::Target::Kind::Thread && thread_context)
        ctx = thread_context(option.destination.thread);
      model.edit([&](TaskEditor& ed) { task_editor_choose_destination(ed, option, ctx); });
    });
  }
  dlay->addWidget(row_of({target}));
  using TK = core::Target::Kind;
  // Bots and groups bring their own setup, so the task's run settings would mislead there. For the
  // other kinds they are summarised, or left empty when the view was given no name lookup.
  std::string summary = e.destination.kind == TK::Bot     ? core::i18n_translate_owned("The bot answers as it is set up when the task runs.")
                        : e.destination.kind == TK::Group ? core::i18n_translate_owned("The group's bots answer as they are set up when the task runs.")
                        : names                           ? run_context_summary(e.context)
                                                          : std::string();
  auto* summary_line = new QLabel(qs(summary), dest);
  summary_line->setObjectName("task-summary");
  // Only a new-thread destination offers to take over the composer's settings.
  if (e.destination.kind == TK::NewThread) {
    auto* use = button(dest, "task-context", "Use the composer's settings");
    use->setFlat(true);
    QObject::connect(use, &QPushButton::clicked, use, [&model] { model.use_composer_settings(); });
    dlay->addWidget(row_of({summary_line, use}));
  } else {
    dlay->addWidget(row_of({summary_line}));
  }
  dlay->addWidget(hint(core::i18n_translate("A run that needs an approval waits until someone answers it.")));
  field(grid, 3, "Destination", dest);

  // Footer.
  auto* footer = new QWidget(card);
  auto* fl = new QHBoxLayout(footer);
  fl->setContentsMargins(0, 0, 0, 0);
  // Present even without an error: its stretch keeps the buttons at the right edge.
  auto* error = new QLabel(e.error ? qs(*e.error) : QString(), footer);
  error->setObjectName("task-error");
  error->setWordWrap(true);
  error->setStyleSheet("color:#d0423a;");
  fl->addWidget(error, 1);
  auto* cancel = button(footer, "task-cancel", "Cancel");
  cancel->setFlat(true);
  auto* save = button(footer, "task-save", "Save");
  save->setDefault(true);
  // Prevents a second save while the first is unanswered.
  save->setEnabled(!e.saving);
  QObject::connect(cancel, &QPushButton::clicked, cancel, [&model] { model.cancel_editor(); });
  QObject::connect(save, &QPushButton::clicked, save, [&model] { model.save_editor(); });
  fl->addWidget(cancel);
  fl->addWidget(save);
  grid->addWidget(footer, 4, 0, 1, 2);

  // While saving nothing but Cancel can be used.
  if (e.saving)
    for (auto* child : card->findChildren<QWidget*>())
      if (child != cancel && child != footer) child->setEnabled(false);
}

}  // namespace mirvane::desktop
