/*
 * Checks how the store tallies runs into spreads: per module, how many runs had each score and
 * each time. The fixture puts small runs into a fresh database on each engine, with a clock that
 * moves a minute at every reading. The counts are then compared as plain value and count pairs,
 * first unfiltered and then under a filter.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "server/ResultsStore.h"
#include "server/StoreBackends.h"

namespace trainer::server {
namespace {

using testing::Backend;

class SpreadsTest : public ::testing::TestWithParam<Backend> {
 protected:
  std::int64_t clock_ = 1'772'356'400'000;
  testing::ScratchDatabase scratch_{GetParam()};
  ResultsStore store_{scratch_.open(), [this] { return clock_ += 60'000; }};
  int serial_ = 0;

  // Every run gets a new key, so equal scores count twice instead of being taken for repeats.
  void put(std::string module, std::string initials, std::int64_t score, std::int64_t seconds) {
    NewRun run;
    run.key = "run" + std::to_string(serial_++);
    run.module = std::move(module);
    run.initials = std::move(initials);
    run.score = score;
    run.seconds = seconds;
    run.time = "00:00";
    store_.put(run);
  }
};

using Counts = std::vector<std::pair<std::int64_t, std::int64_t>>;

Counts pairs(const std::vector<ValueCount>& counts) {
  Counts out;
  for (const ValueCount& v : counts) out.emplace_back(v.value, v.count);
  return out;
}

TEST_P(SpreadsTest, CountsEachScoreAndTimePerModuleWithinTheFilter) {
  put("tamwick", "ABC", 35, 200);
  put("tamwick", "ABC", 35, 180);
  put("tamwick", "JD", -2, 200);
  put("interview", "JD", 3, 90);
  // Falls between the fourth arrival and the fifth, a minute later, so as an upper bound it leaves
  // out the score of 50.
  const std::int64_t later = clock_ + 1;
  put("tamwick", "ABC", 50, 200);

  // Modules come sorted by name and values ascending, whatever the order of arrival.
  const std::vector<ModuleSpread> all = store_.spreads({});
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].module, "interview");
  EXPECT_EQ(all[0].runs, 1);
  EXPECT_EQ(pairs(all[0].scores), (Counts{{3, 1}}));
  EXPECT_EQ(all[1].module, "tamwick");
  EXPECT_EQ(all[1].runs, 4);
  EXPECT_EQ(pairs(all[1].scores), (Counts{{-2, 1}, {35, 2}, {50, 1}}));
  EXPECT_EQ(pairs(all[1].seconds), (Counts{{180, 1}, {200, 3}}));

  RunFilter filter;
  filter.initials = "abc";
  filter.until = later;
  const std::vector<ModuleSpread> some = store_.spreads(filter);
  ASSERT_EQ(some.size(), 1u);
  EXPECT_EQ(pairs(some[0].scores), (Counts{{35, 2}}));

  // Only JD ran this module, so nothing is left and no empty entry appears.
  filter.module = "interview";
  EXPECT_TRUE(store_.spreads(filter).empty());
}

INSTANTIATE_TEST_SUITE_P(Backends, SpreadsTest, ::testing::ValuesIn(testing::storeBackends()),
                         [](const auto& info) { return testing::backendName(info.param); });

}  // namespace
}  // namespace trainer::server
