/*
 * Looks up SRV records and socket addresses behind a replaceable pair of functions.
 * query_service_record fetches the raw DNS answer and first_service_record decodes it, needing
 * only the bytes and no network. Failed lookups and answers without an SRV record both give an
 * empty result.
 */
#include "platform/resolver.hpp"

#include <arpa/nameser.h>
#include <netdb.h>
#include <netinet/in.h>
#include <resolv.h>

#include <cstring>
#include <utility>
#include <vector>

#include "base/replaceable.hpp"

namespace cv::platform {
namespace {

// The largest DNS message, so an answer is never cut short by our buffer.
constexpr int kAnswerBytes = 65536;

std::optional<ServiceRecord> query_service_record(const std::string& name) {
  // Each query has its own resolver state: pings run on several threads at once.
  struct __res_state state;
  std::memset(&state, 0, sizeof state);
  if (res_ninit(&state) != 0) {
    res_nclose(&state);
    return std::nullopt;
  }
  std::vector<unsigned char> answer(kAnswerBytes);
  // Returns -1 on failure, also when the name has no such record. The length can be that of the
  // full answer even if it exceeds the buffer, so it is held to kAnswerBytes below before a view
  // is made of it.
  int length = res_nquery(&state, name.c_str(), ns_c_in, ns_t_srv, answer.data(),
                          static_cast<int>(answer.size()));
  res_nclose(&state);
  if (length <= 0) return std::nullopt;
  if (length > kAnswerBytes) length = kAnswerBytes;
  return first_service_record(std::string_view(reinterpret_cast<const char*>(answer.data()),
                                               static_cast<std::size_t>(length)));
}

std::optional<SocketAddress> lookup_first_address(const std::string& host, std::uint16_t port) {
  addrinfo hints{};
  // Either IPv4 or IPv6 may come first. Asking for stream sockets keeps the list from repeating an
  // address for each socket type.
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  auto service = std::to_string(port);
  if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || found == nullptr)
    return std::nullopt;
  SocketAddress address;
  std::optional<SocketAddress> first;
  // Only the first entry is used. It is copied because freeaddrinfo releases the list, and the
  // size check keeps the copy within storage.
  if (found->ai_addrlen <= sizeof address.storage) {
    std::memcpy(&address.storage, found->ai_addr, found->ai_addrlen);
    address.length = found->ai_addrlen;
    first = address;
  }
  ::freeaddrinfo(found);
  return first;
}

}  // namespace

// The first SRV record in answer order wins; its priority and weight are not read. Records of
// other types, such as a CNAME ahead of it, are skipped, while a malformed record ends the search
// with nothing.
std::optional<ServiceRecord> first_service_record(std::string_view answer) {
  ns_msg message;
  if (ns_initparse(reinterpret_cast<const unsigned char*>(answer.data()),
                   static_cast<int>(answer.size()), &message) != 0)
    return std::nullopt;
  int count = ns_msg_count(message, ns_s_an);
  for (int i = 0; i < count; ++i) {
    ns_rr record;
    if (ns_parserr(&message, ns_s_an, i, &record) != 0) return std::nullopt;
    if (ns_rr_type(record) != ns_t_srv) continue;
    // priority, weight and port (2 bytes each), then the target name.
    if (ns_rr_rdlen(record) < 7) return std::nullopt;
    // Six fixed bytes and at least one byte of name make the minimum of 7 checked above.
    const unsigned char* data = ns_rr_rdata(record);
    char target[NS_MAXDNAME];
    // The name may be compressed, pointing back to earlier parts of the message, so dn_expand gets
    // the bounds of the whole message and not just the record's data.
    if (dn_expand(ns_msg_base(message), ns_msg_end(message), data + 6, target, sizeof target) < 0)
      return std::nullopt;
    // Network byte order: 63 DD gives 25565.
    auto port = static_cast<std::uint16_t>((data[4] << 8) | data[5]);
    return ServiceRecord{target, port};
  }
  return std::nullopt;
}

Resolver system_resolver() { return {query_service_record, lookup_first_address}; }

namespace {

Replaceable<Resolver>& resolver_slot() {
  // Built on first use, so a call made while other static objects are being set up still finds it
  // ready.
  static Replaceable<Resolver> slot(system_resolver());
  return slot;
}

}  // namespace

Resolver resolver() { return resolver_slot().get(); }

Resolver set_resolver(Resolver other) { return resolver_slot().replace(std::move(other)); }

}  // namespace cv::platform
