#include "launcher/core/account/QrCode.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tests/support/TempHome.h"

extern char** environ;

namespace velkorand::launcher::core::account {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The byte capacity of versions 1 to 10 at level M.
constexpr std::array<int, 10> Capacities{14, 26, 42, 62, 84, 106, 122, 152, 180, 213};

Bytes BytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

std::string TextOf(const QrCode::Grid& grid) {
  std::string text;
  for (const auto& row : grid) {
    for (bool dark : row) text += dark ? '1' : '0';
    text += '\n';
  }
  return text;
}

struct ChildRun {
  int ExitCode = -1;
  std::string Out;
  std::string Err;
};

// Runs a program (no shell; inputs travel only as file paths) and collects its standard output;
// standard error goes to `errFile` so that a failing check can show it.
ChildRun RunChild(const std::vector<std::string>& args, const std::filesystem::path& errFile) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  ChildRun run;
  if (spawned != 0) {
    close(out[0]);
    throw std::runtime_error(fmt::format("could not start {} (errno {})", args[0], spawned));
  }
  char buffer[65536];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    run.Out.append(buffer, static_cast<std::size_t>(n));
  }
  close(out[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.Err = tests::ReadFile(errFile);
  return run;
}

// The symbol as a greyscale image with a 4-module quiet zone, `scale` pixels a module.
void WritePgm(const QrCode& code, const std::filesystem::path& path, int scale = 4) {
  const int quiet = 4;
  const int side = (code.Size() + 2 * quiet) * scale;
  std::string image = fmt::format("P5\n{} {}\n255\n", side, side);
  for (int py = 0; py < side; ++py) {
    for (int px = 0; px < side; ++px) {
      const int x = px / scale - quiet;
      const int y = py / scale - quiet;
      const bool dark = x >= 0 && y >= 0 && x < code.Size() && y < code.Size() && code.Modules()[y][x];
      image += dark ? '\0' : '\xff';
    }
  }
  tests::WriteFile(path, image);
}

TEST(QrCodeTest, EmptyInputGivesTheSmallestSymbol) {
  const QrCode code = QrCode::Encode({});
  EXPECT_EQ(code.Version(), 1);
  EXPECT_EQ(code.Size(), 21);
  ASSERT_EQ(code.Modules().size(), 21u);
  for (const auto& row : code.Modules()) EXPECT_EQ(row.size(), 21u);
}

TEST(QrCodeTest, SmallestVersionThatHoldsTheBytes) {
  for (int version = 1; version <= 10; ++version) {
    const int fits = Capacities[static_cast<std::size_t>(version - 1)];
    const QrCode full = QrCode::Encode(Bytes(static_cast<std::size_t>(fits), 'a'));
    EXPECT_EQ(full.Version(), version) << fits << " bytes";
    EXPECT_EQ(full.Size(), 4 * version + 17) << fits << " bytes";
    EXPECT_EQ(full.Modules().size(), static_cast<std::size_t>(full.Size()));
    if (version < 10) {
      EXPECT_EQ(QrCode::Encode(Bytes(static_cast<std::size_t>(fits + 1), 'a')).Version(), version + 1)
          << fits + 1 << " bytes";
    }
  }
}

TEST(QrCodeTest, MoreThanVersionTenHoldsIsRefused) {
  const std::map<std::size_t, std::string> cases{
      {214, "214 bytes is more than a version-10 QR code holds (213)"},
      {4096, "4096 bytes is more than a version-10 QR code holds (213)"},
  };
  for (const auto& [count, text] : cases) {
    try {
      QrCode::Encode(Bytes(count, 'x'));
      ADD_FAILURE() << count << " bytes were encoded";
    } catch (const std::invalid_argument& error) {
      EXPECT_EQ(std::string(error.what()), text);
    }
  }
}

// Inputs that fill each version to the last byte; the odd versions carry binary bytes spread over
// the whole range (NUL and a line feed among them), the even ones a UTF-8 link as the account
// screens show it.
Bytes FillingInput(int version) {
  const std::size_t length = static_cast<std::size_t>(Capacities[static_cast<std::size_t>(version - 1)]);
  Bytes data;
  if (version % 2 == 1) {
    for (std::size_t i = 0; i < length; ++i) data.push_back(static_cast<std::uint8_t>((i * 97 + 13 * version) % 256));
  } else {
    const std::string link = "otpauth://totp/Velkorand:J\xC3\xBCrgen?secret=JBSWY3DPEHPK3PXP&issuer=Velkorand&x=";
    while (data.size() < length) data.push_back(static_cast<std::uint8_t>(link[data.size() % link.size()]));
  }
  return data;
}

TEST(QrCodeTest, EveryVersionReadsBackWithAStandardReader) {
  const tests::TempHome home;
  for (int version = 1; version <= 10; ++version) {
    const Bytes data = FillingInput(version);
    const QrCode code = QrCode::Encode(data);
    ASSERT_EQ(code.Version(), version);
    const std::filesystem::path image = home.Path(fmt::format("v{}.pgm", version));
    WritePgm(code, image);
    // -Sbinary: hand back the bytes as they are, without guessing a character set.
    const ChildRun run = RunChild({"/usr/bin/zbarimg", "--raw", "-q", "-Sbinary", image.string()}, home.Path("zbar.err"));
    ASSERT_EQ(run.ExitCode, 0) << "version " << version << " did not decode: " << run.Err;
    EXPECT_EQ(BytesOf(run.Out), data) << "version " << version;
  }
}

// segno's answer for one request: its grid and the mask penalty of that grid.
struct Reference {
  int Penalty;
  std::string Grid;
};

struct Request {
  int Version;
  int Mask;
  bool StandardPadding;  // correct segno's pad codewords (see segno_grids.py)
  Bytes Data;
};

std::vector<Reference> ReferenceGrids(const std::vector<Request>& requests, const tests::TempHome& home) {
  std::string lines;
  for (const Request& request : requests) {
    lines += fmt::format("{} {} {} {:02x}\n", request.Version, request.Mask,
                         request.StandardPadding ? "standard" : "segno", fmt::join(request.Data, ""));
  }
  const std::filesystem::path requestFile = home.Path("segno-requests.txt");
  tests::WriteFile(requestFile, lines);
  const std::string script = std::string(VELKORAND_SOURCE_DIR) + "/tests/launcher/core/account/segno_grids.py";
  // Debian's interpreter, which is where python3-segno is installed; -I keeps the user's
  // environment and site folder out of it.
  const ChildRun run = RunChild({"/usr/bin/python3", "-I", script, requestFile.string()}, home.Path("segno.err"));
  if (run.ExitCode != 0) throw std::runtime_error("segno failed: " + run.Err);
  std::vector<Reference> answers;
  std::istringstream out(run.Out);
  for (std::string line; std::getline(out, line);) {
    Reference answer{};
    if (std::sscanf(line.c_str(), "penalty %d", &answer.Penalty) != 1) throw std::runtime_error("bad line " + line);
    while (std::getline(out, line) && !line.empty()) answer.Grid += line + '\n';
    answers.push_back(answer);
  }
  if (answers.size() != requests.size()) throw std::runtime_error("segno answered too few requests");
  return answers;
}

struct Chosen {
  Bytes Data;
  QrCode Code;
};

// Seeded random inputs of `shortest` to `longest` bytes until the encoder has chosen every mask
// once; one input for each mask.
std::vector<Chosen> InputsForEveryMask(int version, int shortest, int longest, std::mt19937& random) {
  std::vector<Chosen> chosen;
  std::array<bool, 8> seen{};
  for (int attempt = 0; attempt < 2000 && chosen.size() < seen.size(); ++attempt) {
    Bytes data(static_cast<std::size_t>(shortest + static_cast<int>(random() % static_cast<unsigned>(longest - shortest + 1))));
    for (auto& byte : data) byte = static_cast<std::uint8_t>(random());
    QrCode code = QrCode::Encode(data);
    EXPECT_EQ(code.Version(), version);
    if (std::exchange(seen[static_cast<std::size_t>(code.Mask())], true)) continue;
    chosen.push_back({std::move(data), std::move(code)});
  }
  EXPECT_EQ(chosen.size(), seen.size()) << "version " << version << " never chose some mask";
  return chosen;
}

// Each symbol must equal segno's drawing at the same version and mask, and its mask must be the
// one with the lowest penalty among segno's eight drawings of the same input (the lower on a tie).
void ExpectSegnoAgrees(const std::vector<Chosen>& chosen, bool standardPadding, const tests::TempHome& home) {
  std::vector<Request> requests;
  for (const Chosen& one : chosen) {
    for (int mask = 0; mask < 8; ++mask) requests.push_back({one.Code.Version(), mask, standardPadding, one.Data});
  }
  const std::vector<Reference> references = ReferenceGrids(requests, home);
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    const QrCode& code = chosen[i].Code;
    const auto first = references.begin() + static_cast<std::ptrdiff_t>(8 * i);
    const auto lowest = std::min_element(first, first + 8, [](const Reference& a, const Reference& b) {
      return a.Penalty < b.Penalty;
    });
    const std::string where =
        fmt::format("version {} mask {}, {} bytes", code.Version(), code.Mask(), chosen[i].Data.size());
    EXPECT_EQ(TextOf(code.Modules()), first[code.Mask()].Grid) << where;
    EXPECT_EQ(lowest - first, code.Mask()) << where;
  }
}

constexpr std::array<int, 4> ComparedVersions{1, 2, 7, 10};

// Inputs that fill their version carry no pad codewords, so segno as it is serves as reference.
TEST(QrCodeTest, FullSymbolsEqualAnIndependentEncoderForEveryMask) {
  const tests::TempHome home;
  std::mt19937 random(20261221);
  std::vector<Chosen> chosen;
  for (int version : ComparedVersions) {
    const int full = Capacities[static_cast<std::size_t>(version - 1)];
    for (Chosen& one : InputsForEveryMask(version, full, full, random)) chosen.push_back(std::move(one));
  }
  ExpectSegnoAgrees(chosen, false, home);
}

// Shorter inputs are padded with 236 and 17 right after the terminator's byte, which segno 1.4.1
// gets one codeword late; its padding step is corrected for these.
TEST(QrCodeTest, PaddedSymbolsEqualAnIndependentEncoderForEveryMask) {
  const tests::TempHome home;
  std::mt19937 random(9);
  std::vector<Chosen> chosen;
  for (int version : ComparedVersions) {
    const int shortest = version == 1 ? 0 : Capacities[static_cast<std::size_t>(version - 2)] + 1;
    const int longest = Capacities[static_cast<std::size_t>(version - 1)] - 1;
    for (Chosen& one : InputsForEveryMask(version, shortest, longest, random)) chosen.push_back(std::move(one));
  }
  ExpectSegnoAgrees(chosen, true, home);
}

}  // namespace
}  // namespace velkorand::launcher::core::account
