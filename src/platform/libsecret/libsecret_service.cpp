/*
 * Looks up and stores secrets through libsecret, and finds out whether the session bus offers a
 * Secret Service. The functions are handed out as one table of pointers. Lookup and store share a
 * schema and must pass the same two attributes, name and scope, since these identify a secret.
 */
#include "platform/libsecret/libsecret_service.h"

#include <libsecret/secret.h>
#include <type_traits>

namespace mirvane::platform {
namespace {

static_assert(std::is_trivially_destructible_v<SecretSchema>);  // held in statics: no destructor runs at exit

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

// Takes ownership of the error: its text is copied before it is freed, and a null error gives a
// fixed text.
std::string take_error(GError* error) {
  std::string text = error && error->message ? error->message : "unknown error";
  if (error) g_error_free(error);
  return text;
}

// Asks the bus, not the service: first whether the name has an owner, then whether the bus could
// start one on demand. Either is enough, and neither question starts the service. A call that
// fails or takes over 2 seconds counts as a no.
bool offered() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    // Called only to free the error; the text is dropped.
    take_error(error);
    return false;
  }
  // A new GVariant is a floating reference that the call takes over, so `args` is not released
  // here; a reply is the caller's to unref.
  auto ask = [&](const char* method, GVariant* args) -> GVariant* {
    return g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                       "org.freedesktop.DBus", method, args, nullptr,
                                       G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  };
  bool found = false;
  if (GVariant* r = ask("NameHasOwner", g_variant_new("(s)", "org.freedesktop.secrets"))) {
    // The "b" format writes a gboolean, which is as wide as an int, so the address of a bool would
    // not do.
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
      // With "&s" the name points into the reply: it is not freed, and `r` must outlive the loop.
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

base::Result<std::optional<std::string>> lookup(const std::string& name, const std::string& scope) {
  GError* error = nullptr;
  gchar* value = secret_password_lookup_sync(schema(), nullptr, &error, "name", name.c_str(), "scope",
                                             scope.c_str(), nullptr);
  if (error) return base::Error(take_error(error));
  // No error and no value means that nothing is stored under this name and scope, which is a
  // success with an empty optional.
  if (!value) return std::optional<std::string>();
  std::string out(value);
  secret_password_free(value);
  return std::optional<std::string>(std::move(out));
}

base::Status store(const std::string& name, const std::string& scope, const std::string& label,
                   const std::string& value) {
  GError* error = nullptr;
  // Storing again under the same name and scope replaces the earlier value in that collection.
  gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(),
                                           nullptr, &error, "name", name.c_str(), "scope", scope.c_str(),
                                           nullptr);
  if (!ok) return base::Error(take_error(error));
  return base::ok_status();
}

}  // namespace

const SecretService& libsecret_service() {
  static const SecretService service{&offered, &lookup, &store};
  return service;
}

}  // namespace mirvane::platform
