/*
 * Reads a project icon by hand and passes whole workspaces, single or in a list, to the generic
 * codec.
 */
#include "core/model/workspaces/workspace.h"

namespace mirvane::core {

namespace codec = base::codec;

bool ProjectIcon::codec_read(codec::Value& v, ProjectIcon& out, codec::Ctx& ctx) {
  static constexpr std::array<std::string_view, 2> names = {"Emoji", "Png"};
  codec::External ext;
  if (!codec::read_external(v, names, ext, ctx)) return false;
  if (!codec::external_newtype(ext, out.value, ctx)) return false;
  // ext.index is the position in names, so "Emoji" must stay first there. A failed read returns
  // before kind is set.
  out.kind = ext.index == 0 ? Kind::Emoji : Kind::Png;
  return true;
}

base::Result<Workspace> Workspace::read_json_value(codec::Value value) {
  return codec::from_value<Workspace>(std::move(value));
}

base::Result<std::vector<Workspace>> Workspace::read_json_list(codec::Value value) {
  return codec::from_value<std::vector<Workspace>>(std::move(value));
}

}  // namespace mirvane::core
