// CRC-32 throughput over one entry region (8 KiB): crc_add as the
// fingerprint calls it (carry-less multiply where available), the sliced
// table path and the byte-at-a-time reference.
#include <benchmark/benchmark.h>

#include <vector>

#include "core/crc32.h"
#include "core/entry_crc.h"

namespace {

std::vector<std::uint8_t> region() {
  std::vector<std::uint8_t> data(varniskii::kEntryCrcBytes);
  for (std::size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<std::uint8_t>(i * 131 + (i >> 7));
  return data;
}

void BM_CrcAdd(benchmark::State& state) {
  const auto data = region();
  for (auto _ : state)
    benchmark::DoNotOptimize(varniskii::crc_add(0xFFFFFFFFu, data.data(), data.size()));
  state.SetBytesProcessed(state.iterations() * data.size());
}
BENCHMARK(BM_CrcAdd);

void BM_CrcAddSliced(benchmark::State& state) {
  const auto data = region();
  for (auto _ : state)
    benchmark::DoNotOptimize(
        varniskii::crc_add_sliced(0xFFFFFFFFu, data.data(), data.size()));
  state.SetBytesProcessed(state.iterations() * data.size());
}
BENCHMARK(BM_CrcAddSliced);

void BM_CrcAddBytewise(benchmark::State& state) {
  const auto data = region();
  for (auto _ : state)
    benchmark::DoNotOptimize(
        varniskii::crc_add_bytewise(0xFFFFFFFFu, data.data(), data.size()));
  state.SetBytesProcessed(state.iterations() * data.size());
}
BENCHMARK(BM_CrcAddBytewise);

}  // namespace
