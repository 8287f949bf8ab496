// The Project Overview popover ("project-overview"): a 320 px column of
// 28 px rows for the selected chat, built from overview_page on every
// showing and hub change, then the selected thread's scheduled tasks. A
// click on a row closes the popover first (the surface rows only once the
// surface showed) and hands the row to the window; the access row and the
// back row only switch the page, as does a Ready agent row, whose page is
// the composer's model picker drawn whole (a pick that completes the
// choice, or a wish for the terminal or the agent settings, closes the
// popover). The task switch shows the hub state's
// `enabled`: a toggle sends `EnableTask` and the switch moves once the
// hub state says so. While open it keeps the shown folder's git facts
// fresh. UI thread only.
#pragma once

#include "desktop/composer/model_picker.h"
#include "desktop/kit/avatar_stack.h"
#include "desktop/kit/kit_context.h"
#include "desktop/overview/overview_page.h"
#include "desktop/panel/git_poller.h"

#include <QFrame>
#include <QPointer>

#include <functional>
#include <optional>
#include <string>

class QVBoxLayout;

namespace mirvane::desktop {

class AgentIcons;
class ModelPickerView;

// Which Settings follow-up a tasks click asks for.
struct OverviewTasksOpening {
  enum class Kind { List, NewForThread, EditTask };
  Kind kind = Kind::List;
  uint64_t thread = 0;
  std::string task;
};

struct OverviewHooks {
  std::function<const MirrorState*()> state;
  // The window's side of the inputs (selection, location, project folder,
  // agent row, device name); the panel adds the git facts, the page flag
  // and the time.
  std::function<OverviewInputs()> inputs;
  // Sends a hub action; a refusal is the sender's to report.
  std::function<void(base::codec::Value action)> act;
  // Carries out a row's click; true when what it asked for was shown.
  std::function<bool(const OverviewRow& row)> run;
  // Opens Settings on the Scheduled tasks page of `device`.
  std::function<void(const std::optional<std::string>& device, const OverviewTasksOpening& then)> open_tasks_settings;
  std::function<int64_t()> now;
  // The popover opened (true) or closed (false).
  std::function<void(bool open)> open_changed;
  // The composer's model picker, which the model picker page shows; it
  // outlives the panel.
  std::function<ModelPicker*()> model_picker;
  // Whom a group chat's avatar stack shows.
  std::function<std::vector<StackMember>(const core::Chat& chat)> group_members;
};

class OverviewPanel : public QFrame {
  Q_OBJECT
 public:
  // `git`: where the folder's git facts come from (none: no git rows).
  OverviewPanel(KitContext& kit, OverviewHooks hooks, GitPollers* git, QWidget* parent = nullptr);
  ~OverviewPanel() override;

  // Opens the popover under `anchor` on the overview page (not the
  // permissions page), or closes it.
  void show_for(QWidget* anchor);
  // Opens the popover on the model picker page, loaded with the selected
  // thread's agent, model and effort; false (and nothing opens) when no
  // agent answers for it.
  bool show_model_picker(QWidget* anchor);
  void close_overview();
  bool permissions() const { return permissions_; }
  bool model_picker_shown() const { return model_picker_; }
  // Another bot or kind of chat is selected: back to the overview page.
  void leave_subpage();
  // Builds the rows again from the hub state (a no-op while closed).
  void refresh();
  const OverviewPage& page() const { return page_; }

 protected:
  void hideEvent(QHideEvent* event) override;

 private:
  void open_at(QWidget* anchor);
  void place();
  void rebuild();
  void set_content(QWidget* content);
  void fit();
  // Hands the selected thread's choice to the composer's picker and
  // watches its picks; false when no agent answers.
  bool load_model_picker();
  void stop_watching_picker();
  void clicked(const OverviewRow& row);
  void watch_git(const OverviewInputs& in);
  QWidget* row_widget(const OverviewRow& row);
  QWidget* tasks_widget(const OverviewTasksSection& tasks);
  QColor tone(OverviewTone t) const;

  KitContext& kit_;
  AgentIcons* agent_icons_ = nullptr;
  OverviewHooks hooks_;
  GitPollers* git_ = nullptr;
  GitPollers::Subscription git_sub_;
  std::optional<std::pair<std::optional<std::string>, std::filesystem::path>> git_key_;
  std::optional<OverviewGit> git_facts_;
  bool permissions_ = false;
  bool model_picker_ = false;
  bool open_ = false;
  QPointer<QWidget> anchor_;
  ModelPicker* watched_picker_ = nullptr;
  uint64_t picker_events_ = 0;
  QPointer<ModelPickerView> picker_view_;
  OverviewPage page_;
  QVBoxLayout* column_ = nullptr;
  QWidget* content_ = nullptr;
};

}  // namespace mirvane::desktop
