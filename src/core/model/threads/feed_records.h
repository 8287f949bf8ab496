// The records of the live thread feed, as every device of a user exchanges
// them: `Changes` answers `threads.changes`, one `Update` answers
// `threads.fetch`, `Live` is a thread's run state, and `Reach` is the state
// of the feed link to one device. Key names, key order, what is left out
// and the reading defaults are the wire format; readers accept the object
// and the positional-array forms.
#pragma once

#include "base/codec/codec.h"
#include "core/model/threads/pending_prompt.h"
#include "core/model/threads/thread.h"
#include "zorbel/protocol/background_task.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace mirvane::core {

// One ended turn that the hub still keeps.
struct Ended {
  std::optional<std::uint64_t> items_end;
  std::string turn_id;
  std::optional<std::string> error;

  bool operator==(const Ended&) const = default;
  static constexpr auto codec_layout() {
    using namespace base::codec;
    return record("Ended", defaulted("items_end", &Ended::items_end).omit_if_none(),
                  required("turn_id", &Ended::turn_id),
                  defaulted("error", &Ended::error).omit_if_none());
  }
};

// The member turn under way in a group thread: [turn id, item index].
struct MemberTurnKind {
  using Pair = std::optional<std::pair<std::string, std::uint64_t>>;
  static bool read(base::codec::Value& v, Pair& out, base::codec::Ctx& ctx);
  template <class W>
  static void write(W& w, const Pair& p) {
    if (!p) {
      w.null();
      return;
    }
    w.begin_array();
    w.string(p->first);
    w.u64(p->second);
    w.end_array();
  }
};

// A transcript's content hash. Written as its decimal text: the hash uses
// all 64 bits, past the integers JavaScript and jq read exactly. Read as
// that text or as a number, the form older devices and files hold.
struct ContentHashKind {
  static bool read(base::codec::Value& v, std::uint64_t& out, base::codec::Ctx& ctx);
  template <class W>
  static void write(W& w, std::uint64_t hash) {
    w.string(std::to_string(hash));
  }
};

// The run state of one thread. Every field defaulted: a `Live` array may
// be of any length up to seven.
struct Live {
  bool running = false;
  std::optional<std::string> note;
  bool steer = false;
  std::vector<Pending> pending;
  std::vector<Ended> ended;
  std::vector<zorbel::BackgroundTask> tasks;
  std::optional<std::pair<std::string, std::uint64_t>> member_turn;

  bool operator==(const Live&) const = default;
  bool empty() const { return *this == Live{}; }
  static constexpr auto codec_layout() {
    using namespace base::codec;
    return record("Live", defaulted("running", &Live::running),
                  defaulted("note", &Live::note).omit_if_none(),
                  defaulted("steer", &Live::steer),
                  defaulted("pending", &Live::pending).omit_if_empty(),
                  defaulted("ended", &Live::ended).omit_if_empty(),
                  defaulted("tasks", &Live::tasks).omit_if_empty(),
                  defaulted<MemberTurnKind>("member_turn", &Live::member_turn).omit_if_none());
  }
};

// One thread in a `Changes` reply, or one chunk of `threads.fetch`.
struct Update {
  std::uint64_t id = 0;
  bool deleted = false;
  // The thread without its items; only in a chunk that starts at item 0.
  std::optional<Thread> meta;
  std::uint64_t from = 0;
  std::vector<ChatItem> items;
  std::uint64_t len = 0;
  std::uint64_t content = 0;
  Live live;
  bool more = false;

  bool operator==(const Update&) const = default;
  static constexpr auto codec_layout() {
    using namespace base::codec;
    return record("Update", required("id", &Update::id), defaulted("deleted", &Update::deleted),
                  defaulted("meta", &Update::meta).omit_if_none(),
                  defaulted("from", &Update::from), defaulted("items", &Update::items),
                  defaulted("len", &Update::len), defaulted<ContentHashKind>("content", &Update::content),
                  defaulted("live", &Update::live), defaulted("more", &Update::more).omit_if_false());
  }

  // The update of a thread the serving device no longer has.
  static Update gone(std::uint64_t id) {
    Update u;
    u.id = id;
    u.deleted = true;
    return u;
  }
};

// One published thread in a full listing.
struct Listed {
  std::uint64_t id = 0;
  std::uint64_t len = 0;
  std::uint64_t content = 0;

  bool operator==(const Listed&) const = default;
  static constexpr auto codec_layout() {
    using namespace base::codec;
    return record("Listed", required("id", &Listed::id), required("len", &Listed::len),
                  required<ContentHashKind>("content", &Listed::content));
  }
};

struct Changes {
  std::string epoch;
  std::uint64_t cursor = 0;
  bool reset = false;
  std::vector<Listed> listed;
  std::vector<Update> updates;

  bool operator==(const Changes&) const = default;
  static constexpr auto codec_layout() {
    using namespace base::codec;
    return record("Changes", required("epoch", &Changes::epoch),
                  required("cursor", &Changes::cursor), defaulted("reset", &Changes::reset),
                  defaulted("listed", &Changes::listed).omit_if_empty(),
                  defaulted("updates", &Changes::updates).omit_if_empty());
  }
};

// The state of the feed link to one device.
enum class Reach { Connected, Connecting, Outdated, Unavailable };
constexpr std::array<std::string_view, 4> codec_enum_names(Reach) {
  return {"Connected", "Connecting", "Outdated", "Unavailable"};
}

}  // namespace mirvane::core
