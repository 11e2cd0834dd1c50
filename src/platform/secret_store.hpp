#pragma once
// The desktop's secret store (the Secret Service through libsecret), where
// the account book's key is kept. Replaceable for tests. The calls block on
// D-Bus; no locks of their own.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace cv::platform {

struct SecretStore {
  // The secret kept under name; nothing when none is kept; a failure when no
  // store answers.
  std::function<Result<std::optional<std::string>>(std::string_view name)> lookup;
  // Keeps the secret under name; a failure when no store takes it.
  std::function<Result<>(std::string_view name, std::string_view secret)> store;
};

SecretStore secret_store();                        // the one in use
SecretStore set_secret_store(SecretStore other);  // answers the previous one
SecretStore system_secret_store();                 // libsecret
SecretStore absent_secret_store();                 // never answers: the key file is used

}  // namespace cv::platform
