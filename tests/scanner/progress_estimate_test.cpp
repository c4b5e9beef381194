// Percent and time left of a running scan: ticks fed by hand, so every rule is seen at an
// exact moment.
#include "scanner/progress_estimate.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace varnolt::scanner {
namespace {

struct Tick {
  int64_t at_ms;
  ScanPhase phase;
  uint64_t entries;
  uint64_t bytes;
  std::optional<double> percent;
  std::optional<int64_t> eta_ms;
};

void play(std::optional<ScanEstimate> expected, const std::vector<Tick>& ticks) {
  ProgressEstimator e(expected);
  for (const Tick& t : ticks) {
    SCOPED_TRACE(::testing::Message() << "tick at " << t.at_ms << " ms, " << t.entries << " entries");
    const auto out = e.update(t.at_ms, t.phase, t.entries, t.bytes);
    EXPECT_EQ(out.percent, t.percent);
    EXPECT_EQ(out.eta_ms, t.eta_ms);
  }
}

constexpr auto kPrep = ScanPhase::kPreparing;
constexpr auto kWalk = ScanPhase::kWalking;
constexpr auto kBuild = ScanPhase::kAggregating;
constexpr auto kDone = ScanPhase::kDone;

TEST(ProgressEstimator, WithoutAnEstimateOnlyTheEndIsKnown) {
  play(std::nullopt, {{100, kWalk, 50, 10, std::nullopt, std::nullopt},
                      {5000, kWalk, 500, 100, std::nullopt, std::nullopt},
                      {5100, kDone, 900, 150, 100.0, 0}});
  play(ScanEstimate{0, 0}, {{3000, kWalk, 500, 100, std::nullopt, std::nullopt}});
}

TEST(ProgressEstimator, TimeLeftWaitsForASteadyRateOverTwoSecondsAndOnePercent) {
  // 10 000 entries expected, 100 entries per second.
  play(ScanEstimate{10000, 1}, {
                                   {50, kPrep, 0, 0, 0.0, std::nullopt},
                                   {100, kWalk, 0, 0, 0.0, std::nullopt},
                                   {1100, kWalk, 100, 0, 1.0, std::nullopt},  // 1 s of walking
                                   {2100, kWalk, 200, 0, 2.0, 98000},         // 2 s: 9 800 left at 0.1/ms
                                   {3100, kWalk, 300, 0, 3.0, 97000},
                               });
  // A fast walk that has not yet done 1% after 2 s gives no time left.
  play(ScanEstimate{1000000, 0}, {{0, kWalk, 0, 0, 0.0, std::nullopt}, {2500, kWalk, 9000, 0, 0.9, std::nullopt}});
}

TEST(ProgressEstimator, TheRateComesFromTheLastTenSeconds) {
  // 100 entries/s for 20 s, then 1 000 entries/s: the time left follows the new rate.
  ProgressEstimator e(ScanEstimate{100000, 0});
  uint64_t done = 0;
  int64_t t = 0;
  std::optional<int64_t> eta;
  for (; t <= 20000; t += 1000, done += 100) eta = e.update(t, kWalk, done, 0).eta_ms;
  ASSERT_TRUE(eta);
  EXPECT_NEAR(static_cast<double>(*eta), (100000.0 - 2000) * 10, 2000);  // ~980 s at 0.1/ms
  uint64_t last = 0;
  for (int i = 0; i < 11; ++i, t += 1000, done += 1000) {
    eta = e.update(t, kWalk, done, 0).eta_ms;
    last = done;
  }
  ASSERT_TRUE(eta);
  EXPECT_EQ(*eta, static_cast<int64_t>(100000 - last));  // the last 10 s ran at 1 entry/ms
}

TEST(ProgressEstimator, PercentNeverGoesBackAndHoldsAt99UntilTheEnd) {
  // Estimate too low: 1 000 expected, the walk finds 1 500.
  play(ScanEstimate{1000, 0}, {
                                  {0, kWalk, 0, 0, 0.0, std::nullopt},
                                  {2000, kWalk, 500, 0, 50.0, 2000},
                                  {3000, kWalk, 999, 0, 99.0, 3},
                                  {4000, kWalk, 1000, 0, 99.0, std::nullopt},  // past the estimate: no time left
                                  {5000, kWalk, 1500, 0, 99.0, std::nullopt},
                                  {5100, kBuild, 1500, 0, 99.0, std::nullopt},  // the index build
                                  {5200, kDone, 1500, 0, 100.0, 0},
                              });
  // A stalled walk keeps its percent and gives no time left.
  play(ScanEstimate{1000, 0}, {
                                  {0, kWalk, 0, 0, 0.0, std::nullopt},
                                  {2000, kWalk, 400, 0, 40.0, 3000},
                                  {13000, kWalk, 400, 0, 40.0, std::nullopt},
                              });
  // A cancelled scan keeps what it showed.
  play(ScanEstimate{1000, 0},
       {{2000, kWalk, 300, 0, 30.0, std::nullopt}, {2100, ScanPhase::kCancelled, 300, 0, 30.0, std::nullopt}});
}

TEST(ProgressEstimator, BytesServeWhenTheEntriesAreUnknown) {
  // A volume that counts no inodes: 1 GiB used, 0.25 GiB analysed per second.
  const uint64_t gib = uint64_t{1} << 30;
  play(ScanEstimate{0, gib}, {{0, kWalk, 0, 0, 0.0, std::nullopt},
                              {1000, kWalk, 10, gib / 4, 25.0, std::nullopt},
                              {2000, kWalk, 20, gib / 2, 50.0, 2000}});
  // Entries win when both are known: 10% of entries, 90% of bytes.
  play(ScanEstimate{100, 1000}, {{0, kWalk, 10, 900, 10.0, std::nullopt}});
}

}  // namespace
}  // namespace varnolt::scanner
