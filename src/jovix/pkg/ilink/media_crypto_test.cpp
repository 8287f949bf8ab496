/*
 * Tests the cipher and the reading of keys, with the `openssl` command line program as an
 * independent judge of the encrypted bytes. Files pass to and from that program through a
 * temporary directory per call, so the tests need it on the path. Cases that it cannot show, such
 * as blocks without valid padding, are built by hand from sample data.
 */
#include "jovix/pkg/ilink/media_crypto.h"

#include "base/base64.h"
#include "jovix/pkg/ilink/ids.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace jovix::ilink {
namespace {

namespace fs = std::filesystem;

// Used as 16 raw bytes, not as hex text, so it selects AES-128 like the command in openssl().
const std::string kKey = "0123456789abcdef";  // 16 bytes

// Owns the directory and deletes it with its contents when it goes out of scope, so a copy would
// delete it too early.
struct TempDir {
  fs::path path;
  TempDir() {
    // mkdtemp writes the final name over the X's, so it needs a writable string of its own.
    std::string tmpl = (fs::temp_directory_path() / "ilink-crypto-XXXXXX").string();
    path = mkdtemp(tmpl.data());
  }
  ~TempDir() { fs::remove_all(path); }
};

void write_file(const fs::path& p, const std::string& data) {
  // The stream is a temporary that closes at the end of the statement, so the data is written out
  // before openssl opens the file.
  std::ofstream(p, std::ios::binary) << data;
}
std::string read_file(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Runs the real `openssl enc` over `in`; pads as PKCS#7 does.
std::string openssl(const std::string& in, const std::string& key, bool decrypt) {
  TempDir dir;
  write_file(dir.path / "in", in);
  // `-K` takes the key in hex. Error output is joined to the normal output so that it shows up in
  // the test log.
  const std::string cmd = "openssl enc -aes-128-ecb " + std::string(decrypt ? "-d " : "") +
                          "-K " + hex_lower(key) + " -in " + (dir.path / "in").string() +
                          " -out " + (dir.path / "out").string() + " 2>&1";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  // The result is read before `dir` is destroyed and takes the files with it.
  return read_file(dir.path / "out");
}

// Repeatable bytes that start 7, 138, 13. The factor is odd, so all 256 values occur before the
// pattern repeats.
std::string sample(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + 7) & 0xFF);
  return s;
}

TEST(MediaCrypto, AgreesWithOpensslBothWays) {
  // The sizes sit on both sides of a block boundary; size 0 encrypts to a block of padding alone.
  for (size_t n : {size_t{0}, size_t{1}, size_t{15}, size_t{16}, size_t{17}, size_t{1000}, size_t{65536}}) {
    SCOPED_TRACE(n);
    const std::string plain = sample(n);
    auto ours = encrypt_ecb(plain, kKey);
    ASSERT_TRUE(ours.ok());
    EXPECT_EQ(ours->size(), padded_size(n));
    // ECB has no random part, so the two outputs can be compared byte for byte.
    EXPECT_EQ(*ours, openssl(plain, kKey, false));
    EXPECT_EQ(openssl(*ours, kKey, true), plain);

    auto back = decrypt_ecb(openssl(plain, kKey, false), kKey);
    ASSERT_TRUE(back.ok()) << back.error().full();
    EXPECT_EQ(*back, plain);
  }
}

TEST(MediaCrypto, PaddedSizeAddsAWholeBlockOnBoundaries) {
  const std::pair<size_t, size_t> cases[] = {{0, 16}, {1, 16}, {15, 16}, {16, 32}, {31, 32}, {32, 48}};
  for (auto [n, want] : cases) EXPECT_EQ(padded_size(n), want) << n;
}

TEST(MediaCrypto, DecryptKeepsBytesWhenTheLastOneIsNoPadding) {
  // Raw blocks (no padding added) whose last byte is 0, 17 or 16.
  struct Case {
    char last;
    size_t kept;
  };
  // 0, 17 and 255 lie outside 1 to 16 and keep the whole block, 16 removes all of it and 3 leaves
  // 13 bytes. 255 would turn negative if it were read as a signed char.
  const Case cases[] = {{'\0', 16}, {'\x11', 16}, {'\xFF', 16}, {'\x10', 0}, {'\x03', 13}};
  for (const auto& c : cases) {
    std::string block = sample(16);
    block[15] = c.last;
    auto cipher = encrypt_ecb(block, kKey);  // two blocks: ours and a padding block
    ASSERT_TRUE(cipher.ok());
    // ECB blocks do not depend on each other, so the first one decrypts alone, without the padding
    // block behind it.
    auto one = decrypt_ecb(cipher->substr(0, 16), kKey);
    ASSERT_TRUE(one.ok());
    EXPECT_EQ(*one, block.substr(0, c.kept)) << int(static_cast<unsigned char>(c.last));
  }
}

TEST(MediaCrypto, DecryptRefusesBadKeysAndCutCiphertexts) {
  auto cut = decrypt_ecb(std::string(17, 'x'), kKey);
  ASSERT_FALSE(cut.ok());
  EXPECT_EQ(cut.error().full(), "ilink: ciphertext not block-aligned");

  // 16 bytes are block-aligned, so only the key can be the cause of this error.
  auto bad_key = decrypt_ecb(std::string(16, 'x'), "short");
  ASSERT_FALSE(bad_key.ok());
  EXPECT_EQ(bad_key.error().full(), "aes: invalid key size 5");

  // The longer AES keys work as well.
  const std::string key32(32, 'k');
  auto c = encrypt_ecb("hello", key32);
  ASSERT_TRUE(c.ok());
  auto p = decrypt_ecb(*c, key32);
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(*p, "hello");
}

TEST(MediaCrypto, KeyFromBase64OfHexOrOfRawBytes) {
  using mirvane::base::base64_encode;
  // Starts with byte 7, which is no hex digit, so the first case takes the path for raw keys.
  const std::string raw = sample(16);
  struct Case {
    std::string aes_key;
    std::string want;   // the key, or
    std::string error;  // the error text
  };
  // The upper-case key starts with a zero byte, so its expected value needs the explicit length
  // 16.
  const Case cases[] = {
      {base64_encode(raw), raw, ""},
      {base64_encode(hex_lower(raw)), raw, ""},
      {base64_encode("00112233445566778899AABBCCDDEEFF"),
       std::string("\x00\x11\x22\x33\x44\x55\x66\x77\x88\x99\xAA\xBB\xCC\xDD\xEE\xFF", 16), ""},
      {"not base64!", "", "ilink: aes key base64: invalid base64 text"},
      {base64_encode("zz112233445566778899aabbccddeeff"), "",
       "ilink: aes key hex: invalid hex byte 0x7a at offset 0"},
      {base64_encode("abc"), "", "ilink: aes key hex: odd length hex text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.aes_key);
    auto key = media_key(c.aes_key);
    if (c.error.empty()) {
      ASSERT_TRUE(key.ok()) << key.error().full();
      EXPECT_EQ(*key, c.want);
    } else {
      ASSERT_FALSE(key.ok());
      EXPECT_EQ(key.error().full(), c.error);
    }
  }
}

TEST(MediaCrypto, BothKeyFormsDecryptTheSameFile) {
  const std::string raw = sample(16);
  const std::string file = sample(5000);
  // Encrypted by the outside program, so a fault shared by our two directions could not hide here.
  const std::string cipher = openssl(file, raw, false);
  for (const std::string& form :
       {mirvane::base::base64_encode(raw), mirvane::base::base64_encode(hex_lower(raw))}) {
    auto key = media_key(form);
    ASSERT_TRUE(key.ok());
    auto plain = decrypt_ecb(cipher, *key);
    ASSERT_TRUE(plain.ok());
    EXPECT_EQ(*plain, file);
  }
}

}  // namespace
}  // namespace jovix::ilink
