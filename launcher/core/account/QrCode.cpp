/*
 * Turns bytes into the module grid of a QR code, in byte mode at error-correction level M. Encode
 * picks the smallest version that fits, draws the fixed patterns, places the interleaved data and
 * correction codewords in the modules left free, and applies the mask with the lowest penalty. The
 * patterns must come first, because DrawCodewords and ApplyMask skip whatever isFunction_ marks.
 * Drawing methods take x before y, while the grids are indexed row first, as [y][x].
 */
#include "launcher/core/account/QrCode.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <stdexcept>

#include <fmt/format.h>

namespace velkorand::launcher::core::account {
namespace {

// The level-M error-correction blocks of one version: every block carries `ecPerBlock`
// error-correction codewords; the first group's blocks are one data codeword shorter.
struct BlockLayout {
  int ecPerBlock;
  int shortBlocks;
  int shortData;
  int longBlocks;
  int longData;
};

// Indexed by version minus one. Version 8, for example, has two blocks of 38 and two of 39 data
// codewords, 154 in all, each block with 22 correction codewords.
constexpr std::array<BlockLayout, 10> LevelMBlocks{{
    {10, 1, 16, 0, 0},
    {16, 1, 28, 0, 0},
    {26, 1, 44, 0, 0},
    {18, 2, 32, 0, 0},
    {24, 2, 43, 0, 0},
    {16, 4, 27, 0, 0},
    {18, 4, 31, 0, 0},
    {22, 2, 38, 2, 39},
    {22, 3, 36, 2, 37},
    {26, 4, 43, 1, 44},
}};

// at() throws for a version outside 1 to 10.
const BlockLayout& BlocksOf(int version) { return LevelMBlocks.at(static_cast<std::size_t>(version - 1)); }

// Width of the byte-count field. Eight bits are enough through version 9, which holds 180 bytes.
int CountBits(int version) { return version <= 9 ? 8 : 16; }

// Centre coordinates used for both axes; the last is the grid size minus 7. Version 2 (size 25)
// gives 6 and 18, version 7 (size 45) gives 6, 22 and 38.
std::vector<int> AlignmentCentres(int version) {
  if (version == 1) return {};
  if (version <= 6) return {6, 18 + 4 * (version - 2)};
  return {6, 22 + 2 * (version - 7), 38 + 4 * (version - 7)};
}

// Appends bits most significant first.
class BitWriter {
 public:
  void Put(std::uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) bits_.push_back(((value >> i) & 1U) != 0);
  }
  std::size_t Count() const { return bits_.size(); }
  // Bits beyond the last whole byte are dropped, so callers pad to a byte boundary first.
  std::vector<std::uint8_t> Bytes() const {
    std::vector<std::uint8_t> bytes(bits_.size() / 8, 0);
    for (std::size_t i = 0; i < bytes.size() * 8; ++i) {
      if (bits_[i]) bytes[i / 8] = static_cast<std::uint8_t>(bytes[i / 8] | (0x80U >> (i % 8)));
    }
    return bytes;
  }

 private:
  std::vector<bool> bits_;
};

// Light and dark as 0 and 1, so that an 11-module window of a line reads as an 11-bit number.
constexpr std::uint32_t FinderLikeBefore = 0b00001011101;  // 4 light, then dark-light-dark-dark-dark-light-dark
constexpr std::uint32_t FinderLikeAfter = 0b10111010000;   // dark-light-dark-dark-dark-light-dark, then 4 light

// N1 and N3 of one row or column, read through `at(i)`.
template <typename At>
int LinePenalty(int size, At at) {
  int penalty = 0;
  int run = 0;
  bool runColour = false;
  std::uint32_t window = 0;
  for (int i = 0; i < size; ++i) {
    const bool dark = at(i);
    if (i > 0 && dark == runColour) {
      ++run;
    } else {
      // A run of 5 equal modules costs 3, and each further one costs 1 more, so a run of 7 costs
      // 5.
      if (run >= 5) penalty += run - 2;
      run = 1;
      runColour = dark;
    }
    window = ((window << 1) | (dark ? 1U : 0U)) & 0x7FFU;
    // Before eleven modules are read, the window's leading zeros are not real light modules: a
    // line opening with 1011101 would otherwise match FinderLikeBefore after seven.
    if (i >= 10 && (window == FinderLikeBefore || window == FinderLikeAfter)) penalty += 40;
  }
  // A run that reaches the edge meets no colour change, so it is counted here.
  if (run >= 5) penalty += run - 2;
  return penalty;
}

}  // namespace

QrCode QrCode::Encode(std::span<const std::uint8_t> data) {
  // For example, 100 bytes are too many for version 5, which holds 84, but fit version 6, which
  // holds 106.
  int version = MinVersion;
  while (version <= MaxVersion && Capacity(version) < static_cast<long long>(data.size())) ++version;
  if (version > MaxVersion) {
    throw std::invalid_argument(fmt::format("{} bytes is more than a version-{} QR code holds ({})", data.size(),
                                            MaxVersion, Capacity(MaxVersion)));
  }
  QrCode code(version);
  code.DrawFunctionPatterns();
  code.DrawCodewords(Interleave(version, DataCodewords(version, data)));
  // PickMask leaves the data unmasked and the format bits of its last trial in place, so the
  // winning mask and its format must both be put in afterwards.
  code.mask_ = code.PickMask();
  code.ApplyMask(code.mask_);
  code.DrawFormat(code.mask_);
  // The marks matter only while drawing; once they are cleared, the drawing methods can't be used
  // on this code again.
  code.isFunction_.clear();
  return code;
}

// The side grows by 4 modules a version, from 21 at version 1 to 57 at version 10. isFunction_
// starts as a copy of the all-false grid, so modules_ has to be initialised before it.
QrCode::QrCode(int version)
    : version_(version),
      size_(4 * version + 17),
      modules_(static_cast<std::size_t>(size_), std::vector<bool>(static_cast<std::size_t>(size_), false)),
      isFunction_(modules_) {}

// Version 1 has 16 data codewords, or 128 bits; less 4 for the mode and 8 for the count that
// leaves 116, so 14 whole bytes.
int QrCode::Capacity(int version) { return (8 * DataCodewordCount(version) - 4 - CountBits(version)) / 8; }

int QrCode::DataCodewordCount(int version) {
  const BlockLayout& blocks = BlocksOf(version);
  return blocks.shortBlocks * blocks.shortData + blocks.longBlocks * blocks.longData;
}

// The bytes must fit Capacity(version), or the unsigned subtraction for the terminator would wrap.
// Five bytes at version 1 take 4 + 8 + 40 = 52 bits; the terminator makes 56, and nine pad bytes
// fill up the 128.
std::vector<std::uint8_t> QrCode::DataCodewords(int version, std::span<const std::uint8_t> bytes) {
  const std::size_t capacityBits = static_cast<std::size_t>(DataCodewordCount(version)) * 8;
  BitWriter bits;
  bits.Put(0b0100, 4);
  bits.Put(static_cast<std::uint32_t>(bytes.size()), CountBits(version));
  for (std::uint8_t byte : bytes) bits.Put(byte, 8);
  bits.Put(0, static_cast<int>(std::min<std::size_t>(4, capacityBits - bits.Count())));
  bits.Put(0, static_cast<int>((8 - bits.Count() % 8) % 8));
  // The XOR switches the pad byte between 0xEC and 0x11, starting with 0xEC.
  for (std::uint8_t pad = 0xEC; bits.Count() < capacityBits; pad ^= 0xEC ^ 0x11) bits.Put(pad, 8);
  return bits.Bytes();
}

// Splits the data into blocks, then emits the first codeword of each block, the second of each,
// and so on, followed by the correction codewords in the same way. At version 8, data columns 0 to
// 37 give four codewords each and column 38 only the two from the long blocks.
std::vector<std::uint8_t> QrCode::Interleave(int version, std::span<const std::uint8_t> dataCodewords) {
  const BlockLayout& layout = BlocksOf(version);
  std::vector<std::span<const std::uint8_t>> data;
  std::vector<std::vector<std::uint8_t>> ec;
  std::size_t start = 0;
  for (int b = 0; b < layout.shortBlocks + layout.longBlocks; ++b) {
    const std::size_t length = static_cast<std::size_t>(b < layout.shortBlocks ? layout.shortData : layout.longData);
    data.push_back(dataCodewords.subspan(start, length));
    ec.push_back(ErrorCorrection(data.back(), layout.ecPerBlock));
    start += length;
  }
  std::vector<std::uint8_t> out;
  const std::size_t longest = static_cast<std::size_t>(layout.longBlocks > 0 ? layout.longData : layout.shortData);
  for (std::size_t column = 0; column < longest; ++column) {
    for (const auto& block : data) {
      if (column < block.size()) out.push_back(block[column]);
    }
  }
  for (std::size_t column = 0; column < static_cast<std::size_t>(layout.ecPerBlock); ++column) {
    for (const auto& block : ec) out.push_back(block[column]);
  }
  return out;
}

std::vector<std::uint8_t> QrCode::ErrorCorrection(std::span<const std::uint8_t> block, int count) {
  // Generator (x − α^0)(x − α^1)…(x − α^(count−1)), leading coefficient 1 left out, highest power first.
  std::vector<std::uint8_t> generator(static_cast<std::size_t>(count), 0);
  // Starts as the constant polynomial 1, whose coefficient sits last; count must be at least 1.
  generator.back() = 1;
  std::uint8_t root = 1;
  for (int i = 0; i < count; ++i) {
    for (std::size_t j = 0; j < generator.size(); ++j) {
      generator[j] = Multiply(generator[j], root);
      // The right-hand neighbour hasn't been multiplied yet in this pass, so its old value is
      // added, which is the shift by x. With count 2 the array goes from {0, 1} to {1, 1} and then
      // {3, 2}, that is x² + 3x + 2.
      if (j + 1 < generator.size()) generator[j] ^= generator[j + 1];
    }
    root = Multiply(root, 0x02);
  }
  std::vector<std::uint8_t> remainder(static_cast<std::size_t>(count), 0);
  // Long division by the generator: the front coefficient decides the multiple to subtract, and
  // the rotation moves the remainder up one power.
  for (std::uint8_t codeword : block) {
    const std::uint8_t factor = codeword ^ remainder.front();
    std::rotate(remainder.begin(), remainder.begin() + 1, remainder.end());
    remainder.back() = 0;
    for (std::size_t j = 0; j < remainder.size(); ++j) remainder[j] ^= Multiply(generator[j], factor);
  }
  return remainder;
}

std::uint8_t QrCode::Multiply(std::uint8_t x, std::uint8_t y) {
  // Russian-peasant product, reduced by the field polynomial x^8 + x^4 + x^3 + x^2 + 1 (0x11D).
  unsigned product = 0;
  for (int i = 7; i >= 0; --i) {
    // When the shift pushes a bit into position 8, the polynomial clears it again, keeping the
    // product within a byte: 0x80 times 2 gives 0x1D.
    product = (product << 1) ^ ((product >> 7) * 0x11DU);
    product ^= ((y >> i) & 1U) * x;
  }
  return static_cast<std::uint8_t>(product);
}

// Ten check bits follow the five data bits, and the final XOR keeps mask 0 from coming out as all
// zeros. Mask 1 has remainder 0x137, so the result is 0x537 ^ 0x5412 = 0x5125.
int QrCode::FormatBits(int mask) {
  const int data = (0b00 << 3) | mask;  // level M is 00
  int remainder = data;
  for (int i = 0; i < 10; ++i) remainder = (remainder << 1) ^ ((remainder >> 9) * 0x537);
  return ((data << 10) | remainder) ^ 0x5412;
}

// Puts twelve check bits below the version number; version 7 gives 0x07C94.
int QrCode::VersionBits(int version) {
  int remainder = version;
  for (int i = 0; i < 12; ++i) remainder = (remainder << 1) ^ ((remainder >> 11) * 0x1F25);
  return (version << 12) | remainder;
}

// True means the module at column x, row y is flipped.
bool QrCode::MaskAt(int mask, int x, int y) {
  switch (mask) {
    case 0: return (x + y) % 2 == 0;
    case 1: return y % 2 == 0;
    case 2: return x % 3 == 0;
    case 3: return (x + y) % 3 == 0;
    case 4: return (x / 3 + y / 2) % 2 == 0;
    case 5: return (x * y) % 2 + (x * y) % 3 == 0;
    case 6: return ((x * y) % 2 + (x * y) % 3) % 2 == 0;
    case 7: return ((x + y) % 2 + (x * y) % 3) % 2 == 0;
    default: throw std::logic_error("no such QR mask");
  }
}

// The timing lines run the full width and height at first, and the finders then overwrite their
// ends.
void QrCode::DrawFunctionPatterns() {
  for (int i = 0; i < size_; ++i) {
    SetFunction(6, i, i % 2 == 0);
    SetFunction(i, 6, i % 2 == 0);
  }
  DrawFinder(3, 3);
  DrawFinder(size_ - 4, 3);
  DrawFinder(3, size_ - 4);
  const std::vector<int> centres = AlignmentCentres(version_);
  const std::size_t last = centres.empty() ? 0 : centres.size() - 1;
  for (std::size_t i = 0; i < centres.size(); ++i) {
    for (std::size_t j = 0; j < centres.size(); ++j) {
      // The three corners that hold finders get no alignment pattern, so version 7 draws six of
      // its nine combinations.
      const bool onFinder = (i == 0 && j == 0) || (i == 0 && j == last) || (i == last && j == 0);
      if (!onFinder) DrawAlignment(centres[i], centres[j]);
    }
  }
  // Mask 0 is a placeholder: the call reserves the format modules before any data is placed.
  DrawFormat(0);
  DrawVersion();
}

void QrCode::DrawFinder(int centreX, int centreY) {
  for (int dy = -4; dy <= 4; ++dy) {
    for (int dx = -4; dx <= 4; ++dx) {
      const int x = centreX + dx;
      const int y = centreY + dy;
      // The outermost ring is the light separator, which falls outside the grid on the sides
      // facing an edge.
      if (x < 0 || x >= size_ || y < 0 || y >= size_) continue;
      const int distance = std::max(std::abs(dx), std::abs(dy));
      SetFunction(x, y, distance != 2 && distance != 4);
    }
  }
}

void QrCode::DrawAlignment(int centreX, int centreY) {
  for (int dy = -2; dy <= 2; ++dy) {
    for (int dx = -2; dx <= 2; ++dx) {
      SetFunction(centreX + dx, centreY + dy, std::max(std::abs(dx), std::abs(dy)) != 1);
    }
  }
}

// Writes the fifteen bits twice: once around the top-left finder, stepping over the timing lines
// at index 6, and once split between the top-right and bottom-left finders. The last module set is
// dark whatever the mask.
void QrCode::DrawFormat(int mask) {
  const int bits = FormatBits(mask);
  const auto bit = [bits](int i) { return ((bits >> i) & 1) != 0; };
  for (int i = 0; i <= 5; ++i) SetFunction(8, i, bit(i));
  SetFunction(8, 7, bit(6));
  SetFunction(8, 8, bit(7));
  SetFunction(7, 8, bit(8));
  for (int i = 9; i < 15; ++i) SetFunction(14 - i, 8, bit(i));
  for (int i = 0; i < 8; ++i) SetFunction(size_ - 1 - i, 8, bit(i));
  for (int i = 8; i < 15; ++i) SetFunction(8, size_ - 15 + i, bit(i));
  SetFunction(8, size_ - 8, true);
}

// The same 18 bits go into two 3 by 6 areas that mirror each other across the diagonal; at version
// 7 (size 45) the long coordinate runs from 34 to 36.
void QrCode::DrawVersion() {
  if (version_ < 7) return;
  const int bits = VersionBits(version_);
  for (int i = 0; i < 18; ++i) {
    const bool dark = ((bits >> i) & 1) != 0;
    const int a = size_ - 11 + i % 3;
    const int b = i / 3;
    SetFunction(a, b, dark);
    SetFunction(b, a, dark);
  }
}

// Walks column pairs from the right edge leftwards, alternately up and down, starting upward.
// Modules left over after the last bit stay light until masking.
void QrCode::DrawCodewords(std::span<const std::uint8_t> codewords) {
  const std::size_t totalBits = codewords.size() * 8;
  std::size_t next = 0;
  for (int right = size_ - 1; right >= 1; right -= 2) {
    if (right == 6) right = 5;  // the vertical timing pattern takes the whole column
    const bool upward = ((right + 1) & 2) == 0;
    for (int step = 0; step < size_; ++step) {
      const int y = upward ? size_ - 1 - step : step;
      for (int x = right; x >= right - 1; --x) {
        if (isFunction_[y][x] || next >= totalBits) continue;
        modules_[y][x] = ((codewords[next / 8] >> (7 - next % 8)) & 1) != 0;
        ++next;
      }
    }
  }
}

// Flipping is its own inverse, so a second call with the same mask restores the grid.
void QrCode::ApplyMask(int mask) {
  for (int y = 0; y < size_; ++y) {
    for (int x = 0; x < size_; ++x) {
      if (!isFunction_[y][x] && MaskAt(mask, x, y)) modules_[y][x] = !modules_[y][x];
    }
  }
}

int QrCode::PickMask() {
  int best = 0;
  int bestPenalty = 0;
  for (int mask = 0; mask < 8; ++mask) {
    ApplyMask(mask);
    // The format modules count towards the penalty, so each trial needs its own mask's bits.
    DrawFormat(mask);
    const int penalty = Penalty();
    ApplyMask(mask);
    // The strict comparison lets the lowest-numbered mask win a tie.
    if (mask == 0 || penalty < bestPenalty) {
      best = mask;
      bestPenalty = penalty;
    }
  }
  return best;
}

int QrCode::Penalty() const {
  int penalty = 0;
  for (int i = 0; i < size_; ++i) {
    penalty += LinePenalty(size_, [&](int x) { return static_cast<bool>(modules_[i][x]); });
    penalty += LinePenalty(size_, [&](int y) { return static_cast<bool>(modules_[y][i]); });
  }
  int dark = 0;
  for (int y = 0; y < size_; ++y) {
    for (int x = 0; x < size_; ++x) {
      const bool colour = modules_[y][x];
      if (colour) ++dark;
      // Overlapping squares count separately, so a 3 by 3 area of one colour holds four and costs
      // 12.
      if (x + 1 < size_ && y + 1 < size_ && colour == modules_[y][x + 1] && colour == modules_[y + 1][x] &&
          colour == modules_[y + 1][x + 1]) {
        penalty += 3;
      }
    }
  }
  const int total = size_ * size_;
  // Charges 10 for each full 5 % step by which the dark share strays from half, less when it lands
  // exactly on a step. With 250 dark of 441 modules, (590 + 440) / 441 - 1 gives k = 1.
  const int k = (std::abs(20 * dark - 10 * total) + total - 1) / total - 1;
  if (k > 0) penalty += 10 * k;
  return penalty;
}

void QrCode::SetFunction(int x, int y, bool dark) {
  modules_[y][x] = dark;
  isFunction_[y][x] = true;
}

}  // namespace velkorand::launcher::core::account
