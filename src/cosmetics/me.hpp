#pragma once
// The two service calls behind the cosmetics screen: the look and what the
// account owns ("/v1/me", signed in), and the store ("/v1/store", without a
// token). Blocking (network); no lock.
#include <optional>
#include <string_view>

#include "auth/account.hpp"
#include "base/json_records.hpp"
#include "base/records.hpp"
#include "online/service_sign_in.hpp"

namespace cv::cosmetics {

struct MeAnswer {
  Look look;
  ordered_json owned;  // the service's value unchanged; [] when the reply has none
};

// GET, or PUT with the look as its body. Failures keep their refused flag:
// the sign-in's; "Couldn't reach the cosmetics service ({})" and "The
// cosmetics service had a problem (HTTP {})." (not refused); for a 2xx reply
// that is not JSON or holds no readable look the reader's text (not refused);
// any other status the reply's "error", else "The cosmetics service said
// no." (refused).
online::ServiceResult<MeAnswer> me_request(std::string_view method, const std::optional<Look>& look,
                                           const auth::Account& account);

// The store's reply as the service wrote it, or null when it can't be had.
ordered_json store_request();

}  // namespace cv::cosmetics
