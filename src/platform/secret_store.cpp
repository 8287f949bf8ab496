#include "platform/secret_store.h"

#include "base/files.h"
#include "platform/process.h"
#include "platform/secret_service.h"

#include <mutex>
#include <system_error>

namespace mirvane::platform {
namespace {

// The Secret Service calls when there is a session bus to make them on;
// none without one (nothing is loaded then); the load's error when they
// cannot be loaded.
base::Result<const SecretService*> bus_service() {
  auto address = get_env("DBUS_SESSION_BUS_ADDRESS");
  if (!address || address->empty()) return static_cast<const SecretService*>(nullptr);
  return secret_service();
}

base::Result<std::optional<std::string>> file_get(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return std::optional<std::string>();
  MIRVANE_TRY(text, base::read_file(file));
  return std::optional<std::string>(std::move(text));
}

base::Status file_set(const std::filesystem::path& file, std::string_view value) {
  if (file.has_parent_path()) MIRVANE_TRY_STATUS(base::create_private_dir(file.parent_path()));
  return base::write_secret_file_atomic(file, value);
}

}  // namespace

SecretBackend secret_backend() {
  static std::once_flag once;
  static SecretBackend backend = SecretBackend::File;
  std::call_once(once, [] {
    auto service = bus_service();
    backend = service.ok() && *service && (*service)->offered() ? SecretBackend::SecretService
                                                                : SecretBackend::File;
  });
  return backend;
}

base::Result<std::optional<std::string>> secret_get(const SecretRef& ref) {
  MIRVANE_TRY(from_file, file_get(ref.file));
  if (from_file) return from_file;
  // With a session bus the secret may be in the service: a service that
  // cannot be asked is an error, never "no secret".
  MIRVANE_TRY_STATUS(bus_service());
  if (secret_backend() != SecretBackend::SecretService) return std::optional<std::string>();
  return secret_get_from(ref, SecretBackend::SecretService);
}

base::Result<std::optional<std::string>> secret_get_from(const SecretRef& ref,
                                                         SecretBackend store) {
  if (store == SecretBackend::File) return file_get(ref.file);
  auto service = bus_service();
  if (!service.ok())
    return std::move(service).error().context(fmt::format("cannot read {}", ref.name));
  if (secret_backend() != SecretBackend::SecretService)
    return base::make_error("cannot read {}: the Secret Service cannot be reached", ref.name);
  auto value = (*service)->lookup(ref.name, ref.scope);
  if (!value.ok())
    return base::make_error("cannot read {} from the Secret Service: {}", ref.name, value.error().full());
  return value;
}

base::Result<SecretBackend> secret_set(const SecretRef& ref, std::string_view value) {
  // A service that cannot be loaded while a bus is there: the secret is
  // not put in a file that a later process would not look for first.
  auto service = bus_service();
  if (!service.ok())
    return std::move(service).error().context(fmt::format("cannot store {}", ref.name));
  if (secret_backend() == SecretBackend::SecretService) {
    // The service is there but may not keep it (no default collection, a
    // dismissed prompt): the private file still keeps the program working.
    if ((*service)->store(ref.name, ref.scope, "Mirvane " + ref.name, std::string(value)).ok())
      return SecretBackend::SecretService;
  }
  MIRVANE_TRY_STATUS(file_set(ref.file, value));
  return SecretBackend::File;
}

}  // namespace mirvane::platform
