// Decimal arithmetic, nanoseconds per operation. Money sums over a million rows are the
// case that matters (add of small values); the 38-digit variants show the slow paths.
//   build/<dir>/bench/bench_decimal

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "platform/foundation/Decimal.h"

namespace {

using foundation::Decimal;
using foundation::RoundingMode;

// The mask `i & (kCount - 1)` only wraps correctly because 1024 is a power of two: index 1025
// becomes 1, and the loop never pays for a modulo.
constexpr size_t kCount = 1024;  // a power of two: the index wraps with a mask

// Amounts with two decimals up to 100000.00, positive and negative.
std::vector<Decimal> money(unsigned seed) {
  // A fixed seed makes each run draw the same values, so timings compare across runs; each
  // benchmark passes its own seeds so paired operands differ.
  std::mt19937_64 rng(seed);
  std::vector<Decimal> out;
  for (size_t i = 0; i < kCount; ++i) {
    // A mantissa of 0 to 9,999,999 at exponent -2 spans 0.00 to 99,999.99; the third argument is
    // true for about one draw in four, giving the negative amounts.
    out.push_back(Decimal::fromMantissa(rng() % 10000000, -2, rng() % 4 == 0));
  }
  return out;
}

// Exchange rates with up to six decimals.
std::vector<Decimal> rates(unsigned seed) {
  std::mt19937_64 rng(seed);
  std::vector<Decimal> out;
  for (size_t i = 0; i < kCount; ++i) {
    // The mantissa starts at 1, so no rate is zero and the divisions below never divide by zero;
    // an exponent of 0 to -6 turns 1234567 into anything from 1234567 to 1.234567.
    out.push_back(Decimal::fromMantissa(1 + rng() % 5000000, -static_cast<int>(rng() % 7)));
  }
  return out;
}

// Full 38-digit values of moderate magnitude.
std::vector<Decimal> long38(unsigned seed) {
  std::mt19937_64 rng(seed);
  std::vector<Decimal> out;
  for (size_t i = 0; i < kCount; ++i) {
    // A leading digit of 1 to 9 keeps all 38 digits significant.
    std::string digits = std::to_string(1 + rng() % 9);
    while (digits.size() < 38) digits += static_cast<char>('0' + rng() % 10);
    digits += 'e';
    // The exponent runs from 0 to -39, so the text reads like `...e-17`; a draw of 0 yields `e0`.
    digits += std::to_string(-static_cast<int>(rng() % 40));
    out.push_back(*Decimal::parse(digits));
  }
  return out;
}

void BM_AddMoney(benchmark::State& state) {
  std::vector<Decimal> values = money(1);
  Decimal sum;
  size_t i = 0;
  for (auto _ : state) {
    // The running sum feeds the next add, so each iteration times one `+=` on an accumulated value
    // rather than on fixed operands.
    sum += values[i++ & (kCount - 1)];
    benchmark::DoNotOptimize(sum);
  }
  // One operation per iteration, so the items-per-second figure is operations per second.
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AddMoney);

void BM_AddMixedScales(benchmark::State& state) {
  std::vector<Decimal> values = rates(2);
  Decimal sum;
  size_t i = 0;
  for (auto _ : state) {
    sum += values[i++ & (kCount - 1)];
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AddMixedScales);

void BM_AddLong(benchmark::State& state) {
  std::vector<Decimal> a = long38(3), b = long38(4);
  size_t i = 0;
  for (auto _ : state) {
    size_t k = i++ & (kCount - 1);
    benchmark::DoNotOptimize(a[k] + b[k]);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AddLong);

void BM_Compare(benchmark::State& state) {
  // Money against rates compares values of different scales, so the comparison must line them up
  // first.
  std::vector<Decimal> a = money(5), b = rates(6);
  size_t i = 0;
  for (auto _ : state) {
    size_t k = i++ & (kCount - 1);
    benchmark::DoNotOptimize(a[k].compare(b[k]));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Compare);

void BM_MultiplyMoneyByRate(benchmark::State& state) {
  std::vector<Decimal> a = money(7), b = rates(8);
  size_t i = 0;
  for (auto _ : state) {
    size_t k = i++ & (kCount - 1);
    benchmark::DoNotOptimize(a[k] * b[k]);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MultiplyMoneyByRate);

void BM_MultiplyLong(benchmark::State& state) {
  std::vector<Decimal> a = long38(9), b = long38(10);
  size_t i = 0;
  for (auto _ : state) {
    size_t k = i++ & (kCount - 1);
    benchmark::DoNotOptimize(a[k] * b[k]);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MultiplyLong);

void BM_DivideMoneyByRate(benchmark::State& state) {
  std::vector<Decimal> a = money(11), b = rates(12);
  size_t i = 0;
  for (auto _ : state) {
    size_t k = i++ & (kCount - 1);
    benchmark::DoNotOptimize(a[k] / b[k]);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DivideMoneyByRate);

void BM_DivideLong(benchmark::State& state) {
  std::vector<Decimal> a = long38(13), b = long38(14);
  size_t i = 0;
  for (auto _ : state) {
    size_t k = i++ & (kCount - 1);
    benchmark::DoNotOptimize(a[k] / b[k]);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DivideLong);

// What every displayed amount goes through: a converted amount rounded plain to 2 places.
void BM_RoundToScale(benchmark::State& state) {
  std::vector<Decimal> a = money(15), b = rates(16);
  std::vector<Decimal> converted;
  // The divisions happen before the timed loop, so only the rounding is measured.
  for (size_t k = 0; k < kCount; ++k) converted.push_back(a[k] / b[k]);
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(converted[i++ & (kCount - 1)].rounded(2, RoundingMode::Plain));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RoundToScale);

void BM_RoundLongToScale(benchmark::State& state) {
  std::vector<Decimal> a = long38(17);
  size_t i = 0;
  for (auto _ : state) {
    // This rounds with Bankers mode, while the converted-amount case above uses Plain.
    benchmark::DoNotOptimize(a[i++ & (kCount - 1)].rounded(2, RoundingMode::Bankers));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RoundLongToScale);

void BM_ParseAndDescribe(benchmark::State& state) {
  std::vector<Decimal> a = money(19);
  std::vector<std::string> texts;
  // The texts are made outside the timing, so each iteration times one parse plus one description
  // of the parsed value.
  for (const Decimal& d : a) texts.push_back(d.description());
  size_t i = 0;
  for (auto _ : state) {
    std::optional<Decimal> d = Decimal::parse(texts[i++ & (kCount - 1)]);
    benchmark::DoNotOptimize(d->description());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseAndDescribe);

}  // namespace

// Supplies `main`, which runs every benchmark registered above.
BENCHMARK_MAIN();
