#include "core/links/cloud_agents/apply_outputs.h"

#include "core/links/cloud_agents/markdown_links.h"
#include "core/model/threads/text.h"

namespace mirvane::core {

std::string apply_cloud_turn_outputs(std::string answer, const std::vector<CloudTurnOutput>& outputs) {
  std::string unlinked;
  for (const auto& out : outputs) {
    bool replaced = false;
    std::filesystem::path saved;
    bool image = false;
    std::string label;
    if (const auto* f = std::get_if<CloudTurnOutput::SavedFile>(&out.value)) {
      auto [text, hit] = replace_markdown_links(answer, produced_file_references(f->file), f->saved_path);
      answer = std::move(text);
      replaced = hit;
      saved = f->saved_path;
      image = f->is_image;
      label = f->file.name.empty() ? path_lossy(f->saved_path.filename()) : f->file.name;
    } else {
      const auto& i = std::get<CloudTurnOutput::SavedImage>(out.value);
      auto [text, hit] = replace_markdown_link(answer, i.source, i.saved_path);
      answer = std::move(text);
      replaced = hit;
      saved = i.saved_path;
      image = true;
      label = path_lossy(i.saved_path.filename());
    }
    if (replaced) continue;
    // Brackets in a label would end it early.
    for (char& c : label)
      if (c == '[' || c == ']') c = '_';
    unlinked += "\n" + std::string(image ? "!" : "") + "[" + label + "](" + markdown_link_target(saved) + ")";
  }
  if (!unlinked.empty()) answer += (answer.empty() ? unlinked.substr(1) : "\n" + unlinked);
  return answer;
}

}  // namespace mirvane::core
