// The "terminal" surface: one terminal in the side area, or the notice that
// says why none started. A surface made by the kind follows the context (a
// new terminal when the device, folder, bot or thread changes): the
// persistent terminal of its key in the terminal service of this computer
// or of the device (the same key reaching the same session, which outlives
// the surface), or, for a device's bot or thread, a shell opened there. A
// detached one, opened for a command, keeps its terminal.
//
// UI thread only.
#pragma once

#include "desktop/surfaces/surface_context.h"
#include "desktop/surfaces/views/surface_widget.h"
#include "desktop/theme/theme_build.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

class QLabel;
class QVBoxLayout;

namespace mirvane::desktop {

class TerminalView;

// A short title for a terminal running `command`: its last single-quoted
// part (else the whole), cut to the last path component, without a
// trailing ".exe" or ".cmd".
std::string command_title(std::string_view command);

// The id of the persistent terminal a side surface keeps for (device,
// folder, text): "surface-" and 16 hexadecimal digits of a stable hash of
// the three, the same for the same key in every run.
std::string terminal_surface_id(const std::optional<std::string>& device,
                                const std::optional<std::filesystem::path>& folder,
                                const std::optional<std::string>& text);

class TerminalSurface : public SurfaceView, public SurfaceWidget {
 public:
  // Follows `context`.
  TerminalSurface(const SurfaceContext& context, const BuiltTheme& theme);
  // Detached: a shell in the app's "threads" folder with `command` typed
  // into it; on `device`, the command followed by its login shell there.
  static std::unique_ptr<TerminalSurface> open_detached(const std::optional<std::string>& device,
                                                        const std::optional<std::string>& command,
                                                        const BuiltTheme& theme);
  ~TerminalSurface() override;

  QWidget* widget() override { return root_.get(); }
  void set_context(const SurfaceContext& context) override;
  void set_active(bool active) override;

  // The terminal shown, or null when the notice shows.
  TerminalView* terminal() const { return terminal_; }
  // The notice's text (empty while a terminal shows).
  std::string message() const;
  bool detached() const { return detached_; }
  const std::optional<std::filesystem::path>& folder() const { return folder_; }

 private:
  explicit TerminalSurface(const BuiltTheme& theme);
  // Replaces the content with a shell for the surface's fields.
  void start(const std::optional<std::string>& command);
  void show_message(const std::string& text);
  void clear_content();

  BuiltTheme theme_;
  std::unique_ptr<QWidget> root_;
  QVBoxLayout* layout_ = nullptr;
  TerminalView* terminal_ = nullptr;
  QLabel* notice_ = nullptr;
  std::optional<std::uint64_t> thread_;
  std::optional<std::string> device_;
  std::optional<std::filesystem::path> folder_;
  std::optional<std::string> bot_;
  bool detached_ = false;
};

}  // namespace mirvane::desktop
