#pragma once
// A certificate authority made at test time (OpenSSL), and server
// certificates it signs for the host names a test routes to its fakes.
#include <filesystem>
#include <string>
#include <vector>

namespace cv::test {

struct ServerCert {
  std::filesystem::path cert_file;  // PEM
  std::filesystem::path key_file;   // PEM
};

// The CA of this test process, made on first use in a temp folder that is
// removed at exit.
const std::filesystem::path& test_ca_file();

// A certificate for hosts (and 127.0.0.1), signed by the test CA.
ServerCert make_server_cert(const std::vector<std::string>& hosts);

}  // namespace cv::test
