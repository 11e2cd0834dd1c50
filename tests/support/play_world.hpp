#pragma once
// The world a Play test launches into: a data folder of its own, quiet
// settings on disk (no Discord, friends, tray, minimising or GPU choice), the
// game mirror serving 1.20.1 with the fake game jar, the sign-in and Corvane
// service fakes, a fake secret store, sign-in polls and download retries that
// never wait.
// A fixture derives from it, calls set_up() first in SetUp and tear_down()
// last in TearDown.
#include "auth/sign_in.hpp"
#include "base/settings.hpp"
#include "fakes/corvane_service.hpp"
#include "fakes/game_mirror.hpp"
#include "fakes/sign_in_services.hpp"
#include "support/temp_env.hpp"

namespace cv::test {

// Settings with nothing outside the game itself: no Discord, friends, tray,
// minimising or GPU choice.
Settings quiet_settings();

class PlayWorld {
 protected:
  void set_up();
  // Stops every game still running; no game outlives its test.
  void stop_games();
  void tear_down();

  TempEnv env;
  GameMirror mirror;
  SignInServices sign_in;
  CorvaneService corvane;  // the service file and the presence of every launch

 private:
  auth::PollTiming previous_timing_;
};

}  // namespace cv::test
