#include "desktop/shell/sidebar_view.h"

#include "core/i18n/i18n.h"
#include "desktop/kit/avatar_stack.h"
#include "desktop/shell/frame_colors.h"
#include "desktop/shell/update_button.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QVBoxLayout>

namespace mirvane::desktop {

namespace {

struct SectionInfo {
  const char* id;
  const char* label;
  const char* icon;
};

constexpr std::array<SectionInfo, 4> kSections{{
    {"sidebar-projects", "Projects", "folder-code"},
    {"sidebar-chats", "Chats", "message-circle"},
    {"sidebar-bots", "Bots", "bot"},
    {"sidebar-terminal", "Terminal", "square-terminal"},
}};

QString ui_text(std::string_view text) { return QString::fromStdString(core::i18n_translate_owned(text)); }

QToolButton* icon_button(QWidget* parent, const char* id, const QString& label, const QString& tooltip) {
  auto* b = new QToolButton(parent);
  b->setObjectName(id);
  b->setAccessibleName(label);
  b->setToolTip(tooltip);
  b->setAutoRaise(true);
  b->setCursor(Qt::PointingHandCursor);
  b->setFixedSize(28, 28);
  return b;
}

}  // namespace

SectionTab::SectionTab(SidebarSection section, QWidget* parent) : QToolButton(parent), section_(section) {
  const SectionInfo& info = kSections[static_cast<size_t>(section)];
  setObjectName(info.id);
  setAccessibleName(ui_text(info.label));
  setToolTip(ui_text(info.label));
  setCheckable(true);
  setAutoRaise(true);
  setCursor(Qt::PointingHandCursor);
}

void SectionTab::set_activity(SectionActivity activity) {
  if (activity == activity_) return;
  activity_ = activity;
  update();
}

void SectionTab::paintEvent(QPaintEvent* event) {
  QToolButton::paintEvent(event);
  // The shown section needs no dot.
  if (isChecked() || (!activity_.running && !activity_.unread)) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(activity_.running ? frame_color(this, ThemeSlot::Success, QPalette::Link)
                               : frame_color(this, ThemeSlot::Accent, QPalette::Highlight));
  const QSize icon = iconSize();
  const int x = (width() + icon.width()) / 2 - 2;
  const int y = (height() - icon.height()) / 2 - 3;
  p.drawEllipse(QRect(x, y, 6, 6));
}

SidebarView::SidebarView(AgentPanel& panel, SvgRenderCache& icons, QWidget* parent)
    : QWidget(parent), panel_(panel), icons_(icons) {
  setObjectName("sidebar");
  setAutoFillBackground(true);
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);

  // The top row leaves room for the window buttons at its left.
  auto* top = new QWidget(this);
  top->setObjectName("sidebar-top");
  top->setFixedHeight(36);
  auto* top_row = new QHBoxLayout(top);
  top_row->setContentsMargins(86, 4, 8, 0);
  top_row->setSpacing(4);
  // The workspace switcher: avatar, title, chevron.
  workspace_ = new QToolButton(top);
  workspace_->setObjectName("workspace-switcher");
  workspace_->setAutoRaise(true);
  workspace_->setCursor(Qt::PointingHandCursor);
  workspace_->setMinimumWidth(0);
  workspace_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  workspace_->setFixedHeight(28);
  auto* switcher = new QHBoxLayout(workspace_);
  switcher->setContentsMargins(6, 0, 6, 0);
  switcher->setSpacing(6);
  workspace_avatar_ = new WorkspaceAvatar(std::nullopt, "", 18,
                                          frame_color(this, ThemeSlot::SecondaryBackground, QPalette::Button),
                                          workspace_);
  switcher->addWidget(workspace_avatar_);
  workspace_title_ = new QLabel(workspace_);
  workspace_title_->setObjectName("workspace-switcher-title");
  workspace_title_->setMinimumWidth(0);
  workspace_title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  switcher->addWidget(workspace_title_, 1);
  auto* chevron = new QLabel(workspace_);
  chevron->setPixmap(frame_icon(icons_, this, "chevron-down").pixmap(16, 16));
  switcher->addWidget(chevron);
  top_row->addWidget(workspace_, 1);
  search_ = icon_button(top, "sidebar-search", ui_text("Search"), ui_text("Search"));
  search_->setIcon(frame_icon(icons_, this, "search"));
  top_row->addWidget(search_);
  root->addWidget(top);

  auto* middle = new QHBoxLayout();
  middle->setContentsMargins(0, 0, 0, 0);
  middle->setSpacing(0);
  rail_ = new QWidget(this);
  rail_->setObjectName("sidebar-rail");
  rail_->setFixedWidth(48);
  rail_layout_ = new QVBoxLayout(rail_);
  rail_layout_->setContentsMargins(0, 12, 0, 12);
  rail_layout_->setSpacing(8);
  rail_layout_->setAlignment(Qt::AlignHCenter);
  middle->addWidget(rail_);
  list_ = new QListWidget(this);
  list_->setObjectName("thread_list");
  list_->setFrameShape(QFrame::NoFrame);
  list_->setUniformItemSizes(true);
  middle->addWidget(list_, 1);
  root->addLayout(middle, 1);

  bottom_ = new QWidget(this);
  bottom_->setObjectName("sidebar-bottom");
  bottom_layout_ = new QHBoxLayout(bottom_);
  bottom_layout_->setContentsMargins(12, 8, 12, 8);
  bottom_layout_->setSpacing(8);
  switcher_ = new QWidget(bottom_);
  switcher_->setObjectName("sidebar-switcher");
  switcher_layout_ = new QHBoxLayout(switcher_);
  switcher_layout_->setContentsMargins(4, 4, 4, 4);
  switcher_layout_->setSpacing(2);
  buttons_ = new QWidget(bottom_);
  buttons_layout_ = new QHBoxLayout(buttons_);
  buttons_layout_->setContentsMargins(4, 4, 4, 4);
  buttons_layout_->setSpacing(2);
  root->addWidget(bottom_);

  for (size_t i = 0; i < tabs_.size(); ++i) {
    auto* tab = new SectionTab(static_cast<SidebarSection>(i), this);
    tab->setIcon(frame_icon(icons_, this, kSections[i].icon));
    connect(tab, &QToolButton::clicked, this, [this, i] {
      if (!building_) Q_EMIT section_chosen(static_cast<int>(i));
    });
    tabs_[i] = tab;
  }
  usage_ = icon_button(this, "open-usage", ui_text("Usage"), ui_text("Usage (\u21e7\u2318U)"));
  usage_->setIcon(frame_icon(icons_, this, "chart-area"));
  settings_ = icon_button(this, "open-settings", ui_text("Settings"), ui_text("Settings (\u2318,)"));
  settings_->setIcon(frame_icon(icons_, this, "settings"));
  update_ = new UpdateButton(icons_, this);
  update_->hide();
  rail_line_ = new QWidget(this);
  rail_line_->setObjectName("sidebar-rail-line");
  rail_line_->setFixedSize(20, 1);
  rail_line_->setAutoFillBackground(true);
  connect(update_, &QAbstractButton::clicked, this, [this] { Q_EMIT install_asked(); });
  connect(usage_, &QToolButton::clicked, this, [this] { Q_EMIT usage_asked(); });
  connect(settings_, &QToolButton::clicked, this, [this] { Q_EMIT settings_asked(); });
  connect(search_, &QToolButton::clicked, this, [this] { Q_EMIT search_asked(); });
  connect(workspace_, &QToolButton::clicked, this, [this] { Q_EMIT workspace_menu_asked(); });
  connect(list_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
    if (!building_ && item) Q_EMIT thread_chosen(item->data(Qt::UserRole).toULongLong());
  });
  connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    if (!building_ && item) Q_EMIT thread_chosen(item->data(Qt::UserRole).toULongLong());
  });
}

void SidebarView::place(core::SidebarLayout layout) {
  if (placed_ && layout == layout_) return;
  placed_ = true;
  layout_ = layout;
  for (auto* l : {static_cast<QBoxLayout*>(rail_layout_), static_cast<QBoxLayout*>(switcher_layout_),
                  static_cast<QBoxLayout*>(buttons_layout_), static_cast<QBoxLayout*>(bottom_layout_)})
    while (QLayoutItem* item = l->takeAt(0)) delete item;
  const bool rail = layout == core::SidebarLayout::Left;
  const bool list_row = layout == core::SidebarLayout::List;
  rail_->setVisible(rail);
  for (auto* tab : tabs_) {
    tab->setParent(rail ? rail_ : switcher_);
    if (rail) {
      tab->setFixedSize(34, 34);
      tab->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
      rail_layout_->addWidget(tab);
    } else {
      tab->setMinimumSize(0, 28);
      tab->setMaximumSize(QWIDGETSIZE_MAX, 28);
      tab->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
      switcher_layout_->addWidget(tab);
    }
  }
  rail_line_->setParent(rail ? rail_ : this);
  rail_line_->setVisible(rail);
  if (rail) {
    rail_layout_->addStretch(1);
    rail_layout_->addWidget(rail_line_, 0, Qt::AlignHCenter);
    update_->setParent(rail_);
    update_->set_radius(10);
    rail_layout_->addWidget(update_, 0, Qt::AlignHCenter);
    usage_->setParent(rail_);
    settings_->setParent(rail_);
    for (auto* b : {usage_, settings_}) {
      b->setFixedSize(34, 34);
      b->setToolButtonStyle(Qt::ToolButtonIconOnly);
      rail_layout_->addWidget(b);
    }
  } else {
    update_->setParent(buttons_);
    usage_->setParent(buttons_);
    settings_->setParent(list_row ? bottom_ : buttons_);
    usage_->setFixedSize(28, 28);
    if (list_row) {
      // The list layout's settings row carries its label.
      settings_->setText(ui_text("Settings"));
      settings_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
      settings_->setMinimumSize(0, 32);
      settings_->setMaximumSize(QWIDGETSIZE_MAX, 32);
      settings_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
      bottom_layout_->addWidget(settings_, 1);
      bottom_layout_->addWidget(buttons_);
      buttons_layout_->addWidget(usage_);
      update_->set_radius(8);
      buttons_layout_->addWidget(update_);
    } else {
      settings_->setToolButtonStyle(Qt::ToolButtonIconOnly);
      settings_->setFixedSize(28, 28);
      bottom_layout_->addWidget(switcher_, 1);
      bottom_layout_->addWidget(buttons_);
      buttons_layout_->addWidget(usage_);
      buttons_layout_->addWidget(settings_);
      update_->set_radius(28);
      buttons_layout_->addWidget(update_);
    }
  }
  // A widget given a new parent is hidden until shown again.
  update_->setVisible(update_offered_);
  switcher_->setVisible(layout == core::SidebarLayout::Bottom);
}

void SidebarView::show_update(const std::optional<std::string>& version) {
  update_offered_ = version.has_value();
  if (version) update_->set_version(*version);
  update_->setVisible(update_offered_);
}

void SidebarView::refresh(const std::vector<uint64_t>& order, const TitleOf& title, core::SidebarLayout layout,
                          bool usage_button, const std::string& workspace_title,
                          const std::optional<std::string>& workspace_icon) {
  building_ = true;
  place(layout);
  workspace_avatar_->set_workspace(workspace_icon, workspace_title);
  workspace_title_->setText(QString::fromStdString(workspace_title));
  workspace_->setToolTip(workspace_title_->text());
  const SidebarSection shown = panel_.effective_sidebar_tab();
  std::vector<SidebarSection> visible;
  for (auto* tab : tabs_) {
    const SidebarSection s = tab->section();
    const bool on = panel_.section_visible(s);
    // The list layout has no section tabs.
    tab->setVisible(on && layout != core::SidebarLayout::List);
    if (on) visible.push_back(s);
    tab->setChecked(s == shown);
    // The terminal's own activity comes with its panes.
    tab->set_activity(s == SidebarSection::Terminal ? SectionActivity{} : panel_.sidebar_section_activity(s));
  }
  // A single section needs no switcher in the bottom bar.
  if (layout == core::SidebarLayout::Bottom) switcher_->setVisible(visible.size() >= 2);
  usage_->setVisible(usage_button);
  QPalette line = rail_line_->palette();
  line.setColor(QPalette::Window, frame_color(this, ThemeSlot::Border, QPalette::Mid));
  rail_line_->setPalette(line);
  if (hint_) {
    usage_->setToolTip(QString::fromStdString(hint_(core::i18n_translate_owned("Usage (\u21e7\u2318U)"), "mirvane::OpenUsage")));
    settings_->setToolTip(
        QString::fromStdString(hint_(core::i18n_translate_owned("Settings (\u2318,)"), "mirvane::OpenSettings")));
  }
  refresh_list(order, title);
  building_ = false;
}

void SidebarView::refresh_list(const std::vector<uint64_t>& order, const TitleOf& title) {
  const std::vector<uint64_t> ids = panel_.section_threads(panel_.effective_sidebar_tab(), order);
  // Rebuilt only when the rows differ, so the scroll and the current row
  // survive pulls that changed nothing shown here.
  bool same = list_->count() == static_cast<int>(ids.size());
  for (int i = 0; same && i < list_->count(); ++i)
    same = list_->item(i)->data(Qt::UserRole).toULongLong() == ids[static_cast<size_t>(i)] &&
           list_->item(i)->text().toStdString() == title(ids[static_cast<size_t>(i)]);
  if (!same) {
    list_->clear();
    for (uint64_t id : ids) {
      auto* item = new QListWidgetItem(QString::fromStdString(title(id)), list_);
      item->setData(Qt::UserRole, QVariant::fromValue<qulonglong>(id));
    }
  }
  const std::optional<uint64_t> selected = panel_.selected_thread();
  for (int i = 0; i < list_->count(); ++i) {
    if (selected && list_->item(i)->data(Qt::UserRole).toULongLong() == *selected) {
      if (list_->currentRow() != i) list_->setCurrentRow(i);
      return;
    }
  }
}

}  // namespace mirvane::desktop
