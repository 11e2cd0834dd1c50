/*
 * Saves one instance in the folders of its TempEnv base, which is constructed first, so the reset
 * drops paths computed earlier before the save needs them. The folder accessors ask the store
 * afresh on each call.
 */
#include "support/instance_env.hpp"

#include <stdexcept>

#include "base/paths.hpp"
#include "mc/instance_store.hpp"

namespace cv::test {

InstanceEnv::InstanceEnv(std::string id) : id_(std::move(id)) {
  reset_paths_for_tests();
  mc::Instance instance;
  instance.id = id_;
  if (!mc::save_instance(instance)) throw std::runtime_error("cannot save the test instance " + id_);
}

InstanceEnv::~InstanceEnv() { reset_paths_for_tests(); }

std::filesystem::path InstanceEnv::folder() const { return *mc::instance_dir(id_); }

std::filesystem::path InstanceEnv::game() const { return *mc::game_dir(id_); }

}  // namespace cv::test
