#pragma once
// The cosmetics commands: what the playing account wears and owns with the
// store, and saving a new look, kept in the look file as well so the
// player's own game shows it when the service can't be reached. Blocking
// (file and network); run as tasks; no lock.
#include <optional>
#include <string>

#include "base/json_records.hpp"
#include "base/records.hpp"
#include "base/result.hpp"

namespace cv::cosmetics {

struct CosmeticsView {
  std::optional<std::string> name;     // null without an account
  std::optional<std::string> problem;  // why the service's answer is missing
  Look look;
  ordered_json owned = ordered_json::array();
  ordered_json store;  // the store's reply, or null
};

struct SavedLook {
  Look look;
  bool shared = false;  // the service took it; false: only this PC's file holds it
  ordered_json owned = ordered_json::array();
};

// Never fails: a missing account, an unreachable or refusing service each
// give an answer (the look saved on this PC, a problem sentence).
Result<CosmeticsView> cosmetics_get();

// Failures: the fresh_account sentence, and the service's refusal (the look
// file then holds this account's previous look again). An unreachable
// service is an answer with shared false.
Result<SavedLook> cosmetics_set(Look look);

}  // namespace cv::cosmetics

CV_RECORD(cv::cosmetics::CosmeticsView, name, problem, look, owned, store)
CV_RECORD(cv::cosmetics::SavedLook, look, shared, owned)
