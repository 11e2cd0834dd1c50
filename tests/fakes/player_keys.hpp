#pragma once
// The player certificates of the game services: an RSA key pair made at test
// time, handed out as PKCS#8 and SPKI PEM texts with CRLF line ends, and the
// check of a signature made with it.
#include <functional>
#include <string>

#include "fakes/fake_server.hpp"

namespace cv::test {

struct PlayerKeys {
  std::string private_pem;  // "-----BEGIN PRIVATE KEY-----", CRLF
  std::string public_pem;   // "-----BEGIN PUBLIC KEY-----", CRLF
  std::string public_body;  // the base64 of the SPKI, on one line
};

// Made once per test process.
const PlayerKeys& player_keys();

inline constexpr const char* kKeySignature = "c2lnbmVkIGJ5IHRoZSBnYW1lIHNlcnZpY2Vz";
inline constexpr const char* kKeyExpiresAt = "2099-01-01T00:00:00.000000Z";

// The reply of "/player/certificates".
std::string certificates_reply();

// POST "/player/certificates": the reply for a request that carries
// "Authorization: Bearer {token()}" and no body, else 401. A set answer
// (answered_instead true) takes the place of the work.
using SetAnswer = std::function<bool(httplib::Response&)>;
void serve_certificates(FakeServer& server, std::function<std::string()> token,
                        SetAnswer answered_instead = {});

// RSASSA-PKCS1-v1_5 with SHA-256 of the signature (in base64) over text, by
// the SPKI in base64 (public_body).
bool signature_verifies(const std::string& public_body, const std::string& text,
                        const std::string& signature_base64);

}  // namespace cv::test
