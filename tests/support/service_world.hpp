#pragma once
// A signed-in account against the fakes of the Corvane service and the game
// services, in fresh folders: the account book holds one account (its uuid
// written with dashes and capitals, as some books have it) whose game token
// stays fresh, and the Unix clock reads `now`.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "auth/account.hpp"
#include "fakes/corvane_service.hpp"
#include "fakes/game_profile.hpp"
#include "fakes/sign_in_services.hpp"
#include "base/json_records.hpp"
#include "support/temp_env.hpp"

namespace cv::test {

class ServiceWorld {
 public:
  ServiceWorld();
  ~ServiceWorld();
  ServiceWorld(const ServiceWorld&) = delete;
  ServiceWorld& operator=(const ServiceWorld&) = delete;

  // Puts the account in the book as the selected one.
  void sign_in(const auth::Account& account);
  // An account with a game token that the game-services fake takes.
  auth::Account account_named(std::string uuid, std::string name) const;

  // The uuid as the service sees the default account.
  static constexpr const char* kUuid = "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";
  static constexpr const char* kServiceUuid = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";

  // What one call sent to the service, as "METHOD /path body", or its
  // refusal's sentence when it sent nothing; more than one request fails the test.
  std::string sent_by(const std::function<Result<ordered_json>()>& call) const;

  TempEnv env;
  std::shared_ptr<FakeSecrets> secrets = std::make_shared<FakeSecrets>();
  CorvaneService service;
  GameProfileService game;
  std::atomic<std::uint64_t> now{1'700'000'000};
  auth::Account account;

 private:
  std::function<std::uint64_t()> previous_clock_;
};

}  // namespace cv::test
