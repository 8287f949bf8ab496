#include "platform/secret_store.h"

#include "base/files.h"
#include "platform/process.h"

#include <libsecret/secret.h>

#include <mutex>
#include <system_error>

namespace mirvane::platform {
namespace {

const SecretSchema* schema() {
  static const SecretSchema s = {
      "dev.mirvane.Secret",
      SECRET_SCHEMA_NONE,
      {
          {"name", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"scope", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SecretSchemaAttributeType(0)},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

std::string take_error(GError* error) {
  std::string text = error && error->message ? error->message : "unknown error";
  if (error) g_error_free(error);
  return text;
}

// True when the session bus has the Secret Service or can start it.
bool session_offers_secret_service() {
  auto address = get_env("DBUS_SESSION_BUS_ADDRESS");
  if (!address || address->empty()) return false;
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    take_error(error);
    return false;
  }
  auto ask = [&](const char* method, GVariant* args) -> GVariant* {
    return g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                       "org.freedesktop.DBus", method, args, nullptr,
                                       G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  };
  bool found = false;
  if (GVariant* r = ask("NameHasOwner", g_variant_new("(s)", "org.freedesktop.secrets"))) {
    gboolean owned = FALSE;
    g_variant_get(r, "(b)", &owned);
    found = owned;
    g_variant_unref(r);
  }
  if (!found) {
    if (GVariant* r = ask("ListActivatableNames", nullptr)) {
      GVariantIter* iter = nullptr;
      g_variant_get(r, "(as)", &iter);
      const gchar* name = nullptr;
      while (g_variant_iter_next(iter, "&s", &name)) {
        if (g_strcmp0(name, "org.freedesktop.secrets") == 0) found = true;
      }
      g_variant_iter_free(iter);
      g_variant_unref(r);
    }
  }
  g_object_unref(bus);
  return found;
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
    backend = session_offers_secret_service() ? SecretBackend::SecretService
                                              : SecretBackend::File;
  });
  return backend;
}

base::Result<std::optional<std::string>> secret_get(const SecretRef& ref) {
  MIRVANE_TRY(from_file, file_get(ref.file));
  if (from_file) return from_file;
  if (secret_backend() != SecretBackend::SecretService) return std::optional<std::string>();
  return secret_get_from(ref, SecretBackend::SecretService);
}

base::Result<std::optional<std::string>> secret_get_from(const SecretRef& ref,
                                                         SecretBackend store) {
  if (store == SecretBackend::File) return file_get(ref.file);
  if (secret_backend() != SecretBackend::SecretService)
    return base::make_error("cannot read {}: the Secret Service cannot be reached", ref.name);
  GError* error = nullptr;
  gchar* value = secret_password_lookup_sync(schema(), nullptr, &error, "name", ref.name.c_str(),
                                             "scope", ref.scope.c_str(), nullptr);
  if (error) {
    return base::make_error("cannot read {} from the Secret Service: {}", ref.name,
                            take_error(error));
  }
  if (!value) return std::optional<std::string>();
  std::string out(value);
  secret_password_free(value);
  return std::optional<std::string>(std::move(out));
}

base::Result<SecretBackend> secret_set(const SecretRef& ref, std::string_view value) {
  if (secret_backend() == SecretBackend::SecretService) {
    GError* error = nullptr;
    std::string label = "Mirvane " + ref.name;
    std::string text(value);
    gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                             text.c_str(), nullptr, &error, "name",
                                             ref.name.c_str(), "scope", ref.scope.c_str(), nullptr);
    if (ok) return SecretBackend::SecretService;
    // The service is there but will not keep it (no default collection, a
    // dismissed prompt): the private file still keeps the program working.
    take_error(error);
  }
  MIRVANE_TRY_STATUS(file_set(ref.file, value));
  return SecretBackend::File;
}

}  // namespace mirvane::platform
