/*
 * Encrypts and decrypts whole files in memory through OpenSSL and turns `aes_key` text into key
 * bytes. encrypt_ecb adds the padding itself and decrypt_ecb takes it off, so run_blocks between
 * them sees whole blocks only and picks the AES variant by the key's length. media_key supplies
 * the key for incoming files.
 */
#include "jovix/pkg/ilink/media_crypto.h"

#include "base/ascii.h"
#include "base/base64.h"

#include <openssl/evp.h>

#include <fmt/format.h>

#include <memory>

namespace jovix::ilink {

using mirvane::base::Error;
using mirvane::base::Result;

namespace {

constexpr size_t kBlock = 16;

struct CtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

Result<const EVP_CIPHER*> cipher_for(size_t key_size) {
  switch (key_size) {
    case 16: return EVP_aes_128_ecb();
    case 24: return EVP_aes_192_ecb();
    case 32: return EVP_aes_256_ecb();
    default: return Error(fmt::format("aes: invalid key size {}", key_size));
  }
}

// Runs the block cipher over whole blocks, without padding of its own.
Result<std::string> run_blocks(std::string_view in, std::string_view key, bool encrypt) {
  MIRVANE_TRY(cipher, cipher_for(key.size()));
  std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return Error("aes: out of memory");
  const auto* k = reinterpret_cast<const unsigned char*>(key.data());
  // ECB takes no IV, hence the null. OpenSSL's padding must be off: it would add a second one when
  // encrypting, and reject endings that decrypt_ecb accepts when decrypting.
  if (EVP_CipherInit_ex(ctx.get(), cipher, nullptr, k, nullptr, encrypt ? 1 : 0) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1)
    return Error("aes: cipher setup failed");
  // The spare block is headroom for EVP's output; the resize at the end cuts it off.
  std::string out(in.size() + kBlock, '\0');
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  const auto* i = reinterpret_cast<const unsigned char*>(in.data());
  size_t done = 0;
  // EVP takes int lengths: feed large inputs in slices.
  constexpr size_t kSlice = size_t{1} << 30;
  // 2^30 fits an int and is a multiple of 16, so a slice does not end inside a block.
  for (size_t at = 0; at < in.size(); at += kSlice) {
    int got = 0;
    const size_t n = std::min(kSlice, in.size() - at);
    if (EVP_CipherUpdate(ctx.get(), o + done, &got, i + at, static_cast<int>(n)) != 1)
      return Error("aes: cipher failed");
    done += static_cast<size_t>(got);
  }
  int tail = 0;
  if (EVP_CipherFinal_ex(ctx.get(), o + done, &tail) != 1) return Error("aes: cipher failed");
  done += static_cast<size_t>(tail);
  out.resize(done);
  return out;
}

}  // namespace

// A full multiple still gains a block, because the padding is at least one byte: 15 gives 16, but
// 16 gives 32.
size_t padded_size(size_t n) { return (n / kBlock + 1) * kBlock; }

Result<std::string> encrypt_ecb(std::string_view plain, std::string_view key) {
  std::string padded(plain);
  // Ranges from 1 to 16: 17 bytes get 15 more, 16 bytes get 16 more.
  const size_t pad = kBlock - plain.size() % kBlock;
  padded.append(pad, static_cast<char>(pad));
  return run_blocks(padded, key, true);
}

Result<std::string> decrypt_ecb(std::string_view cipher, std::string_view key) {
  // Checked first, so a wrong key size is reported even when the ciphertext is cut as well.
  MIRVANE_TRY_STATUS(cipher_for(key.size()));
  if (cipher.size() % kBlock != 0) return Error("ilink: ciphertext not block-aligned");
  MIRVANE_TRY(plain, run_blocks(cipher, key, false));
  // An empty ciphertext passes the block check and stays empty; back() must not be called on it.
  if (!plain.empty()) {
    const auto p = static_cast<unsigned char>(plain.back());
    if (p >= 1 && p <= kBlock && p <= plain.size()) plain.resize(plain.size() - p);
  }
  return plain;
}

Result<std::string> hex_decode(std::string_view hex) {
  std::string out;
  out.reserve(hex.size() / 2);
  // Stops before an unpaired last digit, which is judged below: "abz" reports the bad byte at
  // offset 2, "abc" the odd length.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    int hi = mirvane::base::hex_digit_value(hex[i]);
    int lo = mirvane::base::hex_digit_value(hex[i + 1]);
    if (hi < 0 || lo < 0) {
      size_t bad = hi < 0 ? i : i + 1;
      return Error(fmt::format("invalid hex byte {:#04x} at offset {}",
                               static_cast<unsigned char>(hex[bad]), bad));
    }
    out.push_back(static_cast<char>(hi << 4 | lo));
  }
  if (hex.size() % 2 != 0) {
    if (mirvane::base::hex_digit_value(hex.back()) < 0)
      return Error(fmt::format("invalid hex byte {:#04x} at offset {}",
                               static_cast<unsigned char>(hex.back()), hex.size() - 1));
    return Error("odd length hex text");
  }
  return out;
}

Result<std::string> media_key(std::string_view aes_key) {
  auto raw = mirvane::base::base64_decode(aes_key);
  if (!raw) return Error("invalid base64 text").context("ilink: aes key base64");
  // Hex is tried first, and text that is not hex is taken as the key only at exactly 16 bytes. The
  // length of a key read from hex is not checked here but in cipher_for, when the key is used.
  auto from_hex = hex_decode(*raw);
  if (from_hex.ok()) return std::move(from_hex).value();
  if (raw->size() == 16) return std::move(*raw);
  return std::move(from_hex).error().context("ilink: aes key hex");
}

}  // namespace jovix::ilink
