/*
 * Keeps named secrets in the desktop keyring through libsecret, behind a slot whose store can be
 * swapped. Callers copy the current pair of functions out of the slot and call those; the slot
 * starts with lookup and store, which find an item by the same schema and its "name" attribute. A
 * GError becomes the text of a failed Result, while a secret that isn't there is a success holding
 * nothing.
 */
#include "platform/secret_store.hpp"

#include <libsecret/secret.h>

#include <utility>

#include "base/replaceable.hpp"

namespace cv::platform {
namespace {

const SecretSchema* schema() {
  // Static, so the pointer handed out stays valid; the entry with a null name ends the attribute
  // list.
  static const SecretSchema value = {
      "com.corvane.launcher.Secret",
      SECRET_SCHEMA_NONE,
      {{"name", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &value;
}

// Takes ownership of error, so the text is copied before the free. Null is allowed: store also
// comes here when the call answers false without an error.
std::string take_message(GError* error) {
  std::string text = error && error->message ? error->message : "no secret store";
  if (error) g_error_free(error);
  return text;
}

Result<std::optional<std::string>> lookup(std::string_view name) {
  std::string key(name);
  GError* error = nullptr;
  gchar* found = secret_password_lookup_sync(schema(), nullptr, &error, "name", key.c_str(),
                                             nullptr);
  if (error) return fail(take_message(error));
  if (!found) return std::optional<std::string>{};
  // Copied first, because libsecret's buffer has to be released here with its own free function.
  std::string value(found);
  secret_password_free(found);
  return std::optional<std::string>{std::move(value)};
}

Result<> store(std::string_view name, std::string_view secret) {
  std::string key(name), value(secret);
  GError* error = nullptr;
  gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT,
                                           "Corvane Launcher account key", value.c_str(), nullptr,
                                           &error, "name", key.c_str(), nullptr);
  if (error || !ok) return fail(take_message(error));
  return {};
}

}  // namespace

SecretStore system_secret_store() { return {lookup, store}; }

SecretStore absent_secret_store() {
  return {[](std::string_view) -> Result<std::optional<std::string>> {
            return fail("no secret store");
          },
          [](std::string_view, std::string_view) -> Result<> { return fail("no secret store"); }};
}

namespace {

Replaceable<SecretStore>& store_slot() {
  static Replaceable<SecretStore> slot(system_secret_store());
  return slot;
}

}  // namespace

SecretStore secret_store() { return store_slot().get(); }

SecretStore set_secret_store(SecretStore other) { return store_slot().replace(std::move(other)); }

}  // namespace cv::platform
