#include "auth/account.hpp"

namespace cv::auth {

Result<Account> fresh_account() {
  return fail("Add your Microsoft account (the account button at the top right) before playing.");
}

}  // namespace cv::auth
