// The method kinds loaded from bytecode: insert, remove, bag walk, conditional, dereference, new record,
// forward and virtual methods, and the composite rules (prepare all, give new records back).
#include "runtime/methkinds.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "objects/bytecode.h"
#include "objects/loaded.h"
#include "objects/loader.h"
#include "runtime/bags.h"
#include "runtime/freeho.h"
#include "support/loading.h"
#include "persist/guid.h"

namespace {

// g global, n naturals, f the free holder "Thing", Shape a virtual holder
// whose members are declared zeta (naturals) before alpha (global).
constexpr const char* kApplication = R"(
  g: node 16
  b: node 17
  n: node 18
  f: node 21 str "Thing"
  self: node 81 ref g
  seven: node 84 ref g ref n nat 7
  a: node 78 ref seven str "A"
  nulln: node 64 ref g ref n
  c: node 78 ref nulln str "C"
  one: node 84 ref g ref n nat 1
  seta: node 206 ref self ref a ref one
  setc: node 206 ref self ref c ref a
  seq: node 203 nat 2 ref seta ref setc
  unset: node 206 ref self ref a ref nulln
  tags: node 142 ref g ref n str "Tags"
  insert: node 205 ref tags ref self ref a
  remove: node 204 ref tags ref self ref a
  selfn: node 81 ref n
  noseen: node 64 ref n ref n
  seen: node 78 ref noseen str "Seen"
  see: node 206 ref selfn ref seen ref selfn
  walk: node 208 ref tags ref see
  nullb: node 64 ref g ref b
  yes: node 83 ref g ref b
  ifnull: node 202 ref nullb ref seta ref setc
  ifyes: node 202 ref yes ref seta ref unset
  five: node 84 ref g ref n nat 5
  deref: node 201 ref five ref see
  derefnull: node 201 ref nulln ref see
  nolabel: node 64 ref f ref n
  label: node 78 ref nolabel str "Label"
  selff: node 81 ref f
  nine: node 84 ref f ref n nat 9
  setlabel: node 206 ref selff ref label ref nine
  newthing: node 207 ref g ref f ref setlabel
  twonew: node 203 nat 2 ref newthing ref newthing
  gf: node 23 ref g ref f
  second: node 89 ref gf
  eleven: node 84 ref gf ref n nat 11
  setlabel2: node 206 ref second ref label ref eleven
  newpair: node 207 ref g ref f ref setlabel2
  fw: node 193 ref g
  never: node 193 ref g
  node 200 ref seq ref fw
  loopfw: node 193 ref g
  loop: node 203 nat 2 ref seta ref loopfw
  node 200 ref loop ref loopfw
  shape: node 22 str "Shape"
  node 91 ref shape ref n str "zeta"
  node 91 ref shape ref g str "alpha"
  virt: node 198 ref shape
  node 199 ref see ref virt str "zeta"
  node 199 ref seta ref virt str "alpha"
  node 199 ref unset ref virt str "alpha"
  sn: node 23 ref shape ref n
  nn: node 23 ref n ref n
  k1: node 88 ref nn
  k2: node 89 ref nn
  seesecond: node 206 ref k1 ref seen ref k2
  virtpair: node 198 ref sn
  node 199 ref seesecond ref virtpair str "zeta"
  node 199 ref see ref virtpair str "alpha"
  pairs: node 142 ref n ref n str "Pairs"
  insertpair: node 205 ref pairs ref k1 ref k2
)";

class MethodKindTest : public FreeColumnTestBase {
 protected:
  void SetUp() override {
    FreeColumnTestBase::SetUp();
    HolderRunTime_RegisterFactories();   // the real free holder, for its counter
    Guid_CreateTable();
    Guid_Open();
    MethodRunTime_RegisterFactories();
    BagRunTime_RegisterFactories();
    ByteCode code;
    ASSERT_TRUE(ZuvTest_ReadTier(kApplication, dir_.File("app.tier"), code));
    ASSERT_TRUE(Loader_LoadAll(code));
    for (Object* object : Run_GetLoadedObjects())
      if (Method* method = object->AsMethod()) Runnable<MethodRunTime>::GetRunTime(method, {});
    Recursive_ActivateAll();
    global_ = Holder("g")->GetGlobal();
  }
  void TearDown() override {
    DeleteLoadedMethodRunTimes();
    DeleteLoadedRunTimes();
    ZuvTest_DeleteLoaded();
    for (uint32_t kind = 0; kind < kMethodRunTime_KindCount; ++kind) Method_SetRunTimeFactory(kind, nullptr);
    for (uint32_t kind = 0; kind < kBagRunTime_KindCount; ++kind) Bag_SetRunTimeFactory(kind, nullptr);
    Guid_Close();
    Guid_DeleteTable();
    FreeColumnTestBase::TearDown();
  }

  Object* Named(const std::string& label) {
    return Run_GetLoadedObjects()[ZuvTest_LoadedIndexOf(kApplication, label)];
  }
  HolderRunTime_Base* Holder(const std::string& label) { return ColumnRunTime_HolderRunTime(Named(label)->AsHolder()); }
  MethodRunTime* RunTime(const std::string& label) {
    return Runnable<MethodRunTime>::GetRunTime(Named(label)->AsMethod(), {});
  }
  bool Invoke(const std::string& label, const Recno_Ref& argument) {
    MethodRunTime_Handle handle;
    handle.Init(RunTime(label), 1);
    return MethodRunTime::Invoke(handle, argument, false);
  }
  Recno_Ref Nat(uint32_t n) { return Holder("n")->MakeNatural(n); }
  Recno_Ref Value(const std::string& column, const Recno_Ref& record) {
    int32_t state = 0;
    return ColumnRunTime_Of(Named(column)->AsColumn(), {})->GetValueState(record, nullptr, state);
  }
  uint32_t Natural(const std::string& column, const Recno_Ref& record) {
    Recno_Ref value = Value(column, record);
    return value ? value->ConstantValue() : 0;
  }
  std::vector<uint32_t> Tags() {
    std::vector<uint32_t> items;
    BagRunTime_Triple triple = BagRunTime_Of(Named("tags")->AsBag(), {})->NewCursor(global_, nullptr);
    for (Recno_Ref item = triple.item; item;) {
      items.push_back(item->ConstantValue());
      int32_t state = 0;
      item = triple.cursor->Next(nullptr, state);
    }
    return items;
  }
  uint32_t Things() { return dynamic_cast<FreeHolder_Adaptor*>(Holder("f"))->Implementation().Created(); }

  AutoUnlocker frame_;
  Recno_Ref global_;
};

TEST_F(MethodKindTest, ASequenceReadsTheDataAsItWasAndNullIsAssignedAsNull) {
  EXPECT_TRUE(Invoke("seq", global_));
  EXPECT_EQ(1u, Natural("a", global_));
  EXPECT_EQ(7u, Natural("c", global_));   // A before the invocation
  EXPECT_TRUE(Invoke("unset", global_));
  EXPECT_EQ(nullptr, Value("a", global_).Get());
}

TEST_F(MethodKindTest, InsertRemoveAndTheBagWalkChangeOneGroup) {
  EXPECT_TRUE(Invoke("walk", global_));   // an empty group: nothing to do
  EXPECT_TRUE(Invoke("insert", global_)); // A = 7
  EXPECT_TRUE(Invoke("seta", global_));
  EXPECT_TRUE(Invoke("insert", global_));
  EXPECT_EQ((std::vector<uint32_t>{1, 7}), Tags());
  EXPECT_TRUE(Invoke("walk", global_));
  EXPECT_EQ(1u, Natural("seen", Nat(1)));
  EXPECT_EQ(7u, Natural("seen", Nat(7)));
  EXPECT_EQ(0u, Natural("seen", Nat(5)));
  EXPECT_TRUE(Invoke("remove", global_));
  EXPECT_TRUE(Invoke("remove", global_));   // not there: the bag's business
  EXPECT_EQ((std::vector<uint32_t>{7}), Tags());
  // A null item builds nothing.
  EXPECT_TRUE(Invoke("unset", global_));
  EXPECT_EQ(nullptr, RunTime("insert")->Run(global_).action);
}

TEST_F(MethodKindTest, ConditionalAndDereferenceRunNothingOnNull) {
  EXPECT_EQ(nullptr, RunTime("ifnull")->Run(global_).action);
  EXPECT_EQ(nullptr, RunTime("derefnull")->Run(global_).action);
  // Marking reaches both branches even though a null condition runs neither.
  RunTime("ifnull")->Mark(8);
  EXPECT_EQ(8u, static_cast<MethodRunTime_Adaptor<AssignMethod_RunTime<-1>>*>(RunTime("seta"))->Marked());
  EXPECT_EQ(8u, static_cast<MethodRunTime_Adaptor<AssignMethod_RunTime<-1>>*>(RunTime("setc"))->Marked());
  EXPECT_TRUE(Invoke("ifyes", global_));
  EXPECT_EQ(1u, Natural("a", global_));
  EXPECT_TRUE(Invoke("deref", global_));
  EXPECT_EQ(5u, Natural("seen", Nat(5)));
}

TEST_F(MethodKindTest, NewRecordsAreGivenBackUnlessCommitted) {
  // Abandoned: both records go back, whatever order the composite holds them in.
  delete RunTime("twonew")->Run(global_).action;
  EXPECT_EQ(0u, Things());
  EXPECT_TRUE(Invoke("twonew", global_));
  EXPECT_EQ(2u, Things());
  EXPECT_EQ(9u, Natural("label", Holder("f")->MakeFree(Guid_Own(), 2)));
  // The foreign form runs its method on (argument, new record).
  EXPECT_TRUE(Invoke("newpair", global_));
  EXPECT_EQ(3u, Things());
  EXPECT_EQ(11u, Natural("label", Holder("f")->MakeFree(Guid_Own(), 3)));
}

TEST_F(MethodKindTest, ForwardMethodsRunTheirTargetOrNothing) {
  EXPECT_EQ(nullptr, RunTime("never")->Run(global_).action);
  EXPECT_TRUE(Invoke("fw", global_));
  EXPECT_EQ(1u, Natural("a", global_));
  EXPECT_EQ(7u, Natural("c", global_));
  // A method reaching itself through a forward method is marked once per bit.
  RunTime("loop")->Mark(2);
  RunTime("loop")->Mark(2);
  RunTime("loop")->Mark(4);
  EXPECT_EQ(6u, static_cast<MethodRunTime_Adaptor<SequenceMethod_RunTime<-1>>*>(RunTime("loop"))->Marked());
}

TEST_F(MethodKindTest, VirtualMethodsDispatchByTheNameSortedDescendant) {
  auto& simple = static_cast<MethodRunTime_Adaptor<VirtualMethod_Simple<-1>>*>(RunTime("virt"))->Implementation();
  // alpha, declared second, sorts first; its first implementation stays.
  ASSERT_EQ(2u, simple.Table().size());
  EXPECT_EQ(RunTime("seta"), simple.Table()[0]);
  EXPECT_EQ(RunTime("see"), simple.Table()[1]);
  HolderRunTime_Base* shapes = Holder("shape");
  EXPECT_TRUE(Invoke("virt", shapes->MakeDescendant(1, Nat(4))));
  EXPECT_EQ(4u, Natural("seen", Nat(4)));
  EXPECT_TRUE(Invoke("virt", shapes->MakeDescendant(0, global_)));
  EXPECT_EQ(1u, Natural("a", global_));

  // On (shape, natural): zeta runs on (nested, natural), alpha (global) on the natural alone.
  HolderRunTime_Base* pairs = Holder("sn");
  EXPECT_TRUE(Invoke("virtpair", pairs->MakePair(shapes->MakeDescendant(1, Nat(4)), Nat(6))));
  EXPECT_EQ(6u, Natural("seen", Nat(4)));
  EXPECT_TRUE(Invoke("virtpair", pairs->MakePair(shapes->MakeDescendant(0, global_), Nat(8))));
  EXPECT_EQ(8u, Natural("seen", Nat(8)));
}

// A free bag that answers as imported: stored like a free bag, committed to as a server's bag is.
class ServedBag : public FreeBag {
 public:
  using FreeBag::FreeBag;
  bool IsImported() override { return true; }
};

uint32_t clashes = 0;

TEST_F(MethodKindTest, WhileAServerClashesOnlyImportedTargetsAreSkipped) {
  ServedBag served("Served", Named("g")->AsHolder(), Named("n")->AsHolder());
  InsertMethod serve(&served, Named("self")->AsColumn(), Named("a")->AsColumn(), "serve");
  MethodRunTime_Environment environment = MethodRunTime_DefaultEnvironment();
  environment.clashCount = [] { return clashes; };
  MethodRunTime_SetEnvironment(&environment);
  MethodRunTime_Handle handle;
  handle.Init(Runnable<MethodRunTime>::GetRunTime(&serve, {}), 1);
  auto first = [&] {
    BagRunTime_Triple triple = BagRunTime_Of(&served, {})->NewCursor(global_, nullptr);
    return triple.item ? triple.item->ConstantValue() : 0u;
  };
  clashes = 1;
  EXPECT_TRUE(MethodRunTime::Invoke(handle, global_, false));   // skipped, and still a success
  EXPECT_EQ(0u, first());
  EXPECT_TRUE(Invoke("insert", global_));                     // a local bag goes on
  EXPECT_EQ((std::vector<uint32_t>{7}), Tags());
  clashes = 0;                                                 // read at every commit
  EXPECT_TRUE(MethodRunTime::Invoke(handle, global_, false));
  EXPECT_EQ(7u, first());
  MethodRunTime_SetEnvironment(nullptr);
  for (const auto& entry : serve.RunTimes()) delete entry.second;
  DeleteRunTimes(&served);
}

// Prepares the insert method on each pair (i mod 10000 + 1, i) of the
// naturals i from 1 to `count`, as a bag walk prepares its method on each
// item, into one action, over 10^4 groups of 100 items.
class InsertManyRunTime : public MethodRunTime_Base {
 public:
  InsertManyRunTime(MethodRunTime_Base* insert, HolderRunTime_Base* pairs, HolderRunTime_Base* naturals,
                    uint32_t count)
      : insert_(insert), pairs_(pairs), naturals_(naturals), count_(count) {}
  MethodRunTime_Result Run(const Recno_Ref&) override {
    std::vector<MethodRunTime_Action*> parts;
    parts.reserve(count_);
    for (uint32_t i = 1; i <= count_; ++i) {
      AutoUnlocker frame;
      parts.push_back(insert_->Run(pairs_->MakePair(naturals_->MakeNatural(i % 10000 + 1), naturals_->MakeNatural(i))).action);
    }
    return {BagMethod_NewAction(std::move(parts)), false};
  }
  void Mark(uint32_t mask) override { insert_->Mark(mask); }
  HolderRunTime_Base* GetHolder() override { return naturals_; }

 private:
  MethodRunTime_Base* insert_;
  HolderRunTime_Base* pairs_;
  HolderRunTime_Base* naturals_;
  uint32_t count_;
};

class StressTest : public MethodKindTest {};

// Load must not end the process: one invocation that inserts 10^6 items
// into a free bag allocates far more than the heaps' free tails between two
// safe points.
TEST_F(StressTest, OneInvocationInsertsAMillionItemsIntoAFreeBag) {
  InsertManyRunTime method(RunTime("insertpair"), Holder("nn"), Holder("n"), 1000000);
  MethodRunTime_Handle handle;
  handle.Init(&method, 1);
  EXPECT_TRUE(MethodRunTime::Invoke(handle, nullptr, false));
  BagRunTime* pairs = BagRunTime_Of(Named("pairs")->AsBag(), {});
  for (uint32_t group : {1u, 5000u, 10000u}) {
    SCOPED_TRACE(group);
    std::vector<uint32_t> items;
    BagRunTime_Triple triple = pairs->NewCursor(Nat(group), nullptr);
    for (Recno_Ref item = triple.item; item;) {
      items.push_back(item->ConstantValue());
      int32_t state = 0;
      item = triple.cursor->Next(nullptr, state);
    }
    ASSERT_EQ(100u, items.size());
    EXPECT_EQ(group == 1 ? 10000u : group - 1, items.front());
    EXPECT_EQ(990000u + group - 1 + (group == 1 ? 10000u : 0u), items.back());
  }
}

}  // namespace
