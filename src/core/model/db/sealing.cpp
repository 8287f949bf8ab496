#include "core/model/db/sealing.h"

#include "base/ascii.h"
#include "base/files.h"
#include "base/lock_file.h"
#include "platform/secret_store.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <chrono>
#include <memory>
#include <thread>

namespace mirvane::core {
namespace {

constexpr size_t kNonce = 12, kTag = 16;

platform::SecretRef key_ref(const std::filesystem::path& home) {
  return {"integrations-key", home.string(), home / "integrations.key"};
}

std::string to_hex(const SealingKey& key) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : key) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

base::Result<SealingKey> from_hex(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  if (text.size() != 64) return base::Error("the stored sealing key has the wrong length");
  SealingKey key{};
  for (size_t i = 0; i < 32; ++i) {
    int hi = base::hex_digit_value(text[2 * i]), lo = base::hex_digit_value(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return base::Error("the stored sealing key is not hexadecimal");
    key[i] = static_cast<unsigned char>(hi << 4 | lo);
  }
  return key;
}

constexpr std::string_view kServiceMark = "secret-service", kFileMark = "file";
constexpr char kKeyMissing[] = "the key that seals the secrets is missing";

std::filesystem::path location_path(const std::filesystem::path& home) {
  return home / "integrations.key.location";
}

// The recorded store of the key: nothing when none is recorded yet.
base::Result<std::optional<platform::SecretBackend>> recorded_store(
    const std::filesystem::path& home) {
  const auto path = location_path(home);
  std::error_code ec;
  if (!std::filesystem::exists(path, ec) && !ec) return std::optional<platform::SecretBackend>();
  auto text = base::read_file(path);
  if (!text.ok()) return std::move(text).error().context("cannot read where the sealing key lives");
  std::string_view mark = *text;
  while (!mark.empty() && (mark.back() == '\n' || mark.back() == '\r')) mark.remove_suffix(1);
  if (mark == kServiceMark) return std::optional(platform::SecretBackend::SecretService);
  if (mark == kFileMark) return std::optional(platform::SecretBackend::File);
  return base::make_error("{} names no known key store", path.string());
}

base::Status record_store(const std::filesystem::path& home, platform::SecretBackend store) {
  std::string text(store == platform::SecretBackend::SecretService ? kServiceMark : kFileMark);
  auto st = base::write_secret_file_atomic(location_path(home), text + "\n");
  if (!st.ok()) return std::move(st).error().context("cannot record where the sealing key lives");
  return {};
}

// The key from its recorded store alone. A key the Secret Service holds is
// never looked for in the key file: a file there was not written by this
// program for this key, and taking it would split the key in two.
base::Result<std::optional<SealingKey>> read_recorded(const platform::SecretRef& ref,
                                                      platform::SecretBackend store) {
  auto stored = platform::secret_get_from(ref, store);
  if (store == platform::SecretBackend::SecretService) {
    if (!stored.ok()) return std::move(stored).error().context(std::string(kKeyServiceUnreachable));
    // A service that answers without the key (a locked keyring) cannot give
    // it now either; a new key in its place would split it.
    if (!*stored) return base::Error(std::string(kKeyServiceUnreachable));
  }
  if (!stored.ok()) return std::move(stored).error();
  if (!*stored) return std::optional<SealingKey>();
  MIRVANE_TRY(key, from_hex(**stored));
  return std::optional<SealingKey>(key);
}

// The key where no store is recorded yet (a key made before stores were
// recorded, or none): either store may hold it. A key found has its store
// recorded, so later processes ask only that store.
base::Result<std::optional<SealingKey>> read_unrecorded(const std::filesystem::path& home,
                                                        const platform::SecretRef& ref) {
  MIRVANE_TRY(in_file, platform::secret_get_from(ref, platform::SecretBackend::File));
  platform::SecretBackend store = platform::SecretBackend::File;
  std::optional<std::string> stored = std::move(in_file);
  if (!stored && platform::secret_backend() == platform::SecretBackend::SecretService) {
    MIRVANE_TRY(in_service, platform::secret_get_from(ref, platform::SecretBackend::SecretService));
    stored = std::move(in_service);
    store = platform::SecretBackend::SecretService;
  }
  if (!stored) return std::optional<SealingKey>();
  MIRVANE_TRY(key, from_hex(*stored));
  MIRVANE_TRY_STATUS(record_store(home, store));
  return std::optional<SealingKey>(key);
}

base::Result<std::optional<SealingKey>> find_key(const std::filesystem::path& home,
                                                 const platform::SecretRef& ref) {
  MIRVANE_TRY(store, recorded_store(home));
  if (store) return read_recorded(ref, *store);
  return read_unrecorded(home, ref);
}

// Without a recorded store and with sealed values stored, the key was made
// by a process that may have kept it where this one cannot look.
base::Error missing_key_error(bool sealed_values_exist) {
  if (!sealed_values_exist) return base::Error(kKeyMissing);
  return base::Error(
      "the key that seals integration secrets cannot be found; it may be held by a Secret "
      "Service that cannot be reached now, and a new key could not read the secrets sealed so "
      "far");
}

std::string base64(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
  out.resize(size_t(n));
  return out;
}

base::Result<std::string> unbase64(std::string_view text) {
  if (text.size() % 4 != 0) return base::Error("bad Base64 length");
  std::string out(text.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
  if (n < 0) return base::Error("bad Base64 text");
  size_t pad = 0;
  if (!text.empty() && text.back() == '=') ++pad;
  if (text.size() > 1 && text[text.size() - 2] == '=') ++pad;
  out.resize(size_t(n) - pad);
  return out;
}

struct CtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

}  // namespace

base::Result<SealingKey> db_sealing_key(const std::filesystem::path& home, bool create,
                                        bool sealed_values_exist) {
  const auto ref = key_ref(home);
  if (!create) {
    MIRVANE_TRY(found, find_key(home, ref));
    if (!found) return missing_key_error(sealed_values_exist);
    return *found;
  }
  // One process at a time makes the key; the others wait and read it.
  auto lock_path = home / "integrations.key.lock";
  std::optional<base::LockFile> lock;
  for (int attempt = 0; attempt < 200; ++attempt) {
    auto l = base::LockFile::try_acquire(lock_path);
    if (l.ok()) {
      lock.emplace(std::move(l).value());
      break;
    }
    if (!base::lock_held_elsewhere(l.error())) {
      return std::move(l).error().context("cannot lock the sealing key");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  if (!lock) return base::Error("the sealing key is locked by another process");
  MIRVANE_TRY(store, recorded_store(home));
  if (store) {
    // A Secret Service that cannot give the key is an error (read_recorded);
    // a key file that is gone is made again, as the user's new secrets ask:
    // the old key is lost with it, so there is still one key.
    MIRVANE_TRY(found, read_recorded(ref, *store));
    if (found) return *found;
  } else {
    MIRVANE_TRY(found, read_unrecorded(home, ref));
    if (found) return *found;
    if (sealed_values_exist) return missing_key_error(true);
  }
  SealingKey key{};
  if (RAND_bytes(key.data(), int(key.size())) != 1) {
    return base::Error("cannot make a random sealing key");
  }
  MIRVANE_TRY(kept_in, platform::secret_set(ref, to_hex(key)));
  MIRVANE_TRY_STATUS(record_store(home, kept_in));
  return key;
}

base::Result<std::string> seal_text(std::string_view plain, const SealingKey& key) {
  std::string buf(kNonce + plain.size() + kTag, '\0');
  auto* p = reinterpret_cast<unsigned char*>(buf.data());
  if (RAND_bytes(p, int(kNonce)) != 1) return base::Error("cannot make a random nonce");
  std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), p) != 1 ||
      EVP_EncryptUpdate(ctx.get(), p + kNonce, &len,
                        reinterpret_cast<const unsigned char*>(plain.data()),
                        int(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), p + kNonce + len, &len) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, int(kTag),
                          p + kNonce + plain.size()) != 1) {
    return base::Error("cannot seal the secrets");
  }
  return std::string(kSealedPrefix) + base64(buf);
}

base::Result<std::string> unseal_text(std::string_view sealed, const SealingKey& key) {
  if (sealed.substr(0, kSealedPrefix.size()) != kSealedPrefix) {
    return base::Error("the text is not in a sealed form this program knows");
  }
  MIRVANE_TRY(raw, unbase64(sealed.substr(kSealedPrefix.size())));
  if (raw.size() < kNonce + kTag) return base::Error("the sealed text is too short");
  auto* p = reinterpret_cast<unsigned char*>(raw.data());
  const size_t n = raw.size() - kNonce - kTag;
  std::string plain(n, '\0');
  std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), p) == 1 &&
            EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &len,
                              p + kNonce, int(n)) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, int(kTag), p + kNonce + n) == 1 &&
            EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + len,
                                &len) == 1;
  if (!ok) return base::Error("the sealed text was altered or sealed under another key");
  return plain;
}

}  // namespace mirvane::core
