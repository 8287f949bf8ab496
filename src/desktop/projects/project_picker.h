// The project picker of the composer's popover, as a model: where the next
// conversation goes (a project folder of the workspace, "Chats only", or a
// bot when bots are available), with "New project" and "New Bot", and a
// search over both lists. It stores no choice: each choice is an event for
// its owner. Plain C++; UI thread.
#pragma once

#include "desktop/hub/signal.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace mirvane::desktop {

struct PickerBot {
  PickerBot(std::string i, std::string n, std::string a) : id(std::move(i)), name(std::move(n)), avatar(std::move(a)) {}
  std::string id;
  std::string name;
  // The avatar in the text form the bot avatars take ("mascot:cat:red", an emoji).
  std::string avatar;
  bool operator==(const PickerBot&) const = default;
};

struct NoSelection {
  bool operator==(const NoSelection&) const = default;
};
struct BotId {
  std::string id;
  bool operator==(const BotId&) const = default;
};
// A folder path, a bot id, or no project ("Chats only").
using PickerSelection = std::variant<NoSelection, std::filesystem::path, BotId>;

struct ProjectPickerEvent {
  enum class Kind : uint8_t { PickProject, PickBot, NoProject, NewProject, NewBot };
  explicit ProjectPickerEvent(Kind k) : kind(k) {}
  Kind kind;
  std::filesystem::path folder;
  std::string bot;
};

// One line of the drawn list.
struct PickerRow {
  enum class Kind : uint8_t { Heading, NewProject, Project, NoProject, NewBot, Bot, Separator, Empty };
  PickerRow(Kind k, std::string i, std::string l) : kind(k), id(std::move(i)), label(std::move(l)) {}
  Kind kind;
  // The element id ("new-project", "project-pick:0", "no-project",
  // "new-bot", "bot-pick:1"); empty for headings, separators, the empty
  // line.
  std::string id;
  // The translated text or the project's or bot's name.
  std::string label;
  bool selected = false;
  // A Project row's folder; a Bot row's bot.
  std::filesystem::path folder;
  std::optional<PickerBot> bot;
};

class ProjectPicker {
 public:
  // `name`: a folder's display name (by default the project-name table's).
  explicit ProjectPicker(std::function<std::string(const std::filesystem::path&)> name = {});

  // Fresh items for an opening; the query stays.
  void set_items(std::vector<std::filesystem::path> projects, std::vector<PickerBot> bots, bool show_bots,
                 PickerSelection selection);
  void set_query(std::string text);
  const std::string& query() const { return query_; }
  // "Search projects or bots…" while bots are offered, else "Search
  // projects…"; translated.
  std::string placeholder() const;

  std::vector<std::filesystem::path> matching_projects() const;
  std::vector<PickerBot> matching_bots() const;
  // The list as drawn now.
  std::vector<PickerRow> rows() const;

  // Enter: the first matching project, else the first matching bot.
  void enter();
  // A click on a row of `rows()`.
  void click(const PickerRow& row);

  Signal<ProjectPickerEvent> events;
  Signal<> changed;

 private:
  std::function<std::string(const std::filesystem::path&)> name_;
  std::vector<std::filesystem::path> projects_;
  std::vector<PickerBot> bots_;
  bool show_bots_ = false;
  PickerSelection selection_;
  std::string query_;
};

}  // namespace mirvane::desktop
