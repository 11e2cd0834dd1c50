/*
 * Asks libproxy for the proxies of a URL and reduces the list to one address curl understands.
 * desktop_proxy copies the answers out of libproxy's array, frees it and leaves the choice to
 * first_usable_proxy, which touches no outside state.
 */
#include "platform/proxy.hpp"

#include <proxy.h>

#include <array>
#include <utility>

#include "base/replaceable.hpp"

namespace cv::platform {
namespace {

Replaceable<ProxyFn>& source_slot() {
  static Replaceable<ProxyFn> slot(desktop_proxy);
  return slot;
}

// Never freed: a lookup may still run on a worker while the process ends.
pxProxyFactory* factory() {
  // The result of the first attempt is kept even when it is null, and desktop_proxy then answers
  // kNoProxy each time.
  static pxProxyFactory* made = px_proxy_factory_new();
  return made;
}

}  // namespace

ProxyFn proxy_source() { return source_slot().get(); }

ProxyFn set_proxy_source(ProxyFn other) { return source_slot().replace(std::move(other)); }

std::string desktop_proxy(const std::string& url) {
  pxProxyFactory* made = factory();
  if (made == nullptr) return std::string(kNoProxy);
  char** found = px_proxy_factory_get_proxies(made, url.c_str());
  std::vector<std::string> answers;
  for (char** at = found; at != nullptr && *at != nullptr; ++at) answers.emplace_back(*at);
  px_proxy_factory_free_proxies(found);
  return first_usable_proxy(answers);
}

std::string first_usable_proxy(const std::vector<std::string>& answers) {
  // libproxy's schemes as curl names them.
  constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kSchemes = {{
      {"http://", "http://"},
      {"https://", "https://"},
      {"socks://", "socks5://"},
      {"socks4://", "socks4://"},
      {"socks4a://", "socks4a://"},
      {"socks5://", "socks5://"},
      {"socks5h://", "socks5h://"},
  }};
  for (const auto& answer : answers) {
    if (answer == kNoProxy) break;
    for (const auto& [given, spelt] : kSchemes)
      if (answer.starts_with(given) && answer.size() > given.size())
        return std::string(spelt) + answer.substr(given.size());
  }
  return std::string(kNoProxy);
}

}  // namespace cv::platform
