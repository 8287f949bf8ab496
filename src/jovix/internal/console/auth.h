// Console accounts: password hashes (scrypt), e-mail normalisation, session
// and CSRF tokens, and EnsureAdmin, with which the command line creates or
// resets an administrator.
#pragma once

#include "jovix/internal/console/errors.h"
#include "jovix/internal/store/store.h"

#include <string>
#include <string_view>

namespace jovix::console {

// "scrypt:" + 32 hex salt + ":" + 128 hex key (N 32768, r 8, p 1, 64
// bytes; the salt's hex text is what scrypt is given). Passwords of fewer
// than 8 or more than 256 bytes are refused (400 "invalid_password").
Outcome<std::string> hash_password(std::string_view password);
// True only for a well-formed hash of this password; compared over all 64
// bytes.
bool verify_password(std::string_view password, std::string_view hash);
// The well-formed hash that matches nothing: checking against it costs one
// full scrypt run.
const std::string& dummy_hash();

// Trimmed and lower-cased; at most 254 bytes and one bare RFC 5322 address
// written as its own bare form (a dot-atom or quoted local part, a dot-atom
// or bracketed domain; no display name, no angle brackets, no quotes that
// are not needed), else 400 "invalid_email".
Outcome<std::string> normalize_email(std::string_view text);

// 32 random bytes in unpadded base64url (43 characters).
std::string new_token();
// Lower-case hex SHA-256 of the text.
std::string hash_token(std::string_view text);
// The CSRF token that belongs to a session token.
std::string csrf_token(std::string_view session_token);

struct Ensured {
  store::User user;
  bool created = false;
};
// Creates the administrator, or gives an existing user of that address the
// password and the role "admin" (which ends its sessions), audited as
// "admin.created" or "admin.reset".
Outcome<Ensured> ensure_admin(store::Context ctx, store::Store& st, std::string_view email,
                              std::string_view password);

// Lifts the sign-in lock of the account `email`: its failed attempts from
// every client are forgotten. A malformed address fails.
base::Status unlock_login(store::Context ctx, store::Store& st, std::string_view email);

}  // namespace jovix::console
