/*
 * Shows the agent being edited and passes what the user does on to SettingsAgents, which holds the
 * editor's state. The constructor builds all the widgets and connects them, and refresh then sets
 * their text, visibility and enabled state from that state. Typed text goes to agents_ at once,
 * while text flows back into the inputs only when the editor's inputs_revision changes. Filling
 * the inputs must not count as typing, so the connections use signals that only the user causes,
 * or the signals are blocked meanwhile.
 */
#include "desktop/settings/agent_editor_view.h"

#include "desktop/agent_icons/agent_icons.h"
#include "desktop/agent_icons/agent_logo.h"
#include "desktop/kit/kit_context.h"
#include "desktop/settings/page_parts.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace mirvane::desktop {

namespace {

// The input is kept between about three and eight text lines high, with 12 px added to both
// limits; longer text scrolls inside it.
QPlainTextEdit* lines_input(QWidget* parent, const char* name, const char* placeholder) {
  auto* edit = new QPlainTextEdit(parent);
  edit->setObjectName(name);
  edit->setPlaceholderText(QString::fromUtf8(placeholder));
  const int line = edit->fontMetrics().lineSpacing();
  edit->setMinimumHeight(line * 3 + 12);
  edit->setMaximumHeight(line * 8 + 12);
  return edit;
}

// A row with a 120 px label column.
QWidget* labelled(QWidget* parent, std::string_view label, QWidget* control, QLabel* hint = nullptr) {
  auto* row = new QWidget(parent);
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(0, 2, 0, 2);
  auto* l = new QLabel(tr_text(label), row);
  l->setFixedWidth(120);
  l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  h->addWidget(l);
  auto* right = new QVBoxLayout();
  right->addWidget(control);
  if (hint) {
    hint->setWordWrap(true);
    hint->setForegroundRole(QPalette::PlaceholderText);
    right->addWidget(hint);
  }
  // Adding the inner layout makes the control and the hint children of the row, whatever parent
  // they were created with. Hiding the row therefore hides all of them, as refresh does with
  // protocol_row_.
  h->addLayout(right, 1);
  return row;
}

void set_lines(QPlainTextEdit* edit, const std::string& text) {
  // QPlainTextEdit sends textChanged for text set by code too. Unblocked, filling the input would
  // be reported to agents_ as an edit by the user.
  const QSignalBlocker quiet(edit);
  edit->setPlainText(QString::fromStdString(text));
}

// Builds a question with its two buttons as one widget. The caller keeps it and shows or hides it;
// a click only runs the given function and does not hide the box itself. The connections belong to
// `box` and end with it.
QWidget* confirmation(QWidget* parent, std::string_view question, const char* cancel_id, const char* confirm_id,
                      std::string_view confirm_label, std::function<void()> cancel, std::function<void()> confirm) {
  auto* box = new QWidget(parent);
  auto* h = new QHBoxLayout(box);
  h->setContentsMargins(0, 4, 0, 4);
  auto* q = new QLabel(tr_text(question), box);
  q->setWordWrap(true);
  h->addWidget(q, 1);
  QPushButton* no = button(box, cancel_id, "Cancel");
  QPushButton* yes = button(box, confirm_id, confirm_label);
  yes->setStyleSheet(QString("color:%1;").arg(tone_colour(Tone::Danger)));
  QObject::connect(no, &QPushButton::clicked, box, std::move(cancel));
  QObject::connect(yes, &QPushButton::clicked, box, std::move(confirm));
  h->addWidget(no);
  h->addWidget(yes);
  return box;
}

}  // namespace

static std::vector<std::filesystem::path> platform_picture_dialog(QWidget* parent) {
  // A cancelled dialog gives an empty string, which becomes an empty list; otherwise the list
  // holds exactly one path.
  const QString chosen = QFileDialog::getOpenFileName(parent, tr_text("Choose picture"));
  if (chosen.isEmpty()) return {};
  return {std::filesystem::path(chosen.toStdString())};
}

// A caller without a kit gets one made and owned here. The initialiser of kit_ reads own_kit_, so
// own_kit_ must be declared before kit_ in the class. The picture dialog is held as a function, so
// another can take its place.
AgentEditorView::AgentEditorView(SettingsAgents& agents, std::function<void()> open_terminal, KitContext* kit,
                                 QWidget* parent)
    : QWidget(parent),
      agents_(agents),
      open_terminal_(std::move(open_terminal)),
      own_kit_(kit ? nullptr : std::make_unique<KitContext>()),
      kit_(kit ? kit : own_kit_.get()),
      choose_picture_(platform_picture_dialog) {
  icons_ = &shared_agent_icons(*kit_);
  // When the icons signal a picture, the view refreshes and asks for the preview again.
  QObject::connect(icons_, &AgentIcons::picture_ready, this, [this] { refresh(); });
  setObjectName("agent-editor");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(12, 8, 12, 8);

  protocol_ = new QComboBox(this);
  protocol_->setObjectName("agent-protocol");
  // Each item carries its method as data, so the code never relies on a menu position matching the
  // enum's value.
  for (ConnectionMethod m : connection_method_menu())
    protocol_->addItem(QString::fromUtf8(connection_method_label(m)), static_cast<int>(m));
  // `activated` is sent only for a choice made by the user, so setCurrentIndex in refresh does not
  // come back here as a change.
  QObject::connect(protocol_, &QComboBox::activated, this, [this](int index) {
    agents_.set_protocol(static_cast<ConnectionMethod>(protocol_->itemData(index).toInt()));
  });
  protocol_row_ = labelled(this, "Connection method", protocol_);
  layout->addWidget(protocol_row_);

  auto* icon_box = new QWidget(this);
  auto* icon_row = new QHBoxLayout(icon_box);
  icon_row->setContentsMargins(0, 0, 0, 0);
  icon_preview_ = new QLabel(icon_box);
  icon_preview_->setObjectName("agent-icon-preview");
  icon_preview_->setFixedSize(40, 40);
  icon_row->addWidget(icon_preview_);
  QPushButton* pick = button(icon_box, "agent-icon-pick", "Choose picture");
  // The dialog's result is handed on as it is, which after a cancel means an empty list.
  QObject::connect(pick, &QPushButton::clicked, this, [this] {
    if (choose_picture_) agents_.pick_agent_icon(choose_picture_(this));
  });
  icon_row->addWidget(pick);
  icon_reset_ = button(icon_box, "agent-icon-reset", "Use its own");
  icon_reset_->setFlat(true);
  QObject::connect(icon_reset_, &QPushButton::clicked, this, [this] { agents_.use_own_agent_icon(); });
  icon_row->addWidget(icon_reset_);
  icon_row->addStretch(1);
  layout->addWidget(labelled(this, "Icon", icon_box));

  name_ = new QLineEdit(this);
  name_->setObjectName("agent-name");
  // textEdited, unlike textChanged, is not sent for setText, so refresh can fill the field without
  // reporting an edit. The executable field below relies on the same.
  QObject::connect(name_, &QLineEdit::textEdited, this,
                   [this](const QString& t) { agents_.set_input(AgentInput::Name, t.toStdString()); });
  layout->addWidget(labelled(this, "Name", name_));

  exe_ = new QLineEdit(this);
  exe_->setObjectName("agent-executable");
  exe_->setPlaceholderText(QStringLiteral("/path/to/agent"));
  QObject::connect(exe_, &QLineEdit::textEdited, this,
                   [this](const QString& t) { agents_.set_input(AgentInput::Executable, t.toStdString()); });
  exe_hint_ = new QLabel(this);
  layout->addWidget(labelled(this, "Executable", exe_, exe_hint_));

  args_ = lines_input(this, "agent-args", "--flag\nvalue");
  // This signal also fires for text set by code, so the input must be filled through set_lines,
  // which blocks it. The environment input works the same way.
  QObject::connect(args_, &QPlainTextEdit::textChanged, this,
                   [this] { agents_.set_input(AgentInput::Arguments, args_->toPlainText().toStdString()); });
  layout->addWidget(labelled(this, "Arguments", args_,
                             new QLabel(tr_text("One per line, added after the agent's own arguments. New threads "
                                                "use them."),
                                        this)));

  env_ = lines_input(this, "agent-env", "ANTHROPIC_BASE_URL=https://…\nMY_API_KEY");
  QObject::connect(env_, &QPlainTextEdit::textChanged, this,
                   [this] { agents_.set_input(AgentInput::Environment, env_->toPlainText().toStdString()); });
  env_hint_ = new QLabel(this);
  layout->addWidget(labelled(this, "Environment", env_, env_hint_));

  error_ = line(this, "agent-error");
  error_->setStyleSheet(QString("color:%1;").arg(tone_colour(Tone::Danger)));
  layout->addWidget(error_);

  auto* test_row = new QHBoxLayout();
  test_ = new QPushButton(this);
  test_->setObjectName("agent-test");
  // The view can exist while no editor is open, so the id is read at the moment of the click and
  // only if there is an editor.
  QObject::connect(test_, &QPushButton::clicked, this, [this] {
    if (agents_.editor()) agents_.test_agent(agents_.editor()->id);
  });
  test_status_ = line(this, "agent-test-status", true);
  test_row->addWidget(test_);
  test_row->addWidget(test_status_, 1);
  layout->addLayout(test_row);
  test_output_ = new QScrollArea(this);
  test_output_->setObjectName("agent-test-output");
  test_output_->setMaximumHeight(180);
  test_output_->setWidgetResizable(true);
  // Created without a parent because setWidget below hands the label over to the scroll area,
  // which then owns it.
  test_error_ = line(nullptr, "agent-test-error");
  test_error_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  test_output_->setWidget(test_error_);
  layout->addWidget(test_output_);

  auto* actions = new QHBoxLayout();
  open_terminal_button_ = button(this, "agent-open-terminal", "Open in terminal");
  QObject::connect(open_terminal_button_, &QPushButton::clicked, this, [this] {
    if (open_terminal_) open_terminal_();
  });
  duplicate_ = button(this, "agent-duplicate", "Duplicate agent");
  QObject::connect(duplicate_, &QPushButton::clicked, this, [this] { agents_.duplicate_agent(); });
  delete_ = button(this, "agent-delete", "Delete");
  delete_->setStyleSheet(QString("color:%1;").arg(tone_colour(Tone::Danger)));
  // Only asks: deletion itself starts from the confirm button of the box below. Uninstalling has
  // the same two steps.
  QObject::connect(delete_, &QPushButton::clicked, this, [this] { agents_.ask_delete(); });
  uninstall_ = button(this, "agent-uninstall", "Uninstall");
  uninstall_->setStyleSheet(QString("color:%1;").arg(tone_colour(Tone::Danger)));
  QObject::connect(uninstall_, &QPushButton::clicked, this, [this] {
    if (agents_.editor()) agents_.ask_uninstall(agents_.editor()->id);
  });
  cancel_ = button(this, "agent-cancel", "Cancel");
  cancel_->setFlat(true);
  QObject::connect(cancel_, &QPushButton::clicked, this, [this] { agents_.close_editor(); });
  save_ = new QPushButton(this);
  save_->setObjectName("agent-save");
  save_->setDefault(true);
  QObject::connect(save_, &QPushButton::clicked, this, [this] { agents_.save_agent_editor(); });
  for (QPushButton* b : {open_terminal_button_, duplicate_, delete_, uninstall_}) actions->addWidget(b);
  // The stretch keeps Cancel and Save at the right edge, however many of the buttons on the left
  // are hidden.
  actions->addStretch(1);
  actions->addWidget(cancel_);
  actions->addWidget(save_);
  layout->addLayout(actions);

  // Both questions are built once and stay in the layout; refresh decides from the state in
  // agents_ whether they show.
  uninstall_confirm_ = confirmation(
      this, "Uninstall this agent from this computer? Its settings and sign-in are kept.", "agent-uninstall-cancel",
      "agent-uninstall-confirm", "Uninstall", [this] { agents_.cancel_uninstall(); },
      [this] { agents_.confirm_uninstall(); });
  layout->addWidget(uninstall_confirm_);
  delete_confirm_ = confirmation(
      this, "Delete this agent configuration? Conversation history is kept.", "agent-delete-cancel",
      "agent-delete-confirm", "Delete", [this] { agents_.cancel_delete(); }, [this] { agents_.delete_agent(); });
  layout->addWidget(delete_confirm_);
  refresh();
}

// Brings the widgets in line with the open editor and may be called at any time. With no editor
// open it returns at once and leaves the widgets as they were.
void AgentEditorView::refresh() {
  const auto& editor = agents_.editor();
  if (!editor) return;
  const AgentEditor& e = *editor;
  // The inputs are refilled only when the revision differs from the one last shown. Setting the
  // text on every refresh would lose the cursor position and undo history of someone typing, for
  // instance when an icon's picture becomes ready.
  if (filled_ != e.inputs_revision) {
    filled_ = e.inputs_revision;
    name_->setText(QString::fromStdString(e.name_input));
    exe_->setText(QString::fromStdString(e.exe_input));
    set_lines(args_, e.args_input);
    set_lines(env_, e.env_input);
    // The name takes the focus only when there is a connection method to choose, the same
    // condition that shows that row.
    if (e.protocol) name_->setFocus(Qt::OtherFocusReason);
  }
  protocol_row_->setVisible(e.protocol.has_value());

  // The icon: the picked picture, the agent's current one, or its own.
  const bool dark = palette().color(QPalette::Window).lightness() < 128;
  const QColor muted = palette().color(QPalette::PlaceholderText);
  const qreal dpr = devicePixelRatioF();
  QPixmap preview;
  // A picked picture is previewed before it is saved. UseOwn draws the built-in icon directly
  // instead of asking icons_ for the agent's current one, so the effect of the reset shows at
  // once.
  switch (e.icon.kind) {
    case AgentIconChoice::Kind::Picked:
      preview = icons_->picture(e.icon.picture, e.id, 40, dark, dpr, muted);
      break;
    case AgentIconChoice::Kind::Unchanged:
      preview = icons_->icon(e.id, 40, dark, dpr, muted);
      break;
    case AgentIconChoice::Kind::UseOwn:
      preview = builtin_agent_icon(kit_->renders, e.id, 40, dark, dpr, muted);
      break;
  }
  icon_preview_->setPixmap(preview);
  icon_reset_->setVisible(agents_.agent_icon_reset_shown());
  icon_reset_->setEnabled(!e.saving);
  protocol_->setEnabled(!e.saving);
  // Looks the method up by its item data; findData gives -1 for one not in the menu, which leaves
  // the box with no selection.
  if (e.protocol) protocol_->setCurrentIndex(protocol_->findData(static_cast<int>(*e.protocol)));

  exe_->setEnabled(e.editable);
  exe_hint_->setText(tr_text(e.editable ? "Leave empty to find it on the PATH."
                                        : "This agent's executable cannot be changed here."));
  env_->setEnabled(e.editable);
  // The style sheet greys the text at half opacity; the empty one takes that off again when an
  // editable agent is shown in the same widget.
  env_->setStyleSheet(e.editable ? QString() : QStringLiteral("QPlainTextEdit { color: rgba(128,128,128,0.5); }"));
  env_hint_->setText(tr_text(e.editable
                                 ? "One per line: NAME=value sets a value, stored in plain text on this machine; "
                                   "NAME alone passes that variable from your shell, read each time the agent "
                                   "starts. New threads use them."
                                 : "This agent's environment cannot be changed here."));
  error_->setText(text(e.error.value_or("")));
  error_->setVisible(e.error.has_value());

  // The test row.
  const std::optional<std::string> hint = agent_test_hint(e);
  // `listed` is empty when agents_ does not list this id. `available` implies that it is set, so
  // later lines test `available` first and may then use `listed`.
  const auto listed = agents_.listed_agent(e.id);
  const bool available = listed && listed->available;
  const auto& tests = agents_.test_results();
  const auto test = tests.find(e.id);
  const bool testing = test != tests.end() && test->second.kind == AgentTestState::Kind::Testing;
  test_->setText(tr_text(testing ? "Testing…" : "Test connection"));
  // A test needs an agent that is listed as available, no hint standing against it, and no test of
  // the same agent still running.
  test_->setEnabled(!testing && !hint && available);
  std::string status;
  // The hint takes precedence over an earlier result. While a test runs this line stays empty,
  // since the button already says so.
  if (hint)
    status = *hint;
  else if (test != tests.end() && !testing)
    status = agent_test_text(test->second);
  test_status_->setText(text(status));
  // An earlier failure's output is hidden while there is a hint, and also during a new test,
  // because the state's kind is then Testing. The stored result is not touched, so the output
  // returns if the hint goes away.
  const bool failed = !hint && test != tests.end() && test->second.kind == AgentTestState::Kind::Failed;
  test_error_->setText(text(failed ? test->second.error : std::string()));
  test_output_->setVisible(failed);

  // The actions.
  const bool existing = e.existing();
  // The order matters: `available` is tested before `listed` is read through.
  open_terminal_button_->setVisible(available && listed->path && !hint);
  duplicate_->setVisible(existing && e.editable);
  duplicate_->setEnabled(!e.loading && !e.saving);
  // Delete is offered for a saved agent that is not built in. Once its question is showing, the
  // button is disabled until that is answered.
  delete_->setVisible(existing && !e.builtin);
  delete_->setEnabled(!e.saving && !e.confirm_delete);
  // Each part guards the next, so a missing install entry ends the chain before its uninstall
  // command is read.
  const bool uninstallable = existing && available && listed->install && listed->install->uninstall_command;
  uninstall_->setVisible(uninstallable);
  uninstall_->setEnabled(!e.saving && !agents_.operation_running());
  cancel_->setEnabled(!e.saving);
  // Saving wins when both flags are set. Either one disables the button on the next line, so a
  // second save cannot start from here.
  save_->setText(tr_text(e.saving ? "Saving…" : e.loading ? "Loading…" : "Save"));
  save_->setEnabled(!e.saving && !e.loading);
  // The pending uninstall is held in agents_ as an id, so a question about another agent does not
  // show in this editor. The delete question is a flag of the open editor itself.
  uninstall_confirm_->setVisible(agents_.uninstall_confirm() == e.id);
  delete_confirm_->setVisible(e.confirm_delete);
}

// Defined here because the unique_ptr of own_kit_ needs the complete KitContext type wherever the
// destructor is generated.
AgentEditorView::~AgentEditorView() = default;

}  // namespace mirvane::desktop
