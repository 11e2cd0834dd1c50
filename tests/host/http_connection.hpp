#pragma once
// The loopback host's HTTP server: cpp-httplib's routing, with each
// connection read by a stream of our own so that the host
//   - sees header values as they were sent (httplib's own parser drops an
//     empty value and percent-decodes the rest),
//   - writes each answer without Nagle's delay (TCP_NODELAY), and
//   - serves every connection on a thread of its own, started when the
//     connection comes: open event streams never starve the commands.
#include <httplib.h>

namespace cv::test {

class HostHttpServer : public httplib::Server {
 public:
  HostHttpServer();

 private:
  bool process_and_close_socket(socket_t sock) override;
  bool wait_for_request(socket_t sock) const;
};

// The request head's header lines as sent: names and values unchanged but
// for the spaces around a value; lines without a colon are skipped.
httplib::Headers headers_as_sent(std::string_view head);

}  // namespace cv::test
