/*
 * Keeps the device's key pair in a JSON file and converts keys between raw bytes and text. Loading
 * reads the file without a lock first; only when that gives no usable identity does it take the
 * lock, read again and create a pair. The private key is the sole authority: the public half is
 * derived from it on every read, and a stored one that disagrees is replaced. Failures to save are
 * reported and otherwise ignored, so a caller gets an identity in any case. Temporary raw copies
 * of the private key are wiped where they are made, while the identity itself keeps the key as
 * text.
 */
#include "core/links/peer/peer_key.h"

#include "base/base64.h"
#include "base/codec/codec.h"
#include "base/diag.h"
#include "base/files.h"
#include "base/lock_file.h"
#include "base/utf8.h"
#include "core/model/paths.h"
#include "wumbra/pipe/noise_crypto.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <cstring>
#include <memory>
#include <system_error>

namespace mirvane::core::peer {
namespace {

// The file's record: both members required, other keys ignored.
struct IdentityRecord {
  std::string publicKey;
  std::string privateKey;
  static constexpr auto codec_layout() {
    using namespace base::codec;
    return record("Identity", required("publicKey", &IdentityRecord::publicKey),
                  required("privateKey", &IdentityRecord::privateKey));
  }
};

// Accepts exactly 32 decoded bytes, which take 43 Base64 characters without padding. The size
// check must stay ahead of the fixed-size copy below.
std::optional<PeerKey> decode_key(std::string_view text) {
  auto bytes = base::base64url_decode(text);
  if (!bytes || bytes->size() != 32) return std::nullopt;
  PeerKey key{};
  std::memcpy(key.data(), bytes->data(), 32);
  return key;
}

// Missing and unusable are kept apart because a missing file can simply be written, while an
// unusable one must first be moved aside.
enum class FileState { missing, unusable, usable };

struct Loaded {
  FileState state = FileState::missing;
  Identity identity;
  bool public_half_rewritten = false;
};

// Reads and checks the file; a usable file's public half is made to agree
// with its private half (in memory only).
Loaded read_identity(const std::filesystem::path& file) {
  Loaded out;
  std::error_code ec;
  // The link itself is examined, not its target, so a dangling symbolic link counts as present and
  // ends up unusable instead of missing. The same goes for a status error other than "not found".
  if (std::filesystem::symlink_status(file, ec).type() == std::filesystem::file_type::not_found)
    return out;
  out.state = FileState::unusable;
  auto text = base::read_file(file);
  if (!text) return out;
  auto parsed = parse_identity_text(*text);
  if (!parsed) return out;
  out.state = FileState::usable;
  out.identity = std::move(parsed->identity);
  out.public_half_rewritten = parsed->public_half_differs;
  return out;
}

// Reports a failure and returns normally: the caller already holds the identity and goes on using
// it.
void save(const std::filesystem::path& file, const Identity& id) {
  if (auto dir = base::create_private_dir(file.parent_path()); !dir) {
    base::diag("cannot save the device identity: " + dir.error().full());
    return;
  }
  if (auto w = base::write_secret_file_atomic(file, identity_file_text(id)); !w)
    base::diag("cannot save the device identity: " + w.error().full());
}

Identity new_identity() {
  PeerKey priv{};
  std::optional<PeerKey> pub;
  while (!pub) {
    // A failed draw is repeated, never used: without this check the key could be made from bytes
    // that are not random.
    if (RAND_bytes(priv.data(), static_cast<int>(priv.size())) != 1) continue;
    pub = x25519_public_key(priv);
  }
  Identity id;
  id.public_key = format_peer_public_key(*pub);
  id.private_key = base::base64url_encode(
      std::string_view(reinterpret_cast<const char*>(priv.data()), priv.size()));
  OPENSSL_cleanse(priv.data(), priv.size());
  return id;
}

}  // namespace

// Strict on the private half, lenient on the public one: `publicKey` must be a string, but its
// content is only compared, so `"garbage"` there still gives a usable identity.
std::optional<IdentityText> parse_identity_text(std::string_view text) {
  if (!base::is_valid_utf8(text)) return std::nullopt;
  auto rec = base::codec::from_json<IdentityRecord>(text);
  if (!rec) return std::nullopt;
  auto priv = decode_key(rec->privateKey);
  if (!priv) return std::nullopt;
  auto pub = x25519_public_key(*priv);
  // Wiped before the result is checked, so that the failing path leaves no raw copy either.
  OPENSSL_cleanse(priv->data(), priv->size());
  if (!pub) return std::nullopt;
  IdentityText out;
  out.identity.private_key = std::move(rec->privateKey);
  out.identity.public_key = format_peer_public_key(*pub);
  // Compares text, not key bytes: a stored key with a leading space counts as different and gets
  // rewritten.
  out.public_half_differs = out.identity.public_key != rec->publicKey;
  return out;
}

std::string identity_file_text(const Identity& id) {
  // Filled by position: the order must match the members of IdentityRecord, or the private key
  // would be stored as the public one.
  IdentityRecord rec{id.public_key, id.private_key};
  auto text = base::codec::to_json(rec, base::codec::Style::indented);
  return text ? *text : std::string();
}

base::Result<PeerKey> parse_peer_public_key(std::string_view text) {
  // White space goes first, so a pasted "  wumbrapk1.…" with a line break at its end still passes
  // the prefix test. That test is case-sensitive.
  std::string_view t = base::trim_unicode_space(text);
  if (!t.starts_with(kPeerKeyPrefix))
    return base::Error(std::string("a public key starts with '") + std::string(kPeerKeyPrefix) +
                       "'");
  auto key = decode_key(t.substr(kPeerKeyPrefix.size()));
  if (!key) return base::Error("not a valid public key");
  return *key;
}

std::string format_peer_public_key(const PeerKey& key) {
  return std::string(kPeerKeyPrefix) +
         base::base64url_encode(std::string_view(reinterpret_cast<const char*>(key.data()), 32));
}

std::optional<PeerKey> x25519_public_key(const PeerKey& private_key) {
  auto pair = wumbra::keypair_from_private(private_key);
  if (!pair) return std::nullopt;
  const PeerKey pub = pair->public_key;
  // The returned pair carries its own copy of the private key; only the public half leaves this
  // function.
  wumbra::wipe(pair->private_key.data(), pair->private_key.size());
  return pub;
}

Identity load_or_create_identity_at(const std::filesystem::path& file) {
  // The common case, a usable file, needs no lock.
  Loaded first = read_identity(file);
  if (first.state != FileState::usable) {
    // Make the folder for the lock file; a failure here shows again at save.
    (void)base::create_private_dir(file.parent_path());
    std::filesystem::path lock_path = file;
    lock_path += ".lock";
    // Held to the end of this block, thus through the second read, the move aside and the save. A
    // process waiting here then finds the finished file and falls through to the return at the
    // end.
    auto lock = base::LockFile::acquire(lock_path);
    // Another process may have made the key while we waited.
    first = read_identity(file);
    if (first.state != FileState::usable) {
      Identity made = new_identity();
      if (first.state == FileState::unusable) {
        auto aside = base::keep_file_aside(file);
        if (!aside) {
          // The old file stays where it is, never replaced unseen; this
          // process works with a key of its own.
          base::diag("cannot save the device identity: " + aside.error().full());
          return made;
        }
        base::diag("the device identity file could not be used; kept it as " + aside->string() +
                   " and made a new key");
      }
      save(file, made);
      return made;
    }
  }
  if (first.public_half_rewritten) {
    base::diag("the device identity's public key did not match its private key; rewrote it");
    save(file, first.identity);
  }
  return first.identity;
}

const Identity& load_or_create_identity() {
  // Allocated and never freed, so the reference stays valid even for code that runs during process
  // exit. Initialisation of a local static is thread-safe, so simultaneous first calls load only
  // once.
  static const auto& identity = *new Identity(load_or_create_identity_at(app_home_dir() / "wumbra-identity.json"));
  return identity;
}

// Has no way to report an error, so the identity must come from the load functions above, where
// the private text is known to decode to 32 bytes.
PeerKey identity_private_key(const Identity& identity) {
  auto key = decode_key(identity.private_key);
  return key ? *key : PeerKey{};
}

}  // namespace mirvane::core::peer
