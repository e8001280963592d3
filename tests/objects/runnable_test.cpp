// Definition roots: kind queries, context keys, run-time maps and the objects module's registries.
#include "objects/runnable.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "objects/definitions.h"
#include "support/tempdir.h"

namespace {

// Exercises what the definitions share: narrowing an Object to its kind, ordering the contexts
// that key run times, storing and making run times, and the module's process-wide state. A run
// time can be registered only between Object_StartRunTimes and Object_DeleteRunTimes, and a
// placeholder can be constructed only while its registry exists, so the tests open and close these
// themselves. The counters of generated objects have no such reset here and are read back through
// the log.
TEST(ObjectTest, EachKindAnswersOnlyItsOwnQuery) {
  Holder holder("h");
  TestColumn column("c", &holder);
  TestBag bag("b", &holder, &holder);
  TestMethod method("m", &holder);
  struct Case {
    Object* object;
    Holder* holder;
    Column* column;
    Bag* bag;
    Method* method;
  };
  // The method's Object part is its second base, so its answer must be adjusted back.
  const Case cases[] = {
      {&holder, &holder, nullptr, nullptr, nullptr},
      {&column, nullptr, &column, nullptr, nullptr},
      {&bag, nullptr, nullptr, &bag, nullptr},
      {&method, nullptr, nullptr, nullptr, &method},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.object->GetName());
    EXPECT_EQ(c.holder, c.object->AsHolder());
    EXPECT_EQ(c.column, c.object->AsColumn());
    EXPECT_EQ(c.bag, c.object->AsBag());
    EXPECT_EQ(c.method, c.object->AsMethod());
    // Offered a context of two objects, each of these four definitions still answers an empty one.
    EXPECT_TRUE(c.object->Context(Object_Context{&holder, &column}).empty());
  }
}

TEST(ObjectContextLessTest, OrdersByAddressThenLength) {
  // The elements of one array have a defined address order; separate locals would not, and the
  // expected results depend on it.
  Holder h[3] = {Holder("0"), Holder("1"), Holder("2")};   // ascending addresses
  struct Case {
    Object_Context a, b;
    bool less;
  };
  const Case cases[] = {
      {{}, {&h[0]}, true},
      {{&h[0]}, {&h[0], &h[1]}, true},          // a prefix first
      {{&h[0], &h[2]}, {&h[1]}, true},          // the first difference decides, not the length
      {{&h[1], &h[0]}, {&h[1], &h[2]}, true},
      {{&h[0], &h[1]}, {&h[0], &h[1]}, false},
      {{&h[1]}, {&h[0], &h[2]}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.less, Object_ContextLess()(c.a, c.b));
    if (c.less) {
      EXPECT_FALSE(Object_ContextLess()(c.b, c.a));
    }
  }
}

// Stands for run times, which are never dereferenced by the map.
HolderRunTime* Token(int& slot) { return reinterpret_cast<HolderRunTime*>(&slot); }

TEST(RunnableTest, MapKeepsOneRunTimePerKey) {
  Holder holder("h"), a("a"), b("b");
  // The slots lend three distinct addresses and are not read, so they stay uninitialized. The
  // tokens are still in the map when the holder is destroyed, so the map must not delete its
  // entries.
  int slots[3];
  holder.AddRunTime({}, Token(slots[0]));
  holder.AddRunTime({&a}, Token(slots[1]));
  holder.AddRunTime({&a, &b}, Token(slots[2]));
  EXPECT_EQ(Token(slots[0]), holder.FindRunTime({}));
  EXPECT_EQ(Token(slots[1]), holder.FindRunTime({&a}));
  EXPECT_EQ(Token(slots[2]), holder.FindRunTime({&a, &b}));
  EXPECT_EQ(nullptr, holder.FindRunTime({&b}));
  EXPECT_EQ(nullptr, holder.FindRunTime({&b, &a}));
  // A second run time under an existing key is fatal; it does not replace the first.
  EXPECT_DEATH(holder.AddRunTime({&a}, Token(slots[0])), "Error #7ru38");
}

class MakingHolder : public Holder {
 public:
  using Holder::Holder;
  HolderRunTime* NewRunTime(const Object_Context& arguments) override {
    // Recording the size shows both that the call arrived and which context came with it.
    made.push_back(arguments.size());
    return nullptr;
  }
  std::vector<size_t> made;
};

TEST(RunnableTest, OnlyTheEmptyContextReachesNewRunTime) {
  MakingHolder making("m");
  Holder plain("p");
  making.NewRunTimeFor({});
  EXPECT_EQ(std::vector<size_t>{0}, making.made);
  // The context check comes before the virtual call, so even a holder that can make run times
  // stops here.
  EXPECT_DEATH(making.NewRunTimeFor({&plain}), "Error #7ru31");
  EXPECT_DEATH(plain.NewRunTimeFor({}), "Error #7ru28");
  // Calling NewRunTime directly skips that check, so the base class's own refusal, 7ru28, appears
  // instead of 7ru31.
  EXPECT_DEATH(plain.NewRunTime({&making}), "Error #7ru28");
}

TEST(ValuableDefaultsTest, BagAndMethodFollowTheirHolders) {
  Holder group("g"), element("e");
  GlobalHolder global("#global");
  TestBag bag("b", &group, &element), globalBag("gb", &global, &element);
  TestMethod method("m", &group);
  EXPECT_FALSE(bag.IsGlobalDomain());
  EXPECT_TRUE(globalBag.IsGlobalDomain());
  // A bag is implemented on its elements' holder, a method on its domain.
  EXPECT_EQ(&element, bag.ImplementationHolder());
  EXPECT_EQ(&group, method.ImplementationHolder());
  EXPECT_FALSE(bag.IsStaticValue() || bag.IsCheap());
}

// The destructors run inside Object_DeleteRunTimes, so they report through this global, which the
// test clears first.
std::vector<std::string> deleted;

class TestRunTime : public Referencable {
 public:
  TestRunTime(std::string name, bool spawn) : name_(std::move(name)), spawn_(spawn) {}
  ~TestRunTime() override {
    deleted.push_back(name_);
    // The list must still accept entries while it is being deleted. The new object does not spawn,
    // which ends the chain.
    if (spawn_) Object_RegisterRunTime(new TestRunTime(name_ + ".late", false));
  }

 private:
  std::string name_;
  bool spawn_;
};

TEST(ObjectRunTimesTest, DeletionReachesRunTimesRegisteredMeanwhile) {
  deleted.clear();
  Object_StartRunTimes();
  Object_RegisterRunTime(new TestRunTime("a", true));
  Object_RegisterRunTime(new TestRunTime("b", false));
  Object_DeleteRunTimes();
  // Deleting a appends a.late behind b, so a walk that fixed its end at two entries would miss it.
  EXPECT_EQ((std::vector<std::string>{"a", "b", "a.late"}), deleted);
}

TEST(ObjectRunTimesTest, DeletingAnEmptyListFreesIt) {
  Object_StartRunTimes();
  Object_DeleteRunTimes();
  Object_DeleteRunTimes();   // no list: nothing to do
  EXPECT_DEATH(Object_RegisterRunTime(new TestRunTime("x", false)), "Error #7ru64");
}

TEST(ObjectRunTimesTest, FlagsFollowTheRun) {
  Object_StartRunTimes();
  EXPECT_FALSE(Object_IsRunEnded());
  Object_BeginDeletion();
  EXPECT_TRUE(Object_IsDeleting());
  Object_DeleteRunTimes();
  Object_EndRun();
  EXPECT_FALSE(Object_IsDeleting());
  EXPECT_TRUE(Object_IsRunEnded());
  // Starting a new list also takes back the ended flag, so one process can run more than once.
  Object_StartRunTimes();
  EXPECT_FALSE(Object_IsRunEnded());
  Object_DeleteRunTimes();
}

class ObjectCountTest : public DataDirTest {
 protected:
  // The two counts of the last "Generated" line of "warnings.log".
  std::pair<unsigned, unsigned> LastLogged() {
    std::string log = ZuvTest_ReadFile(dir_.File("warnings.log"));
    // The log gains a line with each call, so the search runs from the end.
    size_t at = log.rfind(" : Generated ");
    unsigned objects = 0, inContext = 0;
    EXPECT_NE(std::string::npos, at);
    if (at != std::string::npos) {
      // The result counts conversions only, so the wording after the second number is not checked.
      EXPECT_EQ(2, std::sscanf(log.c_str() + at, " : Generated %u objects of with %u had non empty context\n",
                               &objects, &inContext));
    }
    return {objects, inContext};
  }
};

TEST_F(ObjectCountTest, CountsRunTimesAndThoseWithAContext) {
  Object_LogGenerated();
  // Other tests in the process may already have counted, so only differences are compared: three
  // calls, two of them with a context.
  auto before = LastLogged();
  Object_CountGenerated(false);
  Object_CountGenerated(true);
  Object_CountGenerated(true);
  Object_LogGenerated();
  auto after = LastLogged();
  EXPECT_EQ(before.first + 3, after.first);
  EXPECT_EQ(before.second + 2, after.second);
}

class TestPlaceholder : public Depletable {
 public:
  void Deplete() override {}
};

TEST(DepletableTest, RegistryHoldsPlaceholdersWhileItExists) {
  Depletable_StartRegistry();
  {
    // The inner block destroys both placeholders before the registry is deleted.
    TestPlaceholder a, b;
    EXPECT_EQ(2u, Depletable_Count());
  }
  Depletable_DeleteRegistry();
  // Without a registry the count is simply 0, while constructing a placeholder is fatal.
  EXPECT_EQ(0u, Depletable_Count());
  EXPECT_DEATH(TestPlaceholder(), "Error #7ru42");
}

}  // namespace
