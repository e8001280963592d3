// Bag definitions: the bag node rows, the refusal of kinds this build cannot load, and the operand
// checks of the bag kinds' constructors.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "main/bytecode.h"
#include "objects/bags.h"
#include "objects/definitions.h"
#include "objects/derefeba.h"
#include "objects/enumerba.h"
#include "objects/equalba.h"
#include "objects/intersba.h"
#include "objects/loaded.h"
#include "objects/loader.h"
#include "objects/projecba.h"
#include "objects/sequenba.h"
#include "support/loading.h"
#include "support/tempdir.h"

namespace {

using testing::HasSubstr;

class BagNodeTest : public DataDirTest {
 protected:
  void TearDown() override {
    if (open_) Loader_End();
    ZuvTest_DeleteLoaded();
  }
  void Load(const std::string& description) {
    ASSERT_TRUE(ZuvTest_ReadTier(description, dir_.File("app.tier"), code_));
    open_ = true;
    ZuvTest_LoadNodes(code_);
  }
  std::string Warnings() { return ZuvTest_ReadFile(dir_.File("warnings.log")); }

  ByteCode code_;
  bool open_ = false;
};

TEST_F(BagNodeTest, NullAndFreeBagNodesBuildTheirBags) {
  Load(R"(
    g: node 16
    n: node 18
    node 128 ref g ref n
    node 142 ref n ref g str "Tags"
  )");
  auto* none = dynamic_cast<NullBag*>(Loader_Object(2));
  auto* tags = dynamic_cast<FreeBag*>(Loader_Object(3));
  ASSERT_TRUE(none && tags);
  EXPECT_EQ("2", none->GetName());
  EXPECT_EQ(Loader_Object(0), none->Domain());
  EXPECT_EQ(Loader_Object(1), none->ElementHolder());
  EXPECT_FALSE(none->IsChangeable());
  EXPECT_EQ("Tags", tags->GetName());   // named by its string
  EXPECT_EQ(Loader_Object(1), tags->Domain());
  EXPECT_EQ(Loader_Object(0), tags->ElementHolder());
  EXPECT_TRUE(tags->IsChangeable());
  EXPECT_EQ(4u, Run_GetLoadedObjects().size());
}

// A known kind whose row is not built would be passed over with its
// operands unread, and the rest of the table read out of step.
TEST_F(BagNodeTest, AKnownKindThisBuildCannotLoadRefusesTheFile) {
  struct Case {
    const char* node;
    uint32_t kind;
  } cases[] = {
      {"node 145 ref g", 145},              // a self bag
      {"node 141 ref g ref g ref g", 141},  // a conditional bag
      {"node 149 nat 0", 149},              // a sequence bag
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.node);
    std::string description = std::string("g: node 16\n") + c.node + "\n";
    ASSERT_TRUE(ZuvTest_ReadTier(description, dir_.File("app.tier"), code_));
    EXPECT_DEATH(Loader_LoadAll(code_), "Error #6lo145");
    EXPECT_THAT(Warnings(), HasSubstr("Usage Error: node 1 has the kind " + std::to_string(c.kind) +
                                      ", which this build cannot load!"));
  }
  // A kind the format does not know is passed over.
  Load("node 30\ng: node 16\n");
  EXPECT_TRUE(Loader_Object(1) && Loader_Object(1)->AsHolder());
}

// Columns for the checks: a first-component key, one with a marker text, a static one.
class KeyColumn_ : public TestColumn {
 public:
  using TestColumn::TestColumn;
  bool IsKeyFlagSet() override { return true; }
};
class MarkedColumn : public TestColumn {
 public:
  MarkedColumn(std::string_view name, Holder* domain, Holder* value, std::string text)
      : TestColumn(name, domain, value), text_(std::move(text)) {}
  std::string ConstantText() override { return text_; }
  bool IsStatic() override { return true; }

 private:
  std::string text_;
};
class StaticTestColumn : public TestColumn {
 public:
  using TestColumn::TestColumn;
  bool IsStatic() override { return true; }
};

class BagCheckTest : public DataDirTest {
 protected:
  GlobalHolder g_{"#global"};
  ConstantHolder n_{"#natural"};
  NumberHolder x_{"#number"};
  BuildHolder pairs_{"#product(#natural,#natural)", &n_, &n_};
  BuildHolder mixed_{"#product(#number,#natural)", &x_, &n_};
  TestBag naturalsByGlobal_{"a", &g_, &n_};
  TestBag numbersByGlobal_{"b", &g_, &x_};
  TestBag naturalsByNatural_{"c", &n_, &n_};
  TestBag pairsByGlobal_{"d", &g_, &pairs_};
  TestBag mixedByGlobal_{"e", &g_, &mixed_};
  TestColumn naturalToGlobal_{"r", &n_, &g_};      // natural records -> the global group
  TestColumn naturalOnNumber_{"f", &x_, &n_};
  TestColumn natural_{"q", &n_, &n_};
  KeyColumn_ key_{"k", &n_, &n_};
  StaticTestColumn argument_{"t", &g_, &g_};       // static, global records -> the global group
  TestColumn globalKey_{"gk", &g_, &n_};
  TestColumn globalRange_{"gr", &g_, &pairs_};
  TestColumn globalNumber_{"gn", &g_, &x_};
  BuildHolder flipped_{"#product(#natural,#number)", &n_, &x_};
  TestColumn globalMixed_{"gm", &g_, &mixed_};
  TestColumn globalFlipped_{"gf", &g_, &flipped_};
};

TEST_F(BagCheckTest, ConstructorsRefuseOperandsThatDoNotFit) {
  struct Case {
    const char* name;
    std::function<void()> make;
    const char* error;   // null: the operands fit
  } cases[] = {
      {"dereference fits", [&] { DereferenceBag("x", &naturalToGlobal_, &naturalsByGlobal_); }, nullptr},
      {"dereference to another domain", [&] { DereferenceBag("x", &natural_, &naturalsByGlobal_); }, "Error #6de14"},
      {"project fits", [&] { ProjectBag("x", &numbersByGlobal_, &naturalOnNumber_); }, nullptr},
      {"project over other items", [&] { ProjectBag("x", &naturalsByGlobal_, &naturalOnNumber_); }, "Error #6pr25"},
      {"sequence fits", [&] { SequenceBag("x", {&naturalsByGlobal_, &naturalsByGlobal_}); }, nullptr},
      {"sequence of one", [&] { SequenceBag("x", {&naturalsByGlobal_}); }, "Error #6se15"},
      {"sequence of two domains", [&] { SequenceBag("x", {&naturalsByGlobal_, &naturalsByNatural_}); }, "Error #6se17"},
      {"sequence of two items", [&] { SequenceBag("x", {&naturalsByGlobal_, &numbersByGlobal_}); }, "Error #6se18"},
      {"enumerated fits", [&] { EnumeratedBag("x", &naturalToGlobal_, {&naturalsByNatural_}); }, nullptr},
      {"enumerated elsewhere", [&] { EnumeratedBag("x", &naturalToGlobal_, {&naturalsByGlobal_}); }, "Error #7en25"},
      {"intersect fits", [&] { IntersectBag("x", &naturalsByGlobal_, &naturalsByGlobal_, true); }, nullptr},
      {"intersect of pairs fits", [&] { IntersectBag("x", &naturalsByGlobal_, &pairsByGlobal_, false); }, nullptr},
      {"intersect of two domains", [&] { IntersectBag("x", &naturalsByGlobal_, &naturalsByNatural_, true); }, "Error #6in16"},
      {"intersect of other items", [&] { IntersectBag("x", &naturalsByGlobal_, &numbersByGlobal_, true); }, "Error #6in18"},
      {"intersect without pairs", [&] { IntersectBag("x", &naturalsByGlobal_, &numbersByGlobal_, false); }, "Error #6in20"},
      {"intersect of other pairs", [&] { IntersectBag("x", &naturalsByGlobal_, &mixedByGlobal_, false); }, "Error #6in21"},
      {"equal fits", [&] { EqualBag("x", &naturalsByGlobal_, &key_, &globalKey_, &argument_, nullptr); }, nullptr},
      {"equal over a range fits", [&] { EqualBag("x", &naturalsByGlobal_, &key_, &globalRange_, &argument_, nullptr); }, nullptr},
      {"equal, argument not static", [&] { EqualBag("x", &naturalsByGlobal_, &key_, &globalKey_, &globalKey_, nullptr); }, "Error #6eq36"},
      {"equal, index elsewhere", [&] { EqualBag("x", &naturalsByGlobal_, &naturalOnNumber_, &globalKey_, &argument_, nullptr); }, "Error #6eq38"},
      {"equal, argument to another group", [&] { EqualBag("x", &naturalsByNatural_, &key_, &globalKey_, &argument_, nullptr); }, "Error #6eq39"},
      {"equal, key elsewhere", [&] { EqualBag("x", &naturalsByGlobal_, &key_, &natural_, &argument_, nullptr); }, "Error #6eq40"},
      {"equal, key of another holder", [&] { EqualBag("x", &naturalsByGlobal_, &key_, &globalNumber_, &argument_, nullptr); }, "Error #6eq42"},
      {"equal, range of other pairs", [&] { EqualBag("x", &naturalsByGlobal_, &key_, &globalMixed_, &argument_, nullptr); }, "Error #6eq43"},
      {"equal, range of flipped pairs", [&] { EqualBag("x", &naturalsByGlobal_, &key_, &globalFlipped_, &argument_, nullptr); }, "Error #6eq44"},
      {"equal, index no key", [&] { EqualBag("x", &naturalsByGlobal_, &natural_, &globalKey_, &argument_, nullptr); }, "Error #6eq46"},
      // With the sort-type holder the bag reads a sorter by any index: nothing is checked.
      {"equal over a sorter", [&] { EqualBag("x", &naturalsByGlobal_, &natural_, &globalNumber_, &globalKey_, &pairs_); }, nullptr},
  };
  for (const Case& c : cases) {
    if (c.error)
      EXPECT_DEATH(c.make(), c.error) << c.name;
    else
      c.make();
  }
}

TEST_F(BagCheckTest, MarkersMakeEphemeralBagsAndMisfitsAreLogged) {
  MarkedColumn range("range", &g_, &n_, "__IN_RANGE__");
  EqualBag marked("m", &naturalsByGlobal_, &key_, &range, &argument_, nullptr);
  EqualBag plain("p", &naturalsByGlobal_, &key_, &globalKey_, &argument_, nullptr);
  EXPECT_TRUE(marked.IsEphemeral());
  EXPECT_FALSE(plain.IsEphemeral());
  EXPECT_DEATH(ProjectBag("proj", &naturalsByGlobal_, &naturalOnNumber_), "Error #6pr25");
  // No run-time layer here: the factory is missing, after the warning.
  EXPECT_DEATH(marked.NewRunTime({}), "Error #7ba18");
  std::string warnings = ZuvTest_ReadFile(dir_.File("warnings.log"));
  EXPECT_THAT(warnings, HasSubstr(" : Ephemeral EqualBag m\n"));
  EXPECT_THAT(warnings, HasSubstr(" : Running ephemeral EqualBag m\n"));
  EXPECT_THAT(warnings, HasSubstr(" : ProjectBag proj bag.base (#natural) != function.holder (#number)\n"));
}

}  // namespace
