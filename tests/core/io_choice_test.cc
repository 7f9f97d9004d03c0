// The rule --io auto reads by, fed made-up window times: it keeps the way
// that timed faster, never times a small tree, gives up io_uring where no
// ring runs, and tries again only when the chosen way's time really moves.
#include "core/io_choice.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace varniskii {
namespace {

// Nanoseconds a file takes in window w the given way.
using Cost = std::function<double(std::uint64_t w, bool uring)>;

struct Walk {
  std::string ways;  // one letter a window: U or S
  IoChoice choice;
  int trials;
};

// Hands `files` files to a chooser as the engine does: each window is
// timed only once the walk is `lag` windows past it, as helpers finish
// files well after the walk handed them over.
Walk simulate(const IoPlan& plan, std::uint64_t files, const Cost& cost,
             bool uring = true, bool rings = true, std::size_t lag = 3) {
  IoChooser chooser(plan, uring);
  Walk run;
  std::deque<IoChooser::Window> open;
  const auto finish = [&](const IoChooser::Window& w) {
    const double ns = cost(w.index, w.uring) * plan.window_files;
    chooser.done(w, plan.window_files, static_cast<std::int64_t>(ns),
                 w.uring && rings);
  };
  for (std::uint64_t i = 0; i < files; ++i) {
    const IoChooser::Window w = chooser.next();
    if (!open.empty() && open.back().index == w.index) continue;
    EXPECT_EQ(w.index, run.ways.size());
    run.ways += w.uring ? 'U' : 'S';
    open.push_back(w);
    while (open.size() > lag) {
      finish(open.front());
      open.pop_front();
    }
  }
  // The last window may be cut short: it is never timed.
  if (files % plan.window_files != 0) open.pop_back();
  for (const auto& w : open) finish(w);
  run.choice = chooser.choice();
  run.trials = chooser.trials();
  return run;
}

IoPlan small_plan() {
  IoPlan plan;
  plan.untimed_files = 4 * 10;
  plan.window_files = 10;
  plan.pairs = 2;
  plan.drift_ratio = 3;
  plan.drift_windows = 3;
  return plan;
}

Cost steady(double uring, double sync) {
  return [=](std::uint64_t, bool u) { return u ? uring : sync; };
}

// Four untimed windows, the trial's four (uring, sync, sync, uring), then
// the lag's three still going the default way before the result is known.
const std::string kLead = "UUUU" "USSU" "UUU";

TEST(IoChooser, KeepsTheWayThatTimedFaster) {
  const IoPlan plan = small_plan();
  const struct {
    const char* name;
    Cost cost;
    IoChoice choice;
    std::string ways;
  } cases[] = {
      {"plain calls faster", steady(10'000, 6'000), IoChoice::kSync,
       kLead + std::string(20, 'S')},
      {"io_uring faster", steady(5'000, 9'000), IoChoice::kUring,
       kLead + std::string(20, 'U')},
      // Cold: io_uring works on many files at once; the plain calls wait
      // for each in turn.
      {"cold cache", steady(30'000, 90'000), IoChoice::kUring,
       kLead + std::string(20, 'U')},
      // A burst of load in one window of each way decides nothing: the
      // quicker window of each way counts.
      {"a burst in a trial window",
       [](std::uint64_t w, bool u) {
         if (w == 4) return 80'000.0;  // the first uring window
         if (w == 5) return 90'000.0;  // the first sync window
         return u ? 5'000.0 : 7'000.0;
       },
       IoChoice::kUring, kLead + std::string(20, 'U')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Walk run = simulate(plan, 31 * plan.window_files, c.cost);
    EXPECT_EQ(run.choice, c.choice);
    EXPECT_EQ(run.ways, c.ways);
    EXPECT_EQ(run.trials, 1);
  }
}

TEST(IoChooser, ASmallTreeIsReadAsEverUntimed) {
  const IoPlan plan = small_plan();
  // Up to the untimed files, whatever the times would have said.
  const Walk run = simulate(plan, plan.untimed_files, steady(10'000, 1'000));
  EXPECT_EQ(run.ways, "UUUU");
  EXPECT_EQ(run.choice, IoChoice::kUntimed);
  EXPECT_EQ(run.trials, 0);
  // The default plan leaves a thousand files untimed.
  IoPlan real;
  const Walk thousand = simulate(real, 1000, steady(10'000, 1'000));
  EXPECT_EQ(thousand.ways.find('S'), std::string::npos);
  EXPECT_EQ(thousand.choice, IoChoice::kUntimed);
}

TEST(IoChooser, GoesThePlainWayWhereIoUringCannotRun) {
  const IoPlan plan = small_plan();
  // Refused before the walk: never a uring window.
  const Walk refused =
      simulate(plan, 20 * plan.window_files, steady(1'000, 9'000), false);
  EXPECT_EQ(refused.ways, std::string(20, 'S'));
  EXPECT_EQ(refused.choice, IoChoice::kUnavailable);
  EXPECT_EQ(refused.trials, 0);
  // Rings that could not be set up: their windows ran the plain way, and
  // once the first is timed everything goes that way.
  const Walk no_rings = simulate(plan, 20 * plan.window_files,
                                steady(1'000, 9'000), true, false);
  EXPECT_EQ(no_rings.ways, "UUUU" + std::string(16, 'S'));
  EXPECT_EQ(no_rings.choice, IoChoice::kUnavailable);
}

TEST(IoChooser, TriesAgainOnlyWhenTheChosenWayKeepsRunningOff) {
  const IoPlan plan = small_plan();
  // Warm up to window 20, where the plain calls win; cold from there,
  // where io_uring wins by far.
  const Cost warm_then_cold = [](std::uint64_t w, bool u) {
    if (w < 20) return u ? 10'000.0 : 6'000.0;
    return u ? 30'000.0 : 90'000.0;
  };
  const Walk moved = simulate(plan, 60 * plan.window_files, warm_then_cold);
  EXPECT_EQ(moved.trials, 2);
  EXPECT_EQ(moved.choice, IoChoice::kUring);
  EXPECT_EQ(moved.ways.substr(0, 20), kLead + std::string(9, 'S'));
  EXPECT_EQ(moved.ways.substr(50), std::string(10, 'U'));

  // The chosen way slowed once, or twice in a row, by a burst of load:
  // no new trial.
  for (const std::uint64_t last_slow : {20u, 21u}) {
    const Cost bursts = [=](std::uint64_t w, bool u) {
      if (!u && w >= 20 && w <= last_slow) return 60'000.0;
      return u ? 10'000.0 : 6'000.0;
    };
    const Walk run = simulate(plan, 40 * plan.window_files, bursts);
    EXPECT_EQ(run.trials, 1) << last_slow;
    EXPECT_EQ(run.choice, IoChoice::kSync);
    EXPECT_EQ(run.ways.substr(kLead.size()), std::string(29, 'S'));
  }
}

}  // namespace
}  // namespace varniskii
