// Pings against a fake status server on 127.0.0.1, with names answered by a
// fake resolver: the answer, every failure text, and when the SRV record is asked.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <thread>
#include <vector>

#include "base/runtime.hpp"
#include "fakes/fake_resolver.hpp"
#include "fakes/status_server.hpp"
#include "ping/commands.hpp"
#include "ping/status_ping.hpp"
#include "platform/resolver.hpp"
#include "support/hang_guard.hpp"

namespace cv::ping {
namespace {

using test::FakeResolver;
using test::StatusServer;
using After = StatusServer::AfterReply;
using namespace std::chrono_literals;

// Short waits for the cases that wait for a silent server.
const PingTimeouts kShort{1000ms, 300ms, 300ms};

// The port is written out, so a ping to this address asks for no SRV record.
std::string address_of(const StatusServer& server) {
  return "127.0.0.1:" + std::to_string(server.port());
}

TEST(StatusPing, AnswersPlayersTimeDescriptionAndVersion) {
  StatusServer server(StatusServer::right_answer());
  auto got = status_ping(address_of(server));
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(got->online, 7);
  EXPECT_EQ(got->max, 100);
  EXPECT_EQ(got->motd, "A fine server");
  EXPECT_EQ(got->version, "Paper 1.21");
  // The status reply alone would fill the result; this count shows that the ping packet was sent
  // after it and answered.
  EXPECT_EQ(server.pings_answered(), 1);
  ASSERT_EQ(server.handshakes().size(), 1u);
  auto handshake = server.handshakes()[0];
  EXPECT_EQ(handshake.protocol, 767);
  EXPECT_EQ(handshake.host, "127.0.0.1");
  // The handshake repeats the host and port the ping was given, and next state 1 asks for status,
  // not login.
  EXPECT_EQ(handshake.port, server.port());
  EXPECT_EQ(handshake.next_state, 1);
}

TEST(StatusPing, ServerWithoutAPongStillAnswers) {
  // The players and texts are in hand before the pong is due, so neither a closed connection nor
  // silence may turn them into an error. In the silent case kShort ends the wait for the pong
  // after a 300 ms read time-out.
  for (After after : {After::close, After::keep_silent}) {
    StatusServer server(StatusServer::right_answer(), after);
    auto got = status_ping(address_of(server), kShort);
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(got->online, 7);
    EXPECT_EQ(server.pings_answered(), 0);
  }
}

TEST(StatusPing, ReadsAReplyOfExactlyTheLargestLength) {
  // The JSON text padded with spaces to a packet of 2,097,152 bytes.
  std::string json = R"({"players":{"online":1,"max":2}})";
  // The bytes before the JSON are one for the packet id and the JSON's own length. That length is
  // not known yet, but 2,097,000 and the final 2,097,148 both take three varint bytes, so the
  // header is 4 bytes either way.
  std::size_t header = 1 + StatusServer::varint(2'097'000).size();
  json.append(2'097'152 - header - json.size(), ' ');
  std::string packet = StatusServer::status_packet(json);
  // 2,097,152 is 2^21, the first value that needs four varint bytes. A wrong padding sum stops
  // here and is not mistaken for a ping that refuses the reply.
  ASSERT_EQ(packet.substr(0, 4), StatusServer::varint(2'097'152));
  StatusServer server(packet);
  auto got = status_ping(address_of(server));
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(got->max, 2);
}

TEST(StatusPing, EveryBrokenAnswerHasItsSentence) {
  // The framing is right and only the text is broken: packet id 0, length 6, then six characters
  // with no value after the colon. The zero byte needs the counted constructor, as a plain literal
  // would end at it.
  std::string bad_json = std::string(1, '\0') + StatusServer::varint(6) + "{\"a\":}";
  struct Case {
    const char* name;
    std::string reply;
    After after;
    std::string error;
  };
  // The over-long and negative lengths come with a silent server, so "A strange answer" proves
  // they are refused from the length alone; waiting for the body would give "No answer". Five 0xFF
  // bytes give "No answer" as the packet's length but "bad number" inside a complete packet. In
  // the row past the packet, the JSON claims 9 bytes and one is there.
  const Case cases[] = {
      {"length 0", StatusServer::varint(0), After::close, "A strange answer"},
      {"length over the cap", StatusServer::varint(2'097'153), After::keep_silent,
       "A strange answer"},
      {"negative length", StatusServer::varint(0xFFFFFFFF), After::keep_silent,
       "A strange answer"},
      {"silence", "", After::keep_silent, "No answer"},
      {"closed at once", "", After::close, "No answer"},
      {"length that never ends", "\xFF\xFF\xFF\xFF\xFF", After::keep_silent, "No answer"},
      {"body shorter than its length", StatusServer::varint(50) + "abc", After::close,
       "No answer"},
      {"garbage packet id", StatusServer::varint(5) + "\xFF\xFF\xFF\xFF\xFF", After::close,
       "bad number"},
      {"garbage without a JSON length", StatusServer::varint(1) + std::string(1, '\0'),
       After::close, "failed to fill whole buffer"},
      {"JSON past the packet", StatusServer::varint(3) + std::string(1, '\0') + "\x09{",
       After::close, "A strange answer"},
      {"not JSON", StatusServer::varint(static_cast<std::uint32_t>(bad_json.size())) + bad_json,
       After::close, "A strange answer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StatusServer server(c.reply, c.after);
    auto got = status_ping(address_of(server), kShort);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message, c.error);
  }
}

// A port that refuses connections: bound, never listening.
struct RefusingPort {
  RefusingPort() {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, which lets the system pick a free one at bind.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    // getsockname has replaced the zero with the port that was picked, in network byte order.
    port = ntohs(addr.sin_port);
  }
  // The socket stays open as long as the object, which keeps the port taken so that no other
  // program can start listening on it during the test.
  ~RefusingPort() { ::close(fd); }
  int fd = -1;
  std::uint16_t port = 0;
};

TEST(StatusPing, AddressesThatLeadNowhere) {
  // It is not handed to status_ping; while it lives, lookups made by the ping are answered from
  // its tables.
  FakeResolver names;
  RefusingPort refusing;
  // The fake leads the name to this port whatever port is asked for, so a ping meant for 25565
  // still meets the refusal.
  names.address("closed.example.net", refusing.port);
  struct Case {
    std::string address;
    std::string error;
  };
  // The first four rows leave an empty host after parsing, which is an error of its own and not a
  // failed lookup. A name that is not found reads the same with and without a port, though the one
  // without also goes through the SRV question. "Offline" means that the name was found but the
  // connection was refused.
  const Case cases[] = {
      {"", "No address"},
      {"   ", "No address"},
      {":25565", "No address"},
      {"[]:25565", "No address"},
      {"unknown.example.net", "Can't find that server"},
      {"unknown.example.net:25565", "Can't find that server"},
      {"closed.example.net", "Offline"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    auto got = status_ping(c.address);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message, c.error);
  }
}

TEST(StatusPing, ServiceRecordOnlyForANameWithoutPort) {
  StatusServer server(StatusServer::right_answer());
  struct Case {
    std::string address;
    std::string service_query;  // empty: none asked
    std::string connects_host;  // as looked up and sent in the handshake
    std::uint16_t connects_port;
  };
  // In the first row the SRV record replaces both parts: port 25599 and the target, without its
  // trailing dots, are looked up and also sent in the handshake, not the name as typed. A written
  // port rules the record out even when it is the default 25565, and so does an address literal.
  const Case cases[] = {
      {"play.example.net", "_minecraft._tcp.play.example.net", "mc.example.net", 25599},
      // No record for this name: it is used as written.
      {"  other.example.net  ", "_minecraft._tcp.other.example.net", "other.example.net", 25565},
      {"play.example.net:25565", "", "play.example.net", 25565},
      {"play.example.net:40000", "", "play.example.net", 40000},
      {"127.0.0.1", "", "127.0.0.1", 25565},
      {"127.0.0.1:25565", "", "127.0.0.1", 25565},
      {"[::1]", "", "::1", 25565},
      {"::1", "", "::1", 25565},
      {"[::1]:30000", "", "::1", 30000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    // A new resolver for each row starts with empty query lists, so the queries seen below belong
    // to this row alone.
    FakeResolver names;
    // The SRV target ends in "." as DNS writes names; the record also exists
    // for the literals, so asking for it would show.
    names.service_record("_minecraft._tcp.play.example.net", "mc.example.net..", 25599);
    names.service_record("_minecraft._tcp.127.0.0.1", "mc.example.net", 25599);
    names.service_record("_minecraft._tcp.::1", "mc.example.net", 25599);
    // These hosts lead to the one real server, so the connection succeeds whichever name is chosen
    // and the recorded queries tell which it was.
    for (const char* host : {"mc.example.net", "play.example.net", "other.example.net",
                             "127.0.0.1", "::1"})
      names.address(host, server.port());
    // The server is shared by the rows and its list of handshakes grows, so the row is checked by
    // the increase.
    auto before = server.handshakes().size();

    auto got = status_ping(c.address);
    ASSERT_TRUE(got) << got.error().message;
    auto asked = names.service_queries();
    if (c.service_query.empty())
      EXPECT_TRUE(asked.empty());
    else
      EXPECT_EQ(asked, std::vector<std::string>{c.service_query});
    auto lookups = names.address_queries();
    // One lookup means that the typed name is not resolved as well when a record has replaced it.
    ASSERT_EQ(lookups.size(), 1u);
    EXPECT_EQ(lookups[0], std::make_pair(c.connects_host, c.connects_port));
    auto handshakes = server.handshakes();
    ASSERT_EQ(handshakes.size(), before + 1);
    EXPECT_EQ(handshakes.back().host, c.connects_host);
    EXPECT_EQ(handshakes.back().port, c.connects_port);
  }
}

TEST(StatusPing, ServiceRecordWithoutTargetLeavesTheAddress) {
  StatusServer server(StatusServer::right_answer());
  FakeResolver names;
  // A target of "." names no host. The record's port must be dropped along with it: the lookup
  // below carries 25565, not 25599.
  names.service_record("_minecraft._tcp.play.example.net", ".", 25599);
  names.address("play.example.net", server.port());
  ASSERT_TRUE(status_ping("play.example.net"));
  EXPECT_EQ(names.address_queries(),
            (std::vector<std::pair<std::string, std::uint16_t>>{{"play.example.net", 25565}}));
}

// A length, then a byte every interval, each inside the read time-out: only
// the deadline ends the ping.
TEST(StatusPing, ATricklingServerEndsAtTheDeadline) {
  // The length is the largest one accepted, so it is not refused at once. At a byte every 20 ms
  // the body would take over eleven hours, and no single read comes near its 1000 ms time-out.
  StatusServer server(StatusServer::varint(2'097'152), After::trickle, false, 20ms);
  auto address = address_of(server);
  // The address is captured by value, so the ping does not lean on this test's variables if it
  // outlasts the guard.
  auto got = test::finishes_within([address] {
    return status_ping(address, {.connect = 1000ms, .read = 1000ms, .write = 1000ms,
                                 .deadline = 300ms});
  });
  ASSERT_TRUE(got) << "the ping never ended";
  ASSERT_FALSE(*got);
  EXPECT_EQ(got->error().message, "No answer");
}

// The play view pings several servers at once; trickling ones must not hold
// the pool that imports, backups and installs wait on.
TEST(PingServer, PingsInFlightLeaveTheBlockingPoolFree) {
  const std::size_t pool = blocking_pool_cap(std::thread::hardware_concurrency());
  // Four more than the pool can run at once: if pings took its threads, none would be left for the
  // job below.
  const std::size_t pings = pool + 4;
  // Declared outside the block so that the futures outlive the server, whose end is what lets the
  // pings finish.
  std::vector<std::future<Result<PingResult>>> answers;
  {
    StatusServer server(StatusServer::varint(2'097'152), After::trickle, false, 200ms);
    for (std::size_t i = 0; i < pings; ++i)
      answers.push_back(start_task([address = address_of(server)] { return ping_server(address); }));
    // Every ping trickling, more than the blocking pool has threads; a ping
    // still connecting when the server goes would find it offline.
    for (int wait = 0; wait < 2000 && server.handshakes().size() < pings; ++wait)
      std::this_thread::sleep_for(10ms);
    // The loop gives the pings up to 20 seconds (2000 waits of 10 ms) to send their handshakes.
    // Without this check the job could pass simply because the pings had not started.
    ASSERT_GE(server.handshakes().size(), pings) << "the pings never reached the server";
    // The job needs a thread of the blocking pool while the pings are still trickling. The guard
    // turns an endless wait into a failed assertion.
    auto job = test::finishes_within([] { return run_blocking([] { return 42; }); });
    ASSERT_TRUE(job) << "a blocking job waited behind the pings";
    EXPECT_EQ(*job, 42);
  }
  // The server gone, every ping has its answer.
  for (auto& answer : answers) {
    // Waiting with a limit comes before get(), which would block for good on a ping that is stuck.
    ASSERT_EQ(answer.wait_for(test::kHangLimit), std::future_status::ready);
    auto got = answer.get();
    ASSERT_FALSE(got);
    // The connection was made and then lost, which reads as "No answer" and not as "Offline".
    EXPECT_EQ(got.error().message, "No answer");
  }
}

TEST(PingServer, AnswersOnTheCommandsOwnTask) {
  StatusServer server(StatusServer::right_answer());
  auto got = ping_server(address_of(server));
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(got->online, 7);
  // Made after the first ping, which used an address literal. The name below has no entry in it,
  // so the lookup fails without touching the network.
  FakeResolver names;
  auto missing = ping_server("nowhere.example.net");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "Can't find that server");
}

// A DNS answer as a server sends it: the question, then the records, names
// compressed with pointers to earlier ones.
std::string dns_answer(const std::vector<std::string>& records) {
  // The id, the flags of a reply and a question count of 1. The lengths are given because the
  // bytes contain zeros, at which a plain literal would end.
  std::string message("\x12\x34\x81\x80\x00\x01", 6);
  message += static_cast<char>(0);
  // The low byte of the two-byte answer count, which holds for up to 255 records.
  message += static_cast<char>(records.size());
  message.append("\x00\x00\x00\x00", 4);
  // _minecraft._tcp.play.example.net, type SRV, class IN
  message += std::string("\x0A_minecraft\x04_tcp\x04play\x07" "example\x03net\x00", 34);
  // The name just added starts at offset 12, after the header, and its "example" label at offset
  // 33. The pointers C0 0C and C0 21 in the records rely on these offsets, so changing the header
  // or the name means changing them too.
  message.append("\x00\x21\x00\x01", 4);
  for (const auto& record : records) message += record;
  return message;
}

std::string resource(std::uint8_t type, const std::string& data) {
  std::string out("\xC0\x0C", 2);  // the question's name
  out += static_cast<char>(0);
  out += static_cast<char>(type);
  // Class IN and a time to live of 0x0E10, 3600 seconds.
  out.append("\x00\x01\x00\x00\x0E\x10", 6);
  out += static_cast<char>(0);
  // The low byte of the data length, so the data must stay under 256 bytes.
  out += static_cast<char>(data.size());
  return out + data;
}

TEST(SystemResolver, ReadsTheFirstServiceRecordOfAnAnswer) {
  // priority 5, weight 0, port 25599, target mc.example.net (a pointer to "example.net")
  std::string srv = resource(33, std::string("\x00\x05\x00\x00\x63\xFF\x02mc\xC0\x21", 11));
  // Priority 1 would win over the 5 of the other record if priorities were compared; the test
  // expects the order in the answer to decide.
  std::string other = resource(33, std::string("\x00\x01\x00\x00\x00\x50\x01x\x00", 9));
  // A TXT record in front shows that records of another type are stepped over. The literal is
  // split because "\x03abc" would be read as one long hex escape.
  std::string text = resource(16, std::string("\x03" "abc", 4));

  auto first = platform::first_service_record(dns_answer({text, srv, other}));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->target, "mc.example.net");
  EXPECT_EQ(first->port, 25599);

  EXPECT_FALSE(platform::first_service_record(dns_answer({text})));
  EXPECT_FALSE(platform::first_service_record(dns_answer({})));
  // Without its last three bytes the record still claims 11 bytes of data but has 8, and the
  // target's name breaks off. The reader must give nothing and not run past the end.
  std::string cut = dns_answer({srv});
  EXPECT_FALSE(platform::first_service_record(cut.substr(0, cut.size() - 3)));
  // Two bytes hold the priority alone; weight, port and target are missing although the record's
  // length is right.
  std::string short_data = resource(33, std::string("\x00\x05", 2));
  EXPECT_FALSE(platform::first_service_record(dns_answer({short_data})));
}

TEST(SystemResolver, AddressLiteralsNeedNoNetwork) {
  auto resolver = platform::system_resolver();
  auto v4 = resolver.first_address("127.0.0.1", 25565);
  ASSERT_TRUE(v4);
  ASSERT_EQ(v4->family(), AF_INET);
  // The port is stored in network byte order, so it is turned back before comparing.
  EXPECT_EQ(ntohs(reinterpret_cast<const sockaddr_in*>(&v4->storage)->sin_port), 25565);
  auto v6 = resolver.first_address("::1", 80);
  ASSERT_TRUE(v6);
  EXPECT_EQ(v6->family(), AF_INET6);
}

}  // namespace
}  // namespace cv::ping
