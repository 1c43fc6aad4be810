/*
 * Checks the profile list order and the Connect page model over the engine test bench. The order
 * puts the carrier's profile first and sorts the rest by UTF-16 code unit. Each fixture test
 * builds a model over the bench's engine, store, boxes and controls with two callbacks: one says
 * whether the user is already recorded, and the other counts its runs.
 */
#include "utility/connect/connect_page_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "utility/connect/connect_test_support.h"
#include "utility/profiles/profile_list.h"

namespace vireo::connect {
namespace {

using test_support::EngineTest;

TEST(ListOrderTest, CarrierFirstThenUtf16CodeUnits) {
  struct Case {
    std::vector<std::string> listed, shown;
  };
  const Case cases[] = {
      {{"b", "Lumo.NET", "a"}, {"Lumo.NET", "a", "b"}},
      // Letter case counts: upper case sorts first; Japanese after Latin.
      {{"a", "仕事", "B", "A"}, {"A", "B", "a", "仕事"}},
      // Beyond the Basic Multilingual Plane: surrogates sort before U+E000.
      {{"\xEF\xBC\xA1", "\xF0\x9F\x98\x80"}, {"\xF0\x9F\x98\x80", "\xEF\xBC\xA1"}},
      {{}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(profiles::ProfileListOrder(c.listed), c.shown);
}

class ConnectPageModelTest : public EngineTest {
 protected:
  // With recorded false, the first-start test expects OnInitDialog to run the counting callback
  // exactly once.
  ConnectPageModel Model(bool recorded = true) {
    return ConnectPageModel(engine, store, boxes, controls,
                            {[=] { return recorded; },
                             [this] {
                               ++recordRuns;
                               return true;
                             }});
  }
  std::string StoredDefault() {
    std::string name;
    store.ReadDefaultProfileName(name);
    return name;
  }
  int recordRuns = 0;
};

TEST_F(ConnectPageModelTest, ARememberedProfileThatIsGoneFallsBackToTheCarriers) {
  store.WriteDefaultProfileName("Gone");
  ConnectPageModel model = Model();
  model.OnSetActive();
  EXPECT_EQ(model.DefaultProfile(), "Lumo.NET");
  EXPECT_EQ(StoredDefault(), "Lumo.NET");
  EXPECT_EQ(controls.items, std::vector<std::string>{"Lumo.NET"});

  // Once the stored name exists, the next activation keeps it instead of falling back to the
  // carrier's.
  store.WriteDefaultProfileName("Office");
  model.OnSetActive();
  EXPECT_EQ(model.DefaultProfile(), "Office");
}

TEST_F(ConnectPageModelTest, FirstStartRecordsTheUserButKeepsAnExistingCarrierProfile) {
  ConnectPageModel model = Model(/*recorded=*/false);
  model.OnInitDialog();
  EXPECT_EQ(recordRuns, 1);
  // The bench's constructor already made both Lumo.NET and Office, so no profile is added here.
  EXPECT_EQ(store.EnumProfiles()->size(), 2u) << "the carrier profile was there already";
  EXPECT_EQ(controls.connectTime, "00:00:00");
}

TEST_F(ConnectPageModelTest, OpeningTheListShowsEveryProfileAndKeepsTheShownOne) {
  MakeProfile("a", "", "");
  ConnectPageModel model = Model();
  model.OnSetActive();
  controls.SetComboText("Office");
  // Office stays selected at index 1, and it sorts before "a" because upper case comes first.
  model.FillList(0);
  EXPECT_EQ(controls.items, (std::vector<std::string>{"Lumo.NET", "Office", "a"}));
  EXPECT_EQ(controls.selected, 1);
}

}  // namespace
}  // namespace vireo::connect
