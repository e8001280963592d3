// A conditional over free columns loaded from a bytecode file: the condition's input switches the value
// through recalculation, and a change of the branch not taken recalculates nothing.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "objects/bytecode.h"
#include "objects/loaded.h"
#include "objects/loader.h"
#include "objects/sharing.h"
#include "runtime/freecols.h"
#include "support/loading.h"

namespace {

// Per name: the free columns Flag (initially true), Left (1) and Right (2), Pick = Flag ? Left : Right, and
// Choice, the enumerated column that the free natural Case (initially 2) selects among Left and Right.
constexpr const char* kApplication = R"(
  g: node 16
  b: node 17
  nat: node 18
  n: node 19
  s: node 20
  yes: node 83 ref s ref b
  one: node 85 ref s ref n num 1
  two: node 85 ref s ref n num 2
  second: node 84 ref s ref nat nat 2
  flag: node 78 ref yes str "Flag"
  left: node 78 ref one str "Left"
  right: node 78 ref two str "Right"
  case: node 78 ref second str "Case"
  pick: node 77 ref flag ref left ref right
  choice: node 80 nat 2 ref case ref left ref right
)";

// One secondary item whose value is a read of Pick at a name; recalculating it reads again.
class Reader : public Depend {
 public:
  explicit Reader(std::function<Recno_Ref()> read) : Depend("READER"), read_(std::move(read)) {
    uint32_t mark = Depend_ReadMark();
    value = read_();
    RegisterItem(Depend_Key{1, &slot_}, mark, 1, 0);
  }
  bool RecalculateItem(Depend_Key&, uint32_t&, int32_t&, uint32_t) override {
    value = read_();
    ++recalculated;
    return false;
  }

  Recno_Ref value;
  int recalculated = 0;

 private:
  std::function<Recno_Ref()> read_;
  int slot_ = 0;
};

class BranchApplicationTest : public FreeColumnTestBase {
 protected:
  void SetUp() override {
    FreeColumnTestBase::SetUp();
    Shareable_OpenPhase();
  }
  void TearDown() override {
    Preparable_PrepareAll();
    DeleteLoadedRunTimes();
    ZuvTest_DeleteLoaded();
    Shareable_ClosePhase();
    FreeColumnTestBase::TearDown();
  }

  bool Load() {
    ByteCode code;
    if (!ZuvTest_WriteTier(kApplication, dir_.File("app.tier")) || !code.Read(dir_.File("app.tier")) ||
        !Loader_LoadAll(code))
      return false;
    Shareable_PoolAll();
    return Run_GetLoadedObjects().size() == 15;
  }
  ColumnRunTime* Column(size_t index) { return ColumnRunTime_Of(Run_GetLoadedObjects()[index]->AsColumn(), {}); }
  HolderRunTime_Base* Holder(size_t index) {
    return ColumnRunTime_HolderRunTime(Run_GetLoadedObjects()[index]->AsHolder());
  }
  Recno_Ref Name(const char* name) { return Holder(4)->MakeString(String::FromCString(name)); }
  Recno_Ref Read(size_t column, const char* name) {
    int32_t state = 0;
    Recno_Ref value = Column(column)->GetValueState(Name(name), nullptr, state);
    EXPECT_GT(state, 0);
    return value;
  }
  void Assign(size_t column, const char* name, const Recno_Ref& value) {
    int32_t state = -1;
    Change change = Change::MakeReplace(Change::REPLACE, value);
    Column(column)->Changed(Name(name), state, change);
    while (Depend_Recalculate()) {
    }
  }
  Recno_Ref Num(int32_t n) { return Holder(3)->MakeNumber(Number::FromInteger(n)); }
  static std::string Shown(const Recno_Ref& value) {
    return value ? std::to_string(value->NumberValue().ToNatural()) : "null";
  }

  static constexpr size_t kFlag = 9, kLeft = 10, kRight = 11, kCase = 12, kPick = 13, kChoice = 14;
};

TEST_F(BranchApplicationTest, TheConditionSwitchesTheBranchAndOnlyTheTakenBranchIsADependency) {
  ASSERT_TRUE(Load());
  OpenExport("backup.zbak");
  Reader ada([&] { return Read(kPick, "ada"); });
  EXPECT_EQ("1", Shown(ada.value));   // Flag is true: Left

  Assign(kRight, "ada", Num(5));
  EXPECT_EQ(0, ada.recalculated) << "the branch not taken is not read";

  Assign(kFlag, "ada", Holder(1)->MakeBool(false));
  EXPECT_EQ(1, ada.recalculated);
  EXPECT_EQ("5", Shown(ada.value));   // now Right

  Assign(kRight, "ada", Num(6));
  EXPECT_EQ(2, ada.recalculated);
  EXPECT_EQ("6", Shown(ada.value));

  // The engine keeps the read of Left from the first computation until it
  // fires once (or a collection drops it); the recalculation it causes reads
  // Flag and Right only, so from then on Left is no dependency.
  Assign(kLeft, "ada", Num(9));
  Assign(kLeft, "ada", Num(10));
  EXPECT_EQ(3, ada.recalculated);
  EXPECT_EQ("6", Shown(ada.value));
  EXPECT_EQ("1", Shown(Read(kPick, "bob")));   // another record keeps its own values: Flag true, Left 1
}

TEST_F(BranchApplicationTest, AnEnumeratedColumnFollowsASettableSelector) {
  ASSERT_TRUE(Load());
  OpenExport("backup.zbak");
  Reader ada([&] { return Read(kChoice, "ada"); });
  EXPECT_EQ("2", Shown(ada.value));   // case 2: Right
  Assign(kCase, "ada", Holder(2)->MakeNatural(1));
  EXPECT_EQ(1, ada.recalculated);
  EXPECT_EQ("1", Shown(ada.value));   // Left
  Assign(kCase, "ada", Holder(2)->MakeNatural(3));
  EXPECT_EQ("null", Shown(ada.value));   // past the last case
}

}  // namespace
