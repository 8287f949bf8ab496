// `fs.stat`, `fs.ls` and `fs.read`.
#include "core/links/fs_ops/dir_entry_order.h"
#include "core/links/fs_ops/fs_common.h"

#include "base/utf8.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace mirvane::core::fs_detail {

namespace {

// Answers three read-only requests about the local file system: the facts of one path, the entries
// of one folder and the text of one file. Each turns its params into a path, has guard_path judge
// it for the caller, and only then examines or opens it. Listing and reading judge a second time
// what was actually opened, because the path may lead somewhere else by then. The answers are
// codec objects, and text that is not UTF-8 is shown escaped, left null or refused.
constexpr uint64_t kReadLimit = 2097152;

// A name that is not UTF-8 with each byte outside a well-formed sequence
// written as "\xNN", so that two such names stay apart.
std::string name_bytes_shown(std::string_view name) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  // The loop has no step of its own: a well-formed sequence advances by its length and any other
  // byte by one, so every input ends.
  for (size_t i = 0; i < name.size();) {
    char32_t c = 0;
    if (const size_t n = base::utf8_decode_at(name, i, c); n > 0) {
      out.append(name.substr(i, n));
      i += n;
      continue;
    }
    // The byte must be unsigned, or the shift could give a negative index. 0xe9 gives 14 and 9,
    // hence "\xe9".
    const auto byte = static_cast<unsigned char>(name[i++]);
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 0xf];
  }
  return out;
}

// Where `p` leads with every link and ".." resolved; null when it leads
// nowhere or the answer is not UTF-8.
codec::Value real_path_value(const fs::path& p) {
  std::error_code ec;
  // canonical needs every component to exist, so a dangling link or a loop of links ends here as
  // null and the rest of the stat answer still stands.
  fs::path real = fs::canonical(p, ec);
  if (ec || !base::is_valid_utf8(real.native())) return codec::Value();
  return codec::Value(real.native());
}

}  // namespace

base::Result<codec::Value> fs_stat(const codec::Value& params, const FsCaller& caller) {
  MIRVANE_TRY(p, required_path(params));
  MIRVANE_TRY_STATUS(guard_path(caller, "fs.stat", p));
  MIRVANE_TRY(path_v, path_value(p));
  codec::Value out = codec::Value::object();
  out.set("path", path_v);
  struct stat lst {};
  // lstat decides whether the path exists, so a dangling link does. A missing entry, or a file
  // where a folder should be, is an answer and no error; anything else, such as a denied folder,
  // is an error.
  if (::lstat(p.c_str(), &lst) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) {
      out.set("exists", false);
      return out;
    }
    return os_error("stat " + shown(p), errno);
  }
  struct stat st {};
  const bool followed = ::stat(p.c_str(), &st) == 0;
  // Facts come from the link's target when it can be reached. For a dangling link they come from
  // the link itself, and is_dir and is_file are then both false.
  const struct stat& use = followed ? st : lst;
  const bool link = S_ISLNK(lst.st_mode);
  codec::Value target;
  if (link) {
    std::error_code ec;
    auto t = fs::read_symlink(p, ec);
    if (!ec) target = codec::Value(shown(t));
  }
  out.set("exists", true);
  out.set("is_dir", S_ISDIR(use.st_mode) && !S_ISLNK(use.st_mode));
  // Whatever is neither folder nor link counts as a file here, a FIFO or a device included.
  out.set("is_file", !S_ISDIR(use.st_mode) && !S_ISLNK(use.st_mode));
  out.set("is_symlink", link);
  out.set("symlink_target", std::move(target));
  out.set("size", static_cast<uint64_t>(use.st_size));
  // True when owner, group and others all lack the write bit: 0444 is read-only, 0644 is not. It
  // does not tell whether this process may write.
  out.set("readonly", (use.st_mode & 0222) == 0);
  out.set("modified_ms", modified_ms(use));
  out.set("realpath", real_path_value(p));
  return out;
}

base::Result<codec::Value> fs_ls(const codec::Value& params, const FsCaller& caller) {
  fs::path folder = home_folder();
  // A missing or blank path lists the home folder.
  if (auto text = text_param(params, "path"); text && !trim_white_space(*text).empty()) {
    MIRVANE_TRY(p, resolve_request_path(*text));
    folder = std::move(p);
  }
  MIRVANE_TRY_STATUS(guard_path(caller, "fs.ls", folder));
  const bool all = flag_param(params, "all");
  DIR* dir = folder.empty() ? nullptr : ::opendir(folder.c_str());
  if (!dir) return os_error("read directory " + shown(folder), folder.empty() ? ENOENT : errno);
  struct Closer {
    DIR* d;
    ~Closer() { ::closedir(d); }
  } closer{dir};
  MIRVANE_TRY_STATUS(check_opened(OpenedCheck{&caller, "fs.ls"}, ::dirfd(dir)));
  std::vector<codec::Value> entries;
  for (;;) {
    // readdir returns null both at the end and on failure, and leaves errno alone at the end, so
    // errno must be cleared before each call to tell the two apart.
    errno = 0;
    dirent* e = ::readdir(dir);
    if (!e) {
      if (errno != 0) return bare_error(errno);
      break;
    }
    std::string_view raw = e->d_name;
    if (raw == "." || raw == "..") continue;
    // A name that is not UTF-8 is still listed, with its bytes shown, no
    // path and a flag: no caller can ask for it by that name.
    const bool decodable = base::is_valid_utf8(raw);
    std::string name = decodable ? std::string(raw) : name_bytes_shown(raw);
    if (!all && name.starts_with(".")) continue;
    fs::path path = folder / std::string(raw);
    codec::Value path_v;
    if (decodable) {
      MIRVANE_TRY(decoded, path_value(path));
      path_v = std::move(decoded);
    }
    struct stat lst {};
    // Asked relative to the open folder, so the facts belong to the folder being listed even if
    // its path has changed. An entry that cannot be examined is still listed, with size 0, a null
    // time and the kind taken from d_type.
    const bool examined = ::fstatat(dirfd(dir), e->d_name, &lst, AT_SYMLINK_NOFOLLOW) == 0;
    std::string kind = "file";
    if (examined && S_ISLNK(lst.st_mode))
      kind = "symlink";
    else if (examined ? S_ISDIR(lst.st_mode) : e->d_type == DT_DIR)
      kind = "dir";
    codec::Value entry = codec::Value::object();
    entry.set("name", std::move(name));
    entry.set("path", std::move(path_v));
    entry.set("kind", std::move(kind));
    entry.set("size", examined ? static_cast<uint64_t>(lst.st_size) : uint64_t{0});
    entry.set("modified_ms", examined ? modified_ms(lst) : codec::Value());
    if (!decodable) entry.set("name_not_utf8", true);
    entries.push_back(std::move(entry));
  }
  std::stable_sort(entries.begin(), entries.end(), dir_entry_less);
  MIRVANE_TRY(folder_v, path_value(folder));
  codec::Value out = codec::Value::object();
  out.set("path", std::move(folder_v));
  codec::Value list = codec::Value::array();
  for (auto& e : entries) list.push_back(std::move(e));
  out.set("entries", std::move(list));
  return out;
}

base::Result<codec::Value> fs_read(const codec::Value& params, const FsCaller& caller) {
  MIRVANE_TRY(p, required_path(params));
  MIRVANE_TRY_STATUS(guard_path(caller, "fs.read", p));
  struct stat st {};
  MIRVANE_TRY(text, read_regular_file(p, st, kReadLimit, OpenedCheck{&caller, "fs.read"}));
  if (!base::is_valid_utf8(text))
    return base::make_error("{} is not valid UTF-8 text (use `mirvane fetch` for binary files)",
                            shown(p));
  // Counts the whole text whatever offset and limit say, and does so before the text may be moved
  // into content.
  uint64_t total = 0;
  for_each_line(text, [&](std::string_view) {
    ++total;
    return true;
  });
  const auto offset_param = count_param(params, "offset");
  const uint64_t offset = offset_param && *offset_param > 0 ? *offset_param : 1;
  const auto limit = count_param(params, "limit");
  std::string content;
  // The whole text goes out unchanged, final newline included; a slice is joined anew and ends
  // without one.
  if (!limit && offset == 1) {
    content = std::move(text);
  } else {
    uint64_t n = 0, taken = 0;
    for_each_line(text, [&](std::string_view line) {
      ++n;
      if (n < offset) return true;
      if (limit && taken >= *limit) return false;
      // Tests the count and not content.empty(), so that an empty first line keeps its newline.
      if (taken) content += '\n';
      content.append(line);
      ++taken;
      return true;
    });
  }
  MIRVANE_TRY(path_v, path_value(p));
  codec::Value out = codec::Value::object();
  out.set("path", std::move(path_v));
  out.set("total_lines", total);
  out.set("offset", offset);
  out.set("content", std::move(content));
  return out;
}

}  // namespace mirvane::core::fs_detail
