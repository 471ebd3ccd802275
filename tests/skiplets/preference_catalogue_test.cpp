// The preference store's catalogue over the saver's application: every catalogue entry a
// prototype, the lists the views and the dialog take, copies made by name, the speed multipliers,
// and a speed setting that changes the speed of every name (the slow Stars included).
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <string>
#include <vector>

#include "skiplets/app.h"
#include "skiplets/character.h"
#include "skiplets/preference.h"
#include "skiplets/saver_math.h"
#include "skiplets/view.h"
#include "skiplets_test_home.h"

namespace {

// The tests of this program share one application, deleted when they are done.
class saver_app_environment : public ::testing::Environment {
 public:
  void TearDown() override { delete_app(); }
};
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new saver_app_environment);

class PreferenceCatalogue : public skiplets_test::private_home {
 protected:
  void SetUp() override {
    private_home::SetUp();
    ::setenv("ZELQ_DISPLAY", "headless", 1);
    ::setenv("ZELQ_AUDIO", "null", 1);
    create_app();
    ASSERT_NE(g_app, nullptr);
    ASSERT_TRUE(g_app->prefs.is_set());
    prefs = g_app->prefs.get();
    reset_to_defaults(*prefs);
  }
  preference* prefs = nullptr;
};

TEST_F(PreferenceCatalogue, ListsTheCatalogueByFriendlyOrderAndTheActiveByName) {
  ASSERT_NE(g_environment, nullptr);
  const smart_pointer_array<character> all = prefs->characters_by_friendly_order();
  ASSERT_EQ(all.get_count(), 30);
  for (int i = 0; i < all.get_count(); ++i) EXPECT_EQ(all[i]->friendly_order, i + 1);
  EXPECT_STREQ(all[0]->name.c_str(), "第一号");
  EXPECT_STREQ(all[29]->name.c_str(), "流星");
  EXPECT_TRUE(all[0]->source_frames != nullptr && all[0]->source_frames->get_count() == 3) << "bound to its frames";

  const smart_pointer_array<character> active = prefs->active_characters();
  std::vector<std::string> names;
  for (int i = 0; i < active.get_count(); ++i) names.emplace_back(active[i]->name.c_str());
  for (std::size_t i = 1; i < names.size(); ++i) {
    EXPECT_LE(string(names[i - 1].c_str()).compare_ci_crt(names[i].c_str()), 0) << names[i - 1] << " " << names[i];
  }
  for (const char* off : {"Baby", "Stars", "流星"}) {
    EXPECT_EQ(std::count(names.begin(), names.end(), off), prefs->is_active(off) ? 1 : 0) << off;
  }
  // Prototypes are shared, not copied.
  EXPECT_EQ(active[0].get(), prefs->catalogue[active[0]->name].get());
}

TEST_F(PreferenceCatalogue, CreatesCopiesByNameAndNothingForAnUnknownName) {
  smart_pointer<character> duck = prefs->create_character("Duck");
  ASSERT_TRUE(duck.is_set());
  EXPECT_NE(duck.get(), prefs->catalogue["Duck"].get());
  EXPECT_STREQ(duck->friendly_name.c_str(), "Duck");
  EXPECT_TRUE(prefs->create_character("Galaxy").is_null());
  EXPECT_TRUE(prefs->create_character("").is_null());
}

TEST_F(PreferenceCatalogue, VelocityFactorsByName) {
  prefs->settings["character"].propset()["Speedy"].propset().remove("velocity");
  prefs->set_velocity("プリンケット", 5);
  prefs->set_velocity("Stars", 10);
  prefs->set_velocity("Duck", 3);
  EXPECT_FLOAT_EQ(prefs->velocity_factor("Speedy"), 20.0f);
  EXPECT_FLOAT_EQ(prefs->velocity_factor("プリンケット"), 2.5f);
  EXPECT_FLOAT_EQ(prefs->velocity_factor("Stars"), 0.1f);
  EXPECT_FLOAT_EQ(prefs->velocity_factor("Galaxy"), 0.05f);
  EXPECT_FLOAT_EQ(prefs->velocity_factor("Duck"), 3.0f);
}

// The same random draws for both speeds, so that only the setting tells the spawns apart.
uint64 g_draws = 0;
bool repeatable_draws(void* buffer, std::size_t length) {
  auto* out = static_cast<unsigned char*>(buffer);
  for (std::size_t i = 0; i < length; ++i) {
    g_draws = g_draws * 6364136223846793005ull + 1442695040888963407ull;
    out[i] = static_cast<unsigned char>(g_draws >> 56);
  }
  return true;
}

TEST_F(PreferenceCatalogue, TheSpeedSettingChangesTheSpeedOfTheSlowNamesToo) {
  for (int i = 0; i < prefs->characters_by_friendly_order().get_count(); ++i) {
    const character* c = prefs->characters_by_friendly_order()[i].get();
    prefs->set_active(c->name.c_str(), c->name == "Stars");
  }
  // Speeds 0 and 10 lie 0.001 apart after the Stars multiplier; with the random addition drawn
  // alike for both, every spawn of speed 10 is exactly that much faster than its twin.
  constexpr int spawns = 40;
  std::vector<double> speeds[2];
  for (int k = 0; k < 2; ++k) {
    prefs->set_velocity("Stars", k * 10);
    g_draws = 7;
    saver_math(g_app).set_random_source(repeatable_draws);
    smart_pointer<view> v(adopt_new(new view(g_app)));
    v->rect = ::rect(0, 0, 1920, 1080);
    for (int i = 0; i < spawns; ++i) {
      smart_pointer<character> star = v->new_character();
      ASSERT_TRUE(star.is_set());
      EXPECT_STREQ(star->name.c_str(), "Stars");
      speeds[k].push_back(star->speed_factor);
    }
    saver_math(g_app).set_random_source(nullptr);
  }
  ASSERT_EQ(speeds[0].size(), speeds[1].size());
  for (std::size_t i = 0; i < speeds[0].size(); ++i) EXPECT_NEAR(speeds[1][i] - speeds[0][i], 0.001, 1e-6) << i;
}

}  // namespace
