/*
 * Checks the framing of launch messages: a 4-byte length, lowest byte first, then a body of at
 * most 65536 bytes. Most tests run LaunchFrame over a MemoryStream, which hands out bytes in
 * chosen portions and records what was consumed, written and flushed. Frames are built by hand
 * with Frame, so reader and writer are each measured against the byte layout and not just against
 * each other. The last test sends the largest frame through a real socket pair.
 */
#include "launcher/core/instance/LaunchFrame.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <algorithm>
#include <string>
#include <thread>

#include "launcher/core/base/UnixSocket.h"

namespace velkorand::launcher::core::instance {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A stream over bytes in memory that answers at most `chunk` bytes per read and records what
// was read and every write call.
class MemoryStream final : public base::ByteStream {
 public:
  explicit MemoryStream(Bytes input = {}, std::size_t chunk = SIZE_MAX) : input_(std::move(input)), chunk_(chunk) {}

  std::size_t Read(std::span<std::uint8_t> buffer, std::stop_token) override {
    // The smallest of the room given, the portion allowed and what is left. With a 4-byte buffer,
    // a chunk of 1 and 6 bytes left it answers 1; with nothing left it answers 0, which means the
    // end of the stream.
    const std::size_t n = std::min({buffer.size(), chunk_, input_.size() - position_});
    std::copy_n(input_.begin() + static_cast<std::ptrdiff_t>(position_), n, buffer.begin());
    position_ += n;
    return n;
  }
  void Write(std::span<const std::uint8_t> data, std::stop_token) override {
    // Each call is kept as its own entry, so a test can tell one write from two that add up to the
    // same bytes.
    writes_.emplace_back(data.begin(), data.end());
  }
  void Flush(std::stop_token) override { ++flushes_; }

  std::size_t Consumed() const { return position_; }
  const std::vector<Bytes>& Writes() const { return writes_; }
  int Flushes() const { return flushes_; }

 private:
  Bytes input_;
  std::size_t chunk_;
  std::size_t position_ = 0;
  std::vector<Bytes> writes_;
  int flushes_ = 0;
};

// The announced length and the real body size are separate, so a frame can lie: Frame(10, 9)
// announces 10 bytes but carries 9.
Bytes Frame(std::uint32_t length, std::size_t bodyBytes, std::uint8_t fill = 'x') {
  Bytes frame(4 + bodyBytes, fill);
  // Lowest byte first: 65537 is 0x00010001 and becomes 01 00 01 00.
  for (int i = 0; i < 4; ++i) frame[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(length >> (8 * i));
  return frame;
}

std::string ReadError(base::ByteStream& stream) {
  try {
    LaunchFrame::ReadAsync(stream, {});
  } catch (const LaunchFrameException& error) {
    return error.what();
  }
  // A read that raises nothing gives this text, which then shows up as a plain mismatch with the
  // expected message.
  return "(no error)";
}

// A set BodySize expects a frame of that size. Without one, an empty Error expects the clean end
// of the stream, and any other Error expects an exception with that text.
struct ReadCase {
  const char* Name;
  Bytes Input;
  std::optional<std::size_t> BodySize;  // the frame read, when one is
  std::string Error;                    // or the error raised
  std::size_t Consumed;                 // bytes taken from the stream
};

class LaunchFrameReading : public ::testing::TestWithParam<std::size_t> {};

TEST_P(LaunchFrameReading, AnswersFramesAndRefusesBrokenOnes) {
  const std::size_t chunk = GetParam();
  Bytes two = Frame(3, 0);
  // Cuts the 4-byte length in half, so the stream ends before the length is known.
  two.resize(2);
  Bytes shortBody = Frame(10, 9);
  const ReadCase cases[] = {
      {"empty stream", {}, std::nullopt, "", 0},
      {"2-byte stream", two, std::nullopt, "stream ended inside a frame", 2},
      {"zero length", Frame(0, 0), 0, "", 4},
      {"65536 with its body", Frame(65536, 65536), 65536, "", 65540},
      {"65537 refused before its body", Frame(65537, 65537), std::nullopt, "frame of 65537 bytes is over 65536", 4},
      {"FF FF FF FF", Frame(0xFFFFFFFF, 16), std::nullopt, "frame of 4294967295 bytes is over 65536", 4},
      {"body cut short", shortBody, std::nullopt, "stream ended inside a frame", 13},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.Name);
    MemoryStream stream(c.Input, chunk);
    if (c.BodySize) {
      const auto body = LaunchFrame::ReadAsync(stream, {});
      ASSERT_TRUE(body.has_value());
      EXPECT_EQ(body->size(), *c.BodySize);
    } else if (c.Error.empty()) {
      EXPECT_FALSE(LaunchFrame::ReadAsync(stream, {}).has_value());
    } else {
      EXPECT_EQ(ReadError(stream), c.Error);
    }
    // Shows how far the reader went. A length over the limit is refused after its 4 bytes, with
    // the body left unread, while the short body is read to its end: 4 + 9 = 13.
    EXPECT_EQ(stream.Consumed(), c.Consumed);
  }
}

// One byte per read makes the reader collect even the length from four reads, so code that expects
// a full buffer from one read fails here.
INSTANTIATE_TEST_SUITE_P(WholeAndBytewise, LaunchFrameReading, ::testing::Values(SIZE_MAX, 1),
                         [](const auto& info) { return info.param == 1 ? "OneBytePerRead" : "WholeReads"; });

TEST(LaunchFrame, ReadsFramesBackToBackAndThenTheEnd) {
  // Four zero bytes make a whole frame with an empty body, and the other 7 hold the second frame:
  // 4 of length and 3 of body. The empty body must come back as a value, distinct from the nullopt
  // at the end.
  Bytes input(4 + 7, 'a');
  std::fill_n(input.begin(), 4, 0);
  const Bytes second = Frame(3, 3, 'a');
  std::copy(second.begin(), second.end(), input.begin() + 4);
  MemoryStream stream(input, 1);
  EXPECT_EQ(LaunchFrame::ReadAsync(stream, {}), Bytes{});
  EXPECT_EQ(LaunchFrame::ReadAsync(stream, {}), (Bytes{'a', 'a', 'a'}));
  EXPECT_EQ(LaunchFrame::ReadAsync(stream, {}), std::nullopt);
}

TEST(LaunchFrame, WritesLengthAndBodyInOneWriteAndFlushes) {
  for (const std::size_t size : {std::size_t{0}, std::size_t{17}, std::size_t{65536}}) {
    SCOPED_TRACE(size);
    MemoryStream stream;
    const Bytes body(size, 'b');
    LaunchFrame::WriteAsync(stream, body, {});
    // The length and the body must go out together, so even the empty body gives one write, of 4
    // bytes.
    ASSERT_EQ(stream.Writes().size(), 1u);
    EXPECT_EQ(stream.Writes()[0], Frame(static_cast<std::uint32_t>(size), size, 'b'));
    EXPECT_EQ(stream.Flushes(), 1);
    MemoryStream back(stream.Writes()[0], 1);
    EXPECT_EQ(LaunchFrame::ReadAsync(back, {}), body);
  }
}

TEST(LaunchFrame, RefusesToWriteABodyOver65536AndWritesNothing) {
  MemoryStream stream;
  const Bytes body(65537, 'b');
  try {
    LaunchFrame::WriteAsync(stream, body, {});
    FAIL() << "no error";
  } catch (const LaunchFrameException& error) {
    EXPECT_STREQ(error.what(), "frame of 65537 bytes is over 65536");
  }
  // The size is checked before anything goes out, so a refused body doesn't leave a length without
  // its body on the stream.
  EXPECT_TRUE(stream.Writes().empty());
  EXPECT_EQ(stream.Flushes(), 0);
}

TEST(LaunchFrame, LargestFrameCrossesARealSocketWhole) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  base::UnixSocket writer{base::UniqueFd(pair[0])};
  base::UnixSocket reader{base::UniqueFd(pair[1])};
  Bytes body(65536);
  // As 7 is odd, the pattern runs through all 256 byte values before it repeats, so bytes lost or
  // moved by less than 256 places show up.
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<std::uint8_t>(i * 7);
  // The frame is larger than the socket buffer: the write only completes while the reader reads.
  std::thread writing([&] {
    LaunchFrame::WriteAsync(writer, body, {});
    // A second, tiny frame right behind shows that the first read stopped exactly at the end of
    // its own frame.
    LaunchFrame::WriteAsync(writer, Bytes{'z'}, {});
  });
  // Reading has to come before the join, which would otherwise wait for a write that is itself
  // waiting for the reader. These are EXPECTs because an early return would destroy a thread not
  // yet joined and end the process.
  EXPECT_EQ(LaunchFrame::ReadAsync(reader, {}), body);
  EXPECT_EQ(LaunchFrame::ReadAsync(reader, {}), Bytes{'z'});
  writing.join();
}

}  // namespace
}  // namespace velkorand::launcher::core::instance
