/*
 * Turns the diff text of a folder into the file list and body state that the panel shows. A
 * refresh takes a number and a snapshot of the inputs, a background job fetches and parses the
 * diff, and the step it returns hands both to apply(). There the number decides whether the result
 * still counts. The stored text and the file list are kept as a pair, because an unchanged text is
 * taken to mean that the list is still right.
 */
#include "desktop/surfaces/git_panel.h"

#include "core/model/i18n/i18n.h"

namespace mirvane::desktop {

// Carries the parse from the background job to apply(). An empty `result` means that no parse ran;
// a parse that failed is present and holds its error.
struct GitPanel::Parsed {
  // Set when the text differed from the one last applied.
  std::optional<base::Result<std::vector<DiffFile>>> result;
};

// The text and the list start as empty objects, not null pointers, because the accessors
// dereference them without a check.
GitPanel::GitPanel(SurfaceBackground background, WorkingDiff diff)
    : background_(std::move(background)),
      diff_(std::move(diff)),
      last_diff_(std::make_shared<const std::string>()),
      files_(std::make_shared<const std::vector<DiffFile>>()),
      self_(std::make_shared<GitPanel*>(this)) {}

// Steps still pending reach the panel through `self_`; they find it null or expired and return
// without touching the destroyed panel.
GitPanel::~GitPanel() { *self_ = nullptr; }

// The text is emptied together with the list, and before refresh() takes its snapshot. If the old
// text stayed, a new folder with the same diff would compare equal and its list would remain
// empty.
void GitPanel::set_project(std::optional<std::string> device,
                           std::optional<std::filesystem::path> folder) {
  device_ = std::move(device);
  folder_ = std::move(folder);
  last_diff_ = std::make_shared<const std::string>();
  files_ = std::make_shared<const std::vector<DiffFile>>();
  files_replaced.notify();
  refresh();
}

void GitPanel::refresh() {
  // Counted up even when there is no folder, so a job still running for the former folder is out
  // of date when it lands.
  const auto generation = ++generation_;
  if (!folder_) {
    is_repo_ = false;
    changed.notify();
    return;
  }
  std::weak_ptr<GitPanel*> weak = self_;
  // The job works on captured copies and touches no member of the panel, which may change or be
  // destroyed meanwhile.
  background_([weak, generation, device = device_, folder = *folder_, diff = diff_,
               previous = last_diff_]() -> UiStep {
    auto text = diff(device, folder);
    auto parsed = std::make_shared<Parsed>();
    // Binds to a temporary copy that lives as long as the reference, so `text` itself can still be
    // moved into the step below.
    const std::string& applied = text ? *text : std::string();
    if (applied != *previous) parsed->result = parse_unified_diff(applied);
    return [weak, generation, text = std::move(text), parsed]() mutable {
      auto self = weak.lock();
      if (!self || !*self) return;
      (*self)->apply(generation, std::move(text), std::move(parsed));
    };
  });
}

void GitPanel::apply(std::uint64_t generation, std::optional<std::string> text,
                     std::shared_ptr<Parsed> parsed) {
  // Only the newest refresh may change the panel.
  if (generation != generation_) return;
  // Set before the text is compared, since no repository and a repository without changes both
  // give an empty text and differ only in this flag.
  is_repo_ = text.has_value();
  std::string applied = text ? std::move(*text) : std::string();
  if (applied == *last_diff_) {
    changed.notify();
    return;
  }
  // The job compared with an older text: parse here if it did not.
  if (!parsed->result) parsed->result = parse_unified_diff(applied);
  if (*parsed->result) {
    error_.reset();
    files_ = std::make_shared<const std::vector<DiffFile>>(std::move(**parsed->result));
    files_replaced.notify();
  } else {
    error_ = core::i18n_translate_fmt("Failed to parse diff: {err}",
                                      {{"err", parsed->result->error().message()}});
  }
  // Stored after a failed parse too: the same broken text is then not parsed again, and its error
  // stays.
  last_diff_ = std::make_shared<const std::string>(std::move(applied));
  changed.notify();
}

void GitPanel::toggle_layout() {
  side_by_side_ = !side_by_side_;
  layout_changed.notify(side_by_side_);
  changed.notify();
}

// The order of the checks matters: a failed parse keeps the earlier files, so the error has to be
// looked at before the list.
GitPanelBody GitPanel::body() const {
  if (!folder_) return GitPanelBody::NoFolder;
  if (!is_repo_) return GitPanelBody::NotRepository;
  if (error_) return GitPanelBody::ParseError;
  if (!files_->empty()) return GitPanelBody::Changes;
  return GitPanelBody::Clean;
}

std::string GitPanel::title() const {
  return core::i18n_translate_fmt("CHANGES ({count})", {{"count", std::to_string(files_->size())}});
}

std::string GitPanel::notice() const {
  switch (body()) {
    case GitPanelBody::NoFolder: return core::i18n_translate_owned("No folder opened");
    case GitPanelBody::NotRepository: return core::i18n_translate_owned("Not a git repository");
    case GitPanelBody::ParseError: return *error_;
    case GitPanelBody::Changes: return {};
    case GitPanelBody::Clean: return core::i18n_translate_owned("No changes");
  }
  return {};
}

std::string_view git_status_letter(DiffFileStatus status) {
  switch (status) {
    case DiffFileStatus::Added: return "A";
    case DiffFileStatus::Deleted: return "D";
    case DiffFileStatus::Renamed: return "R";
    default: return "M";
  }
}

// For "dir/a.txt" the slash is at 3 and the result starts at 4, "a.txt". The result points into
// the caller's text and must not outlive it; a path ending in "/" gives an empty name.
std::string_view diff_file_name(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace mirvane::desktop
