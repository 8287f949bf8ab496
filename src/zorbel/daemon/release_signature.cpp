#include "zorbel/daemon/release_signature.h"

#include "base/base64.h"
#include "base/utf8.h"
#include "zorbel/base_names.h"

#include <openssl/evp.h>

namespace zorbel {

mirvane::base::Status release_signature_verify(std::string_view bytes, std::string_view signature_b64,
                                               std::string_view public_key_b64) {
  auto key = mirvane::base::base64_decode(mirvane::base::trim_unicode_space(public_key_b64));
  if (!key || key->size() != 32) return Error("the configured release key is not an Ed25519 key");
  auto sig = mirvane::base::base64_decode(mirvane::base::trim_unicode_space(signature_b64));
  if (!sig || sig->size() != 64) return Error("the release signature is malformed");
  EVP_PKEY* pkey = EVP_PKEY_new_raw_public_key(
      EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(key->data()), 32);
  if (!pkey) return Error("the configured release key is not an Ed25519 key");
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  bool ok = ctx && EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, pkey) == 1 &&
            EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(sig->data()), sig->size(),
                             reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) == 1;
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(pkey);
  if (!ok) return Error("the release manifest's signature does not verify with the release key");
  return {};
}

Error release_key_missing() {
  return Error(
      "this daemon installs only signed releases, and no release signing key is configured "
      "(`release_public_key` in config.json)");
}

}  // namespace zorbel
