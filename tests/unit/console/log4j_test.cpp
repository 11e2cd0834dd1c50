/*
 * Checks how raw game output becomes console lines. Lines go one at a time into a LineAssembly,
 * which holds a log4j XML event until its end tag arrives and then gives out "[time]
 * [thread/level]: message"; plain lines pass through unless blank. An event that outgrows the cap
 * is released as the plain lines it came in. The attribute and element helpers are also tested
 * alone, and the last test runs the reader on a real pipe and collects its lines from a channel.
 */
#include "console/log4j.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "console/output.hpp"
#include "console_support.hpp"

namespace {

using Lines = std::vector<std::string>;

// One state serves the whole input, so an event may span several lines. It is new for each call,
// so an event left unfinished in one case can't swallow the lines of the next.
Lines feed(const Lines& input) {
  cv::console::LineAssembly state;
  Lines out;
  for (const auto& line : input)
    for (auto& got : cv::console::take_output_line(state, line)) out.push_back(std::move(got));
  return out;
}

struct Case {
  const char* name;
  Lines input;
  Lines output;
};

TEST(Log4jLines, EventsAndPlainLines) {
  // The time comes from this clock and not from the event: the first case carries a timestamp that
  // is 22:13:20 UTC, yet 06:03:53 is expected.
  console_test::FixedClock clock;
  // Blank lines are kept inside a message but dropped from a throwable, whose carriage returns go
  // while its tabs stay. A missing level reads as INFO and a missing thread as main. A second
  // start tag is only more text of the pending event, so the attributes of the first one win.
  const Case cases[] = {
      {"multi-line event, one console line",
       {"<log4j:Event logger=\"net.minecraft.client.Minecraft\" timestamp=\"1700000000000\" "
        "level=\"WARN\" thread=\"Render thread\">",
        "  <log4j:Message><![CDATA[Setting user: Player]]></log4j:Message>", "</log4j:Event>"},
       {"[06:03:53] [Render thread/WARN]: Setting user: Player"}},
      {"event on one line",
       {"<log4j:Event level=\"INFO\" thread=\"main\"><log4j:Message><![CDATA[hi]]>"
        "</log4j:Message></log4j:Event>"},
       {"[06:03:53] [main/INFO]: hi"}},
      {"message of three lines, a blank one kept",
       {"<log4j:Event level=\"INFO\" thread=\"Worker-1\">", "<log4j:Message><![CDATA[first", "",
        "third]]></log4j:Message>", "</log4j:Event>"},
       {"[06:03:53] [Worker-1/INFO]: first", "", "third"}},
      {"throwable lines follow, blank ones dropped",
       {"<log4j:Event level=\"ERROR\" thread=\"Server thread\">",
        "<log4j:Message><![CDATA[Crashed]]></log4j:Message>",
        "<log4j:Throwable><![CDATA[java.lang.RuntimeException: boom\r", "\tat a.b(C.java:1)\r",
        "   ", "\tat d.e(F.java:2)", "]]></log4j:Throwable>", "</log4j:Event>"},
       {"[06:03:53] [Server thread/ERROR]: Crashed", "java.lang.RuntimeException: boom",
        "\tat a.b(C.java:1)", "\tat d.e(F.java:2)"}},
      {"no message, no level, no thread",
       {"<log4j:Event logger=\"x\">", "</log4j:Event>"},
       {"[06:03:53] [main/INFO]: "}},
      {"message without CDATA takes the throwable's",
       {"<log4j:Event level=\"WARN\" thread=\"t\"><log4j:Message>plain</log4j:Message>",
        "<log4j:Throwable><![CDATA[Trace]]></log4j:Throwable></log4j:Event>"},
       {"[06:03:53] [t/WARN]: Trace", "Trace"}},
      {"message without any CDATA is empty",
       {"<log4j:Event level=\"WARN\" thread=\"t\"><log4j:Message>plain</log4j:Message>",
        "</log4j:Event>"},
       {"[06:03:53] [t/WARN]: "}},
      {"plain lines keep their spaces, blank ones go",
       {"  [12:00:00] loading  ", "   ", "", "\t", "done"},
       {"  [12:00:00] loading  ", "done"}},
      {"indented event start, plain lines around it in order",
       {"before", "   <log4j:Event level=\"INFO\" thread=\"main\">",
        "<log4j:Message><![CDATA[inside]]></log4j:Message></log4j:Event>", "after"},
       {"before", "[06:03:53] [main/INFO]: inside", "after"}},
      {"a second event start inside a pending one starts nothing",
       {"<log4j:Event level=\"INFO\" thread=\"a\">", "<log4j:Event level=\"WARN\" thread=\"b\">",
        "<log4j:Message><![CDATA[m]]></log4j:Message></log4j:Event>"},
       {"[06:03:53] [a/INFO]: m"}},
      {"entities stay as written",
       {"<log4j:Event level=\"INFO\" thread=\"&lt;x&gt;\"><log4j:Message><![CDATA[a &amp; b]]>"
        "</log4j:Message></log4j:Event>"},
       {"[06:03:53] [&lt;x&gt;/INFO]: a &amp; b"}},
      {"an unfinished event is held back",
       {"<log4j:Event level=\"INFO\" thread=\"main\">", "<log4j:Message><![CDATA[never closed]]>"},
       {}},
  };
  for (const auto& c : cases) EXPECT_EQ(feed(c.input), c.output) << c.name;
}

TEST(Log4jLines, AttributesAndCdata) {
  // "xlevel" stands before "level" so that a search for the bare text would wrongly find A. The
  // quote after thread= is never closed, which must give no value rather than the rest of the
  // event.
  const std::string event =
      "<log4j:Event xlevel=\"A\" level=\"B\" thread=\"open><log4j:Message>x</log4j:Message>"
      "<log4j:Other><![CDATA[later]]></log4j:Other>";
  EXPECT_EQ(cv::console::log4j_attribute(event, "level"), "B");
  EXPECT_EQ(cv::console::log4j_attribute(event, "thread"), std::nullopt);  // no closing quote
  EXPECT_EQ(cv::console::log4j_attribute(event, "logger"), std::nullopt);
  // The search takes the next CDATA after the element's start, even beyond its end tag, so the
  // text of log4j:Other is found here. This is also why a message without CDATA shows its
  // throwable's text in the table above.
  EXPECT_EQ(cv::console::log4j_element_text(event, "log4j:Message"), "later");
  EXPECT_EQ(cv::console::log4j_element_text(event, "log4j:Throwable"), std::nullopt);
  EXPECT_EQ(cv::console::log4j_element_text("<m><![CDATA[open", "m"), std::nullopt);
  // An empty CDATA is an empty string, unlike a missing element or an unclosed CDATA, which give
  // no value.
  EXPECT_EQ(cv::console::log4j_element_text("<m><![CDATA[]]>", "m"), "");
}

TEST(Log4jLines, OversizedEventIsReleasedAsPlainLines) {
  console_test::FixedClock clock;
  const std::string start = "<log4j:Event level=\"INFO\" thread=\"main\">";
  const std::string filler(cv::console::kMaxPendingEvent - start.size(),
                           'x');  // one byte over with the line feed
  cv::console::LineAssembly state;
  EXPECT_TRUE(cv::console::take_output_line(state, start).empty());
  // Both lines come back as they were written, in order, so passing the cap loses no output.
  EXPECT_EQ(cv::console::take_output_line(state, filler), (Lines{start, filler}));
  EXPECT_FALSE(state.pending);
  // The same state must be able to collect a new event after the release.
  EXPECT_TRUE(cv::console::take_output_line(state, start).empty());
  EXPECT_EQ(
      cv::console::take_output_line(state, "<log4j:Message><![CDATA[fine]]></log4j:Message></log4j:Event>"),
      (Lines{"[06:03:53] [main/INFO]: fine"}));
}

TEST(Log4jLines, EventOfExactlyTheCapIsStillCollected) {
  const std::string start = "<log4j:Event level=\"INFO\" thread=\"main\">";
  // One byte shorter than in the test above: start, one line feed and filler add up to exactly the
  // cap, so the event stays pending.
  const std::string filler(cv::console::kMaxPendingEvent - start.size() - 1, 'x');
  cv::console::LineAssembly state;
  cv::console::take_output_line(state, start);
  EXPECT_TRUE(cv::console::take_output_line(state, filler).empty());
  ASSERT_TRUE(state.pending);
  EXPECT_EQ(state.pending->size(), cv::console::kMaxPendingEvent);
}

// The reader over a real pipe: line endings, invalid UTF-8, a last line
// without its line feed and an event cut by the 8 KiB read size.
TEST(GameOutputReader, DecodesLinesFromAPipe) {
  console_test::FixedClock clock;
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // Longer than one read of 8192 bytes, so the event can't arrive in a single piece.
  const std::string long_message(9000, 'm');
  const std::string bytes =
      "crlf line\r\n" + std::string("bad \xFF byte\n") +
      "<log4j:Event level=\"INFO\" thread=\"main\">\n<log4j:Message><![CDATA[" + long_message +
      "]]></log4j:Message>\n</log4j:Event>\n\r\n" + "last";
  // A pipe holds a limited amount, so a writer on the reading thread could block for good. Closing
  // the write end afterwards gives the reader its end of file.
  std::thread writer([&] {
    std::size_t done = 0;
    while (done < bytes.size()) {
      // write may take fewer bytes than it was offered, so the loop goes on from where it stopped.
      auto n = ::write(fds[1], bytes.data() + done, bytes.size() - done);
      ASSERT_GT(n, 0);
      done += static_cast<std::size_t>(n);
    }
    ::close(fds[1]);
  });
  cv::console::LineChannel channel(1);
  cv::console::read_game_output(fds[0], channel);
  // Has to come before the final take, which expects Ended.
  channel.writer_done();
  writer.join();

  Lines got;
  // A wait of zero is enough because the reader ran on this thread and has already queued its
  // lines.
  for (auto t = channel.take(std::chrono::milliseconds(0)); t.kind == cv::console::Taken::Line;
       t = channel.take(std::chrono::milliseconds(0)))
    got.push_back(t.line);
  // The stray 0xFF becomes the replacement character U+FFFD, EF BF BD in UTF-8. The line holding
  // only a carriage return is dropped as blank, and "last" is delivered without a line feed.
  EXPECT_EQ(got, (Lines{"crlf line", "bad \xEF\xBF\xBD byte",
                        "[06:03:53] [main/INFO]: " + long_message, "last"}));
  EXPECT_EQ(channel.take(std::chrono::milliseconds(0)).kind, cv::console::Taken::Ended);
}

}  // namespace
