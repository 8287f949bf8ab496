/*
 * Draws a popup that holds one page at a time: rows about the selected chat, a permissions page,
 * or the model picker. Nothing is cached between builds but the page flags and git facts:
 * rebuild() asks the hooks for the hub state and inputs, adds those flags, the facts and the time,
 * lets overview_page turn them into a page and swaps in new widgets. Row clicks go to clicked(),
 * which flips a flag and rebuilds, or passes the row to the run hook. Git and picker subscriptions
 * feed back into refresh() and close_overview(). The open_ flag gates both of these, so late
 * updates and repeated closes do nothing.
 */
#include "desktop/overview/overview_panel.h"

#include "core/model/i18n/i18n.h"
#include "desktop/agent_icons/agent_icons.h"
#include "desktop/composer/model_picker_view.h"
#include "desktop/kit/avatar.h"
#include "desktop/kit/kit_icons.h"
#include "desktop/kit/style_helpers.h"
#include "desktop/overview/agent_row_state.h"
#include "desktop/panel/agent_panel_request.h"
#include "desktop/style/window_style.h"

#include <QCheckBox>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include <charconv>

namespace mirvane::desktop {

namespace {

constexpr int kWidth = 320;
constexpr int kRow = 28;
constexpr int kIcon = 16;

QString ui_tr(std::string_view text) { return QString::fromStdString(std::string(core::i18n_translate(text))); }

// A row that reports a left click, with the pointing hand and the hover
// background when it takes clicks.
class ClickRow : public QWidget {
 public:
  ClickRow(bool clickable, QWidget* parent) : QWidget(parent), clickable_(clickable) {
    // Qt repaints a widget on enter and leave when this attribute is set. paintEvent reads
    // underMouse(), so without it the hover background could stay stale.
    setAttribute(Qt::WA_Hover, clickable);
    if (clickable) setCursor(Qt::PointingHandCursor);
  }
  std::function<void()> on_click;

 protected:
  void mouseReleaseEvent(QMouseEvent* e) override {
    // The release must land inside the row, so pressing a row and dragging off it cancels the
    // click. Other releases go to the base handler.
    if (clickable_ && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && on_click) {
      e->accept();
      // The row may be gone once its click ran.
      auto run = on_click;
      run();
      return;
    }
    QWidget::mouseReleaseEvent(e);
  }
  void paintEvent(QPaintEvent*) override {
    // With no click to offer or no mouse over it, the row paints nothing and the popup's own
    // background shows through.
    if (!clickable_ || !underMouse()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const BuiltTheme* t = theme_of(this);
    p.setBrush(t ? theme_color(*t, ThemeSlot::Tint7) : palette().color(QPalette::Midlight));
    p.drawRoundedRect(QRectF(rect()), 8, 8);
  }

 private:
  bool clickable_;
};

}  // namespace

OverviewPanel::OverviewPanel(KitContext& kit, OverviewHooks hooks, GitPollers* git, QWidget* parent)
    : QFrame(parent, Qt::Popup), kit_(kit), hooks_(std::move(hooks)), git_(git) {
  setObjectName("project-overview");
  agent_icons_ = &shared_agent_icons(kit_);
  setFrameShape(QFrame::StyledPanel);
  setFixedWidth(kWidth);
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(0);
}

OverviewPanel::~OverviewPanel() {
  // The picker's view goes before the panel stops watching the picker.
  delete picker_view_.data();
  stop_watching_picker();
}

// Clears both page flags before opening, so a popover left on a subpage starts again on the
// overview page. The picker is not needed there, so its events are dropped as well.
void OverviewPanel::show_for(QWidget* anchor) {
  permissions_ = false;
  model_picker_ = false;
  stop_watching_picker();
  open_at(anchor);
}

bool OverviewPanel::show_model_picker(QWidget* anchor) {
  // Loading comes first: if it fails, neither the flags nor the visible page have changed.
  if (!load_model_picker()) return false;
  permissions_ = false;
  model_picker_ = true;
  // An open popover only switches its page and keeps its old anchor; `anchor` counts only when it
  // has to be opened.
  if (open_) rebuild();
  else open_at(anchor);
  return true;
}

void OverviewPanel::open_at(QWidget* anchor) {
  open_ = true;
  anchor_ = anchor;
  // Dropping the facts and the key makes watch_git subscribe afresh for this showing, rather than
  // show what an earlier one learned.
  git_facts_.reset();
  git_key_.reset();
  // The page is built before placing, because place() aligns right edges and needs the final
  // width. Showing comes last, so the popup does not appear empty or in the wrong spot.
  rebuild();
  place();
  show();
  raise();
  if (hooks_.open_changed) hooks_.open_changed(true);
}

void OverviewPanel::place() {
  // Under the anchor, right edges aligned, whatever the page's width.
  if (anchor_) move(anchor_->mapToGlobal(QPoint(anchor_->width() - width(), anchor_->height())));
}

bool OverviewPanel::load_model_picker() {
  ModelPicker* picker = hooks_.model_picker ? hooks_.model_picker() : nullptr;
  const MirrorState* s = hooks_.state ? hooks_.state() : nullptr;
  // The picker, the hub state and the inputs hook are all needed; lacking one counts as "no picker
  // page" and the callers leave the popover as it was.
  if (!picker || !s || !hooks_.inputs) return false;
  const std::optional<OverviewPickerChoice> choice = overview_picker_choice(*s, hooks_.inputs().selected_thread);
  if (!choice) return false;
  // Callers set model_picker_ only after this function returns true. Should the selection raise an
  // event while another page shows, the handler below ignores it because that flag is still false.
  picker->set_selection(choice->agent, choice->model, choice->effort);
  // One connection per picker: loading the same picker again keeps the existing one, so a pick is
  // not handled twice. A different picker replaces the watch.
  if (watched_picker_ != picker) {
    stop_watching_picker();
    watched_picker_ = picker;
    QPointer<OverviewPanel> self(this);
    picker_events_ = picker->events.connect([self](const ModelPickerEvent& e) {
      if (!self || !self->model_picker_) return;
      const auto* pick = std::get_if<ModelPicked>(&e);
      // A complete choice, or the way to the terminal or the agent
      // settings: the composer acts on it, the popover closes.
      if ((pick && pick->close) || std::holds_alternative<TerminalWanted>(e) ||
          std::holds_alternative<AgentSettingsWanted>(e))
        self->close_overview();
    });
  }
  return true;
}

// Can be called repeatedly: with no picker watched it just sets the fields to their empty values
// again.
void OverviewPanel::stop_watching_picker() {
  if (watched_picker_) watched_picker_->events.disconnect(picker_events_);
  watched_picker_ = nullptr;
  picker_events_ = 0;
}

void OverviewPanel::close_overview() {
  if (!open_) return;
  // Cleared before hide(), because hiding runs hideEvent, which calls this function again. The
  // second call returns at the guard above, so open_changed(false) is reported once per closing.
  open_ = false;
  permissions_ = false;
  model_picker_ = false;
  git_sub_.reset();
  git_key_.reset();
  git_facts_.reset();
  hide();
  if (hooks_.open_changed) hooks_.open_changed(false);
}

void OverviewPanel::hideEvent(QHideEvent* event) {
  QFrame::hideEvent(event);
  // A click outside closes the popup: the overview closes with it.
  close_overview();
}

// The flags are cleared even while the popover is closed; in that case refresh() builds nothing.
void OverviewPanel::leave_subpage() {
  permissions_ = false;
  model_picker_ = false;
  refresh();
}

void OverviewPanel::refresh() {
  if (open_) rebuild();
}

void OverviewPanel::watch_git(const OverviewInputs& in) {
  if (!git_ || !in.folder) {
    git_sub_.reset();
    git_key_.reset();
    return;
  }
  auto key = std::make_pair(in.device, *in.folder);
  // Rebuilds come with every hub change, so an unchanged device and folder must keep the running
  // subscription and its facts. The paths are compared with same_path rather than by `==`.
  if (git_key_ && git_key_->first == key.first && same_path(git_key_->second, key.second)) return;
  // The key is stored and the old facts are cleared before subscribing. The callback checks
  // against git_key_, and facts that arrived during subscribe() would otherwise be refused or
  // wiped.
  git_key_ = key;
  git_facts_.reset();
  QPointer<OverviewPanel> self(this);
  git_sub_ = git_->subscribe(in.device, *in.folder, [self, key](const GitFacts& facts) {
    // Facts for a folder or device that is no longer shown are dropped, as are those that arrive
    // after closing, when the key is empty.
    if (!self || !self->git_key_ || self->git_key_->first != key.first || !same_path(self->git_key_->second, key.second))
      return;
    OverviewGit g{key.first, key.second, facts.repo, facts.branch, facts.changes.size()};
    // Equal facts stop here, since a refresh replaces all the row widgets.
    if (self->git_facts_ == g) return;
    self->git_facts_ = std::move(g);
    self->refresh();
  });
}

void OverviewPanel::rebuild() {
  const MirrorState* s = hooks_.state ? hooks_.state() : nullptr;
  // Without a state or inputs the current content stays as it is.
  if (!s || !hooks_.inputs) return;
  OverviewInputs in = hooks_.inputs();
  in.permissions = permissions_;
  ModelPicker* picker = model_picker_ && hooks_.model_picker ? hooks_.model_picker() : nullptr;
  // True only with a real picker in hand, so a set flag without a picker does not ask for the
  // picker page.
  in.model_picker = picker != nullptr;
  in.now = hooks_.now ? hooks_.now() : 0;
  if (in.permissions || in.model_picker) {
    // The subpages do not poll git. With the key gone, the next overview build subscribes again.
    git_sub_.reset();
    git_key_.reset();
  } else {
    watch_git(in);
  }
  // Must follow watch_git, which clears the facts when the folder changed; read earlier, they
  // would describe the previous folder.
  in.git = git_facts_;
  page_ = overview_page(*s, in);
  if (page_.kind == OverviewPageKind::ModelPicker) {
    // The picker draws itself from the picker's changes: it is made once
    // per showing, so hub updates keep its search text and focus.
    if (picker_view_) return;
    auto* view = new ModelPickerView(*picker, kit_.renders, this);
    view->set_agent_icons(agent_icons_);
    set_content(view);
    picker_view_ = view;
    // fit() shows the view, so it runs before the focus request.
    fit();
    view->focus_search();
    return;
  }

  set_content(new QWidget(this));
  content_->setObjectName(page_.kind == OverviewPageKind::Permissions ? "overview-permissions" : "overview-page");
  auto* col = new QVBoxLayout(content_);
  col->setContentsMargins(8, 8, 8, 8);
  col->setSpacing(4);
  for (const OverviewRow& r : page_.rows) col->addWidget(row_widget(r));
  if (!page_.caption.empty()) {
    auto* caption = new ElidedText(QString::fromStdString(page_.caption), content_);
    caption->setObjectName("overview-cloud-caption");
    caption->setContentsMargins(8, 0, 8, 4);
    QFont f = caption->font();
    // Scales whatever size the style gives: a 10 pt font becomes 8.2 pt.
    f.setPointSizeF(f.pointSizeF() * 0.82);
    caption->setFont(f);
    QPalette pal = caption->palette();
    pal.setColor(QPalette::WindowText, tone(OverviewTone::Muted));
    caption->setPalette(pal);
    col->addWidget(caption);
  }
  if (page_.tasks) col->addWidget(tasks_widget(*page_.tasks));
  fit();
}

// Takes over `content` as the visible page. picker_view_ has to be cleared by hand when the picker
// is replaced: the view lives on until its deferred deletion, and rebuild() would take the still
// valid pointer to mean that the picker is showing. Hiding the old page at once also takes it out
// of the layout's size, which fit() computes next.
void OverviewPanel::set_content(QWidget* content) {
  // The old page is hidden now and deleted once the event that replaced
  // it (a click on one of its rows) is done.
  if (content_ == picker_view_) picker_view_ = nullptr;
  if (content_) {
    content_->hide();
    content_->deleteLater();
  }
  content_ = content;
  column_->addWidget(content_);
}

void OverviewPanel::fit() {
  // 320 px, or what a wider page (the model picker) needs.
  // Shown once built: its rows show with it, and the size below counts them.
  if (content_) content_->show();
  // The content's minimum width excludes the frame, so both frame edges are added. With a 1 px
  // frame, a page that needs 400 px gives 402, while one without a minimum width stays at 320.
  const int wanted = std::max(kWidth, content_ ? content_->minimumWidth() + 2 * frameWidth() : 0);
  // True for any change of width, narrower too. The right edge is what stays aligned with the
  // anchor, so going from 320 to 402 has to move the popover 82 px to the left.
  const bool wider = wanted != width();
  setFixedWidth(wanted);
  adjustSize();
  if (wider) place();
}

QColor OverviewPanel::tone(OverviewTone t) const {
  const BuiltTheme* theme = theme_of(this);
  switch (t) {
    case OverviewTone::Muted:
      return theme ? theme_color(*theme, ThemeSlot::MutedText) : palette().color(QPalette::PlaceholderText);
    case OverviewTone::Danger:
      return theme ? theme_color(*theme, ThemeSlot::Danger) : QColor(0xd0, 0x42, 0x3a);
    case OverviewTone::Warning:
      return theme ? theme_color(*theme, ThemeSlot::Warning) : QColor(0xd9, 0x8e, 0x04);
    case OverviewTone::Normal:
      // Normal shares the text colour below, which also serves any value not listed.
      break;
  }
  return theme ? theme_color(*theme, ThemeSlot::Text) : palette().color(QPalette::WindowText);
}

QWidget* OverviewPanel::row_widget(const OverviewRow& r) {
  // An inert row keeps its place but gets no click handler, hand cursor or hover, even if it names
  // a click.
  const bool clickable = r.click != OverviewClick::None && !r.inert;
  auto* w = new ClickRow(clickable, content_);
  w->setObjectName(QString::fromStdString(r.id));
  w->setFixedHeight(kRow);
  auto* h = new QHBoxLayout(w);
  h->setContentsMargins(8, 0, 8, 0);
  h->setSpacing(8);
  const qreal dpr = devicePixelRatioF();
  const BuiltTheme* theme = theme_of(this);
  const bool dark = theme && theme->dark;
  auto* lead = new QLabel(w);
  lead->setObjectName("overview-row-lead");
  // The 18 px box matches the 18 passed for bot avatars and group stacks below; the other leads
  // are drawn at kIcon.
  lead->setFixedSize(r.lead == OverviewLead::BotAvatar || r.lead == OverviewLead::GroupStack ? QSize(18, 18)
                                                                                            : QSize(kIcon, kIcon));
  switch (r.lead) {
    case OverviewLead::Icon:
      lead->setPixmap(kit_icon_pixmap(kit_.renders, r.lead_key, tone(r.lead_tone), kIcon, dpr));
      break;
    case OverviewLead::AgentIcon: {
      const QColor muted = theme ? theme_color(*theme, ThemeSlot::MutedText) : palette().color(QPalette::PlaceholderText);
      // Everything is captured by value because the lambda outlives this call: it runs again on
      // each picture_ready with the theme and pixel ratio the row was built with. Using `lead` as
      // the connection's context ends it when the label is destroyed.
      auto draw = [lead, icons = agent_icons_, agent = r.lead_key, dark, dpr, muted] {
        lead->setPixmap(icons->icon(agent, kIcon, dark, dpr, muted));
      };
      draw();
      // A chosen picture decoded later replaces the built-in icon.
      connect(agent_icons_, &AgentIcons::picture_ready, lead, draw);
      break;
    }
    case OverviewLead::BotAvatar: {
      const MirrorState* s = hooks_.state ? hooks_.state() : nullptr;
      std::string avatar;
      // Looks the bot up by its string id. If no bot matches, or its avatar is not a string,
      // `avatar` stays empty and avatar_pixmap gets just the key to go by.
      if (s)
        for (const auto& v : s->store.bots)
          if (const auto* id = v.find("id"); id && id->is_string() && id->as_string() == r.lead_key)
            if (const auto* a = v.find("avatar"); a && a->is_string()) avatar = a->as_string();
      lead->setPixmap(avatar_pixmap(kit_, avatar, r.lead_key, 18, dpr, dark, Qt::white));
      break;
    }
    case OverviewLead::WorkspaceAvatar: {
      const WorkspaceAvatarText text = workspace_avatar_text(
          r.lead_key.empty() ? std::nullopt : std::optional<std::string>(r.lead_key), r.label);
      lead->setPixmap(avatar_pixmap(kit_, text.text, r.label, kIcon, dpr, dark, Qt::white));
      break;
    }
    case OverviewLead::GroupStack: {
      // The chat's member avatars, the group emoji without any.
      std::vector<StackMember> members;
      const MirrorState* s = hooks_.state ? hooks_.state() : nullptr;
      uint64_t thread = 0;
      const char* end = r.lead_key.data() + r.lead_key.size();
      // The key must be a thread number from start to end. "42" gives thread 42 with `at` on the
      // end; "42x" stops early, and an empty or too large number sets `ec`. In those cases no
      // thread is looked up and the stack gets no members.
      auto [at, ec] = std::from_chars(r.lead_key.data(), end, thread);
      const core::Thread* t = s && ec == std::errc() && at == end ? mirror_thread(*s, thread) : nullptr;
      if (t && t->group && hooks_.group_members) members = hooks_.group_members(*t->group);
      auto* stack = new AvatarStackWidget(kit_, std::move(members), 18, dark, lead);
      stack->setObjectName("overview-group-stack");
      break;
    }
  }
  h->addWidget(lead);
  auto* label = new ElidedText(QString::fromStdString(r.label), w);
  label->setObjectName("overview-row-label");
  QPalette pal = label->palette();
  pal.setColor(QPalette::WindowText, tone(r.tone));
  label->setPalette(pal);
  h->addWidget(label, 1);
  if (!r.detail.empty()) {
    auto* detail = new QLabel(QString::fromStdString(r.detail), w);
    detail->setObjectName("overview-row-detail");
    QPalette dp = detail->palette();
    dp.setColor(QPalette::WindowText, tone(OverviewTone::Muted));
    detail->setPalette(dp);
    h->addWidget(detail);
  }
  if (!r.trailing.empty()) {
    auto* trail = new QLabel(w);
    trail->setObjectName("overview-row-trailing");
    trail->setFixedSize(kIcon, kIcon);
    trail->setPixmap(kit_icon_pixmap(kit_.renders, r.trailing,
                                     r.checked ? tone(OverviewTone::Normal) : tone(OverviewTone::Muted), kIcon, dpr));
    // With a theme, a checked mark is drawn again in the accent colour; without one, the normal
    // tone set above stays.
    if (r.checked && theme) trail->setPixmap(kit_icon_pixmap(kit_.renders, r.trailing, theme_color(*theme, ThemeSlot::Accent), kIcon, dpr));
    h->addWidget(trail);
  }
  if (!r.tooltip.empty()) w->setToolTip(QString::fromStdString(r.tooltip));
  if (r.inert) {
    auto* fade = new QGraphicsOpacityEffect(w);
    fade->setOpacity(0.5);
    w->setGraphicsEffect(fade);
  }
  // The row is captured by copy, since `r` lives in page_, which a rebuild during the click
  // overwrites. ClickRow in turn runs a copy of this function, so the row stays valid until
  // clicked() returns.
  if (clickable) w->on_click = [this, r] { clicked(r); };
  return w;
}

// Runs from inside a row's click, so a rebuild here replaces the very row that was clicked;
// set_content defers its deletion for that reason. `self` guards the cases that touch the panel
// after the run hook, which might have destroyed it.
void OverviewPanel::clicked(const OverviewRow& row) {
  QPointer<OverviewPanel> self(this);
  switch (row.click) {
    case OverviewClick::None:
      return;
    case OverviewClick::ShowPermissions:
      permissions_ = true;
      model_picker_ = false;
      rebuild();
      return;
    case OverviewClick::OpenModelPicker:
      // The popover stays open; with no agent for the thread nothing changes.
      if (!load_model_picker()) return;
      permissions_ = false;
      model_picker_ = true;
      rebuild();
      return;
    case OverviewClick::Back:
      permissions_ = false;
      rebuild();
      return;
    case OverviewClick::SetAccess:
      if (hooks_.run) hooks_.run(row);
      // Closes whatever the hook returned, unlike the surface rows below.
      if (self) close_overview();
      return;
    case OverviewClick::ShowFolderSurface:
    case OverviewClick::ShowFiles:
    case OverviewClick::ShowTerminal:
    case OverviewClick::ShowDiff: {
      // Without a run hook, or when the hook reports false, the popover stays open.
      const bool shown = hooks_.run && hooks_.run(row);
      if (shown && self) close_overview();
      return;
    }
    default:
      // Rows that lead elsewhere close the popover first.
      close_overview();
      if (hooks_.run) hooks_.run(row);
      return;
  }
}

QWidget* OverviewPanel::tasks_widget(const OverviewTasksSection& tasks) {
  auto* box = new QWidget(content_);
  box->setObjectName("overview-tasks");
  auto* col = new QVBoxLayout(box);
  col->setContentsMargins(0, 4, 0, 0);
  col->setSpacing(0);
  const qreal dpr = devicePixelRatioF();
  const QColor muted = tone(OverviewTone::Muted);
  // Captures by reference, which is fine as long as it is called only while this function builds
  // the section; it must not be stored or connected to a signal.
  auto icon_button = [&](QWidget* parent, const QString& id, std::string_view icon, const QString& tip) {
    auto* b = new QToolButton(parent);
    b->setObjectName(id);
    b->setFixedSize(kRow, kRow);
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setIcon(QIcon(kit_icon_pixmap(kit_.renders, icon, muted, kIcon, dpr)));
    b->setToolTip(tip);
    return b;
  };

  auto* header = new QWidget(box);
  header->setObjectName("overview-tasks-header");
  auto* hl = new QHBoxLayout(header);
  hl->setContentsMargins(8, 4, 0, 0);
  hl->setSpacing(4);
  auto* title = new ElidedText(ui_tr("Scheduled tasks"), header);
  QPalette pal = title->palette();
  pal.setColor(QPalette::WindowText, muted);
  title->setPalette(pal);
  hl->addWidget(title, 1);
  // Copied out because the click handlers outlive `tasks`, which belongs to the current page_.
  const std::optional<std::string> machine = tasks.machine;
  const uint64_t thread = tasks.thread_id;
  // Shared by the add button, the list button and the task titles. It closes the popover before
  // opening Settings, so the popup is not left above it.
  auto open_tasks = [this, machine](OverviewTasksOpening then) {
    close_overview();
    if (hooks_.open_tasks_settings) hooks_.open_tasks_settings(machine, then);
  };
  QToolButton* add = icon_button(header, "overview-tasks-new", "plus", ui_tr("New task"));
  connect(add, &QToolButton::clicked, this,
          [open_tasks, thread] { open_tasks({OverviewTasksOpening::Kind::NewForThread, thread, {}}); });
  hl->addWidget(add);
  QToolButton* all = icon_button(header, "overview-tasks-all", "sliders-horizontal", ui_tr("All scheduled tasks"));
  connect(all, &QToolButton::clicked, this, [open_tasks] { open_tasks({OverviewTasksOpening::Kind::List, 0, {}}); });
  hl->addWidget(all);
  col->addWidget(header);

  for (std::size_t i = 0; i < tasks.rows.size(); ++i) {
    const OverviewTaskRow& t = tasks.rows[i];
    // Object names count positions, not task ids: the same name can refer to another task after a
    // rebuild.
    const QString n = QString::number(i);
    auto* row = new QWidget(box);
    row->setObjectName("overview-task-row-" + n);
    row->setFixedHeight(44);
    auto* rl = new QHBoxLayout(row);
    rl->setContentsMargins(8, 0, 0, 0);
    rl->setSpacing(8);
    auto* status = new QLabel(row);
    status->setObjectName("overview-task-status-" + n);
    QPixmap pm = kit_icon_pixmap(kit_.renders, "calendar-clock", muted, kIcon, dpr);
    // A task that has never run gets the plain icon without a dot.
    if (t.last_status != core::RunStatus::Never) {
      const BuiltTheme* theme = theme_of(this);
      // Any status other than running, succeeded or failed falls through to the warning colour.
      ThemeSlot slot = t.last_status == core::RunStatus::Running     ? ThemeSlot::Accent
                       : t.last_status == core::RunStatus::Succeeded ? ThemeSlot::Success
                       : t.last_status == core::RunStatus::Failed    ? ThemeSlot::Danger
                                                                     : ThemeSlot::Warning;
      const QColor dot = theme ? theme_color(*theme, slot) : QColor(Qt::gray);
      QPainter p(&pm);
      p.setRenderHint(QPainter::Antialiasing);
      p.setPen(Qt::NoPen);
      p.setBrush(dot);
      // A 6 px dot in the top right corner: with a 16 px icon it spans 10 to 16 across and 0 to 6
      // down. The painter ends with this block, before the pixmap is handed to the label.
      p.drawEllipse(QRectF(kIcon - 6, 0, 6, 6));
      status->setProperty("status-dot", dot.name());
    }
    status->setPixmap(pm);
    rl->addWidget(status);

    // Only the text part takes the edit click, so the run button and the switch beside it keep
    // their own.
    auto* text = new ClickRow(true, row);
    text->setObjectName("overview-task-" + n);
    auto* tl = new QVBoxLayout(text);
    tl->setContentsMargins(0, 0, 0, 0);
    tl->setSpacing(0);
    tl->addWidget(new ElidedText(QString::fromStdString(t.title), text));
    auto* next = new ElidedText(QString::fromStdString(t.next_run), text);
    next->setObjectName("overview-task-next-" + n);
    QPalette np = next->palette();
    np.setColor(QPalette::WindowText, muted);
    next->setPalette(np);
    tl->addWidget(next);
    text->on_click = [open_tasks, id = t.id] { open_tasks({OverviewTasksOpening::Kind::EditTask, 0, id}); };
    rl->addWidget(text, 1);

    const bool running = t.last_status == core::RunStatus::Running;
    QToolButton* run = icon_button(row, "overview-task-run-" + n, running ? "loader-circle" : "play", ui_tr("Run now"));
    // A running task cannot be started again from here; the button is enabled by a later rebuild,
    // once the status has changed.
    run->setEnabled(!running);
    if (running) run->setCursor(Qt::ArrowCursor);
    connect(run, &QToolButton::clicked, this, [this, id = t.id] {
      if (hooks_.act) hooks_.act(run_task_action(id));
    });
    rl->addWidget(run);

    auto* on = new QCheckBox(row);
    on->setObjectName("overview-task-enabled-" + n);
    on->setChecked(t.enabled);
    // The switch follows the hub state: a toggle only asks for the change.
    connect(on, &QCheckBox::clicked, this, [this, on, id = t.id, was = t.enabled](bool wanted) {
      // The box has already flipped when `clicked` arrives, so it is put back first. For an
      // enabled task, a click gives wanted = false: the box returns to checked and the action asks
      // for false. setChecked does not emit `clicked`, so this does not call itself; with
      // `toggled` it would.
      on->setChecked(was);
      if (hooks_.act) hooks_.act(enable_task_action(id, wanted));
    });
    rl->addWidget(on);
    col->addWidget(row);
  }
  return box;
}

}  // namespace mirvane::desktop
