// The context the workspace gives its side area, copied whole into every
// surface view, and the interface each surface view offers the host.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>

namespace mirvane::desktop {

struct SurfaceContext {
  std::optional<std::uint64_t> thread;
  // None: this computer. Ids starting with "ssh:" name SSH devices.
  std::optional<std::string> device;
  std::optional<std::filesystem::path> folder;
  std::optional<std::filesystem::path> display_folder;
  // The git top level of `folder`; the host fills it in.
  std::optional<std::filesystem::path> repo_root;
  std::optional<std::string> bot;
  // While set only files, preview, browser, terminal and generative_ui show.
  bool restricted = false;
};

// Requests a surface sends to its host.
struct OpenFileRequest {
  std::filesystem::path path;
};
struct OpenInEditorRequest {
  std::filesystem::path path;
  std::optional<std::string> device;
};
struct OpenUrlRequest {
  std::string url;
};
struct SendToThreadRequest {
  std::string text;
  std::uint64_t thread = 0;
};
// The view's tab_name changed: the tab strip draws it again.
struct TabNameChangedRequest {};
using SurfaceRequest = std::variant<OpenFileRequest, OpenInEditorRequest, OpenUrlRequest, SendToThreadRequest,
                                    TabNameChangedRequest>;

// The callback every view gets; it holds its host weakly, so a request
// after the host is gone is dropped.
using HostEvents = std::function<void(const SurfaceRequest&)>;

// What the host calls on the view of a tab. UI thread only. The view's
// widget is the Qt side's matter (see surface_widget.h).
class SurfaceView {
 public:
  virtual ~SurfaceView() = default;
  virtual void set_context(const SurfaceContext& context) { (void)context; }
  // The tab's content came on screen (true) or left it (false).
  virtual void set_active(bool active) { (void)active; }
  virtual void refresh() {}
  // Only the browser acts on it.
  virtual void open_url(const std::string& url) { (void)url; }
  // Only the Files surface acts on it: reveals the path in its tree.
  virtual void show_path(const std::optional<std::string>& device,
                         const std::filesystem::path& path) {
    (void)device;
    (void)path;
  }
  // Only a preview answers true, for the file it shows.
  virtual bool shows_file(const std::optional<std::string>& device,
                          const std::filesystem::path& path) const {
    (void)device;
    (void)path;
    return false;
  }
  // Saves edited content; whether the view handled the request.
  virtual bool save() { return false; }
  // What its tab is named by while the tab has no title of its own (the
  // browser: the page's title or host); none: the kind's label. A view
  // whose name changes sends a TabNameChangedRequest.
  virtual std::optional<std::string> tab_name() const { return std::nullopt; }
  // The web address shown (the browser); none for other views.
  virtual std::optional<std::string> page_url() const { return std::nullopt; }
};

// Devices compare as text, folders as paths component by component.
bool same_device(const std::optional<std::string>& a, const std::optional<std::string>& b);

// http:// or https:// (any case) with a host: the only URLs the side area
// opens.
bool is_web_url(std::string_view url);

}  // namespace mirvane::desktop
