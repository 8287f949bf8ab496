#include "wumbra/relay/relay_account.h"

#include "base/files.h"

namespace wumbra {

std::optional<RelayAccount> relay_account_load(const std::filesystem::path& home) {
  auto text = mirvane::base::read_file(home / kRelayAccountFile);
  if (!text) return std::nullopt;
  auto rec = codec::from_json<RelayAccount>(*text);
  if (!rec) return std::nullopt;
  return std::move(*rec);
}

mirvane::base::Status relay_account_save(const std::filesystem::path& home,
                                         const RelayAccount& account) {
  auto text = codec::to_json(account, codec::Style::indented);
  if (!text) return std::move(text).error();
  return mirvane::base::write_secret_file_atomic(home / kRelayAccountFile, *text);
}

}  // namespace wumbra
