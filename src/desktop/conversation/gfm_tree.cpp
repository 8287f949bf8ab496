/*
 * Parses Markdown with the GitHub extensions into a cmark tree that the caller owns. Extensions
 * must be registered before they are looked up, and attached before the text is fed in. Without a
 * parser the result is null.
 */
#include "desktop/conversation/gfm_tree.h"

#include <cmark-gfm-core-extensions.h>

namespace mirvane::desktop {

namespace {
struct ParserDeleter {
  void operator()(cmark_parser* p) const { cmark_parser_free(p); }
};
}  // namespace

GfmTree parse_gfm_tree(std::string_view text) {
  cmark_gfm_core_extensions_ensure_registered();
  const int options = CMARK_OPT_DEFAULT | CMARK_OPT_FOOTNOTES | CMARK_OPT_SOURCEPOS;
  std::unique_ptr<cmark_parser, ParserDeleter> parser(cmark_parser_new(options));
  if (!parser) return nullptr;
  for (const char* name : {"autolink", "strikethrough", "table", "tasklist"}) {
    if (cmark_syntax_extension* ext = cmark_find_syntax_extension(name)) {
      cmark_parser_attach_syntax_extension(parser.get(), ext);
    }
  }
  cmark_parser_feed(parser.get(), text.data(), text.size());
  // The tree does not belong to the parser and outlives it.
  GfmTree root(cmark_parser_finish(parser.get()));
  // Joins neighbouring text nodes, so a reader of the tree meets a run of plain text as one node.
  if (root) cmark_consolidate_text_nodes(root.get());
  return root;
}

}  // namespace mirvane::desktop
