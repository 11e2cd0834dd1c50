#pragma once
// Name lookups for the server ping: the game's DNS service record of a host
// and the host's first socket address. Replaceable for tests, which answer
// lookups without a network. Blocking; no locks.
#include <sys/socket.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace cv::platform {

// One SRV record: its target as the answer names it and its port.
struct ServiceRecord {
  std::string target;
  std::uint16_t port = 0;
};

struct SocketAddress {
  sockaddr_storage storage{};
  socklen_t length = 0;
  int family() const { return storage.ss_family; }
};

struct Resolver {
  // The first SRV record of the answer for name; none when the query fails
  // or the answer has none.
  std::function<std::optional<ServiceRecord>(const std::string& name)> service_record;
  // The first stream address of host and port; none when nothing is found.
  std::function<std::optional<SocketAddress>(const std::string& host, std::uint16_t port)>
      first_address;
};

Resolver resolver();  // the one in use
Resolver set_resolver(Resolver other);

// res_nquery + ns_parserr on libresolv; getaddrinfo.
Resolver system_resolver();

// The first SRV record of a DNS answer message; none when the message is
// damaged or holds none.
std::optional<ServiceRecord> first_service_record(std::string_view answer);

}  // namespace cv::platform
