/*
 * Checks that a gzip blob is accepted when it decompresses to the size and SHA-256 its chunk calls
 * for, and that mismatches are refused with a fixed wording. Two limits work together: the output
 * may not pass the chunk's size, and the compressed input may not pass a bound derived from that
 * size. The last test takes the input limiter by itself, over a stream that reads from memory.
 */
#include "launcher/core/updates/Blob.h"

#include <gtest/gtest.h>

#include "launcher/core/updates/BoundedRead.h"
#include "tests/launcher/core/updates/DownloadsFixture.h"

namespace velkorand::launcher::core::updates {
namespace {

using namespace testing;

// The span borrows the string's bytes, so a temporary string may be passed only within the
// expression that uses the span.
std::span<const std::uint8_t> Span(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(BlobTest, DecodesToExactlyTheChunkOrRefusesWhy) {
  const TestBlob blob = TestBlob::Of("the chunk's bytes, twice: the chunk's bytes");
  const std::string h = blob.Sha256;
  const std::string s = std::to_string(blob.Size());
  const std::string body = blob.Body;
  struct Case {
    const char* what;
    std::string gzip;
    std::int32_t size;
    Failure failure;
  };
  // "Other bytes" has the right length, so the hash alone can catch it. Byte 10 is the first after
  // gzip's fixed header, and 0x07 there sets the final-block bit and the reserved type 3. Bytes
  // after a complete member are read as the header of another, which is why garbage fails the
  // header check while two real members pass. A missing 8-byte trailer is accepted, since size and
  // SHA-256 already settle the content.
  const Case cases[] = {
      {"exact", body, blob.Size(), {}},
      {"two members", tests::Gzip(blob.Content.substr(0, 10)) + tests::Gzip(blob.Content.substr(10)), blob.Size(), {}},
      {"stored", tests::Gzip(blob.Content, 0), blob.Size(), {}},
      {"short", tests::Gzip(blob.Content.substr(0, 20)), blob.Size(),
       Refused("blob " + h + " decompresses to fewer bytes (20) than its chunk's " + s)},
      {"long", tests::Gzip(blob.Content + "!"), blob.Size(),
       Refused("blob " + h + " decompresses to more than its chunk's " + s + " bytes")},
      {"other bytes", tests::Gzip(std::string(blob.Content.size(), 'x')), blob.Size(),
       {"ChunkRefusedException (corrupt)", "blob " + h + " has the wrong SHA-256"}},
      {"not gzip", "plain text, not gzip at all", blob.Size(), Refused("blob " + h + " isn't gzip: incorrect header check")},
      {"a reserved block type", body.substr(0, 10) + '\x07' + body.substr(11), blob.Size(),
       Refused("blob " + h + " isn't gzip: invalid block type")},
      {"trailing garbage", body + "garbage", blob.Size(), Refused("blob " + h + " isn't gzip: incorrect header check")},
      {"cut before its trailer", body.substr(0, body.size() - 8), blob.Size(), {}},
      {"empty", "", blob.Size(), Refused("blob " + h + " decompresses to fewer bytes (0) than its chunk's " + s)},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> got;
    EXPECT_EQ(FailureOf([&] { got = Blob::Decode(Span(c.gzip), h, c.size); }), c.failure) << c.what;
    // An empty failure type means that nothing was thrown, so the decoded bytes can be compared.
    if (c.failure.Type.empty()) {
      EXPECT_EQ(Text(got), blob.Content) << c.what;
    }
  }
}

TEST(BlobTest, AnEmptyChunkIsEmptyGzipOrNothing) {
  const TestBlob empty = TestBlob::Of("");
  EXPECT_TRUE(Blob::Decode(Span(empty.Body), empty.Sha256, 0).empty());
  // No input at all yields zero bytes, which is exactly the size asked for; the same input is
  // refused above, where the chunk has bytes.
  EXPECT_TRUE(Blob::Decode(Span(std::string()), empty.Sha256, 0).empty());
  EXPECT_EQ(Blob::CompressedBound(0), 4096);
  EXPECT_EQ(FailureOf([&] { Blob::Decode(Span(tests::Gzip("x")), empty.Sha256, 0); }),
            Refused("blob " + empty.Sha256 + " decompresses to more than its chunk's 0 bytes"));
}

TEST(BlobTest, TheCompressedSideIsBoundedWhateverTheStreamHolds) {
  const TestBlob blob = TestBlob::Of(tests::NoiseBytes(1000));
  // Stored members of a few bytes each take more room than the chunk may.
  std::string padded;
  // Each member carries 18 bytes of header and trailer and 5 of block header around its 4 bytes,
  // so 250 members take at least 6750 bytes, over the bound of 5111. The content itself is right,
  // which leaves the compressed limit as the reason to refuse.
  for (std::size_t at = 0; at < blob.Content.size(); at += 4) padded += tests::Gzip(blob.Content.substr(at, 4), 0);
  ASSERT_GT(static_cast<std::int64_t>(padded.size()), Blob::CompressedBound(1000));
  EXPECT_EQ(FailureOf([&] { Blob::Decode(Span(padded), blob.Sha256, 1000); }),
            Refused("blob " + blob.Sha256 + " takes more than 5111 compressed bytes"));
}

TEST(BoundedReadTest, DeliversTheLimitAndRefusesTheByteAfter) {
  const std::string bytes(100, 'b');
  Blob::SpanStream inner(Span(bytes));
  BoundedRead bounded(inner, 60, std::string(64, 'a'));
  std::uint8_t buffer[50];
  EXPECT_EQ(bounded.Read(buffer, {}), 50u);
  EXPECT_EQ(bounded.Read(std::span(buffer, 10), {}), 10u);
  // Reaching the limit is allowed; the refusal comes when one more byte turns up, which is why the
  // count below is 61 and not 60.
  EXPECT_EQ(FailureOf([&] { bounded.Read(buffer, {}); }),
            Refused("blob " + std::string(64, 'a') + " takes more than 60 compressed bytes"));
  EXPECT_EQ(bounded.ReadSoFar(), 61);
  EXPECT_THROW(bounded.Write(std::span<const std::uint8_t>(buffer, 1), {}), std::logic_error);
  EXPECT_NO_THROW(bounded.Flush({}));

  const std::string ten(10, 'c');
  Blob::SpanStream shorter(Span(ten));
  // A stream that ends below the limit reports its end as a read of 0 bytes, not as a refusal.
  BoundedRead enough(shorter, 60, "h");
  EXPECT_EQ(enough.Read(buffer, {}), 10u);
  EXPECT_EQ(enough.Read(buffer, {}), 0u);
}

}  // namespace
}  // namespace velkorand::launcher::core::updates
