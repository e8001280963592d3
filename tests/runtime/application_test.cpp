// A small application loaded from a bytecode file: a free column, and an operator column applied to its
// values; an assignment reaches the operator's readers through recalculation and survives a restart.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "objects/bytecode.h"
#include "objects/loaded.h"
#include "objects/loader.h"
#include "runtime/freecols.h"
#include "support/loading.h"

namespace {

// Holders, the initial value 1 for every name, the free column "Score" over
// names, and Number::Mult over pairs of Numbers.
constexpr const char* kApplication = R"(
  g: node 16
  n: node 19
  s: node 20
  p: node 23 ref n ref n
  one: node 85 ref s ref n num 1
  score: node 78 ref one str "Score"
  times: node 71 ref p ref n str "Number::Mult"
)";

// One secondary item whose value is a computation; recalculating it runs the computation again.
class Derived : public Depend {
 public:
  explicit Derived(std::function<Recno_Ref()> compute) : Depend("DERIVED"), compute_(std::move(compute)) {}

  void Compute() {
    uint32_t mark = Depend_ReadMark();
    value = compute_();
    ++computed;
    RegisterItem(Depend_Key{1, &slot_}, mark, 1, 0);
  }
  bool RecalculateItem(Depend_Key&, uint32_t&, int32_t&, uint32_t) override {
    value = compute_();
    ++computed;
    return false;
  }

  Recno_Ref value;
  int computed = 0;

 private:
  std::function<Recno_Ref()> compute_;
  int slot_ = 0;
};

// The loaded application's run times; the records and values it is asked about.
struct Application {
  explicit Application(const std::string& path) {
    ByteCode code;
    loaded = code.Read(path) && Loader_LoadAll(code) && Run_GetLoadedObjects().size() == 7;
    if (!loaded) return;
    auto holder = [](size_t index) { return ColumnRunTime_HolderRunTime(Run_GetLoadedObjects()[index]->AsHolder()); };
    numbers = holder(1);
    names = holder(2);
    pairs = holder(3);
    score = ColumnRunTime_Of(Run_GetLoadedObjects()[5]->AsColumn(), {});
    times = ColumnRunTime_Of(Run_GetLoadedObjects()[6]->AsColumn(), {});
  }
  ~Application() {
    DeleteLoadedRunTimes();
    ZuvTest_DeleteLoaded();
  }

  Recno_Ref Name(const char* name) { return names->MakeString(String::FromCString(name)); }
  Recno_Ref Num(int32_t n) { return numbers->MakeNumber(Number::FromInteger(n)); }
  Recno_Ref Score(const char* name) {
    int32_t state = 0;
    return score->GetValueState(Name(name), nullptr, state);
  }
  // Score(name) x factor, through the operator column.
  Recno_Ref Scaled(const char* name, int32_t factor) {
    return times->GetValue(pairs->MakePair(Score(name), Num(factor)), nullptr);
  }
  void Assign(const char* name, int32_t value) {
    int32_t state = -1;
    Change change = Change::MakeReplace(Change::REPLACE, Num(value));
    score->Changed(Name(name), state, change);
  }

  bool loaded = false;
  HolderRunTime_Base* numbers = nullptr;
  HolderRunTime_Base* names = nullptr;
  HolderRunTime_Base* pairs = nullptr;
  ColumnRunTime* score = nullptr;
  ColumnRunTime* times = nullptr;
};

bool IsNumber(const Recno_Ref& value, int32_t n) { return value && value->NumberValue() == Number::FromInteger(n); }

class ApplicationTest : public FreeColumnTestBase {};

TEST_F(ApplicationTest, AnAssignmentReachesTheOperatorsReadersThroughRecalculation) {
  ASSERT_TRUE(ZuvTest_WriteTier(kApplication, dir_.File("app.tier")));
  Application app(dir_.File("app.tier"));
  ASSERT_TRUE(app.loaded);
  Derived ada([&] { return app.Scaled("ada", 3); });
  Derived bob([&] { return app.Scaled("bob", 3); });
  ada.Compute();
  bob.Compute();
  EXPECT_TRUE(IsNumber(ada.value, 3));   // the initial value 1, times 3
  EXPECT_TRUE(IsNumber(bob.value, 3));

  OpenExport("backup.zbak");
  app.Assign("ada", 5);
  while (Depend_Recalculate()) {
  }
  EXPECT_TRUE(IsNumber(ada.value, 15));
  EXPECT_EQ(2, ada.computed);
  EXPECT_TRUE(IsNumber(bob.value, 3));   // shared the bucket that the assignment split
  EXPECT_NE(std::string::npos, Lines("backup.zbak").find("Score; C; "));
}

// Two runs over one data file: the second loads the same application and finds the assignment.
TEST(ApplicationRestart, AnAssignedValueIsThereAfterARestart) {
  TempDataDir dir;
  ASSERT_TRUE(ZuvTest_WriteTier(kApplication, dir.File("app.tier")));
  auto run = [&](bool first) {
    RunOverDataFile(4109, [&] {
      Application app(dir.File("app.tier"));
      if (!app.loaded) return false;
      if (first) {
        app.Assign("ada", 5);
        return IsNumber(app.Scaled("ada", 2), 10);
      }
      return IsNumber(app.Score("ada"), 5) && IsNumber(app.Scaled("ada", 2), 10) && IsNumber(app.Score("bob"), 1);
    });
  };
  EXPECT_EXIT(run(true), testing::ExitedWithCode(0), "");
  EXPECT_EXIT(run(false), testing::ExitedWithCode(0), "");
}

}  // namespace
