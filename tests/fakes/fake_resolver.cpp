/*
 * Replaces the process's resolver with one that answers from two tables and logs what was asked.
 * The constructor installs it and the destructor puts the previous one back, so nested fakes must
 * end in reverse order. Both lookups capture this and share lock_ with the setters and the logs.
 */
#include "fakes/fake_resolver.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

namespace cv::test {

FakeResolver::FakeResolver() {
  platform::Resolver fake;
  fake.service_record = [this](const std::string& name) -> std::optional<platform::ServiceRecord> {
    std::lock_guard guard(lock_);
    // Logged before the lookup, so names without a record show up as well.
    service_queries_.push_back(name);
    auto it = records_.find(name);
    if (it == records_.end()) return std::nullopt;
    return it->second;
  };
  fake.first_address = [this](const std::string& host,
                              std::uint16_t port) -> std::optional<platform::SocketAddress> {
    std::lock_guard guard(lock_);
    address_queries_.emplace_back(host, port);
    auto it = addresses_.find(host);
    if (it == addresses_.end()) return std::nullopt;
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port comes from the table, not from the caller: a host set to 5000 and asked for with
    // 25565 yields loopback port 5000, while the log keeps 25565.
    in.sin_port = htons(it->second);
    platform::SocketAddress out;
    std::memcpy(&out.storage, &in, sizeof in);
    out.length = sizeof in;
    return out;
  };
  previous_ = platform::set_resolver(std::move(fake));
}

FakeResolver::~FakeResolver() { platform::set_resolver(std::move(previous_)); }

void FakeResolver::service_record(const std::string& name, const std::string& target,
                                  std::uint16_t port) {
  std::lock_guard guard(lock_);
  records_[name] = {target, port};
}

void FakeResolver::address(const std::string& host, std::uint16_t loopback_port) {
  std::lock_guard guard(lock_);
  addresses_[host] = loopback_port;
}

std::vector<std::string> FakeResolver::service_queries() {
  std::lock_guard guard(lock_);
  return service_queries_;
}

std::vector<std::pair<std::string, std::uint16_t>> FakeResolver::address_queries() {
  std::lock_guard guard(lock_);
  return address_queries_;
}

}  // namespace cv::test
