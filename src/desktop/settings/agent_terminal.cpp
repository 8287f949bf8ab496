/*
 * Starts the page's terminals and gives them a window when needed. The two start functions return
 * a view without a parent window, or an error; show_terminal_window then takes ownership of such a
 * view. The main difference is who resolves variable references: this process does so for a local
 * start, while on a device the shell there gets them as written. A window hands its view back
 * through `closed` when it is destroyed, so a running terminal can move back into the page.
 */
#include "desktop/settings/agent_terminal.h"

#include "platform/env/env.h"
#include "zorbel/agents/backends/agent_info_build.h"
#include "zorbel/shell_quote.h"

#include <QCloseEvent>
#include <QVBoxLayout>

#include <cstdlib>

namespace mirvane::desktop {

namespace {

// The variable a value that is only "${NAME}" or "$NAME" names.
std::optional<std::string> reference(const std::string& value) {
  // Only a value that is a reference as a whole counts. "${A}" gives "A"; "${}" is too short for
  // the first form, falls to the second as "{}" and fails the character check; "$HOME/bin" fails
  // on the slash and remains plain text.
  std::string name;
  if (value.size() > 3 && value.starts_with("${") && value.ends_with('}'))
    name = value.substr(2, value.size() - 3);
  else if (value.size() > 1 && value.front() == '$')
    name = value.substr(1);
  if (name.empty()) return std::nullopt;
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    // A digit is accepted from the second character on, so "$A1" is a reference and "$1" isn't.
    if (!letter && !(i > 0 && c >= '0' && c <= '9')) return std::nullopt;
  }
  return name;
}

// A reference taken from this process's environment (empty when unset).
std::string expanded(const std::string& value) {
  auto name = reference(value);
  if (!name) return value;
  return platform::env(*name, platform::Empty::kept).value_or(std::string());
}

class TerminalWindow : public QWidget {
 public:
  TerminalWindow(std::unique_ptr<TerminalView> view, std::function<void(std::unique_ptr<TerminalView>)> closed)
      : view_(std::move(view)), closed_(std::move(closed)) {
    // Closing has to destroy the window, because the view is handed back in the destructor.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName("agent-terminal-window");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    view_->setParent(this);
    layout->addWidget(view_.get());
    view_->show();
    resize(760, 460);
  }
  ~TerminalWindow() override {
    if (!view_) return;
    // The view must leave the window before ~QWidget runs, which would delete it as a child
    // although a unique_ptr owns it. Without a `closed` callback the view is destroyed together
    // with the member.
    layout()->removeWidget(view_.get());
    view_->setParent(nullptr);
    if (closed_) closed_(std::move(view_));
  }

 private:
  std::unique_ptr<TerminalView> view_;
  std::function<void(std::unique_ptr<TerminalView>)> closed_;
};

}  // namespace

base::Result<std::unique_ptr<TerminalView>> start_command_terminal(const std::optional<std::string>& device,
                                                                   const std::string& command) {
  return TerminalView::run_command(device, command);
}

base::Result<std::unique_ptr<TerminalView>> start_agent_terminal(
    const std::optional<std::string>& device, const std::string& path,
    const std::vector<std::pair<std::string, std::string>>& env) {
  if (device) {
    std::string line;
    // A reference stays unquoted so that the device's shell expands it; other values are quoted to
    // arrive literally, spaces and dollar signs included.
    for (const auto& [name, value] : env)
      if (!value.empty()) line += name + "=" + (reference(value) ? value : zorbel::shell_quote(value)) + " ";
    return TerminalView::open_device_command(*device, line + zorbel::shell_quote(path));
  }
  LocalShellStart start;
  start.program = std::vector<std::string>{path};
  for (const auto& [name, value] : env) {
    if (value.empty()) continue;
    std::string v = expanded(value);
    // A reference to an unset variable expands to nothing and is left out, just like a value saved
    // empty.
    if (!v.empty()) start.extra_env.emplace_back(name, std::move(v));
  }
  return TerminalView::start_local_shell(start);
}

QWidget* show_terminal_window(const QString& title, std::unique_ptr<TerminalView> view,
                              std::function<void(std::unique_ptr<TerminalView>)> closed) {
  auto* window = new TerminalWindow(std::move(view), std::move(closed));
  window->setWindowTitle(title);
  window->show();
  return window;
}

}  // namespace mirvane::desktop
