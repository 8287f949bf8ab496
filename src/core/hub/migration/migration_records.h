// The records that move from one device to a server that runs the
// service: a workspace or a thread, written {"workspace": ...} or
// {"thread": ...}; a list of them is a JSON array. Their digest, which the
// server keeps as an import marker, is the SHA-256 of the record's
// canonical JSON (object members sorted by key, no white space), so an
// unchanged record always gives the same digest whatever order its maps
// were written in.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"
#include "core/model/threads/thread.h"
#include "core/model/workspaces/workspace.h"

#include <string>
#include <variant>
#include <vector>

namespace mirvane::core {

struct MigrationRecord {
  std::variant<Workspace, Thread> body;

  bool is_thread() const { return std::holds_alternative<Thread>(body); }
  // "workspace/<id>" or "thread/<id>".
  std::string identity() const;
};

base::Result<base::codec::Value> migration_record_to_value(const MigrationRecord& r);
base::Result<base::codec::Value> migration_items_to_json(const std::vector<MigrationRecord>& items);
// The one-key object form; any other shape fails with the reader's text.
base::Result<MigrationRecord> record_from_value(base::codec::Value v);

// The value with every object's members sorted by key, recursively.
base::codec::Value canonical_json(base::codec::Value v);
// The compact text the digest is taken of: the record's canonical value,
// a workspace in the form of the marker digests earlier builds stored.
base::Result<std::string> record_digest_text(const MigrationRecord& r);
// SHA-256 of record_digest_text, as 64 lower-case hexadecimal digits.
base::Result<std::string> record_digest(const MigrationRecord& r);

}  // namespace mirvane::core
