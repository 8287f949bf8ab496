// Reading a cloud agent's reply: the lines of its event stream, a reply
// that came as one JSON document, the files it announces, and the session
// key that names the conversation.
#pragma once

#include "base/codec/codec.h"
#include "base/result.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace mirvane::core {

// A file the agent produced, as a reply announces it.
struct ProducedFile {
  std::string name;
  std::string path;
  uint64_t size = 0;
  std::string content_type;
  std::string url;
  std::string data_url;

  bool operator==(const ProducedFile&) const = default;
  static constexpr auto codec_layout() {
    using namespace base::codec;
    using F = ProducedFile;
    return record("ProducedFile", defaulted("name", &F::name), defaulted("path", &F::path),
                  defaulted("size", &F::size), defaulted("content_type", &F::content_type),
                  defaulted("url", &F::url), defaulted("data_url", &F::data_url));
  }
};

// One reply element as a produced file; fails for anything but an object
// of those keys with their types (each at most once).
base::Result<ProducedFile> produced_file_from_value(const base::codec::Value& v);

struct CloudTurnEvent {
  struct Text {
    std::string text;
  };
  struct Reasoning {
    std::string text;
  };
  struct ToolStarted {
    std::string id, name;
  };
  struct ToolFinished {
    std::string id;
    bool ok = false;
  };
  struct Files {
    std::vector<ProducedFile> files;
  };
  std::variant<Text, Reasoning, ToolStarted, ToolFinished, Files> value;
};

// The most bytes of answer and reasoning text a turn passes on.
inline constexpr size_t kMaxCloudReply = size_t{4} << 20;

// Where a turn's events go: the reply text gathers every text piece, and
// `send` (when set) passes each event on without waiting. Text and
// reasoning pieces are passed on up to `limit` bytes in all; the piece that
// goes past it is cut (between two characters), followed by a text piece
// with the cut mark, and `cut` is set: later pieces are dropped.
struct TurnSink {
  std::string reply_text;
  std::function<void(CloudTurnEvent)> send;
  size_t limit = kMaxCloudReply;
  size_t passed = 0;
  bool cut = false;
};
void emit_turn_event(TurnSink& sink, CloudTurnEvent event);
// The text put after a reply cut at `limit` bytes (translated).
std::string cloud_reply_cut_mark(size_t limit);

enum class StreamStep { Continue, Done };

// Handles one line of the event stream.
base::Result<StreamStep> brindlow_stream_line(std::string_view line, std::vector<ProducedFile>& files,
                                              TurnSink& sink);
// Handles a reply that came as one JSON document.
base::Status brindlow_json_reply(std::string_view text, std::vector<ProducedFile>& files, TurnSink& sink);

// Merges newly announced files into the list: a file named again by path,
// address or (without paths) name fills in what the first mention lacked.
void merge_produced_files(std::vector<ProducedFile>& files, const std::vector<ProducedFile>& batch);

// The value of the session-key header for a conversation name.
std::string brindlow_session_key(std::string_view session_name);

// Cuts a byte stream into lines at line feeds (before any decoding), from
// the front of one growing buffer. A line longer than `max_line` is an
// error.
class StreamLines {
 public:
  explicit StreamLines(size_t max_line) : max_line_(max_line) {}
  // Adds bytes; each complete line (its line feed and one carriage return
  // before it dropped, decoded as UTF-8 with invalid sequences replaced)
  // goes to `line` until that answers false. Returns false when stopped.
  base::Result<bool> feed(std::string_view bytes, const std::function<bool(std::string)>& line);
  // The unended rest at the end of the body, carriage returns at its end
  // removed; none when nothing is left.
  std::optional<std::string> finish();

 private:
  std::string buffer_;
  size_t start_ = 0;   // bytes before this are handled
  size_t scanned_ = 0; // no line feed in [start_, scanned_)
  size_t max_line_;
};

inline constexpr size_t kMaxStreamLine = 48u << 20;

}  // namespace mirvane::core
