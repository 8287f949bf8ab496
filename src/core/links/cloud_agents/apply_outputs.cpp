/*
 * Works the files saved from a cloud turn into the chat transcript. Links in the turn's answers
 * are pointed at the saved copies first; files that no answer linked to are then listed as new
 * links at the end, and images are gathered into one finished tool item. Only items after the last
 * user message or turn end are touched.
 */
#include "core/links/cloud_agents/apply_outputs.h"

#include "base/utf8.h"
#include "core/links/cloud_agents/markdown_links.h"
#include "core/model/threads/text.h"
#include "core/model/threads/thread_paths.h"

#include <algorithm>

namespace mirvane::core {

namespace {

// Points the links of every answer of the turn that name one of `refs` at
// `saved`; whether any text changed.
bool relink(std::vector<ChatItem>& items, std::size_t turn_start, const std::vector<std::string>& refs,
            const std::filesystem::path& saved) {
  bool changed = false;
  for (std::size_t i = turn_start; i < items.size(); ++i) {
    auto* a = std::get_if<AssistantItem>(&items[i].body);
    if (!a) continue;
    auto [text, hit] = replace_markdown_links(a->text, refs, saved);
    if (!hit) continue;
    a->text = std::move(text);
    changed = true;
  }
  return changed;
}

void add_image(std::vector<std::filesystem::path>& images, const std::filesystem::path& p) {
  // Compares normalized paths, so an image reported twice under differently written paths is shown
  // once.
  const std::string text = path_lossy(p);
  if (std::none_of(images.begin(), images.end(),
                   [&](const std::filesystem::path& q) { return paths_equal_normalized(path_lossy(q), text); }))
    images.push_back(p);
}

// The first non-empty of the file's trimmed name, its trimmed path, the
// saved file's name and "file"; brackets, which would end it early, made
// underscores.
std::string link_label(const ProducedFile& f, const std::filesystem::path& saved) {
  std::string label(base::trim_unicode_space(f.name));
  if (label.empty()) label = std::string(base::trim_unicode_space(f.path));
  if (label.empty()) label = path_lossy(saved.filename());
  if (label.empty()) label = "file";
  for (char& c : label)
    if (c == '[' || c == ']') c = '_';
  return label;
}

}  // namespace

void thread_attach_cloud_files(std::vector<ChatItem>& items, const std::vector<CloudTurnOutput>& results) {
  if (results.empty()) return;
  std::size_t turn_start = 0;
  // Searches backwards for the turn's first item. With user, answer, turn end, user, answer it
  // stops at index 3 and gives 4; with no boundary at all the whole transcript counts as the turn.
  for (std::size_t i = items.size(); i > 0; --i)
    if (items[i - 1].is<UserMessage>() || items[i - 1].is<TurnEnd>()) {
      turn_start = i;
      break;
    }
  std::vector<std::filesystem::path> images;
  std::vector<std::string> lines;
  for (const CloudTurnOutput& out : results) {
    if (const auto* i = std::get_if<CloudTurnOutput::SavedImage>(&out.value)) {
      // The result is ignored because an image is shown in the tool item whether or not an answer
      // links to it.
      relink(items, turn_start, {i->source}, i->saved_path);
      add_image(images, i->saved_path);
      continue;
    }
    const auto& f = std::get<CloudTurnOutput::SavedFile>(out.value);
    const bool changed = relink(items, turn_start, produced_file_references(f.file), f.saved_path);
    // An image never gets a link line; another file gets one only when no answer already pointed
    // to it.
    if (f.is_image) add_image(images, f.saved_path);
    else if (!changed) lines.push_back("[" + link_label(f.file, f.saved_path) + "](" + markdown_link_target(f.saved_path) + ")");
  }
  if (!lines.empty()) {
    std::string joined;
    for (const std::string& l : lines) joined += (joined.empty() ? "" : "\n") + l;
    auto* last = items.empty() ? nullptr : std::get_if<AssistantItem>(&items.back().body);
    // A blank line sets the links apart from the answer's text. If the transcript does not end in
    // an answer, they become an answer of their own.
    if (last) last->text += (last->text.empty() ? "" : "\n\n") + joined;
    else items.push_back(ChatItem(AssistantItem{std::move(joined)}));
  }
  if (images.empty()) return;
  ToolItem tool;
  tool.id = kCloudFilesToolId;
  tool.title = "Generate image";
  tool.images = std::move(images);
  tool.status = ToolStatus::Done;
  // Before the answers that end the transcript, never before the turn.
  std::size_t at = items.size();
  while (at > turn_start && items[at - 1].is<AssistantItem>()) --at;
  // With user, tool, answer the index is 2, so the images land between the tool and the answer,
  // and an answer added above for the links also stays behind them.
  items.insert(items.begin() + static_cast<std::ptrdiff_t>(at), ChatItem(std::move(tool)));
}

}  // namespace mirvane::core
