// Bounded scalars read and set as rates, and the lowest layer's simple application's run.
#include <gtest/gtest.h>

#include <limits>

#include "quelm/bounded_scalar.h"
#include "quelm/simple_app.h"

namespace {

// Drives a scalar through a source that records what reaches it, and the application's start
// through a class whose steps return chosen results. range_source keeps the value and the last
// context and counts reads and sets, so a test can tell that a call left the source alone.
// scripted_app notes which start steps were reached, so its flags show where main() stopped.
class range_source : public scalar_source {
public:
  range_source(int64 minimum, int64 maximum, int64 value) : m_min(minimum), m_max(maximum), m_value(value) {}
  void set_scalar(int32, int64 value, int64 context) override {
    m_value = value;
    m_context = context;
    ++sets;
  }
  int64 get_scalar_minimum(int32) const override { return m_min; }
  int64 get_scalar(int32) const override {
    ++reads;
    return m_value;
  }
  int64 get_scalar_maximum(int32) const override { return m_max; }
  int64 m_min, m_max, m_value;
  int64 m_context = 0;
  int sets = 0;
  mutable int reads = 0;
};

TEST(BoundedScalar, RatesOfARange) {
  range_source source(10, 20, 15);
  scalar<int64> s(&source, 3);
  // The value 15 in 10..20 lies (15 - 10) / (20 - 10) = 0.5 of the way up. The argument 0.7 is the
  // fallback for a range that gives no rate, so it must not come back here.
  EXPECT_DOUBLE_EQ(s.get_rate(0.7), 0.5);
  EXPECT_TRUE(s.set_rate(0.25, 9));
  // A quarter of the way is 10 + 0.25 * 10 = 12.5, which is stored as 12, not 13.
  EXPECT_EQ(source.m_value, 12);
  EXPECT_EQ(source.m_context, 9);
  EXPECT_TRUE(s.set_rate(1.0, 0));
  EXPECT_EQ(source.m_value, 20);
  const int sets = source.sets;
  // NaN has its own case because it compares false with both limits, so a check written as "below
  // 0 or above 1" would let it through.
  for (double bad : {1.5, -0.1, std::numeric_limits<double>::quiet_NaN()}) EXPECT_FALSE(s.set_rate(bad, 0));
  EXPECT_EQ(source.sets, sets);
  EXPECT_STREQ(s.to_text("value %d").c_str(), "value 20");
}

TEST(BoundedScalar, EmptyRangeUnboundAndExtremeRanges) {
  range_source flat(5, 5, 5);
  scalar<int64> s(&flat, 1);
  // Cleared here so that the count below covers get_rate alone: an empty range must give the
  // fallback without asking for the value.
  flat.reads = 0;
  EXPECT_DOUBLE_EQ(s.get_rate(0.7), 0.7);
  EXPECT_EQ(flat.reads, 0);
  // The id 0 leaves the scalar unbound even though a source is given: reads fall back, sets are
  // refused and the text shows 0.
  scalar<int64> unbound(&flat, 0);
  EXPECT_DOUBLE_EQ(unbound.get_rate(0.3), 0.3);
  EXPECT_FALSE(unbound.set_rate(0.5, 0));
  EXPECT_STREQ(unbound.to_text("%d").c_str(), "0");
  // The whole int64 range: no overflow on the way, the ends exactly.
  range_source wide(std::numeric_limits<int64>::min(), std::numeric_limits<int64>::max(), 0);
  // The width of this range is 2^64 - 1, which does not fit in an int64, so a plain maximum -
  // minimum would overflow.
  scalar<int64> w(&wide, 1);
  EXPECT_TRUE(w.set_rate(0.0, 0));
  EXPECT_EQ(wide.m_value, std::numeric_limits<int64>::min());
  EXPECT_TRUE(w.set_rate(1.0, 0));
  EXPECT_EQ(wide.m_value, std::numeric_limits<int64>::max());
  EXPECT_NEAR(w.get_rate(0.0), 1.0, 1e-12);
  quelm::default_scalar_source defaults;
  EXPECT_EQ(defaults.get_scalar_minimum(1), 0);
  EXPECT_EQ(defaults.get_scalar(1), 1);
  EXPECT_EQ(defaults.get_scalar_maximum(1), 1);
}

class scripted_app : virtual public quelm::simple_app {
public:
  int32 pre_start() override { return start_code; }
  bool initial_check_directrix() override {
    pre_run_reached = true;
    return pre_run_ok;
  }
  bool intro() override {
    intro_reached = true;
    return intro_ok;
  }
  int32 start_code = 0;
  bool pre_run_ok = true;
  bool intro_ok = true;
  bool pre_run_reached = false;
  bool intro_reached = false;
};

TEST(QuelmSimpleApp, StartStepsDecideTheExitCode) {
  {
    scripted_app app;
    app.start_code = 5;
    // A nonzero pre_start code becomes the exit code as it is and ends the run before the check.
    EXPECT_EQ(app.main(), 5);
    EXPECT_FALSE(app.pre_run_reached);
  }
  {
    scripted_app app;
    app.pre_run_ok = false;
    EXPECT_EQ(app.main(), -1);
    EXPECT_TRUE(app.pre_run_reached);
    EXPECT_FALSE(app.intro_reached);
  }
  {
    scripted_app app;
    app.intro_ok = false;
    EXPECT_EQ(app.main(), -1);
    EXPECT_TRUE(app.intro_reached);
  }
}

TEST(QuelmSimpleApp, MessageLoopReturnsOnQuit) {
  scripted_app app;
  // Posted before the loop starts, so the loop finds the quit message at once instead of waiting.
  // The posted 3 is not the loop's result, which is 0.
  PostQuitMessage(3);
  EXPECT_EQ(app.message_loop(), 0);
  EXPECT_EQ(app.m_msg.message, static_cast<UINT>(WM_QUIT));
}

}  // namespace
