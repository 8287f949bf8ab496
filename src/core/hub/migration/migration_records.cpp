/*
 * Turns records into JSON values and back, and takes their digests. A record is wrapped in an
 * object with one key that tells its kind, and the reader accepts exactly that shape. For a digest
 * the record becomes a value, a workspace is brought to its fixed form, the members are sorted,
 * and the SHA-256 is taken of the compact text. A conversion that fails is passed up as an error
 * at each stage.
 */
#include "core/hub/migration/migration_records.h"

#include "base/codec/codec.h"

#include <fmt/format.h>
#include <openssl/evp.h>

#include <algorithm>

namespace mirvane::core {

namespace codec = base::codec;

// The kind in front keeps ids of the two kinds apart: thread 42 gives "thread/42", a workspace
// with the id "42" gives "workspace/42". `import_record` builds its marker key from this text, so
// changing the form would lose the link to stored markers.
std::string MigrationRecord::identity() const {
  if (const auto* t = std::get_if<Thread>(&body)) return fmt::format("thread/{}", t->id);
  return "workspace/" + std::get<Workspace>(body).id;
}

base::Result<codec::Value> migration_record_to_value(const MigrationRecord& r) {
  auto inner = std::visit([](const auto& x) { return codec::to_value(x); }, r.body);
  if (!inner.ok()) return std::move(inner).error();
  codec::Value v = codec::Value::object();
  v.set(r.is_thread() ? "thread" : "workspace", std::move(*inner));
  return v;
}

// One record that cannot be written fails the whole list, so a caller never gets a shortened one.
// No records give an empty array.
base::Result<codec::Value> migration_items_to_json(const std::vector<MigrationRecord>& items) {
  codec::Value list = codec::Value::array();
  for (const auto& r : items) {
    auto v = migration_record_to_value(r);
    if (!v.ok()) return std::move(v).error();
    list.as_array().push_back(std::move(*v));
  }
  return list;
}

// Both an empty object and one with two keys are refused. The value is taken by copy so that its
// only member can be moved out.
base::Result<MigrationRecord> record_from_value(codec::Value v) {
  if (!v.is_object() || v.as_object().size() != 1)
    return base::Error("invalid type: expected enum Record");
  auto& m = v.as_object().front();
  if (m.key == "thread") {
    auto t = Thread::from_json_value(std::move(m.value));
    if (!t.ok()) return std::move(t).error();
    return MigrationRecord{std::move(*t)};
  }
  if (m.key == "workspace") {
    auto w = Workspace::read_json_value(std::move(m.value));
    if (!w.ok()) return std::move(w).error();
    return MigrationRecord{std::move(*w)};
  }
  return base::make_error("unknown variant `{}`, expected `thread` or `workspace`", m.key);
}

// Arrays keep their order, since it carries meaning, while the objects inside them are sorted too:
// {"b":1,"a":[{"d":2,"c":3}]} becomes {"a":[{"c":3,"d":2}],"b":1}.
codec::Value canonical_json(codec::Value v) {
  if (v.is_array()) {
    for (auto& e : v.as_array()) e = canonical_json(std::move(e));
  } else if (v.is_object()) {
    auto& members = v.as_object();
    for (auto& m : members) m.value = canonical_json(std::move(m.value));
    std::stable_sort(members.begin(), members.end(),
                     [](const codec::Member& a, const codec::Member& b) { return a.key < b.key; });
  }
  return v;
}

namespace {

// A workspace in the one form its digest has always been taken of: unset
// texts left out, the three collections present even when empty. Markers
// stored by earlier builds keep matching unchanged records, whichever
// form the writer gives.
void workspace_digest_form(codec::Value& w) {
  // Only these three keys are dropped, and only when null; a set device stays and takes part in
  // the digest. Changing this form would make unchanged workspaces miss their stored markers.
  auto& members = w.as_object();
  std::erase_if(members, [](const codec::Member& m) {
    return m.value.is_null() && (m.key == "icon" || m.key == "device" || m.key == "device_name");
  });
  if (!w.find("project_names")) w.set("project_names", codec::Value::object());
  if (!w.find("project_icons")) w.set("project_icons", codec::Value::object());
  if (!w.find("removed_projects")) w.set("removed_projects", codec::Value::array());
}

}  // namespace

base::Result<std::string> record_digest_text(const MigrationRecord& r) {
  auto v = migration_record_to_value(r);
  if (!v.ok()) return std::move(v).error();
  // The lookup finds its key because `migration_record_to_value` has just written it for a record
  // that is not a thread.
  if (!r.is_thread()) workspace_digest_form(*v->find("workspace"));
  return codec::to_json(canonical_json(std::move(*v)));
}

base::Result<std::string> record_digest(const MigrationRecord& r) {
  auto text = record_digest_text(r);
  if (!text.ok()) return std::move(text).error();
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  // `n` receives the digest's length, 32 bytes for SHA-256, which gives 64 digits. The padding in
  // the format keeps leading zeros: byte 10 becomes "0a", not "a".
  if (EVP_Digest(text->data(), text->size(), md, &n, EVP_sha256(), nullptr) != 1)
    return base::Error("SHA-256 failed");
  std::string hex;
  for (unsigned int i = 0; i < n; ++i) hex += fmt::format("{:02x}", md[i]);
  return hex;
}

}  // namespace mirvane::core
