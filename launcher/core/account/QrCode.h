#pragma once
// A QR code symbol (model 2, byte mode, error-correction level M, versions 1 to 10) for a short
// byte string, such as an authenticator enrolment link shown on the account screens. `Encode` is
// a pure function that runs on the calling thread; the finished symbol is immutable, so any thread
// may read it.
#include <cstdint>
#include <span>
#include <vector>

namespace velkorand::launcher::core::account {

class QrCode {
 public:
  // Row (y) first, then column (x); true is a dark module.
  using Grid = std::vector<std::vector<bool>>;

  // The smallest version that holds `data`. Throws std::invalid_argument when `data` holds more
  // than the 213 bytes of version 10; callers that show a code catch it and show none.
  static QrCode Encode(std::span<const std::uint8_t> data);

  int Version() const { return version_; }
  // 4 × Version + 17 modules per side, without the quiet zone (callers draw their own).
  int Size() const { return size_; }
  int Mask() const { return mask_; }
  const Grid& Modules() const { return modules_; }

 private:
  static constexpr int MinVersion = 1;
  static constexpr int MaxVersion = 10;

  explicit QrCode(int version);

  static int Capacity(int version);
  static int DataCodewordCount(int version);
  static std::vector<std::uint8_t> DataCodewords(int version, std::span<const std::uint8_t> bytes);
  static std::vector<std::uint8_t> Interleave(int version, std::span<const std::uint8_t> dataCodewords);
  static std::vector<std::uint8_t> ErrorCorrection(std::span<const std::uint8_t> block, int count);
  static std::uint8_t Multiply(std::uint8_t x, std::uint8_t y);
  static int FormatBits(int mask);
  static int VersionBits(int version);
  static bool MaskAt(int mask, int x, int y);

  void DrawFunctionPatterns();
  void DrawFinder(int centreX, int centreY);
  void DrawAlignment(int centreX, int centreY);
  void DrawFormat(int mask);
  void DrawVersion();
  void DrawCodewords(std::span<const std::uint8_t> codewords);
  void ApplyMask(int mask);
  int PickMask();
  int Penalty() const;
  void SetFunction(int x, int y, bool dark);

  int version_;
  int size_;
  int mask_ = 0;
  Grid modules_;
  Grid isFunction_;
};

}  // namespace velkorand::launcher::core::account
