/*
 * Parses Markdown with cmark-gfm and uses the tree in three ways: Writer fills a QTextDocument,
 * markdown_pieces cuts the source into text and fenced code, and markdown_links gathers targets.
 * Each call parses afresh and frees its tree on return. Writer goes through the tree once with a
 * single cursor: block handlers open a block with start_block, then inlines writes into it.
 * Indentation, tightness and the list waiting for its next block are members, set before
 * descending and put back afterwards, so their order matters. link_action stands apart and sorts a
 * URL by its scheme.
 */
#include "desktop/kit/markdown_document.h"

#include <QFont>
#include <QFontDatabase>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextList>
#include <QTextTable>

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace mirvane::desktop {
namespace {

// Bounds the recursion of the block and inline handlers, which share one depth count; what lies
// deeper is written as flat text.
constexpr int kMaxDepth = 32;
// The space above a block that follows another: paragraphs, headings,
// code blocks, rules and lists alike. Lines of one code block and the
// items of a tight list stand without it.
constexpr qreal kBlockGap = 8;

struct ParserDeleter {
  void operator()(cmark_parser* p) const { cmark_parser_free(p); }
};
struct NodeDeleter {
  void operator()(cmark_node* n) const { cmark_node_free(n); }
};

QString node_text(cmark_node* node) {
  const char* s = cmark_node_get_literal(node);
  return s ? QString::fromUtf8(s) : QString();
}

class Writer {
 public:
  // Expects an empty document, because the first block written reuses the one that an empty
  // QTextDocument already has.
  explicit Writer(QTextDocument& doc) : cursor_(&doc) {
    mono_ = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  }

  void blocks(cmark_node* parent, int depth) {
    for (cmark_node* n = cmark_node_first_child(parent); n; n = cmark_node_next(n)) block(n, depth);
  }

 private:
  // A new block for the next paragraph-like node, except the very first.
  // `continues`: the block goes on the one before (a code block's next
  // line), with no gap above it.
  void start_block(const QTextBlockFormat& format = QTextBlockFormat(), bool continues = false) {
    QTextBlockFormat f = format;
    f.setLeftMargin(f.leftMargin() + indent_ * 20);
    // Inside a tight list tight_ is above 0 and blocks get no gap, except the one that opens an
    // outermost list. The flag is cleared straight after, so it serves a single block.
    const bool gap = !first_ && !continues && (tight_ == 0 || list_starts_);
    list_starts_ = false;
    if (gap) f.setTopMargin(f.topMargin() + kBlockGap);
    if (first_) {
      // Inserting a block here instead would leave an empty line at the top of the document.
      cursor_.setBlockFormat(f);
      first_ = false;
    } else {
      // The empty character format keeps the style of the text before, such as a heading's weight,
      // out of the new block.
      cursor_.insertBlock(f, QTextCharFormat());
    }
    if (list_) {
      // list_ points at a local of the list case in block(): the first item's block creates the
      // list and stores it there, and the next item's block finds it and joins.
      if (*list_) {
        (*list_)->add(cursor_.block());
      } else {
        *list_ = cursor_.createList(list_format_);
      }
      list_ = nullptr;  // only an item's first block carries its bullet
    }
  }

  void block(cmark_node* n, int depth) {
    if (depth > kMaxDepth) {
      start_block();
      cursor_.insertText(flat_text(n), QTextCharFormat());
      return;
    }
    const std::string_view type = cmark_node_get_type_string(n);
    switch (cmark_node_get_type(n)) {
      case CMARK_NODE_PARAGRAPH:
        start_block();
        inlines(n, QTextCharFormat(), depth);
        return;
      case CMARK_NODE_HEADING: {
        start_block();
        QTextCharFormat f;
        f.setFontWeight(QFont::DemiBold);
        const int level = cmark_node_get_heading_level(n);
        // In steps above the normal size: level 1 gives 2, level 2 gives 1, and level 3 and deeper
        // give 0, differing from body text by weight alone.
        f.setProperty(QTextFormat::FontSizeAdjustment, std::max(0, 3 - level));
        inlines(n, f, depth);
        return;
      }
      case CMARK_NODE_CODE_BLOCK: {
        QTextBlockFormat bf;
        bf.setBackground(QColor(127, 127, 127, 30));
        bf.setNonBreakableLines(true);
        QTextCharFormat cf;
        cf.setFont(mono_);
        QString code = node_text(n);
        // cmark ends the code with a newline, which would split into an extra empty line: "a\nb\n"
        // has to give two blocks, not three. Empty code still gives one empty block.
        if (code.endsWith('\n')) code.chop(1);
        const QStringList lines = code.split('\n');
        for (qsizetype k = 0; k < lines.size(); ++k) {
          start_block(bf, k > 0);
          cursor_.insertText(lines[k], cf);
        }
        return;
      }
      case CMARK_NODE_HTML_BLOCK: {
        start_block();
        QString html = node_text(n);
        if (html.endsWith('\n')) html.chop(1);
        // Inserted as text, so the tags show as they were typed and are not interpreted.
        cursor_.insertText(html, QTextCharFormat());
        return;
      }
      case CMARK_NODE_THEMATIC_BREAK: {
        QTextBlockFormat bf;
        // The rule is a property of an otherwise empty block, so no text is inserted.
        bf.setProperty(QTextFormat::BlockTrailingHorizontalRulerWidth, QTextLength());
        start_block(bf);
        return;
      }
      case CMARK_NODE_BLOCK_QUOTE:
        // A quote has no block of its own; it shows as the margin start_block adds to the blocks
        // inside it.
        ++indent_;
        blocks(n, depth + 1);
        --indent_;
        return;
      case CMARK_NODE_LIST: {
        QTextListFormat lf;
        const bool ordered = cmark_node_get_list_type(n) == CMARK_ORDERED_LIST;
        lf.setStyle(ordered ? QTextListFormat::ListDecimal : QTextListFormat::ListDisc);
        // A top-level list gets 1. A list nested in its item gets 2, since item_blocks has raised
        // indent_ by then.
        lf.setIndent(indent_ + 1);
        QTextList* list = nullptr;
        // A list keeps its gap from the text before it, unless it is
        // nested in a tight list; a tight list's items follow each other
        // without one.
        const bool tight = cmark_node_get_list_tight(n) != 0;
        // Must be read before tight_ is raised below, or a tight list would count itself as its
        // own surroundings and lose the gap above it.
        list_starts_ = tight_ == 0;
        if (tight) ++tight_;
        for (cmark_node* item = cmark_node_first_child(n); item; item = cmark_node_next(item)) {
          // The item's first block joins the list.
          list_format_ = lf;
          // Set again for each item, because start_block clears it once the item's first block has
          // joined.
          list_ = &list;
          item_blocks(item, depth + 1);
        }
        if (tight) --tight_;
        list_starts_ = false;
        // list_ must not outlive `list`, which ends with this case.
        list_ = nullptr;
        return;
      }
      default:
        break;
    }
    // Extension node types get their numbers at run time and cannot be case labels, so they are
    // told apart by name.
    if (type == "table") {
      table(n, depth);
      return;
    }
    // Footnote definitions and unknown blocks: their children in order.
    blocks(n, depth + 1);
  }

  void item_blocks(cmark_node* item, int depth) {
    QString mark;
    if (std::string_view(cmark_node_get_type_string(item)) == "tasklist") {
      mark = cmark_gfm_extensions_get_tasklist_item_checked(item) ? QStringLiteral("\u2611 ")
                                                                   : QStringLiteral("\u2610 ");
    }
    cmark_node* c = cmark_node_first_child(item);
    // An item that is empty or opens with something other than a paragraph gets an empty block for
    // its bullet. Otherwise a list nested directly in it would replace list_ before this item had
    // joined its own list.
    if (!c || cmark_node_get_type(c) != CMARK_NODE_PARAGRAPH) start_block();
    for (bool first = true; c; c = cmark_node_next(c), first = false) {
      if (first && cmark_node_get_type(c) == CMARK_NODE_PARAGRAPH) {
        start_block();
        if (!mark.isEmpty()) cursor_.insertText(mark, QTextCharFormat());
        inlines(c, QTextCharFormat(), depth);
      } else {
        // Later blocks of the item move one step in, to stand under its text and not under the
        // bullet.
        ++indent_;
        block(c, depth);
        --indent_;
      }
    }
  }

  void table(cmark_node* n, int depth) {
    // insertTable needs the size up front, so a first pass counts the rows and takes the widest
    // one for the columns.
    int rows = 0, cols = 0;
    for (cmark_node* r = cmark_node_first_child(n); r; r = cmark_node_next(r)) {
      ++rows;
      int c = 0;
      for (cmark_node* cell = cmark_node_first_child(r); cell; cell = cmark_node_next(cell)) ++c;
      cols = std::max(cols, c);
    }
    if (rows == 0 || cols == 0) return;
    start_block();
    QTextTableFormat tf;
    tf.setCellPadding(4);
    tf.setCellSpacing(0);
    tf.setBorder(1);
    tf.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
    // One line between neighbouring cells, not one per cell side by side.
    tf.setBorderCollapse(true);
    QTextTable* t = cursor_.insertTable(rows, cols, tf);
    // Each column's alignment from its delimiter row: ":--" or none to the
    // start, "--:" to the end, ":-:" centred.
    const uint8_t* aligns = cmark_gfm_extensions_get_table_alignments(n);
    const int aligned = static_cast<int>(cmark_gfm_extensions_get_table_columns(n));
    auto column_alignment = [&](int col) -> Qt::Alignment {
      if (!aligns || col >= aligned) return Qt::AlignLeading;
      switch (aligns[col]) {
        case 'r': return Qt::AlignTrailing;
        case 'c': return Qt::AlignHCenter;
        default: return Qt::AlignLeading;
      }
    };
    int row = 0;
    for (cmark_node* r = cmark_node_first_child(n); r; r = cmark_node_next(r), ++row) {
      int col = 0;
      for (cmark_node* cell = cmark_node_first_child(r); cell && col < cols;
           cell = cmark_node_next(cell), ++col) {
        // The shared cursor itself moves into the cell, since inlines writes wherever it stands.
        cursor_ = t->cellAt(row, col).firstCursorPosition();
        QTextBlockFormat cell_block = cursor_.blockFormat();
        cell_block.setAlignment(column_alignment(col));
        cursor_.setBlockFormat(cell_block);
        QTextCharFormat f;
        // The first row of a GFM table is its header.
        if (row == 0) f.setFontWeight(QFont::DemiBold);
        inlines(cell, f, depth);
      }
    }
    // Leaves the table for the block after it; from inside the last cell, the next start_block
    // would add its block to that cell.
    cursor_ = t->lastCursorPosition();
    cursor_.movePosition(QTextCursor::NextBlock);
  }

  void inlines(cmark_node* parent, const QTextCharFormat& format, int depth) {
    for (cmark_node* n = cmark_node_first_child(parent); n; n = cmark_node_next(n)) {
      inline_node(n, format, depth + 1);
    }
  }

  void inline_node(cmark_node* n, const QTextCharFormat& format, int depth) {
    if (depth > kMaxDepth) {
      cursor_.insertText(flat_text(n), format);
      return;
    }
    // A copy, so a style reaches the node's children but not its siblings: an italic word within
    // bold text gets both, and the text after it is bold alone.
    QTextCharFormat f = format;
    switch (cmark_node_get_type(n)) {
      case CMARK_NODE_TEXT:
      case CMARK_NODE_HTML_INLINE:
        cursor_.insertText(node_text(n), format);
        return;
      case CMARK_NODE_SOFTBREAK:
        // A line wrapped in the source is not a break in the paragraph.
        cursor_.insertText(QStringLiteral(" "), format);
        return;
      case CMARK_NODE_LINEBREAK:
        // Breaks the line within the block, where a newline passed to insertText would start
        // another block.
        cursor_.insertText(QString(QChar::LineSeparator), format);
        return;
      case CMARK_NODE_CODE:
        f.setFont(mono_);
        f.setBackground(QColor(127, 127, 127, 40));
        cursor_.insertText(node_text(n), f);
        return;
      case CMARK_NODE_EMPH:
        f.setFontItalic(true);
        break;
      case CMARK_NODE_STRONG:
        f.setFontWeight(QFont::Bold);
        break;
      case CMARK_NODE_LINK:
        f.setAnchor(true);
        f.setAnchorHref(QString::fromUtf8(cmark_node_get_url(n)));
        f.setFontUnderline(true);
        break;
      case CMARK_NODE_IMAGE: {
        // Shown as a link to the image; never loaded.
        f.setAnchor(true);
        f.setAnchorHref(QString::fromUtf8(cmark_node_get_url(n)));
        f.setFontUnderline(true);
        QString alt = flat_text(n);
        // An image without alternative text shows its address, so the link still has something to
        // click.
        cursor_.insertText(alt.isEmpty() ? QString::fromUtf8(cmark_node_get_url(n)) : alt, f);
        return;
      }
      default:
        if (std::string_view(cmark_node_get_type_string(n)) == "strikethrough") {
          f.setFontStrikeOut(true);
        }
        break;
    }
    // Containers end up here with their style added to f; a kind not handled above passes the
    // format on unchanged.
    inlines(n, f, depth);
  }

  // Uses cmark's iterator instead of recursion, as it is called where the nesting has passed
  // kMaxDepth and may go on much further. The walk includes `n` itself, so a leaf yields its own
  // text.
  static QString flat_text(cmark_node* n) {
    QString out;
    std::unique_ptr<cmark_iter, void (*)(cmark_iter*)> it(cmark_iter_new(n), cmark_iter_free);
    cmark_event_type ev;
    while ((ev = cmark_iter_next(it.get())) != CMARK_EVENT_DONE) {
      cmark_node* c = cmark_iter_get_node(it.get());
      if (ev == CMARK_EVENT_ENTER || ev == CMARK_EVENT_NONE) {
        const cmark_node_type t = cmark_node_get_type(c);
        if (t == CMARK_NODE_TEXT || t == CMARK_NODE_CODE || t == CMARK_NODE_HTML_INLINE ||
            t == CMARK_NODE_CODE_BLOCK || t == CMARK_NODE_HTML_BLOCK) {
          out += node_text(c);
        } else if (t == CMARK_NODE_SOFTBREAK || t == CMARK_NODE_LINEBREAK) {
          out += ' ';
        }
      }
    }
    return out;
  }

  QTextCursor cursor_;
  QFont mono_;
  bool first_ = true;
  // Quote and list item levels around the next block, 20 px each in start_block.
  int indent_ = 0;
  // Tight lists the writer is inside, and whether the next block opens a
  // list (and so keeps its gap).
  int tight_ = 0;
  bool list_starts_ = false;
  // The list the next block joins (made by it when still null).
  QTextList** list_ = nullptr;
  QTextListFormat list_format_;
};

}  // namespace

static std::unique_ptr<cmark_node, NodeDeleter> parse_markdown(std::string_view markdown) {
  // Must come before the lookups below, which find only registered extensions.
  cmark_gfm_core_extensions_ensure_registered();
  const int options = CMARK_OPT_DEFAULT | CMARK_OPT_FOOTNOTES;
  std::unique_ptr<cmark_parser, ParserDeleter> parser(cmark_parser_new(options));
  for (const char* name : {"table", "strikethrough", "autolink", "tasklist"}) {
    // An extension that is not found is skipped, and its syntax is then parsed as ordinary
    // Markdown. Attaching has to precede feeding the text.
    if (cmark_syntax_extension* ext = cmark_find_syntax_extension(name)) {
      cmark_parser_attach_syntax_extension(parser.get(), ext);
    }
  }
  cmark_parser_feed(parser.get(), markdown.data(), markdown.size());
  // The finished tree belongs to the caller and outlives the parser, which is freed on return.
  return std::unique_ptr<cmark_node, NodeDeleter>(cmark_parser_finish(parser.get()));
}

void fill_markdown_document(QTextDocument& doc, std::string_view markdown) {
  std::unique_ptr<cmark_node, NodeDeleter> root = parse_markdown(markdown);
  // Cleared before the check, so a failed parse leaves an empty document and not the previous
  // text.
  doc.clear();
  if (!root) return;
  Writer(doc).blocks(root.get(), 0);
}

std::vector<MarkdownPiece> markdown_pieces(std::string_view markdown) {
  std::vector<MarkdownPiece> pieces;
  std::unique_ptr<cmark_node, NodeDeleter> root = parse_markdown(markdown);
  if (!root) return pieces;
  // Where each source line starts (cmark counts lines from 1).
  std::vector<size_t> starts{0};
  for (size_t i = 0; i < markdown.size(); ++i)
    if (markdown[i] == '\n') starts.push_back(i + 1);
  // A line past the last one maps to the end of the source, so a fence closing the text leaves
  // nothing after it.
  const auto line_start = [&](int line) {
    const auto k = static_cast<size_t>(std::max(line, 1) - 1);
    return k < starts.size() ? starts[k] : markdown.size();
  };
  size_t from = 0;
  // Adds the source between `from` and `end` unless it is blank, as between two fences with an
  // empty line between them. It does not advance `from`; the loop does that after the code piece.
  const auto text_until = [&](size_t end) {
    if (end <= from) return;
    const std::string_view run = markdown.substr(from, end - from);
    if (run.find_first_not_of(" \t\r\n") != std::string_view::npos)
      pieces.push_back(MarkdownPiece{false, std::string(run), std::nullopt});
  };
  for (cmark_node* n = cmark_node_first_child(root.get()); n; n = cmark_node_next(n)) {
    int fence_length = 0, fence_offset = 0;
    char fence_char = 0;
    if (cmark_node_get_type(n) != CMARK_NODE_CODE_BLOCK ||
        !cmark_node_get_fenced(n, &fence_length, &fence_offset, &fence_char))
      continue;
    text_until(line_start(cmark_node_get_start_line(n)));
    std::string code = cmark_node_get_literal(n) ? cmark_node_get_literal(n) : "";
    if (!code.empty() && code.back() == '\n') code.pop_back();
    std::optional<std::string> language;
    if (const char* info = cmark_node_get_fence_info(n)) {
      std::string_view word(info);
      // The language is the info string up to a blank or brace: "cpp {.numbered}" gives cpp, while
      // "{.python}" gives an empty word and so no language.
      word = word.substr(0, word.find_first_of(" \t{"));
      if (!word.empty()) language = std::string(word);
    }
    pieces.push_back(MarkdownPiece{true, std::move(code), std::move(language)});
    from = line_start(cmark_node_get_end_line(n) + 1);
  }
  text_until(markdown.size());
  return pieces;
}

std::vector<MarkdownLink> markdown_links(std::string_view markdown) {
  std::vector<MarkdownLink> links;
  std::unique_ptr<cmark_node, NodeDeleter> root = parse_markdown(markdown);
  if (!root) return links;
  // Depth first without recursion, so deep nesting cannot exhaust the stack.
  std::vector<cmark_node*> stack{root.get()};
  while (!stack.empty()) {
    cmark_node* n = stack.back();
    stack.pop_back();
    const cmark_node_type type = cmark_node_get_type(n);
    if (type == CMARK_NODE_IMAGE || type == CMARK_NODE_LINK) {
      const char* url = cmark_node_get_url(n);
      // Bare addresses count too, since the autolink extension turns them into link nodes.
      // Repeated targets are kept.
      links.push_back(MarkdownLink{type == CMARK_NODE_IMAGE, url ? url : ""});
      if (type == CMARK_NODE_IMAGE) continue;  // its text is no further link
    }
    std::vector<cmark_node*> children;
    for (cmark_node* c = cmark_node_first_child(n); c; c = cmark_node_next(c)) children.push_back(c);
    // Pushed last child first, so the first child is popped next and the links come out in reading
    // order.
    stack.insert(stack.end(), children.rbegin(), children.rend());
  }
  return links;
}

// What is in neither list falls to Ask, including file addresses and relative links, whose scheme
// is empty.
LinkAction link_action(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  if (scheme == "http" || scheme == "https" || scheme == "mailto") return LinkAction::Open;
  if (scheme == "data" || scheme == "javascript" || scheme == "about") return LinkAction::Refuse;
  return LinkAction::Ask;
}

}  // namespace mirvane::desktop
