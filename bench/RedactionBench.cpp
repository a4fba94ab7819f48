// Redaction runs on every logged and every shown line, so its cost per byte must not grow with a
// line's length: hostile or broken input (a game log, a peer's answer) can hold megabyte lines
// built to trip a backtracking matcher. Ordinary 120-byte lines are the baseline; the adversarial
// 1 MiB lines must stay within ten times their cost per byte (the ratio benchmark reports it).
#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "launcher/core/logs/LogRedaction.h"

namespace {

using velkorand::launcher::core::logs::LogRedaction;

std::string Fit(std::string line, std::size_t width) {
  // One resize does both jobs: a short line gains spaces and a long one loses its tail, so each
  // line weighs the same in the average.
  line.resize(width, ' ');
  return line;
}

// Lines the launcher really writes, padded or cut to 120 bytes.
const std::vector<std::string>& OrdinaryLines() {
  static const std::vector<std::string> lines = [] {
    const std::vector<std::string> raw = {
        "[NET] GET https://downloads.velkorand.example/v1/channels/stable/manifest 200 in 84 ms (none held)",
        "[AUTH] session refreshed for player 81234, next refresh in 3300 s; Bearer eyJhbGciOi.eyJzdWIi.c2ln",
        R"([ACCOUNT] sign-in answer {"access_token":"a1b2c3d4e5f6","refresh_token":"r9s8t7","expires_in":3600})",
        "[INSTALL] chunk 3f2a9c1e verified (1048576 bytes), 412 of 980 done, 57.3 MB/s, 12 s left",
        "[LAUNCHER] running without the single-instance lock: can't open launcher.lock: Read-only file system",
        "[NET] POST https://accounts.velkorand.example/v1/download-token: 200 in 35 ms (the token's life left)",
        "[GAME] pipe hello from the game in protocol 1, asking for a game-server token for server eu-west-2",
        "[STATUS] eu-west-2 online, 1204 players, news 3 items; next refresh in 30 s; Authorization: Basic x",
    };
    std::vector<std::string> fitted;
    for (const auto& line : raw) fitted.push_back(Fit(line, 120));
    return fitted;
  }();
  return lines;
}

std::string Repeat(const std::string& piece, std::size_t size, const std::string& lead = "") {
  // The lead counts towards the size, and the last piece is cut to fit. With "-token=" after the
  // 12-byte "/downloads/a", 149,795 pieces give 1,048,577 bytes, so the final "=" is dropped to
  // reach 1 MiB. The piece must not be empty, or the loop wouldn't end.
  std::string text = lead;
  while (text.size() < size) text += piece;
  text.resize(size);
  return text;
}

struct Adversary {
  // Not owned: it has to point to text that lives as long as the program, as the literals below
  // do.
  const char* name;
  std::string line;
};

const std::vector<Adversary>& Adversaries() {
  // Built once, on the first call, and kept until exit, so about 13 MiB of lines stay in memory.
  static const std::vector<Adversary> adversaries = [] {
    constexpr std::size_t kMiB = 1 << 20;
    // In the no-break space case the literal is split before "a1", because a hex escape takes in
    // every hex digit that follows it.
    return std::vector<Adversary>{
        {"path hyphen -token= runs", Repeat("-token=", kMiB, "/downloads/a")},
        {"-token runs without values", Repeat("-token", kMiB, "x")},
        {"token= pairs", Repeat("token=a&", kMiB)},
        {"glued token= pairs", Repeat("xtoken=a", kMiB)},
        {"quoted fields never closed", Repeat("\"password\":\"\\", kMiB)},
        {"scheme words glued to words", Repeat("xbearer\xC2\xA0" "a1", kMiB)},
        {"scheme words with ordinary values", Repeat("bearer bearer ", kMiB)},
        {"one long key-like run", Repeat("a", kMiB)},
        {"jwt-like pieces", Repeat("eyJa.", kMiB)},
        {"authorization headers", Repeat("authorization:", kMiB)},
        {"otpauth links", Repeat("otpauth://", kMiB)},
        {"glued names before long blanks", Repeat("xtoken" + std::string(1000, ' ') + "=", kMiB)},
        {"glued scheme words before long blanks", Repeat("xbearer" + std::string(1000, '\t') + "a1", kMiB)},
    };
  }();
  return adversaries;
}

void BM_OrdinaryLines(benchmark::State& state) {
  const auto& lines = OrdinaryLines();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(LogRedaction::Redact(lines[i]));
    // The lines are taken in turn, so the figure is a mix of all of them rather than the cost of
    // one.
    i = (i + 1) % lines.size();
  }
  // The 120 is the width given to Fit in OrdinaryLines; change both together.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 120));
}
BENCHMARK(BM_OrdinaryLines);

void BM_AdversarialLine(benchmark::State& state) {
  const Adversary& adversary = Adversaries()[static_cast<std::size_t>(state.range(0))];
  state.SetLabel(adversary.name);
  for (auto _ : state) benchmark::DoNotOptimize(LogRedaction::Redact(adversary.line));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * adversary.line.size()));
}
// The range is inclusive and indexes Adversaries(): 0 to 12 covers its 13 entries. A new entry
// needs a higher upper bound to be run, and a removed one a lower bound to keep the index in
// range.
BENCHMARK(BM_AdversarialLine)->DenseRange(0, 12)->Unit(benchmark::kMillisecond);

// Neither the line nor the repeat count may be empty or zero, since their product is the divisor.
double NanosecondsPerByte(const std::string& line, std::size_t repeats) {
  const auto start = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < repeats; ++i) benchmark::DoNotOptimize(LogRedaction::Redact(line));
  const std::chrono::duration<double, std::nano> spent = std::chrono::steady_clock::now() - start;
  return spent.count() / static_cast<double>(line.size() * repeats);
}

// The worst adversarial cost per byte over the ordinary one; linear redaction keeps it below 10.
void BM_WorstAdversarialToOrdinaryRatio(benchmark::State& state) {
  double worst = 0;
  double ordinary = 0;
  for (auto _ : state) {
    double perByte = 0;
    // The ordinary lines have equal length, so the mean of their costs equals total time over
    // total bytes. The 2000 repeats make a 120-byte line long enough to time (240,000 bytes); two
    // passes over 1 MiB do the same below.
    for (const auto& line : OrdinaryLines()) perByte += NanosecondsPerByte(line, 2000);
    ordinary = perByte / static_cast<double>(OrdinaryLines().size());
    // Reset in each iteration, so the counters describe the last iteration and not a maximum over
    // all of them.
    worst = 0;
    for (const auto& adversary : Adversaries()) worst = std::max(worst, NanosecondsPerByte(adversary.line, 2));
  }
  state.counters["ordinary_ns_per_byte"] = ordinary;
  state.counters["worst_adversarial_ns_per_byte"] = worst;
  state.counters["ratio"] = worst / ordinary;
}
BENCHMARK(BM_WorstAdversarialToOrdinaryRatio)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
