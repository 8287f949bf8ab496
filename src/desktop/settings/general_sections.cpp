// The General page's sidebar section switches: one row per section of
// the main window's sidebar, the last one switched on held on.
#include "desktop/settings/general_page.h"

#include <QCheckBox>
#include <QVBoxLayout>

namespace mirvane::desktop {

namespace {

struct SectionRow {
  const char* id;
  const char* title;
  const char* description;
};

constexpr SectionRow kSectionRows[] = {
    {"sidebar-show-projects", "Projects", "Show project folders and their threads in the sidebar."},
    {"sidebar-show-chats", "Chats", "Show standalone chats without a project folder in the sidebar."},
    {"sidebar-show-bots", "Bots", "Show Bots in the sidebar and picker. Scheduled tasks keep running when turned off."},
    {"sidebar-show-terminal", "Terminal",
     "Show the Terminal workspace with pages, tabs, and split panes in the sidebar."},
};

}  // namespace

void GeneralPage::add_section_rows(QVBoxLayout* card) {
  for (std::uint8_t i = 0; i < sections_.size(); ++i) {
    auto* box = new QCheckBox(this);
    box->setObjectName(kSectionRows[i].id);
    // A click asks the window's panel; the switch then shows what the
    // panel kept (a refused change springs back).
    QObject::connect(box, &QCheckBox::clicked, this, [this, i](bool on) {
      if (hooks_.set_sidebar_section) hooks_.set_sidebar_section(i, on);
      show_sections();
    });
    sections_[i] = box;
    add_row(card, kSectionRows[i].title, tr_text(kSectionRows[i].description), box);
  }
}

void GeneralPage::show_sections() {
  if (!sections_[0]) return;
  const std::optional<std::array<bool, 4>> flags = hooks_.sidebar_sections ? hooks_.sidebar_sections() : std::nullopt;
  std::array<bool, 4> on = flags.value_or(std::array<bool, 4>{});
  // With every flag off, Projects shows: its switch reads on.
  if (!on[0] && !on[1] && !on[2] && !on[3] && flags) on[0] = true;
  int shown = 0;
  for (bool b : on) shown += b ? 1 : 0;
  for (size_t i = 0; i < sections_.size(); ++i) {
    sections_[i]->setChecked(on[i]);
    // The last section on cannot be switched off here; without a main
    // window nothing can be switched.
    sections_[i]->setEnabled(flags.has_value() && !(on[i] && shown < 2));
  }
}

}  // namespace mirvane::desktop
