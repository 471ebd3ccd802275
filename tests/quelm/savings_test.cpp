// The resources an application is asked to spare and those with a warning.
#include <gtest/gtest.h>

#include <vector>

#include "quelm/session.h"

namespace {

// Checks the set of resources to spare, the separate set of warnings and the signal sent when the
// first one changes. The listener is connected to saving_flags and keeps the value of each change,
// while the calls answer whether they changed anything.
class change_listener : virtual public signalizable {
public:
  void on_change(signal_details* pobj) {
    // Details of another type give a null cast and are passed over.
    if (auto* record = dynamic_cast<flag_change_signalization*>(pobj)) m_values.push_back(record->m_value);
  }
  std::vector<int32> m_values;
};

TEST(Savings, KindsAreAddedOnceAndAnnouncedWhenTheyChange) {
  quelm::savings savings;
  change_listener listener;
  savings.saving_flags.m_signal.connect(&listener, &change_listener::on_change);

  EXPECT_TRUE(savings.start_saving(quelm::resource_memory));
  EXPECT_FALSE(savings.prefer_saving(quelm::resource_memory));  // already there
  EXPECT_TRUE(savings.is_saving(quelm::resource_memory));
  EXPECT_TRUE(savings.prefers_saving(quelm::resource_memory));
  EXPECT_FALSE(savings.is_saving(quelm::resource_network));
  EXPECT_FALSE(savings.has_warning(quelm::resource_memory));  // the two sets are apart

  EXPECT_TRUE(savings.prefer_using(quelm::resource_memory));
  EXPECT_FALSE(savings.stop_saving(quelm::resource_memory));
  EXPECT_FALSE(savings.is_saving(quelm::resource_memory));
  // Four calls but two entries: one for adding the kind and one for removing it. The calls that
  // answered false announced nothing.
  EXPECT_EQ(listener.m_values, (std::vector<int32>{quelm::resource_memory, quelm::resource_memory}));

  EXPECT_TRUE(savings.set_warning(quelm::resource_network));
  EXPECT_TRUE(savings.has_warning(quelm::resource_network));
  EXPECT_FALSE(savings.is_saving(quelm::resource_network));
  EXPECT_TRUE(savings.clear_warning(quelm::resource_network));
  EXPECT_FALSE(savings.clear_warning(quelm::resource_network));
}

}  // namespace
