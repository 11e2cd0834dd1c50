#pragma once
// The desktop's proxy settings for the HTTP client, read through libproxy
// (GNOME and KDE settings, PAC files, automatic discovery). Replaceable so
// tests can answer. Blocking: a PAC file may be fetched and run. The libproxy
// factory is made once, on first use; libproxy takes its own lock per lookup.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace cv::platform {

// The answer for a request that goes to its server without a proxy.
inline constexpr std::string_view kNoProxy = "direct://";

// The proxy for a request URL as curl takes it ("http://host:port",
// "socks5://host:port", ...), or kNoProxy.
using ProxyFn = std::function<std::string(const std::string& url)>;

ProxyFn proxy_source();  // the one in use
ProxyFn set_proxy_source(ProxyFn other);
std::string desktop_proxy(const std::string& url);  // libproxy

// The first of libproxy's answers that curl can use, in curl's spelling
// (libproxy's "socks://" is SOCKS 5); kNoProxy when the first usable one is
// "direct://" or none is usable.
std::string first_usable_proxy(const std::vector<std::string>& answers);

}  // namespace cv::platform
