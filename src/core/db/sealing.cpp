#include "core/db/sealing.h"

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
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < 32; ++i) {
    int hi = nibble(text[2 * i]), lo = nibble(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return base::Error("the stored sealing key is not hexadecimal");
    key[i] = static_cast<unsigned char>(hi << 4 | lo);
  }
  return key;
}

base::Result<SealingKey> read_key(const platform::SecretRef& ref) {
  MIRVANE_TRY(stored, platform::secret_get(ref));
  if (!stored) return base::Error("the key that seals the secrets is missing");
  return from_hex(*stored);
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

base::Result<SealingKey> db_sealing_key(const std::filesystem::path& home, bool create) {
  const auto ref = key_ref(home);
  if (!create) return read_key(ref);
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
  MIRVANE_TRY(stored, platform::secret_get(ref));
  if (stored) return from_hex(*stored);
  SealingKey key{};
  if (RAND_bytes(key.data(), int(key.size())) != 1) {
    return base::Error("cannot make a random sealing key");
  }
  MIRVANE_TRY_STATUS(platform::secret_set(ref, to_hex(key)));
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
