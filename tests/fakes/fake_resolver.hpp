#pragma once
// Name lookups without a network: SRV records and address records a test
// sets, installed as the process's resolver for the object's lifetime. An
// address record sends every port asked of its host to one loopback port, so
// the game's default port never reaches a real server. Records what was asked.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/resolver.hpp"

namespace cv::test {

class FakeResolver {
 public:
  FakeResolver();
  ~FakeResolver();
  FakeResolver(const FakeResolver&) = delete;
  FakeResolver& operator=(const FakeResolver&) = delete;

  void service_record(const std::string& name, const std::string& target, std::uint16_t port);
  // host (a name or an address literal) answers 127.0.0.1:loopback_port.
  void address(const std::string& host, std::uint16_t loopback_port);

  std::vector<std::string> service_queries();
  std::vector<std::pair<std::string, std::uint16_t>> address_queries();  // host, port asked

 private:
  std::mutex lock_;
  std::map<std::string, platform::ServiceRecord> records_;
  std::map<std::string, std::uint16_t> addresses_;
  std::vector<std::string> service_queries_;
  std::vector<std::pair<std::string, std::uint16_t>> address_queries_;
  platform::Resolver previous_;
};

}  // namespace cv::test
