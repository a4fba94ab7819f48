// Encoding cost of the symbols the account screens show: a typical authenticator enrolment link
// and the longest input a symbol holds.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "launcher/core/account/QrCode.h"

namespace {

using velkorand::launcher::core::account::QrCode;

std::vector<std::uint8_t> OtpauthLink() {
  // 100 bytes: the shape of a TOTP enrolment link with a 32-character secret.
  const std::string link =
      "otpauth://totp/Velkorand:pilo%40example.com?secret=JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP&issuer=Velkorand";
  return {link.begin(), link.end()};
}

std::vector<std::uint8_t> LargestInput() {
  std::vector<std::uint8_t> data(213);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 131 + 7);
  return data;
}

void Encode(benchmark::State& state, const std::vector<std::uint8_t>& data) {
  for (auto _ : state) {
    QrCode code = QrCode::Encode(data);
    benchmark::DoNotOptimize(code);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(data.size()));
}

void BM_QrCodeOtpauthLink(benchmark::State& state) { Encode(state, OtpauthLink()); }
void BM_QrCodeLargestInput(benchmark::State& state) { Encode(state, LargestInput()); }

}  // namespace

BENCHMARK(BM_QrCodeOtpauthLink);
BENCHMARK(BM_QrCodeLargestInput);
