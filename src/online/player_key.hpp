#pragma once
// The player's game key as the game services hand it out (PEM texts), and
// the signature the Corvane sign-in makes with it. Pure (OpenSSL); any thread.
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace cv::online {

// The base64 body of a PEM text: each line trimmed, marker lines ("-----...")
// dropped, the rest joined with nothing in between.
std::string pem_body(std::string_view pem);

// RSASSA-PKCS1-v1_5 with SHA-256 over text with the RSA key of a PKCS#8 PEM
// text; the signature is as long as the key's modulus.
// Failures: "Mojang's player key couldn't be read." (not base64, not PKCS#8,
// not RSA), "Couldn't sign with the player key."
Result<std::string> sign_with_player_key(std::string_view private_key_pem, std::string_view text);

}  // namespace cv::online
