// The shareable registry: the phase and its misuses, pooling, the contexts it
// gives columns, and argument frames.
#include "runtime/shareabl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "objects/definitions.h"
#include "runtime/numberho.h"
#include "support/tempdir.h"

namespace {

// A composite whose shared columns are whatever the test says.
class TestComposite : public TestColumn, public Shareable {
 public:
  TestComposite(std::string_view name, Holder* domain, Column_Set shared, std::vector<const void*>* asked)
      : TestColumn(name, domain), shared_(std::move(shared)), asked_(asked) {}
  // Records each call, so a test can check how often and in which order pooling asks the
  // composites.
  Column_Set Items() override {
    asked_->push_back(this);
    return shared_;
  }
  const Column_List& SharedList() override { return SharedItems(); }

 private:
  Column_Set shared_;
  std::vector<const void*>* asked_;
};

// Keeps the list's order and turns pointers into names, so a failed comparison is readable.
std::vector<std::string> Names(const Column_List& list) {
  std::vector<std::string> names;
  for (Column* column : list) names.push_back(column->GetName());
  return names;
}

// Each test runs inside an open phase, which must close cleanly at its end.
class ShareableTest : public testing::Test {
 protected:
  // The phase must be open before a composite is built. Composites local to a test body are
  // destroyed before TearDown, so closing finds none alive.
  void SetUp() override { Shareable_OpenPhase(); }
  void TearDown() override {
    Shareable_ClosePhase();
    Shareable_SetPooledItemQuery(nullptr);
  }

  Holder h{"h"};
  std::vector<const void*> asked;
};

TEST_F(ShareableTest, PoolingGathersEveryItemOnceAndKeepsEachCompositesOwnList) {
  TestColumn a{"a", &h}, b{"b", &h}, c{"c", &h}, d{"d", &h}, gone{"gone", &h};
  {
    // Destroyed at the end of this block, before pooling, so it must have left the registry and
    // its item must not turn up in the pool.
    TestComposite left("left", &h, {&gone}, &asked);
  }
  TestComposite composites[] = {
      {"first", &h, {&c, &a, &b}, &asked},
      {"second", &h, {&b, &c, &d}, &asked},  // overlaps the first in b and c
      {"lonely", &h, {}, &asked},            // its operands share nothing
  };
  EXPECT_FALSE(Shareable_IsPooledItem(&a));

  Shareable_PoolAll();

  // Three items from each of two composites, with b and c in both, give 3 + 3 - 2 = 4.
  EXPECT_EQ((Column_Set{&a, &b, &c, &d}), Shareable_PooledSet());  // the departed composite was not asked
  ASSERT_EQ(3u, asked.size());
  // Composites are asked in address order. std::less is used because it gives a total order over
  // pointers, which the plain operator does not promise.
  EXPECT_TRUE(std::is_sorted(asked.begin(), asked.end(), std::less<const void*>()));
  EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), Names(composites[0].SharedList()));
  EXPECT_EQ((std::vector<std::string>{"b", "c", "d"}), Names(composites[1].SharedList()));
  EXPECT_TRUE(composites[2].SharedList().empty());
  EXPECT_TRUE(Shareable_IsPooledItem(&d));
  EXPECT_FALSE(Shareable_IsPooledItem(&gone));
}

TEST_F(ShareableTest, SharedListsAreInByteOrderOfNames) {
  // Created out of order, so address order says nothing about name order.
  TestColumn c1{"b", &h}, c2{"abc", &h}, c3{"\xc3\xa9t\xc3\xa9", &h}, c4{"B", &h}, c5{"ab", &h}, c6{"Z", &h};
  TestComposite composite("k", &h, {&c1, &c2, &c3, &c4, &c5, &c6}, &asked);
  // The bytes must be compared as unsigned: 0xc3 is 195 and sorts after every ASCII letter, while
  // as a signed char it would be negative and come first.
  Shareable_PoolAll();
  // Upper case before lower case, a prefix before its extensions, bytes above 127 last.
  EXPECT_EQ((std::vector<std::string>{"B", "Z", "ab", "abc", "b", "\xc3\xa9t\xc3\xa9"}), Names(composite.SharedList()));
}

// The kept context is the trailing run of arguments that are both pooled and reached by x, not
// every such argument. In (b, a, c) the unreached a cuts off b, leaving c; in (c, a) the last
// argument is unreached, so nothing is left; d is reached but not pooled.
TEST_F(ShareableTest, ColumnContextsKeepThePooledParametersTheyReach) {
  // x depends on the parameters b and c (c through y) and on the plain d.
  TestColumn a{"a", &h}, b{"b", &h}, c{"c", &h}, d{"d", &h}, x{"x", &h}, y{"y", &h};
  x.operands = {&b, &y};
  y.operands = {&c, &d};
  TestComposite composite("k", &h, {&a, &b, &c}, &asked);
  Shareable_PoolAll();

  struct Case {
    Object_Context arguments, context;
  } cases[] = {
      {{&a, &b, &c}, {&b, &c}},
      {{&b, &a, &c}, {&c}},
      {{&c, &a}, {}},
      {{&d}, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.arguments.size()) + " arguments");
    EXPECT_EQ(k.context, x.Context(k.arguments));
  }
}

class ShareableDeathTest : public DataDirTest {};

// Each call runs in a child process of its own, so a phase opened or closed in one row does not
// affect the next, and the phase here stays closed.
TEST_F(ShareableDeathTest, MisusesOfThePhaseStop) {
  struct {
    const char* what;
    std::function<void()> call;
    const char* code;
  } cases[] = {
      {"pool while closed", [] { Shareable_PoolAll(); }, "Error #7sh21"},
      {"pooled set while closed", [] { Shareable_PooledSet(); }, "Error #7sh28"},
      {"open twice", [] { Shareable_OpenPhase(); Shareable_OpenPhase(); }, "Error #7sh34"},
      {"close while closed", [] { Shareable_ClosePhase(); }, "Error #7sh40"},
      {"close twice", [] { Shareable_OpenPhase(); Shareable_ClosePhase(); Shareable_ClosePhase(); },
       "Error #7sh40"},
      {"close with a composite alive",
       [] {
         Shareable_OpenPhase();
         Holder h("h");
         std::vector<const void*> asked;
         TestComposite alive("k", &h, {}, &asked);
         // The composite is still in scope, and so still registered, when the phase is closed.
         Shareable_ClosePhase();
       },
       "Error #7sh44"},
      {"composite while closed",
       [] {
         Holder h("h");
         std::vector<const void*> asked;
         TestComposite early("k", &h, {}, &asked);
       },
       "Error #7sh52"},
      {"column context after the phase closed",
       [] {
         Shareable_OpenPhase();
         Shareable_PoolAll();
         Shareable_ClosePhase();
         Holder h("h");
         TestColumn late("late", &h);
         // Working out a context consults the pooled set, so it stops with the same code as asking
         // for that set while closed.
         late.Context({&late});
       },
       "Error #7sh28"},
  };
  for (const auto& c : cases) EXPECT_DEATH(c.call(), c.code) << c.what;
}

// Uses no fixture because it opens and closes the phase itself. The inner block ends the
// composite's life before the first close, which would otherwise stop.
TEST(ShareablePhaseTest, ClosingEmptiesThePooledSetAndThePhaseOpensAgain) {
  Holder h("h");
  TestColumn a("a", &h);
  std::vector<const void*> asked;
  Shareable_OpenPhase();
  {
    TestComposite composite("k", &h, {&a}, &asked);
    Shareable_PoolAll();
  }
  Shareable_ClosePhase();
  // The set can only be asked for in an open phase, so it takes a second opening to see that the
  // first one's item is gone.
  Shareable_OpenPhase();
  EXPECT_TRUE(Shareable_PooledSet().empty());
  Shareable_ClosePhase();
  Shareable_SetPooledItemQuery(nullptr);
}

class ArgumentFrameTest : public DataDirTest {
 protected:
  ConstantHolder_Adaptor naturals_;
};

// The frames nest with a outermost and c innermost, and an index counts steps outwards: c.Get(0)
// is c's own 3 and c.Get(2) is a's 1. Frame b is left unset, so index 1 is a valid place without a
// value: IsSet says false, but Get stops. Index 3 leaves the chain, which stops both.
TEST_F(ArgumentFrameTest, GetAndIsSetWalkOutwards) {
  Recno_Ref outer = naturals_.MakeNatural(1), inner = naturals_.MakeNatural(3);
  ArgumentFrame a(nullptr);
  ArgumentFrame b(&a);
  ArgumentFrame c(&b);
  EXPECT_FALSE(c.IsSet(0));
  a.Set(outer);
  c.Set(inner);

  EXPECT_EQ(3u, c.Get(0)->ConstantValue());
  EXPECT_EQ(1u, c.Get(2)->ConstantValue());
  EXPECT_EQ(1u, a.Get(0)->ConstantValue());
  EXPECT_EQ((std::vector<bool>{true, false, true}), (std::vector<bool>{c.IsSet(0), c.IsSet(1), c.IsSet(2)}));

  EXPECT_DEATH(c.Get(1), "Error #7sh86");
  EXPECT_DEATH(c.Get(3), "Error #7sh111");    // past the outermost frame
  EXPECT_DEATH(c.IsSet(3), "Error #7sh111");
}

// The local reference is one use and the frame adds one, so a bound value counts 2. Setting the
// same value again must release the old use as it takes the new one, or the count would be 3.
TEST_F(ArgumentFrameTest, FramesHoldOneUseOfTheirValue) {
  Recno_Ref first = naturals_.MakeNatural(1), second = naturals_.MakeNatural(2);
  {
    ArgumentFrame frame(nullptr);
    frame.Set(first);
    frame.Set(first);
    EXPECT_EQ(2u, first->UseCount());
    {
      Recno_Ref got = frame.Get(0);
      EXPECT_EQ(3u, first->UseCount());
    }
    frame.Set(second);
    EXPECT_EQ(1u, first->UseCount());
    EXPECT_EQ(2u, second->UseCount());
    frame.Set(nullptr);                 // a bound null is still set
    EXPECT_TRUE(frame.IsSet(0));
    EXPECT_TRUE(frame.Get(0).IsNull());
    // Binds the value once more, so that the count of 1 after the block shows the frame's
    // destructor giving its use back.
    frame.Set(second);
  }
  EXPECT_EQ(1u, second->UseCount());
}

TEST(ShareableDefaultsTest, DefaultSystemFunctionsAnswerZero) {
  AutoUnlocker frame;
  // A default-constructed, an empty and a non-empty text must all give the same answer.
  String texts[] = {String(), String::FromCString(""), String::FromCString("anything")};
  for (String text : texts) {
    EXPECT_EQ(0u, Shareable_DefaultOfText(text));
    EXPECT_EQ(0u, Shareable_DefaultOfTexts(text, texts[2]));
    EXPECT_EQ(0u, Shareable_DefaultOfTextNatural(text, 7));
  }
  // Covers both ends of the 32-bit range, 0 and 4294967295.
  for (uint32_t natural : {0u, 1u, 4294967295u}) EXPECT_EQ(0u, Shareable_DefaultOfNatural(natural));
}

}  // namespace
