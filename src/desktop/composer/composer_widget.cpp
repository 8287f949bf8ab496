/*
 * Builds the composer's widgets and keeps them in step with a ComposerModel. Typing goes from the
 * input into the model; its changed signal runs refresh, which shows the whole context again,
 * while text_changed updates just the action button. Sending and stopping leave as Qt signals, and
 * picks from the model picker are written into the state that set_choice_writer supplies. Git
 * facts and pasted images are handled by coroutines that work off the UI thread and check that the
 * composer still exists before touching it.
 */
#include "desktop/composer/composer_widget.h"
#include "base/diag.h"

#include "core/model/i18n/i18n.h"
#include "core/model/paths.h"
#include "core/model/threads/labels.h"
#include "core/model/threads/thread_files.h"
#include "core/model/threads/worktree.h"
#include "desktop/composer/access_picker.h"
#include "desktop/composer/image_attachment.h"
#include "desktop/hub/blocking.h"
#include "desktop/kit/notification.h"
#include "desktop/composer/agent_choice.h"
#include "desktop/composer/agent_picker.h"
#include "desktop/composer/agents_area.h"
#include "desktop/composer/context_row.h"
#include "desktop/composer/mention_list.h"
#include "desktop/composer/model_listing.h"
#include "desktop/composer/background_tasks_view.h"
#include "desktop/composer/queued_prompts_view.h"
#include "desktop/composer/stale_notice.h"
#include "desktop/kit/kit_icons.h"
#include "desktop/kit/picture_label.h"
#include "desktop/kit/picture_tool_button.h"
#include "desktop/kit/widget_picture.h"

#include <QHBoxLayout>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QBuffer>
#include <QFileDialog>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

namespace mirvane::desktop {

namespace {

constexpr int kButtonPx = 28;
constexpr int kCompactButtonPx = 32;
constexpr int kIconPx = 16;

// The stop glyph: a filled 10 × 10 square with 2 px corners.
QPixmap stop_glyph(const QColor& color, qreal dpr) {
  // The bitmap is scaled by the pixel ratio while the painter keeps working in logical units: at
  // ratio 2 it has 32 × 32 pixels but still covers 16 × 16. The square at 3 with side 10 leaves 3
  // on every side, so it is centred.
  QPixmap p(QSize(kIconPx, kIconPx) * dpr);
  p.setDevicePixelRatio(dpr);
  p.fill(Qt::transparent);
  QPainter painter(&p);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(color);
  painter.drawRoundedRect(QRectF(3, 3, 10, 10), 2, 2);
  return p;
}

QString tr_text(std::string_view text) { return QString::fromUtf8(core::i18n_translate(text)); }

// Saves each pasted image off the UI thread and attaches it, unless the
// composer is gone by then; a failure is said once per image.
QCoro::Task<> save_pasted_images(QPointer<ComposerWidget> composer, PastedAttachments offered) {
  const std::filesystem::path dir = core::app_images_dir();
  std::vector<QByteArray> images = std::move(offered.images);
  if (!offered.image.isNull()) {
    // A decoded image travels as PNG.
    QImage image = offered.image;
    // The image is captured by value, so the job holds its own handle on the pool thread. A failed
    // encoding comes back as an empty array.
    auto encode = [image] {
      QByteArray png;
      QBuffer buffer(&png);
      buffer.open(QIODevice::WriteOnly);
      return image.save(&buffer, "PNG") ? png : QByteArray();
    };
    QByteArray png = co_await on_blocking_pool(std::move(encode));
    // Added even when empty: the loop below turns an empty array into an error, so a failed
    // encoding is reported like a failed save.
    images.push_back(std::move(png));
  }
  // Each save is awaited before the next starts, so the attachments keep the order of the list,
  // with the decoded image last.
  for (QByteArray& bytes : images) {
    auto job = [bytes, dir]() -> base::Result<std::filesystem::path> {
      if (bytes.isEmpty()) return base::Error("the image could not be encoded");
      return save_image_attachment(bytes, dir);
    };
    base::Result<std::filesystem::path> saved = co_await on_blocking_pool(std::move(job));
    // Has to come after the wait and before model() is used. The images not yet saved are given up
    // too.
    if (composer.isNull()) co_return;
    if (saved.ok()) {
      composer->model().add_attachment(saved.value());
      continue;
    }
    base::diag_warn("could not save the pasted image: " + saved.error().full());
    push_error_notification(composer->window(), core::i18n_translate_owned("Could not attach the pasted image"));
  }
}

// Reads the folder's git facts off the UI thread; kept unless the composer
// moved to another folder meanwhile.
QCoro::Task<> read_git_facts(QPointer<ComposerWidget> composer, NewChatGitReader reader,
                             std::optional<std::string> device, std::filesystem::path folder, uint64_t query,
                             const uint64_t* current) {
  // Reader, device and folder are moved into the job, so the pool thread reads nothing from the
  // widget.
  auto job = [reader = std::move(reader), device = std::move(device), folder = std::move(folder)] {
    return reader(device, folder);
  };
  NewChatGitFetch fetch = co_await on_blocking_pool(std::move(job));
  // The counter lives inside the composer, so the null test must come first. A read started as
  // query 3 is dropped once set_folder has raised the counter to 4.
  if (composer.isNull() || *current != query) co_return;
  composer->apply_git_fetch(std::move(fetch));
}

}  // namespace

// A caller may share its KitContext; without one the composer makes and owns its own, and renders_
// refers into whichever is used. The child widgets are created before the model's signals are
// connected and refresh runs, because refresh reaches into nearly all of them.
ComposerWidget::ComposerWidget(QWidget* parent, KitContext* kit)
    : QWidget(parent),
      own_kit_(kit ? nullptr : std::make_unique<KitContext>()),
      kit_(kit ? kit : own_kit_.get()),
      renders_(kit_->renders) {
  agent_icons_ = &shared_agent_icons(*kit_);
  setObjectName("composer");
  git_timer_ = new QTimer(this);
  git_timer_->setObjectName("composer-git-timer");
  // Single shot, because apply_git_fetch starts it again after a read has finished; slow reads
  // therefore do not pile up.
  git_timer_->setSingleShot(true);
  connect(git_timer_, &QTimer::timeout, this, [this] { read_git_now(); });
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(8, 6, 8, 8);
  column->setSpacing(4);
  stale_ = new StaleNotice(this);
  column->addWidget(stale_);
  connect(stale_, &StaleNotice::new_thread, this, &ComposerWidget::new_thread);
  connect(stale_, &StaleNotice::continue_here, this, [this] {
    model_.dismiss_stale();
    input_->setFocus(Qt::OtherFocusReason);
  });
  tasks_ = new BackgroundTasksView(this);
  column->addWidget(tasks_);
  queued_ = new QueuedPromptsView(renders_, this);
  column->addWidget(queued_);
  connect(queued_, &QueuedPromptsView::remove, this, &ComposerWidget::remove_prompt);
  connect(queued_, &QueuedPromptsView::retry, this, &ComposerWidget::retry_prompt);
  connect(queued_, &QueuedPromptsView::steer, this, &ComposerWidget::steer_prompt);
  chips_ = new QWidget(this);
  chips_->setObjectName("attachments");
  auto* chip_row = new QHBoxLayout(chips_);
  chip_row->setContentsMargins(0, 0, 0, 0);
  // The stretch stays the last item of the row: show_attachments inserts the chips before it and
  // spares it when clearing.
  chip_row->addStretch(1);
  chips_->hide();
  column->addWidget(chips_);
  auto* input = new ComposerInput(this);
  connect(input, &ComposerInput::attachments_offered, this,
          [this](PastedAttachments offered, bool) { attach(std::move(offered)); });
  input_ = input;
  input_->setObjectName("composer-input");
  input_->setTabChangesFocus(true);
  input_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // Lets eventFilter see key presses before the text area does, which is how Enter submits and the
  // mention list gets its keys.
  input_->installEventFilter(this);
  column->addWidget(input_);
  mentions_ = new MentionListView(*kit_, this);
  column->addWidget(mentions_);
  connect(mentions_, &MentionListView::chosen, this, [this](int i) { insert_mention_entry(static_cast<size_t>(i)); });
  auto* row = new QHBoxLayout();
  column->addLayout(row);
  add_ = new PictureToolButton(this);
  add_->setObjectName("composer-add");
  add_->setText("+");
  add_->setAutoRaise(true);
  add_->setPopupMode(QToolButton::InstantPopup);
  auto* add_menu = new QMenu(add_);
  QAction* upload = add_menu->addAction(tr_text("Upload attachment"));
  upload->setObjectName("upload-attachment");
  connect(upload, &QAction::triggered, this, [this] { upload_attachment(); });
  add_->setMenu(add_menu);
  row->addWidget(add_);
  agents_ = new AgentsAreaView(renders_, this);
  row->addWidget(agents_);
  connect(agents_, &AgentsAreaView::open_agent_settings, this, &ComposerWidget::open_agent_settings);
  connect(agents_, &AgentsAreaView::retry, this, &ComposerWidget::retry_agents);
  agent_picker_ = new AgentPickerButton(picker_, renders_, this);
  agent_picker_->set_agent_icons(agent_icons_);
  row->addWidget(agent_picker_);
  connect(agent_picker_, &AgentPickerButton::closed, this, [this] { input_->setFocus(Qt::OtherFocusReason); });
  // The picker is a member of the composer, so the guarded pointer to the composer tells whether
  // the raw picker address is still good.
  picker_.start_listing = [this](const ModelListing& listing) {
    run_model_listing(QPointer<QObject>(this), &picker_, listing);
  };
  picker_events_ = picker_.events.connect([this](const ModelPickerEvent& e) { on_picker_event(e); });
  access_ = new AccessPicker(renders_, this);
  row->addWidget(access_);
  connect(access_, &AccessPicker::chosen, this, &ComposerWidget::access_chosen);
  row->addStretch(1);
  queue_hint_ = new PictureLabel(QString::fromUtf8(core::i18n_translate("Enter to queue")), QColor(), this);
  queue_hint_->setTextFormat(Qt::PlainText);
  queue_hint_->setObjectName("enter-to-queue");
  queue_hint_->setEnabled(false);
  row->addWidget(queue_hint_, 0, Qt::AlignBottom);
  action_ = new PictureToolButton(this);
  action_->setObjectName("composer-action");
  action_->setAutoRaise(true);
  row->addWidget(action_, 0, Qt::AlignBottom);
  context_row_ = new ContextRowView(renders_, this);
  column->addWidget(context_row_);
  connect(context_row_, &ContextRowView::worktree_item, this, [this](int i) {
    // The index counts the items last shown, so it is resolved against the worktrees_ that
    // show_context_row kept for that menu.
    choices_ = choose_worktree_item(choices_, git_.has_value(), worktrees_, static_cast<size_t>(i));
    show_context_row();
    Q_EMIT choices_changed();
  });
  connect(context_row_, &ContextRowView::branch_item, this, [this](int i) {
    // Falls back to an empty branch list just as show_context_row does, so the index means the
    // same entry here as in the menu.
    choices_ = choose_branch_item(choices_, git_ ? git_->branches : std::vector<std::string>(), static_cast<size_t>(i));
    show_context_row();
    Q_EMIT choices_changed();
  });
  // The model takes the text first, then the mention state and its list follow, and the height is
  // fitted last.
  connect(input_, &QPlainTextEdit::textChanged, this, [this] {
    model_.set_text(input_->toPlainText().toStdString());
    mention_state_.text_changed(model_.mode() == ChatMode::GroupThread);
    update_mentions();
    fit_height();
  });
  // Moving the cursor without typing can also enter or leave a mention.
  connect(input_, &QPlainTextEdit::cursorPositionChanged, this, [this] { update_mentions(); });
  connect(action_, &QToolButton::clicked, this, [this] { on_action(); });
  subscription_ = model_.changed.connect([this] { refresh(); });
  // A keystroke can change whether sending is possible, which the button shows; the rest of
  // refresh is not needed for it.
  text_subscription_ = model_.text_changed.connect([this] { show_action(); });
  refresh();
}

ComposerWidget::~ComposerWidget() {
  // Disconnected first, so that no signal can call back into the composer while it is being taken
  // down.
  model_.changed.disconnect(subscription_);
  model_.text_changed.disconnect(text_subscription_);
  picker_.events.disconnect(picker_events_);
  // The picker's views go before the picker they watch.
  delete agent_picker_;
  agent_picker_ = nullptr;
}

// Both callbacks may be empty. The refresh is needed because the context row takes its worktrees
// from this state.
void ComposerWidget::set_choice_writer(std::function<MirrorState*()> state, std::function<void()> save) {
  write_state_ = std::move(state);
  save_ = std::move(save);
  refresh();
}

void ComposerWidget::set_folder(const std::optional<std::filesystem::path>& folder,
                                const std::optional<std::string>& device) {
  // folder_set_ tells a first call from a repeated one: a first call without folder and device
  // would otherwise look unchanged and return here.
  if (folder_set_ && folder == folder_ && device == folder_device_) return;
  folder_set_ = true;
  folder_ = folder;
  folder_device_ = device;
  // Choices and facts belong to the old folder; they are cleared now so that the row does not show
  // its branches while the new read runs.
  choices_ = {};
  git_.reset();
  remote_branch_.reset();
  git_timer_->stop();
  // Stopping the timer prevents new reads only. Raising the counter makes a read already under way
  // for the old folder drop its result.
  ++git_query_;
  read_git_now();
  show_context_row();
}

void ComposerWidget::read_git_now() {
  // Without a folder no read starts, and since it is a finished read that sets the timer again,
  // the polling rests until set_folder names one.
  if (!folder_) return;
  (void)read_git_facts(QPointer<ComposerWidget>(this), git_reader_, folder_device_, *folder_, git_query_,
                       &git_query_);
}

// Sets the facts directly, without a read. Timer and query counter are left alone, so a read still
// running may replace them.
void ComposerWidget::set_git_facts(NewChatGit git) {
  git_ = std::move(git);
  show_context_row();
}

// Takes the result of one read. The timer is set before the failure check, so a failed read is
// tried again later while the last known facts stay on show. A shell fetch supplies just a branch
// name, kept apart in remote_branch_; other fetches supply the full facts.
void ComposerWidget::apply_git_fetch(NewChatGitFetch fetch) {
  git_timer_->start(kNewChatGitPeriod);
  if (fetch.kind == NewChatGitFetch::Kind::failed) return;
  const bool facts = fetch.kind == NewChatGitFetch::Kind::facts;
  if (fetch.shell) {
    std::optional<std::string> branch = facts ? std::move(fetch.branch) : std::nullopt;
    // An unchanged result ends here, so the periodic reads do not rebuild the row each time.
    if (branch == remote_branch_) return;
    remote_branch_ = std::move(branch);
  } else {
    // A result that neither failed nor carries facts clears what was known before.
    NewChatGit git = facts ? std::move(fetch.git) : std::nullopt;
    if (git == git_) return;
    git_ = std::move(git);
  }
  show_context_row();
}

void ComposerWidget::apply_new_chat(core::Thread& thread) const { apply_new_chat_checkout(thread, choices_, git_); }

void ComposerWidget::set_model_picker_open(bool open) { agent_picker_->set_model_picker_open(open); }

// Applies an edit to the mirrored state, then saves, then signals, so listeners find the edit
// already made. With no writer set, or a null state from it, the edit is dropped without a signal.
void ComposerWidget::edit_state(const std::function<void(MirrorState&)>& edit) {
  MirrorState* state = write_state_ ? write_state_() : nullptr;
  if (!state) return;
  edit(*state);
  if (save_) save_();
  Q_EMIT choices_changed();
}

void ComposerWidget::on_picker_event(const ModelPickerEvent& event) {
  if (const auto* pick = std::get_if<ModelPicked>(&event)) {
    const std::optional<uint64_t> thread = model_.context().thread;
    // A copy, because close is read after edit_state has run the save callback and the listeners
    // of choices_changed.
    const ModelPicked chosen = *pick;
    edit_state([&](MirrorState& state) { apply_model_pick(state, thread, chosen); });
    if (chosen.close) set_model_picker_open(false);
  } else if (const auto* star = std::get_if<FavoriteToggled>(&event)) {
    const FavoriteToggled toggled = *star;
    edit_state([&](MirrorState& state) { toggle_favorite(state.store.prefs, toggled.agent, toggled.model); });
  } else if (const auto* terminal = std::get_if<TerminalWanted>(&event)) {
    const TerminalWanted wanted = *terminal;
    set_model_picker_open(false);
    // The signal carries plain strings, so a missing device or command goes out as an empty one.
    Q_EMIT open_terminal(QString::fromStdString(wanted.device.value_or(std::string())),
                         QString::fromStdString(wanted.command.value_or(std::string())));
  } else if (std::holds_alternative<AgentSettingsWanted>(event)) {
    set_model_picker_open(false);
    Q_EMIT open_agent_settings();
  }
}

// Rebuilds the whole row from the context, folder, choices and git facts, so it has to run after a
// change to any of them. It also renews worktrees_, which the worktree menu's handler indexes.
void ComposerWidget::show_context_row() {
  const ComposerContext& context = model_.context();
  const MirrorState* state = write_state_ ? write_state_() : nullptr;
  worktrees_ = state ? project_worktrees(*state, folder_, git_) : std::vector<core::Worktree>();
  ContextRowState row;
  row.offline = context.offline_device;
  row.new_chat = !context.thread;
  row.folder = folder_;
  row.projects = context.projects;
  row.workspace_label = workspace_picker_label(choices_, git_);
  row.worktree_items = worktree_menu_items(choices_, git_.has_value(), worktrees_);
  row.branch = branch_area(choices_, git_, remote_branch_);
  row.branch_items = branch_menu_items(git_ ? git_->branches : std::vector<std::string>(), choices_.chosen_branch);
  context_row_->show_state(row);
}

// Finds the entries for the mention at the cursor. Outside a group chat, without focus, with a
// selection or after the list was closed, entries stays empty and the view is handed the empty
// list, so one call serves both showing and hiding.
void ComposerWidget::update_mentions() {
  std::vector<MentionEntry> entries;
  const QTextCursor cursor = input_->textCursor();
  if (model_.mode() == ChatMode::GroupThread && mention_state_.open() && input_->hasFocus() &&
      !cursor.hasSelection()) {
    const QString text = input_->toPlainText();
    const std::string utf8 = text.toStdString();
    // Qt counts cursor positions in UTF-16 units while the mention functions work on UTF-8: after
    // "é@" the cursor is at 2 but the byte offset is 3.
    if (auto found = mention_query_at(utf8, utf8_offset(text, cursor.position())))
      entries = mention_entries(found->query, model_.context().mention_bots);
  }
  mentions_->show_entries(entries, mention_state_.index(entries.size()));
}

void ComposerWidget::insert_mention_entry(size_t index) {
  const std::vector<MentionEntry> entries = mentions_->entries();
  // An index beyond the entries now shown is ignored, which also covers an empty list.
  if (index >= entries.size()) return;
  const QString text = input_->toPlainText();
  const auto inserted =
      insert_mention(text.toStdString(), utf8_offset(text, input_->textCursor().position()), entries[index].value);
  if (!inserted) return;
  // One edit of the document: undo takes the whole insertion back.
  QTextCursor edit(input_->document());
  edit.select(QTextCursor::Document);
  edit.insertText(QString::fromStdString(inserted->text));
  // insertText leaves the cursor at the end of the document, so it is moved to just where the
  // mention ends, converted back to UTF-16.
  edit.setPosition(utf16_offset(inserted->text, inserted->cursor));
  input_->setTextCursor(edit);
  // Closed after the edit, because the insertion fires textChanged, whose handler reports the new
  // text to mention_state_.
  mention_state_.close();
  update_mentions();
}

// Offers a key to the mention list. True means the key is used up; false lets eventFilter go on to
// its own Enter rules, as happens whenever the list is hidden.
bool ComposerWidget::mention_key(int key, Qt::KeyboardModifiers mods) {
  if (!mentions_->isVisible()) return false;
  const size_t count = mentions_->entries().size();
  switch (key) {
    case Qt::Key_Up:
      mention_state_.move(-1, count);
      break;
    case Qt::Key_Down:
      mention_state_.move(+1, count);
      break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // A modified Enter is the text area's.
      if (mods != Qt::NoModifier) return false;
      insert_mention_entry(mention_state_.index(count));
      // Skips the shared update below, since a completed insertion has already refreshed the list.
      return true;
    case Qt::Key_Escape:
      mention_state_.close();
      break;
    default:
      return false;
  }
  update_mentions();
  return true;
}

// Files are attached at once by their path. Images must first become files, so they follow later,
// when save_pasted_images has written them.
void ComposerWidget::attach(PastedAttachments offered) {
  for (const QString& file : offered.files) model_.add_attachment(std::filesystem::path(file.toStdString()));
  if (!offered.images.empty() || !offered.image.isNull())
    (void)save_pasted_images(QPointer<ComposerWidget>(this), std::move(offered));
}

void ComposerWidget::upload_attachment() {
  auto* dialog = new QFileDialog(window(), tr_text("Upload attachment"));
  dialog->setObjectName("attachment-dialog");
  dialog->setFileMode(QFileDialog::ExistingFiles);
  dialog->setLabelText(QFileDialog::Accept, tr_text("Attach"));
  // The dialog belongs to the window and deletes itself when closed. open() returns at once, so
  // the files arrive through the signal; with the composer as the connection's context, nothing is
  // called if it goes first.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  connect(dialog, &QFileDialog::filesSelected, this, [this](const QStringList& files) {
    for (const QString& f : files) model_.add_attachment(std::filesystem::path(f.toStdString()));
  });
  dialog->open();
}

void ComposerWidget::remove_attachment(size_t index) {
  if (index >= model_.attachments().size()) return;
  // Copied before the model drops the entry, as a reference into its list would not outlive the
  // removal.
  const std::filesystem::path removed = model_.attachments()[index];
  model_.remove_attachment(index);
  // A picture the composer wrote itself goes with its chip; the removal is
  // confined to the images folder.
  base::agent_runtime().spawn_blocking([removed] { core::delete_prompt_images({removed}); });
}

void ComposerWidget::show_attachments() {
  const auto& files = model_.attachments();
  chips_->setVisible(!files.empty());
  // refresh calls this on every model change, so the chips are rebuilt only when the list differs
  // from the one shown.
  if (files == chips_shown_) return;
  chips_shown_ = files;
  auto* row = static_cast<QHBoxLayout*>(chips_->layout());
  // Stops at one item, the stretch at the end. takeAt gives up the layout item but not its widget,
  // so both are deleted.
  while (row->count() > 1) {
    QLayoutItem* item = row->takeAt(0);
    delete item->widget();
    delete item;
  }
  for (size_t i = 0; i < files.size(); ++i) {
    auto* chip = new QWidget(chips_);
    chip->setObjectName("attachment");
    auto* line = new QHBoxLayout(chip);
    line->setContentsMargins(4, 2, 2, 2);
    auto* name = new QLabel(chip);
    name->setObjectName("attachment-name");
    name->setTextFormat(Qt::PlainText);
    name->setText(QString::fromStdString(files[i].filename().string()));
    // The tooltip is rich text, so the path is escaped to appear literally, as the plain-text
    // label does for the name.
    name->setToolTip("<p>" + QString::fromStdString(files[i].string()).toHtmlEscaped() + "</p>");
    line->addWidget(name);
    auto* remove = new QToolButton(chip);
    remove->setObjectName("remove-attachment");
    remove->setText(QString::fromUtf8("\u00D7"));
    remove->setAutoRaise(true);
    // The index is fixed when the chip is made; it stays right because a changed list rebuilds the
    // chips.
    connect(remove, &QToolButton::clicked, this, [this, i] { remove_attachment(i); });
    line->addWidget(remove);
    row->insertWidget(static_cast<int>(i), chip);
  }
}

void ComposerWidget::show_model_text() {
  const QString text = QString::fromStdString(model_.text());
  // Compared first, because setPlainText resets the cursor and the undo history even for equal
  // text.
  if (input_->toPlainText() != text) input_->setPlainText(text);
}

// Watches the input's events; returning true keeps an event from the text area. Keys go to the
// mention list first, then Enter is judged, and other keys pass through.
bool ComposerWidget::eventFilter(QObject* watched, QEvent* event) {
  if (watched != input_) return QWidget::eventFilter(watched, event);
  if (event->type() == QEvent::InputMethod) {
    // While a composition is open, its Enter belongs to the input method
    // (it commits the composition).
    composing_ = !static_cast<QInputMethodEvent*>(event)->preeditString().isEmpty();
    return false;
  }
  if (event->type() == QEvent::FocusOut) {
    mention_state_.close();
    update_mentions();
    return false;
  }
  if (event->type() == QEvent::FocusIn) {
    // The list requires focus, so it is worked out again when focus returns.
    update_mentions();
    return false;
  }
  if (event->type() != QEvent::KeyPress) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  // Enter on the number pad carries the keypad modifier; with it masked out, both Enter keys count
  // as unmodified.
  const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
  // Comes before the Enter rules, so that Enter picks the entry while the list is shown instead of
  // sending the message.
  if (!composing_ && mention_key(key->key(), mods)) return true;
  const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
  if (!enter) return false;
  // Used up, so an Enter during a composition neither submits nor breaks the line.
  if (composing_) return true;
  if (mods != Qt::NoModifier) return false;
  // Enter is used up even when nothing can be sent, so it does not leave an empty line behind.
  if (model_.can_send()) Q_EMIT submit();
  return true;
}

void ComposerWidget::on_action() {
  // The form is asked from the model at the click. Send and Queue both leave as submit; here they
  // differ only in how the button looks.
  switch (model_.action()) {
    case ComposerAction::Send:
    case ComposerAction::Queue:
      Q_EMIT submit();
      break;
    case ComposerAction::Stop:
      Q_EMIT stop();
      break;
    case ComposerAction::Disabled:
      break;
  }
}

// Shows the model's whole state again, so it may run after any change. The steps that would
// disturb typing or cost a rebuild compare with what is shown first.
void ComposerWidget::refresh() {
  // Written only when it changes: a rewrite resets the text area's undo
  // and input-method state.
  const QString placeholder = QString::fromStdString(model_.placeholder());
  if (input_->placeholderText() != placeholder) input_->setPlaceholderText(placeholder);
  const ComposerContext& context = model_.context();
  show_attachments();
  tasks_->show_tasks(context.tasks);
  stale_->setVisible(model_.stale_notice());
  // The notice can be hidden while the count is present, after a dismissal or during a running
  // turn, so visibility and text are set separately.
  if (context.stale_tokens) stale_->show_tokens(*context.stale_tokens);
  // Bot and group chats show no agent or access control.
  agents_->setVisible(model_.mode() == ChatMode::Normal);
  agents_->show_state(context.agents, context.agents_error);
  // The picker follows the conversation's device, agents and favourites;
  // its button shows the choice while an agent is chosen.
  picker_.set_device(context.device);
  picker_.set_agents(context.picker_agents);
  picker_.set_favorites(context.favorites);
  agent_picker_->setVisible(model_.mode() == ChatMode::Normal && context.agents == AgentsArea::Chosen);
  agent_picker_->show_choice(context.choice_agent, context.choice_model, context.choice_effort, context.running);
  show_context_row();
  update_mentions();
  access_->setVisible(model_.mode() == ChatMode::Normal);
  access_->show_access(core::access_level_string(context.access));
  const auto& queued = context.queued;
  queued_->show_rows(queued ? *queued : std::vector<QueuedRow>());
  show_action();
  // The allowed rows depend on the mode, which a new context may have changed.
  fit_height();
}

QToolButton* ComposerWidget::action_button() const { return action_; }

void ComposerWidget::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Its toolbar's buttons and texts paint from kept pictures on the
  // background the composer stands on (it fills none of its own).
  QWidget* ground = filling_ancestor(*this);
  add_->set_picture_ground(ground);
  action_->set_picture_ground(ground);
  queue_hint_->set_picture_ground(ground);
  access_->set_picture_ground(ground);
  agents_->set_picture_ground(ground);
}

void ComposerWidget::show_action() {
  const ComposerAction form = model_.action();
  queue_hint_->setVisible(form == ComposerAction::Queue);
  const ChatMode mode = model_.mode();
  // Bot and group threads, whose input may shrink to one row, take the 32 px button; the other
  // modes take 28 px.
  const int side = mode == ChatMode::BotThread || mode == ChatMode::GroupThread ? kCompactButtonPx
                                                                                : kButtonPx;
  const QColor color = palette().color(QPalette::ButtonText);
  const qreal dpr = devicePixelRatioF();
  // Holds what the drawn icon depends on. Equal values end the call before any drawing, as this
  // runs on text edits too; colour and pixel ratio are included so that a new theme or screen
  // redraws it.
  const ShownAction shown{form, side, color.rgba(), dpr};
  if (action_shown_ == shown) return;
  action_shown_ = shown;
  action_->setFixedSize(side, side);
  if (form == ComposerAction::Stop) {
    action_->setIcon(QIcon(stop_glyph(color, dpr)));
  } else {
    const char* name = form == ComposerAction::Queue ? "list-end" : "arrow-up";
    action_->setIcon(QIcon(kit_icon_pixmap(renders_, name, color, kIconPx, dpr)));
  }
  action_->setIconSize(QSize(kIconPx, kIconPx));
  action_->setEnabled(form != ComposerAction::Disabled);
  // A disabled button also reports "send"; its enabled state is what tells the two apart.
  action_->setProperty("form", form == ComposerAction::Stop    ? "stop"
                               : form == ComposerAction::Queue ? "queue"
                                                               : "send");
}

// Fits the input to its text by counting laid-out lines, wrapped ones included, with at least one
// for each block. In a normal chat the range is 2 to 12: one line still gives 2 rows, and 15 lines
// give 12, with a scroll bar for the rest.
void ComposerWidget::fit_height() {
  const RowRange range = model_.rows();
  int lines = 0;
  for (QTextBlock b = input_->document()->begin(); b.isValid(); b = b.next())
    lines += std::max(1, b.layout() ? b.layout()->lineCount() : 1);
  lines = std::clamp(lines, range.min, range.max);
  // Frame and document margin both count twice, for top and bottom: a frame of 1 and a margin of 4
  // add 2 + 8 = 10 px.
  const int frame = 2 * input_->frameWidth() + static_cast<int>(2 * input_->document()->documentMargin());
  const int height = lines * input_->fontMetrics().lineSpacing() + frame;
  // An equal height is not set again, which spares a needless layout pass while typing.
  if (input_->height() != height) input_->setFixedHeight(height);
}

}  // namespace mirvane::desktop
