// Bag definitions: the bag node rows and their refusals, the refusal of kinds this build cannot load, and
// the operand checks of the bag kinds' constructors.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "objects/bytecode.h"
#include "objects/bags.h"
#include "objects/clients.h"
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

using BagNodeTest = ZuvTest_LoadingTest;

// The two bag rows name the same holders in opposite order, so a loader that swapped domain and
// element holder would fail on both. Positions count from 0: g is 0, n is 1, the null bag 2 and
// the free bag 3.
TEST_F(BagNodeTest, NullAndFreeBagNodesBuildTheirBags) {
  Load(R"(
    g: node 16
    n: node 18
    node 128 ref g ref n
    node 142 ref n ref g str "Tags"
  )");
  auto* none = dynamic_cast<NullBag*>(Loader_Object(2));
  auto* tags = dynamic_cast<FreeBag*>(Loader_Object(3));
  // Both casts are checked at once, before either pointer is used.
  ASSERT_TRUE(none && tags);
  EXPECT_EQ("2", none->GetName());
  EXPECT_EQ(Loader_Object(0), none->Domain());
  EXPECT_EQ(Loader_Object(1), none->ElementHolder());
  EXPECT_FALSE(none->IsChangeable());
  EXPECT_EQ("Tags", tags->GetName());   // named by its string
  EXPECT_EQ(Loader_Object(1), tags->Domain());
  EXPECT_EQ(Loader_Object(0), tags->ElementHolder());
  EXPECT_TRUE(tags->IsChangeable());
  // Two holders and two bags: each of the four nodes added exactly one object to the run.
  EXPECT_EQ(4u, Run_GetLoadedObjects().size());
}

// The application the bag rows are loaded from: every row of the placeholder,
// imported, virtual and derived bags, over constant columns.
constexpr const char* kDerivedBags = R"(
  g: node 16
  n: node 18
  b: node 17
  three: node 84 ref g ref n nat 3
  two: node 84 ref g ref n nat 2
  k3: node 146 ref three ref n
  k2: node 146 ref two ref g
  seq: node 149 nat 2 ref k3 ref k2
  self: node 145 ref n
  byNat: node 84 ref n ref n nat 3
  kn: node 146 ref byNat ref n
  deref: node 140 ref two ref kn
  yes: node 83 ref g ref b
  cond: node 141 ref yes ref k3 ref k2
  enum: node 144 nat 2 ref two ref k3 ref k2
  p: node 23 ref n ref n
  nest: node 143 ref kn ref p
  f: node 129 ref g ref n
  fs: node 151 ref g ref n
  node 139 ref k2 ref f
  node 139 ref seq ref f
  node 130 ref seq str "dropped"
  node 131 ref g ref n str "Stock" str "Items"
  node 132 ref g ref n str "Orders" str "Lines"
  shape: node 22 str "Shape"
  node 91 ref shape ref n str "b"
  node 91 ref shape ref g str "a"
  v: node 136 ref shape ref n
  vs: node 137 ref shape ref n
  node 138 ref kn ref v str "b"
  node 138 ref k3 ref v str "b"
)";

// Labels exist only inside the description, so the test addresses nodes by position: g 0, n 1, two
// 4, k3 5, k2 6, seq 7, kn 10, p 15, f 17, shape 24, v 27. Inserting a row in kDerivedBags shifts
// every later number here, including names such as "7".
TEST_F(BagNodeTest, TheDerivedPlaceholderImportedAndVirtualBagRowsBuildTheirBags) {
  Load(kDerivedBags);
  ASSERT_FALSE(code_.Failed());
  auto node = [&](uint32_t index) { return Loader_Object(index); };
  auto* seq = dynamic_cast<SequenceBag*>(node(7));
  ASSERT_TRUE(seq);
  // The bags keep the order of the operands, k3 before k2. The leading "nat 2" of the row is their
  // count and not an operand of its own.
  EXPECT_EQ((Bag_List{node(5)->AsBag(), node(6)->AsBag()}), seq->Bags());
  EXPECT_EQ("7", seq->GetName());
  auto* self = dynamic_cast<SelfBag*>(node(8));
  ASSERT_TRUE(self);
  EXPECT_EQ(node(1), self->Domain());
  auto* constant = dynamic_cast<ConstantBag*>(node(6));
  ASSERT_TRUE(constant);
  EXPECT_EQ(node(4), constant->CountColumn());
  EXPECT_EQ(node(0), constant->GivenHolder());
  EXPECT_EQ(node(1), constant->ElementHolder());   // the column's values, not the given holder
  // The reference leads from global to natural records and the operand kn is grouped by natural.
  // That match between the reference's values and the operand's domain is what the constructor
  // demands, or it stops with #6de14.
  auto* deref = dynamic_cast<DereferenceBag*>(node(11));
  ASSERT_TRUE(deref);
  EXPECT_EQ(node(4), deref->Reference());
  EXPECT_EQ(node(10), deref->Operand());
  auto* conditional = dynamic_cast<ConditionalBag*>(node(13));
  ASSERT_TRUE(conditional);
  EXPECT_EQ(node(12), conditional->Condition());
  EXPECT_EQ(node(5), conditional->Then());
  EXPECT_EQ(node(6), conditional->Else());
  // The row gives the bag count first, then the selector, then the bags, so the selector is node 4
  // although it is the second operand.
  auto* enumerated = dynamic_cast<EnumeratedBag*>(node(14));
  ASSERT_TRUE(enumerated);
  EXPECT_EQ(node(4), enumerated->Selector());
  EXPECT_EQ((Bag_List{node(5)->AsBag(), node(6)->AsBag()}), enumerated->Bags());
  auto* nest = dynamic_cast<NestBag*>(node(16));
  ASSERT_TRUE(nest);
  EXPECT_EQ(node(10), nest->Operand());
  // The items take the pair holder p named by the row, not the natural holder that kn itself has
  // for its elements.
  EXPECT_EQ(node(15), nest->ElementHolder());
  // Forward bags: 129 plain, 151 static; the second kind 139 definition holds.
  auto* forward = dynamic_cast<ForwardBag*>(node(17));
  auto* fixed = dynamic_cast<ForwardBag*>(node(18));
  ASSERT_TRUE(forward && fixed);
  // Node 19 set k2 as the target and node 20 then replaced it with seq. Virtual bags below do the
  // opposite and keep the first.
  EXPECT_EQ(node(7), forward->Target());
  EXPECT_FALSE(forward->IsStaticValue());
  // No kind 139 row names fs, so its target stays null, and loading accepts that.
  EXPECT_EQ(nullptr, fixed->Target());
  EXPECT_TRUE(fixed->IsStaticValue());
  EXPECT_EQ(nullptr, node(19));   // 139, 130: nothing built
  EXPECT_EQ(nullptr, node(21));
  // Imported bags: named by their name operand, the server registered.
  auto* items = dynamic_cast<ImportedBag*>(node(22));
  auto* lines = dynamic_cast<ImportedBag*>(node(23));
  ASSERT_TRUE(items && lines);
  EXPECT_EQ("Items", items->GetName());
  EXPECT_TRUE(items->Flag());
  EXPECT_FALSE(lines->Flag());
  EXPECT_EQ("Stock", items->Server());
  // "Orders" is at position 1 of the server list but has index 2, so the index is one more than
  // the position.
  EXPECT_EQ(2u, lines->ServerIndex());
  EXPECT_EQ((std::vector<std::string>{"Stock", "Orders"}), Client_GetServers());
  // The server list lives outside the fixture, so it is emptied here to keep these two names from
  // reaching later tests.
  Client_Clear();
  // Virtual bags: the first implementation of member b (declared first: index 0) stays.
  auto* plain = dynamic_cast<VirtualBag*>(node(27));
  auto* fixedVirtual = dynamic_cast<VirtualBag*>(node(28));
  ASSERT_TRUE(plain && fixedVirtual);
  EXPECT_FALSE(plain->IsStaticValue());
  EXPECT_TRUE(fixedVirtual->IsStaticValue());
  // The key 0 is the member's place in declaration order: b was declared before a, although a
  // sorts first. Of the two kind 138 rows for b, kn came first, so k3 leaves no trace in the map.
  EXPECT_EQ((VirtualBag_Implementations{{0, node(10)->AsBag()}}), plain->Implementations());
  EXPECT_EQ(node(24), plain->DispatchHolder());
  EXPECT_EQ(5u, Depletable_Count());   // the virtual holder, the two forward and the two virtual bags
  // The static answers that choose the run-time flavours.
  EXPECT_TRUE(seq->IsStaticValue());
  EXPECT_TRUE(self->IsStaticValue());
  EXPECT_TRUE(deref->IsStaticValue());
  EXPECT_TRUE(enumerated->IsStaticValue());
  EXPECT_TRUE(nest->IsStaticValue());
  EXPECT_TRUE(conditional->IsStaticValue());
  EXPECT_TRUE(conditional->IsCheap());
  EXPECT_FALSE(seq->IsCheap());
  // Depleting cuts the link to the target; the check after it reads the forward bag again, which
  // still exists.
  forward->Deplete();
  EXPECT_EQ(nullptr, forward->Target());
}

TEST_F(BagNodeTest, BagRowsRefuseWhatCannotBeBuilt) {
  // Each row is appended to five fixed nodes, so its first node is number 5, as the warnings say.
  // In the last row the holder is 5 and the virtual bag 6, which makes the refused definition node
  // 7. A null warning means that just the error is checked.
  struct Case {
    const char* nodes;
    const char* error;
    const char* warning;
  } cases[] = {
      {"node 149 nat 1 ref k", "Error #6se15", nullptr},
      {"node 144 nat 0 ref c", "Error #6lo144", "Usage Error: node 5 is an enumerated bag without bags!"},
      {"node 144 nat 1 ref c ref k", "Error #7en25", "Byte code wrong - EnumeratedBag - 5"},
      {"node 140 ref c ref k", "Error #6de14", nullptr},
      {"node 136 ref n ref n", "Error #6lo67", "Usage Error: node 5 refers to an object that is no virtual holder!"},
      {"s: node 22 str \"Shape\"\nv: node 136 ref s ref n\nnode 138 ref k ref v str \"circle\"", "Error #6vi29",
       "Usage Error: node 7 names a member its virtual holder does not have!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nodes);
    // c: naturals by natural; k: a constant bag of global groups.
    std::string description = std::string(R"(
      g: node 16
      n: node 18
      c: node 84 ref n ref n nat 2
      t: node 84 ref g ref n nat 2
      k: node 146 ref t ref n
    )") + c.nodes + "\n";
    // The description is read afresh into code_ for each case, in the test process itself, so a
    // text that cannot be read fails here and is not mistaken for the expected death.
    ASSERT_TRUE(ZuvTest_ReadTier(description, dir_.File("app.tier"), code_));
    // The load runs in a child process that dies. The parent therefore has no objects loaded from
    // this case, and the next one can again start counting at node 0.
    EXPECT_DEATH(Loader_LoadAll(code_), c.error);
    if (c.warning) {
      // The child's memory is gone, but what it logged to disk remains and can be read by the
      // parent.
      EXPECT_THAT(Warnings(), HasSubstr(c.warning));
    }
  }
}

// Every known kind has its row now, so the refusal of a known kind without
// one is a guard only; a kind the format does not know is still passed over.
TEST_F(BagNodeTest, AKindTheFormatDoesNotKnowIsPassedOver) {
  // The unknown node builds nothing yet still uses up position 0, which is why g is looked up at
  // 1. References in later rows depend on this counting.
  Load("node 30\ng: node 16\n");
  EXPECT_TRUE(Loader_Object(1) && Loader_Object(1)->AsHolder());
}

// Columns for the checks: a first-component key, one with a marker text, a static one.
class KeyColumn_ : public TestColumn {
 public:
  using TestColumn::TestColumn;
  // Sets key_ apart from natural_, which has the same two holders. EqualBag accepts the first as
  // its index and refuses the second with #6eq46.
  bool IsKeyFlagSet() override { return true; }
};
class MarkedColumn : public TestColumn {
 public:
  // The text is taken by value and moved into the member, so the column owns its marker and the
  // caller's string need not outlive it.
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
  // EqualBag wants a static argument column and stops with #6eq36 otherwise; argument_ passes
  // because of this answer.
  bool IsStatic() override { return true; }
};

// Holders are declared before the bags and columns that take their addresses. Members are built in
// this order and destroyed in reverse, so no operand outlives its holder. Bags are given as name,
// domain, element holder, and columns as name, domain, value holder.
class BagCheckTest : public DataDirTest {
 protected:
  GlobalHolder g_{"#global"};
  ConstantHolder n_{"#natural"};
  NumberHolder x_{"#number"};
  // Two natural components, so it suits both a range over a natural key and an intersection with
  // pairs.
  BuildHolder pairs_{"#product(#natural,#natural)", &n_, &n_};
  // Only the first component is wrong for a natural key. It serves the cases that must fail on the
  // first half of a pair.
  BuildHolder mixed_{"#product(#number,#natural)", &x_, &n_};
  TestBag naturalsByGlobal_{"a", &g_, &n_};
  TestBag numbersByGlobal_{"b", &g_, &x_};
  TestBag naturalsByNatural_{"c", &n_, &n_};
  TestBag pairsByGlobal_{"d", &g_, &pairs_};
  TestBag mixedByGlobal_{"e", &g_, &mixed_};
  TestColumn naturalToGlobal_{"r", &n_, &g_};      // natural records -> the global group
  // The function for ProjectBag: it reads number records, so it fits numbersByGlobal_ and fails on
  // naturalsByGlobal_.
  TestColumn naturalOnNumber_{"f", &x_, &n_};
  TestColumn natural_{"q", &n_, &n_};
  KeyColumn_ key_{"k", &n_, &n_};
  StaticTestColumn argument_{"t", &g_, &g_};       // static, global records -> the global group
  TestColumn globalKey_{"gk", &g_, &n_};
  TestColumn globalRange_{"gr", &g_, &pairs_};
  TestColumn globalNumber_{"gn", &g_, &x_};
  // The counterpart of mixed_: the first component fits a natural key and the second does not.
  // That gets a range past #6eq43 and stops it at #6eq44, so both halves are covered.
  BuildHolder flipped_{"#product(#natural,#number)", &n_, &x_};
  TestColumn globalMixed_{"gm", &g_, &mixed_};
  TestColumn globalFlipped_{"gf", &g_, &flipped_};
};

// Each refused row is meant to break the rule of its own error number. Where a row breaks two, the
// number shows which check runs first: globalKey_ as argument is neither static nor leads to the
// bag's group, yet the answer is #6eq36, not #6eq39.
TEST_F(BagCheckTest, ConstructorsRefuseOperandsThatDoNotFit) {
  struct Case {
    const char* name;
    // Wrapped in a lambda so that construction waits until the loop calls it. The bag is an
    // unnamed temporary, destroyed at the end of its statement.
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
    // Refused operands end the process, so those rows run in a child. Fitting rows run right here,
    // where an unexpected refusal would end the whole test program.
    if (c.error)
      EXPECT_DEATH(c.make(), c.error) << c.name;
    else
      c.make();
  }
}

// Combines three things that write to one log: an ephemeral bag, an attempt to run it, and a
// misfit.
TEST_F(BagCheckTest, MarkersMakeEphemeralBagsAndMisfitsAreLogged) {
  // Natural values match the natural key, so the operands fit like a plain key column. What
  // differs from globalKey_ in the bag below is the marker text and the static answer.
  MarkedColumn range("range", &g_, &n_, "__IN_RANGE__");
  EqualBag marked("m", &naturalsByGlobal_, &key_, &range, &argument_, nullptr);
  EqualBag plain("p", &naturalsByGlobal_, &key_, &globalKey_, &argument_, nullptr);
  EXPECT_TRUE(marked.IsEphemeral());
  EXPECT_FALSE(plain.IsEphemeral());
  // Items are natural but the function reads numbers. The error carries just a number; the log
  // line checked at the end names both holders.
  EXPECT_DEATH(ProjectBag("proj", &naturalsByGlobal_, &naturalOnNumber_), "Error #6pr25");
  // No run-time layer here: the factory is missing, after the warning.
  EXPECT_DEATH(marked.NewRunTime({}), "Error #7ba18");
  // Read after both death checks, because the lines they wrote from their child processes are in
  // this file and nowhere in the parent's memory.
  std::string warnings = ZuvTest_ReadFile(dir_.File("warnings.log"));
  EXPECT_THAT(warnings, HasSubstr(" : Ephemeral EqualBag m\n"));
  EXPECT_THAT(warnings, HasSubstr(" : Running ephemeral EqualBag m\n"));
  EXPECT_THAT(warnings, HasSubstr(" : ProjectBag proj bag.base (#natural) != function.holder (#number)\n"));
}

}  // namespace
