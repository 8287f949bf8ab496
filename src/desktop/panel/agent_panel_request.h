// What the agent panel asks of its window: show a file, open a surface,
// switch the project, open a settings page. The window's workspace
// carries each one out; the panel never reaches into the window.
#pragma once

#include "base/codec/value.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

namespace mirvane::desktop {

enum class AgentPanelRequestKind : uint8_t {
  ShowFile,
  RevealFile,
  OpenUrl,
  ShowUiCard,
  OpenFolderInEditor,
  SetProject,
  FilesChanged,
  RefreshSettings,
  OpenTerminal,
  ShowInSurfaces,
  OpenAgentSettings,
  OpenCloudAgentSettings,
  OpenWebhookBotSettings,
  OpenAutomationSettings,
  OpenWorkspaceSettings,
  EditScheduledTask,
  CloseOverview,
  ChooseModel,
  OpenProjectDialog,
};

struct AgentPanelRequest {
  explicit AgentPanelRequest(AgentPanelRequestKind k) : kind(k) {}

  AgentPanelRequestKind kind;
  // The device a location or settings page is on (none: this device).
  std::optional<std::string> device;
  // The file or folder of ShowFile, RevealFile, OpenFolderInEditor and
  // SetProject.
  std::optional<std::filesystem::path> path;
  // OpenTerminal's command and title, ShowInSurfaces' name, the task id of
  // EditScheduledTask.
  std::optional<std::string> text;
  std::optional<std::string> title;
  // The record an OpenUrl, ShowUiCard or ShowInSurfaces request carries.
  base::codec::Value item;
};

// A question put to the user before an operation that cannot be taken
// back: the prompt's title and text and the label of the button that goes
// ahead (the other one is "Cancel"). Texts are translated.
struct ConfirmPrompt {
  ConfirmPrompt(std::string t, std::string b, std::string c)
      : title(std::move(t)), body(std::move(b)), confirm(std::move(c)) {}
  std::string title;
  std::string body;
  std::string confirm;
  bool operator==(const ConfirmPrompt&) const = default;
};

// Where the workspace stands, as requests see it.
struct RequestBase {
  std::optional<std::filesystem::path> folder;
  std::optional<std::filesystem::path> work_folder;
  // The device and folder of a selection that lives on another device.
  std::optional<std::pair<std::string, std::optional<std::filesystem::path>>> remote;
};

struct ResolvedLocation {
  std::optional<std::string> device;
  std::filesystem::path path;
  bool operator==(const ResolvedLocation&) const = default;
};

// The location of a ShowFile or RevealFile request: a relative path is
// taken from the remote folder, else the work folder, else the project
// folder; the request's device replaces the base's.
ResolvedLocation resolve_request_location(const RequestBase& base, const AgentPanelRequest& request);

// Whether a SetProject request switches the project: it names another
// folder than the current one (paths compared as paths).
bool set_project_switches(const std::optional<std::filesystem::path>& current,
                          const std::optional<std::filesystem::path>& requested);

// Paths equal component by component (a trailing or doubled separator
// makes no difference).
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);
bool same_path(const std::optional<std::filesystem::path>& a,
               const std::optional<std::filesystem::path>& b);

}  // namespace mirvane::desktop
