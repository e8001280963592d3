// The sequence, simple derived, forward and virtual bags' run times, over scripted operand bags and columns.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "objects/bags.h"
#include "objects/clients.h"
#include "objects/definitions.h"
#include "objects/derefeba.h"
#include "objects/enumerba.h"
#include "objects/inhcolum.h"
#include "objects/sequenba.h"
#include "objects/sharing.h"
#include "objects/virtuaho.h"
#include "runtime/bagapps.h"
#include "runtime/bagrt.h"
#include "runtime/columns.h"
#include "runtime/enumerba_e.h"
#include "runtime/forwardba_e.h"
#include "runtime/holders.h"
#include "runtime/scripted.h"
#include "runtime/sequenba_e.h"
#include "runtime/simpleba_e.h"
#include "runtime/sorter.h"
#include "runtime/virtualba_e.h"
#include "util/timer.h"

namespace {

// What a scripted bag holds and what reached it.
struct BagScript {
  // Each list must ascend, because cursors find their place in it by binary search. A group
  // without an entry counts as empty, and opening the bag there adds an empty entry.
  std::map<std::string, std::vector<uint32_t> > items;   // by the group's text; naturals, ascending
  // Cursors read this through a pointer at each step, so a test that changes it also affects
  // cursors already open. The items, in contrast, are copied when a cursor is opened.
  int32_t state = 1;           // of every triple and step
  uint32_t level = 0;
  bool isStatic = false;
  int opened = 0;              // NewCursor calls
  int levelAsked = 0;
  std::vector<uint32_t> masks;
  std::vector<std::string> groups;   // the groups it was opened at
};

class ScriptBag_Cursor final : public BagRunTime_RecnoCursor {
 public:
  // `at` is the index of the item already given in the triple, not of the next one. Next and Feed
  // both continue from the item after it.
  ScriptBag_Cursor(HolderRunTime_Base* holder, const BagScript* script, std::vector<uint32_t> items, size_t at)
      : holder_(holder), script_(script), items_(std::move(items)), at_(at) {}

  Recno_Ref Next(const Recno_Ref& previous, int32_t& state) override {
    state = script_->state;
    // With a given item the cursor seeks the first one not below it, searching the whole list
    // rather than going on from where it stands. In {1, 3, 5}, Next at 4 lands on 5. Without one
    // it moves a single place.
    at_ = previous ? First(items_, previous->ConstantValue()) : at_ + 1;
    return at_ < items_.size() ? holder_->MakeNatural(items_[at_]) : nullptr;
  }
  // Every following item.
  void Feed(BagRunTime_ParcelCallback& callback) override {
    // Feed starts behind the current item and leaves the cursor's own position as it was. A
    // refusal ends it at once.
    for (size_t i = at_ + 1; i < items_.size(); ++i)
      if (!callback.Accept(holder_->MakeNatural(items_[i]))) return;
  }
  // The result is the list's size when all items lie below the natural, and callers treat that as
  // the end of the group.
  static size_t First(const std::vector<uint32_t>& items, uint32_t natural) {
    return static_cast<size_t>(std::lower_bound(items.begin(), items.end(), natural) - items.begin());
  }

 private:
  HolderRunTime_Base* holder_;
  const BagScript* script_;
  std::vector<uint32_t> items_;
  size_t at_;
};

class ScriptedBag;

class ScriptBag_Impl {
 public:
  ScriptBag_Impl(Bag& bag, const Object_Context& key);

  BagRunTime_Triple NewCursor(const Recno_Ref& group, const Recno_Ref& start) {
    ++script_->opened;
    script_->groups.push_back(TextOf(group));
    BagRunTime_Triple triple;
    // The state is set before the early return below, so that a group without items still reports
    // it.
    triple.state = script_->state;
    std::vector<uint32_t> items = script_->items[TextOf(group)];
    size_t at = start ? ScriptBag_Cursor::First(items, start->ConstantValue()) : 0;
    if (at >= items.size()) return triple;
    // The item is made before the list is moved into the cursor on the next line, since the list
    // is empty for this function afterwards.
    triple.item = elements_->MakeNatural(items[at]);
    triple.cursor.reset(new ScriptBag_Cursor(elements_, script_, std::move(items), at));
    return triple;
  }
  uint32_t GetLevel() {
    // The count lets tests show that a level was kept, or that an operand was not asked for it.
    ++script_->levelAsked;
    return script_->level;
  }
  void PassFlags(uint32_t mask) { script_->masks.push_back(mask); }
  HolderRunTime_Base* GetElementHolder() { return elements_; }
  HolderRunTime_Base* GetGroupHolder() { return groups_; }

 private:
  BagScript* script_;
  HolderRunTime_Base* elements_;
  HolderRunTime_Base* groups_;
};

class ScriptedBag : public TestBag {
 public:
  using TestBag::TestBag;
  bool IsStaticValue() override { return script.isStatic; }
  // Makes the adaptor directly instead of going through the registered factories, so a scripted
  // bag works for whichever element and group holders it is given.
  BagRunTime* NewRunTime(const Object_Context& key) override {
    return new BagRunTime_Adaptor<ScriptBag_Impl>(*this, key);
  }
  BagScript script;
};

// Defined down here because the cast needs ScriptedBag to be complete. It keeps a pointer to the
// bag's script, not a copy, so tests can change the script after the run time has been made.
ScriptBag_Impl::ScriptBag_Impl(Bag& bag, const Object_Context&)
    : script_(&static_cast<ScriptedBag&>(bag).script),
      elements_(ColumnRunTime_HolderRunTime(bag.ElementHolder())),
      groups_(ColumnRunTime_HolderRunTime(bag.Domain())) {}

// Collects what a cursor feeds, refusing after `limit` items.
class Collector final : public BagRunTime_ParcelCallback {
 public:
  explicit Collector(size_t limit = 100) : limit_(limit) {}
  // The refused item is still taken: with a limit of 2 the second call adds its text and then
  // answers false, so two items are collected.
  bool Accept(const Recno_Ref& item) override {
    if (!text.empty()) text += " ";
    text += TextOf(item);
    return ++count_ < limit_;
  }
  std::string text;

 private:
  size_t limit_;
  size_t count_ = 0;
};

template <int N>
using Static = BagRunTime_Adaptor<SecondaryBag_Static<N> >;
template <int N>
using Simple = BagRunTime_Adaptor<SecondaryBag_Simple<N> >;

class DerivedBagTest : public ColumnTest {
 protected:
  void SetUp() override {
    ColumnTest::SetUp();
    BagRunTime_RegisterFactories();
    Depletable_StartRegistry();
    Track({&global_, &truth_, &naturals_, &pairs_, &a_, &b_, &c_, &count_, &condition_});
  }
  void TearDown() override {
    // Both passes run before anything is deleted, so that run times still waiting for activation
    // or preparation have had their turn and are not met again after deletion.
    Recursive_ActivateAll();
    Preparable_PrepareAll();
    // The newest go first, since later definitions are built over earlier ones. The definitions
    // themselves are freed after all these run times are gone, and the tracked operands follow in
    // the base TearDown.
    for (auto made = made_.rbegin(); made != made_.rend(); ++made) DeleteRunTimes(made->get());
    made_.clear();
    ColumnTest::TearDown();
    for (uint32_t kind = 0; kind < kBagRunTime_KindCount; ++kind) Bag_SetRunTimeFactory(kind, nullptr);
    Depletable_DeleteRegistry();
    Timer_Reset();
  }

  // A definition whose run times the fixture deletes.
  template <class Kind, class... Args>
  Kind& Make(Args&&... args) {
    // The fixture owns the object, so the reference stays good until TearDown, and a test may
    // define bags in terms of each other.
    auto* object = new Kind(std::forward<Args>(args)...);
    made_.emplace_back(object);
    return *object;
  }
  static BagRunTime* Run(Bag* bag) { return BagRunTime_Of(bag, {}); }
  Recno_Ref Nat(uint32_t n) { return HolderOf(&naturals_)->MakeNatural(n); }
  Recno_Ref Pair(uint32_t first, uint32_t second) { return HolderOf(&pairs_)->MakePair(Nat(first), Nat(second)); }

  // The group's items from `start`, "state:items"; the triple's state, then every step's (when not 1).
  static std::string Walk(BagRunTime* bag, const Recno_Ref& group, const Recno_Ref& start = nullptr) {
    // A walk reads like "-2:9 @-2": state -2 and item 9 from the triple, then a step with state -2
    // that found the end. A state is written before the item of its step, and also when that step
    // gives none.
    BagRunTime_Triple triple = bag->NewCursor(group, start);
    std::string text = std::to_string(triple.state) + ":";
    // An empty group should come without a cursor. One that is there anyway adds words to the
    // text, so an expected "1:" checks for both.
    if (!triple.item) return text + (triple.cursor ? " and a cursor" : "");
    std::string items = TextOf(triple.item);
    for (;;) {
      int32_t state = 1;
      Recno_Ref item = triple.cursor->Next(nullptr, state);
      if (state != 1) items += " @" + std::to_string(state);
      if (!item) break;
      items += " " + TextOf(item);
    }
    return text + items;
  }

  GlobalHolder global_{"#global"};
  BoolHolder truth_{"#bool"};
  ConstantHolder naturals_{"#natural"};
  BuildHolder pairs_{"#product(#natural,#natural)", &naturals_, &naturals_};
  ScriptedBag a_{"A", &naturals_, &naturals_};
  ScriptedBag b_{"B", &naturals_, &naturals_};
  ScriptedBag c_{"C", &naturals_, &naturals_};
  ScriptedColumn count_{"count", &naturals_, &naturals_};   // naturals by natural group
  ScriptedColumn condition_{"if", &naturals_, &truth_};
  std::vector<std::unique_ptr<Object> > made_;
};

TEST_F(DerivedBagTest, ASequenceMergesItsOperandsAndGivesACommonItemOnce) {
  a_.script.items = {{"1", {1, 3}}, {"2", {4}}};
  b_.script.items = {{"1", {2, 3}}, {"3", {}}};
  c_.script.items = {{"1", {3, 8}}};
  auto& merged = Make<SequenceBag>("S", Bag_List{&a_, &b_, &c_});
  BagRunTime* run = Run(&merged);
  ASSERT_TRUE(dynamic_cast<Simple<-11>*>(run));
  // A holds 1 and 3, B holds 2 and 3, C holds 3 and 8. The 3 that all of them share is given once,
  // and all three move past it together.
  EXPECT_EQ("1:1 2 3 8", Walk(run, Nat(1)));
  EXPECT_EQ("1:4", Walk(run, Nat(2)));              // the operands without items keep no entry
  EXPECT_EQ("1:", Walk(run, Nat(3)));               // every operand empty: no cursor either
  EXPECT_EQ("1:3 8", Walk(run, Nat(1), Nat(3)));

  // Next with a start skips, in every operand, what lies before it.
  BagRunTime_Triple triple = run->NewCursor(Nat(1), nullptr);
  int32_t state = 0;
  // After the 1, this passes over B's 2 and lands on the common 3. The plain step then gives 8,
  // and a start of 9 lies behind every remaining item and ends the walk.
  EXPECT_EQ("3", TextOf(triple.cursor->Next(Nat(3), state)));
  EXPECT_EQ(1, state);
  EXPECT_EQ("8", TextOf(triple.cursor->Next(nullptr, state)));
  EXPECT_EQ("null", TextOf(triple.cursor->Next(Nat(9), state)));
  // Finished: one more step is a fault of the caller.
  EXPECT_DEATH(triple.cursor->Next(nullptr, state), "Error #7se81");

  // Feed offers the operands' remaining items operand by operand, unmerged.
  triple = run->NewCursor(Nat(1), nullptr);   // 1 given; the heads 2, 3 and 3 wait
  Collector fed;
  triple.cursor->Feed(fed);
  EXPECT_EQ("3 3 8", fed.text);

  // A pending operand makes the group pending; the others still give their items.
  b_.script.state = -4;
  // A step carries B's state just when it moves B. Going from 1 to 2 moves A alone, so it stays at
  // 1. Reaching 3 moves B off its 2 and reaching 8 moves B off its 3, so both show -4. The last
  // step moves C alone.
  EXPECT_EQ("-4:1 2 @-4 3 @-4 8", Walk(run, Nat(1)));
}

TEST_F(DerivedBagTest, ASequenceIsStaticExactlyWhenEveryOperandIsAndAddsTheLevelsUpTo32) {
  a_.script.isStatic = b_.script.isStatic = true;
  auto& both = Make<SequenceBag>("S1", Bag_List{&a_, &b_});
  auto& mixed = Make<SequenceBag>("S2", Bag_List{&a_, &b_, &c_});
  EXPECT_TRUE(both.IsStaticValue());
  EXPECT_FALSE(mixed.IsStaticValue());
  EXPECT_TRUE(dynamic_cast<Static<-11>*>(Run(&both)));
  EXPECT_EQ(0, Run(&both)->GetLevel());
  struct Case {
    uint32_t a, b, c, level;
    int cAsked;   // whether the last operand was asked
  } cases[] = {
      {2, 3, 4, 9, 1},
      {40, 3, 4, 40, 0},   // the first from 32 up is the result
      {20, 12, 4, 32, 0},  // the running sum reaches 32
  };
  // The first row adds up to 2 + 3 + 4 = 9. In the second, A's 40 is returned as it is, not cut to
  // 32. In the third, 20 + 12 = 32 ends the sum before C is asked.
  for (const Case& c : cases) {
    a_.script.level = c.a;
    b_.script.level = c.b;
    c_.script.level = c.c;
    c_.script.levelAsked = 0;
    // Each row needs a new sequence, because a run time keeps the level it first worked out and
    // would answer the next row with the old one.
    auto& sequence = Make<SequenceBag>("S", Bag_List{&a_, &b_, &c_});
    EXPECT_EQ(static_cast<int32_t>(c.level), Run(&sequence)->GetLevel());
    EXPECT_EQ(c.cAsked, c_.script.levelAsked);
    Run(&sequence)->GetLevel();   // kept
    EXPECT_EQ(c.cAsked, c_.script.levelAsked);
  }
}

TEST_F(DerivedBagTest, AConstantBagCountsFromOneToTheColumnsValue) {
  count_.script.value = [&](const Recno_Ref& group) {
    uint32_t n = group->ConstantValue();
    return n == 9 ? nullptr : Nat(n);   // C(g) = g; null at 9
  };
  auto& constant = Make<ConstantBag>("K", &count_, &naturals_);
  BagRunTime* run = Run(&constant);
  EXPECT_EQ("1:1 2 3", Walk(run, Nat(3)));
  EXPECT_EQ("1:2 3", Walk(run, Nat(3), Nat(2)));
  // The start 5 lies beyond the count of 3, so the group is empty from there, while the state
  // remains that of the column.
  EXPECT_EQ("1:", Walk(run, Nat(3), Nat(5)));
  count_.script.state = -3;
  EXPECT_EQ("-3:", Walk(run, Nat(9)));   // null (as 0 is, for naturals): empty, with the column's state
  EXPECT_EQ(run->GetGroupHolder(), HolderOf(&naturals_));

  // Next with an item lands on that item's natural; past n the group ends.
  BagRunTime_Triple triple = run->NewCursor(Nat(13), nullptr);
  int32_t state = 0;
  EXPECT_EQ("7", TextOf(triple.cursor->Next(Nat(7), state)));
  EXPECT_EQ(1, state);
  EXPECT_EQ("null", TextOf(triple.cursor->Next(Nat(14), state)));

  // Fed after two steps from 1 (current 3), it offers every third natural up to n.
  triple = run->NewCursor(Nat(13), nullptr);
  triple.cursor->Next(nullptr, state);
  triple.cursor->Next(nullptr, state);
  Collector strided;
  triple.cursor->Feed(strided);
  EXPECT_EQ("6 9 12", strided.text);
  triple = run->NewCursor(Nat(13), Nat(10));
  // A cursor that has not been stepped feeds every natural, wherever it started: from 10 come 11,
  // 12 and 13. Compare the feed above, where two steps had widened the stride to 3.
  Collector fresh;
  triple.cursor->Feed(fresh);
  EXPECT_EQ("11 12 13", fresh.text);
  triple = run->NewCursor(Nat(13), nullptr);
  Collector refusing(2);
  triple.cursor->Feed(refusing);
  EXPECT_EQ("2 3", refusing.text);
}

TEST_F(DerivedBagTest, ConditionalAndDereferenceBagsHandOutTheChosenBagsCursorWithTheSelectorsState) {
  a_.script.items = {{"1", {1, 2}}, {"2", {5}}, {"7", {7, 8}}};
  b_.script.items = {{"1", {3}}, {"2", {6}}};
  // Group 1 gives true, 3 gives null and the others false, so the group number alone picks the
  // branch in the table below.
  condition_.script.value = [&](const Recno_Ref& group) {
    uint32_t n = group->ConstantValue();
    return n == 3 ? nullptr : HolderOf(&truth_)->MakeBool(n == 1);
  };
  count_.script.value = [&](const Recno_Ref& group) {
    uint32_t n = group->ConstantValue();
    return n == 3 ? nullptr : Nat(7);   // every group but 3 reads A at 7
  };
  auto& conditional = Make<ConditionalBag>("if", &condition_, &a_, &b_);
  auto& dereference = Make<DereferenceBag>("deref", &count_, &a_);
  BagRunTime* choose = Run(&conditional);
  BagRunTime* read = Run(&dereference);
  struct Case {
    const char* what;
    BagRunTime* bag;
    uint32_t group;
    int32_t selectorState;
    bool tooLong;
    const char* walk;
  } cases[] = {
      {"true", choose, 1, 1, false, "1:1 2"},
      {"false", choose, 2, 1, false, "1:6"},
      {"null condition", choose, 3, -2, false, "-2:"},
      {"true but pending", choose, 1, -2, false, "-2:1 2"},
      {"out of budget", choose, 1, 1, true, "-1:"},
      {"dereferenced", read, 1, 1, false, "1:7 8"},
      {"another group, the same items", read, 2, 1, false, "1:7 8"},
      {"null reference", read, 3, 5, false, "5:"},
      {"pending reference", read, 2, -3, false, "-3:7 8"},
      {"dereference out of budget", read, 2, 1, true, "-1:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    condition_.script.state = count_.script.state = c.selectorState;
    // The counts start from 0 in each row, so that the check at the end of the loop sees this
    // row's openings alone.
    a_.script.opened = b_.script.opened = 0;
    Timer_Start();
    // With the time flagged as used up, the bag must answer with state -1 and no items, and must
    // do so before it opens an operand. The reset after the walk keeps the flag from reaching the
    // next row.
    if (c.tooLong) Timer_FlagTooLong();
    EXPECT_EQ(c.walk, Walk(c.bag, Nat(c.group)));
    Timer_Reset();
    if (c.tooLong) {
      EXPECT_EQ(0, a_.script.opened + b_.script.opened);
    }
  }
  // The last row opened nothing because of the flag, so this entry comes from the row before it,
  // where group 2 was read at 7.
  EXPECT_EQ(a_.script.groups.back(), "7");   // the dereference opened A at C(g)
  EXPECT_EQ(HolderOf(&naturals_), read->GetGroupHolder());
}

TEST_F(DerivedBagTest, AnEnumeratedBagReadsTheBagItsSelectorNumbers) {
  a_.script.items = {{"1", {1}}};
  b_.script.items = {{"1", {2}}};
  // The selector reads this variable by reference, so one run time serves all rounds. The value 99
  // makes the selector null.
  uint32_t selected = 0;
  count_.script.value = [&](const Recno_Ref&) { return selected == 99 ? nullptr : Nat(selected); };
  count_.script.state = -6;   // never reported: the selector is read without a state
  b_.script.state = 4;
  auto& enumerated = Make<EnumeratedBag>("E", &count_, Bag_List{&a_, &b_});
  BagRunTime* run = Run(&enumerated);
  for (auto [k, walk] : std::vector<std::pair<uint32_t, const char*> >{
           {1, "1:1"}, {2, "4:2 @4"}, {3, "1:"}, {0, "1:"}, {99, "1:"}}) {
    SCOPED_TRACE(k);
    selected = k;
    // Bags are numbered from 1. The numbers 0 and 3 lie outside the two bags and, like null, give
    // an empty group with state 1. For 2 the state 4 is B's own, and the selector's -6 appears
    // nowhere.
    EXPECT_EQ(walk, Walk(run, Nat(1)));
  }
  // The level: the largest of the bags', the selector not asked; masks reach the bags only.
  a_.script.level = 3;
  b_.script.level = 5;
  count_.script.level = 40;
  // The largest of 3 and 5 is 5. Had the selector counted, its 40 would have shown.
  EXPECT_EQ(5, run->GetLevel());
  run->SetFlags(2);
  EXPECT_EQ(std::vector<uint32_t>{2}, a_.script.masks);
  EXPECT_EQ(std::vector<uint32_t>{2}, b_.script.masks);
  EXPECT_TRUE(count_.script.masks.empty());
  // A local is enough here: the run time is asked for in the death test's child process, so the
  // parent has nothing to delete.
  EnumeratedBag none("none", &count_, {});
  EXPECT_DEATH(Run(&none), "Error #7en15");
}

TEST_F(DerivedBagTest, ANestBagPairsTheGroupWithEachItemAndResumesAtAPairsPosition) {
  a_.script.items = {{"5", {1, 3, 5}}};
  auto& nest = Make<NestBag>("N", &a_, &pairs_);
  BagRunTime* run = Run(&nest);
  std::string all = Walk(run, Nat(5));
  EXPECT_EQ("1:" + TextOf(Pair(5, 1)) + " " + TextOf(Pair(5, 3)) + " " + TextOf(Pair(5, 5)), all);
  // A start is a pair, and its first component is compared with the group first. At group 5, a
  // start in 4 leaves all items, one in 6 leaves none, and (5, 2) passes its 2 on to A, which
  // resumes at 3.
  EXPECT_EQ(all, Walk(run, Nat(5), Pair(4, 9)));   // the start's group lies before g
  EXPECT_EQ("1:", Walk(run, Nat(5), Pair(6, 1)));  // ... after g
  EXPECT_EQ("1:" + TextOf(Pair(5, 3)) + " " + TextOf(Pair(5, 5)), Walk(run, Nat(5), Pair(5, 2)));
  EXPECT_EQ("1:", Walk(run, nullptr, Pair(5, 2)));

  BagRunTime_Triple triple = run->NewCursor(Nat(5), nullptr);
  int32_t state = 0;
  // Next uses the pair in the same way: (5, 4) lies in this group, so A seeks 4 and finds 5, while
  // (6, 1) lies behind the group and ends it.
  EXPECT_EQ(TextOf(Pair(5, 5)), TextOf(triple.cursor->Next(Pair(5, 4), state)));
  EXPECT_EQ("null", TextOf(triple.cursor->Next(Pair(6, 1), state)));
  triple = run->NewCursor(Nat(5), nullptr);
  Collector fed;
  // Feed wraps each of A's remaining items in a pair with the group, so the receiver sees (5, 3)
  // and (5, 5), not 3 and 5.
  triple.cursor->Feed(fed);
  EXPECT_EQ(TextOf(Pair(5, 3)) + " " + TextOf(Pair(5, 5)), fed.text);
}

TEST_F(DerivedBagTest, SelfAndNullBagsNeedNoOperandRunTimes) {
  auto& self = Make<SelfBag>("self", &naturals_);
  auto& none = Make<NullBag>("none", &global_, &naturals_);
  BagRunTime* run = Run(&self);
  EXPECT_EQ("1:4", Walk(run, Nat(4)));
  EXPECT_EQ("1:4", Walk(run, Nat(4), Nat(4)));
  // The group is its own single item, so the start merely decides whether it is still ahead. A
  // start of 2 or 4 keeps the 4, and 5 drops it. A null group has no item at all.
  EXPECT_EQ("1:4", Walk(run, Nat(4), Nat(2)));
  EXPECT_EQ("1:", Walk(run, Nat(4), Nat(5)));
  EXPECT_EQ("1:", Walk(run, nullptr, Nat(5)));
  EXPECT_EQ("1:", Walk(Run(&none), HolderOf(&global_)->GetGlobal()));
  EXPECT_EQ(0, run->GetLevel());
  EXPECT_EQ(HolderOf(&naturals_), run->GetElementHolder());
  EXPECT_EQ(HolderOf(&naturals_), run->GetGroupHolder());
}

TEST_F(DerivedBagTest, SimpleDerivedLevelsAndMasksFollowTheirOperands) {
  // The makers build a new bag at each call. A level is fixed at the preparation, so a bag from an
  // earlier row could not show the effect of new operand levels.
  std::function<Bag*()> conditional = [&] { return &Make<ConditionalBag>("if", &condition_, &a_, &b_); };
  std::function<Bag*()> dereference = [&] { return &Make<DereferenceBag>("deref", &count_, &a_); };
  std::function<Bag*()> constant = [&] { return &Make<ConstantBag>("K", &count_, &naturals_); };
  std::function<Bag*()> nest = [&] { return &Make<NestBag>("N", &a_, &pairs_); };
  struct Case {
    const char* what;
    std::function<Bag*()>* make;
    uint32_t condition, count, a, b;
    int32_t level;
  } cases[] = {
      {"conditional", &conditional, 2, 0, 3, 5, 7},
      {"conditional, deep condition", &conditional, 33, 0, 3, 5, 33},
      {"conditional, deep then", &conditional, 2, 0, 40, 5, 40},
      {"conditional, deep else", &conditional, 2, 0, 3, 50, 32},
      {"dereference", &dereference, 0, 4, 6, 0, 10},
      {"dereference, deep reference", &dereference, 0, 35, 6, 0, 35},
      {"constant", &constant, 0, 4, 0, 0, 4},
      {"nest", &nest, 0, 0, 6, 0, 6},
  };
  // A conditional bag adds the condition to the deeper branch: 2 + max(3, 5) = 7. A condition of
  // 33 or a then-branch of 40 is returned as it is, while an else-branch of 50 ends at 32. A
  // dereference adds reference and bag, 4 + 6 = 10. The constant and nest bags take over the level
  // of their one operand.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    condition_.script.level = c.condition;
    count_.script.level = c.count;
    a_.script.level = c.a;
    b_.script.level = c.b;
    BagRunTime* run = Run((*c.make)());
    Preparable_PrepareAll();
    EXPECT_EQ(c.level, run->GetLevel());
    // With all operands now at 1, a level worked out anew would differ from the expected one, so
    // an unchanged answer shows that it was kept.
    condition_.script.level = count_.script.level = a_.script.level = b_.script.level = 1;
    EXPECT_EQ(c.level, run->GetLevel());   // computed once, at the preparation
  }
  // A mask goes on, in operand order, only while it brings a new bit.
  BagRunTime* run = Run(conditional());
  run->SetFlags(1);
  // The 3 contains the new bit 2 but also bit 1, which was already seen, so it is stopped whole
  // and the operands receive 1 and 4.
  run->SetFlags(3);
  run->SetFlags(4);
  EXPECT_EQ((std::vector<uint32_t>{1, 4}), condition_.script.masks);
  EXPECT_EQ((std::vector<uint32_t>{1, 4}), a_.script.masks);
  EXPECT_EQ((std::vector<uint32_t>{1, 4}), b_.script.masks);
  // The flavour: static exactly when the operands are.
  a_.script.isStatic = b_.script.isStatic = condition_.isStatic = count_.isStatic = true;
  for (auto* make : {&conditional, &dereference, &constant, &nest}) {
    Bag* bag = (*make)();
    EXPECT_TRUE(bag->IsStaticValue()) << bag->GetName();
    // The scripts still have level 1 from the loop above, so the 0 shows that a static flavour
    // does not take its level from its operands.
    EXPECT_EQ(0, Run(bag)->GetLevel()) << bag->GetName();
  }
}

TEST_F(DerivedBagTest, AForwardBagReadsItsTargetFromTheActivationPassOn) {
  a_.script.items = {{"1", {1, 2}}};
  a_.script.level = 7;
  auto& plain = Make<ForwardBag>("F", &naturals_, &naturals_, false);
  auto& fixed = Make<ForwardBag>("FS", &naturals_, &naturals_, true);
  auto& undefined = Make<ForwardBag>("FU", &naturals_, &naturals_, false);
  plain.Define(&b_);
  plain.Define(&a_);   // the second definition holds
  fixed.Define(&a_);
  BagRunTime* forward = Run(&plain);
  BagRunTime* staticForward = Run(&fixed);
  // The undefined bag gets its class here, at the first request for its run time. That is why
  // defining it further down changes nothing for this run time.
  BagRunTime* empty = Run(&undefined);
  ASSERT_TRUE(dynamic_cast<Simple<-6>*>(forward));
  ASSERT_TRUE(dynamic_cast<Static<-6>*>(staticForward));
  ASSERT_TRUE(dynamic_cast<BagRunTime_Adaptor<ForwardBag_Null<-1> >*>(empty));
  auto& impl = static_cast<Simple<-6>*>(forward)->Implementation();
  // Making the run time does not yet bind it. This lets forward bags be defined in a circle, since
  // no run time has to exist before the other.
  EXPECT_EQ(nullptr, impl.TargetRunTime());
  Recursive_ActivateAll();
  EXPECT_EQ(Run(&a_), impl.TargetRunTime());
  undefined.Define(&a_);   // too late: its run time stays empty
  EXPECT_EQ("1:1 2", Walk(forward, Nat(1)));
  EXPECT_EQ("1:1 2", Walk(staticForward, Nat(1)));
  EXPECT_EQ("1:", Walk(empty, Nat(1)));
  // A's level is 7, yet the plain forward bag answers 32 and the static one 0. Neither asks A, as
  // the count of 0 below confirms.
  EXPECT_EQ(32, forward->GetLevel());   // fixed: the target is not asked
  EXPECT_EQ(0, staticForward->GetLevel());
  EXPECT_EQ(0, empty->GetLevel());
  EXPECT_EQ(0, a_.script.levelAsked);
  // The empty run time has no target to pass a mask to, even though its definition has one by now.
  empty->SetFlags(1);
  EXPECT_TRUE(a_.script.masks.empty());
  forward->SetFlags(1);
  EXPECT_EQ(std::vector<uint32_t>{1}, a_.script.masks);
  // A run time first read before the pass binds itself then.
  auto& late = Make<ForwardBag>("FL", &naturals_, &naturals_, true);
  late.Define(&a_);
  EXPECT_EQ("1:1 2", Walk(Run(&late), Nat(1)));
}

TEST_F(DerivedBagTest, ForwardBagsDefinedAsEachOthersTargetsPassAMaskOnOnceEach) {
  auto& first = Make<ForwardBag>("F1", &naturals_, &naturals_, false);
  auto& second = Make<ForwardBag>("F2", &naturals_, &naturals_, false);
  first.Define(&second);
  second.Define(&first);
  auto* one = static_cast<Simple<-6>*>(Run(&first));
  auto* two = static_cast<Simple<-6>*>(Run(&second));
  // The pass comes after both run times have been requested, so that each can be bound to the
  // other.
  Recursive_ActivateAll();
  Preparable_PrepareAll();   // the fixed level: no walk around the cycle
  EXPECT_EQ(32, one->GetLevel());
  EXPECT_EQ(one, two->Implementation().TargetRunTime());
  // The mask goes from F1 to F2 and back to F1, which has seen bit 1 by then and ends the round.
  // Without that stop the two would call each other without end.
  one->SetFlags(1);
  EXPECT_EQ(1u, one->Flags());
  EXPECT_EQ(1u, two->Flags());
  // The activation bits took the mask in each: a second pass of the same bit
  // stops at once even where the flag word would not stop it.
  EXPECT_TRUE(one->Implementation().TestAndSet(1));
  EXPECT_TRUE(two->Implementation().TestAndSet(1));
  // Neither bit of 6 was seen before, so the mask makes one round again, this time from F2, and
  // both flags become 1 + 6 = 7.
  two->SetFlags(6);
  EXPECT_EQ(7u, one->Flags());
  EXPECT_EQ(7u, two->Flags());
}

// Reading a cycle of forward bags, or a chain into one, stops with a usage error naming the bag read;
// a forward bag read again through another bag (at another group) is an ordinary recursion.
TEST_F(DerivedBagTest, ReadingACycleOfForwardBagsIsAUsageError) {
  auto& first = Make<ForwardBag>("F1", &naturals_, &naturals_, false);
  auto& second = Make<ForwardBag>("F2", &naturals_, &naturals_, true);
  auto& into = Make<ForwardBag>("F3", &naturals_, &naturals_, false);
  first.Define(&second);
  second.Define(&first);
  into.Define(&first);
  a_.script.items = {{"1", {1}}, {"2", {4}}, {"3", {2}}};
  count_.script.value = [&](const Recno_Ref& group) {
    uint32_t n = group->ConstantValue();
    // The null at 1 and below ends the recursion: the dereference then gives an empty group and
    // does not read the forward bag again.
    return n <= 1 ? nullptr : Nat(n - 1);
  };
  auto& down = Make<ForwardBag>("FD", &naturals_, &naturals_, false);
  auto& below = Make<DereferenceBag>("below", &count_, &down);
  auto& all = Make<SequenceBag>("all", Bag_List{&a_, &below});   // A at g, g - 1, ..., 1
  // Defined last because the sequence contains the dereference, which in turn contains this
  // forward bag. The forward bag is what allows the circle to be closed.
  down.Define(&all);
  for (Bag* bag : std::initializer_list<Bag*>{&first, &second, &into, &down}) Run(bag);
  Recursive_ActivateAll();
  EXPECT_DEATH(Walk(Run(&first), Nat(1)),
               "Usage Error: ForwardBag F1 is defined through a cycle of forward bags!");
  EXPECT_DEATH(Walk(Run(&second), Nat(1)), "ForwardBag F2 is defined");
  EXPECT_DEATH(Walk(Run(&into), Nat(1)), "ForwardBag F3 is defined");
  // Group 3 merges A at 3, which is {2}, with the bag at 2, which merges {4} with the bag at 1,
  // which is {1}. The result is 1 2 4. The same forward bag is read three times on the way, but at
  // a different group each time, so this is no cycle.
  EXPECT_EQ("1:1 2 4", Walk(Run(&down), Nat(3)));
}

// "Shape" has the members b (naturals), a (naturals) and c (the global holder): in name order a 0, b 1, c 2.
class VirtualBagTest : public DerivedBagTest {
 protected:
  void SetUp() override {
    DerivedBagTest::SetUp();
    shape_ = std::make_unique<VirtualHolder>("Shape");
    // The members are made out of name order on purpose of the checks: their ranks follow the
    // names, so a is 0 although b was made first. The holder must exist before its members, which
    // are built with a pointer to it.
    b_member_ = std::make_unique<InheritColumn>(shape_.get(), &naturals_, "b");
    a_member_ = std::make_unique<InheritColumn>(shape_.get(), &naturals_, "a");
    c_member_ = std::make_unique<InheritColumn>(shape_.get(), &global_, "c");
    shapePairs_ = std::make_unique<BuildHolder>("#product(Shape,#natural)", shape_.get(), &naturals_);
    Track({shape_.get(), shapePairs_.get(), a_member_.get(), b_member_.get(), c_member_.get(), &onGlobal_});
  }
  void TearDown() override {
    // The base goes first because it deletes run times through the tracked definitions, which must
    // still exist. After that the pair holder and the members are freed before the holder they
    // point to.
    DerivedBagTest::TearDown();
    shapePairs_.reset();
    a_member_.reset();
    b_member_.reset();
    c_member_.reset();
    shape_.reset();
  }
  Recno_Ref Shape(uint32_t rank, const Recno_Ref& nested) {
    // The nested record must belong to the member's holder: a natural for ranks 0 and 1, the
    // global record for rank 2.
    return HolderOf(shape_.get())->MakeDescendant(rank, nested);
  }

  std::unique_ptr<VirtualHolder> shape_;
  std::unique_ptr<InheritColumn> a_member_, b_member_, c_member_;
  std::unique_ptr<BuildHolder> shapePairs_;
  ScriptedBag onGlobal_{"G", &naturals_, &naturals_};   // read at the pair's second component
};

TEST_F(VirtualBagTest, AVirtualBagReadsTheImplementationOfTheGroupsMember) {
  a_.script.items = {{"4", {1, 2}}};
  b_.script.items = {{"4", {9}}};
  b_.script.state = -2;
  auto& bag = Make<VirtualBag>("V", shape_.get(), &naturals_, false);
  bag.AddImplementation("b", &b_);
  bag.AddImplementation("a", &a_);
  bag.AddImplementation("a", &c_);   // the first registration stays
  // The numbers here are not the ranks in name order: b has 0 and a has 1. The run time's
  // partitions below do follow the ranks, with a first, so an index from one list must not be used
  // in the other.
  EXPECT_EQ((VirtualBag_Implementations{{0, &b_}, {1, &a_}}), bag.Implementations());
  EXPECT_DEATH(bag.AddImplementation("d", &a_), "Error #6vi29");
  BagRunTime* run = Run(&bag);
  ASSERT_TRUE(dynamic_cast<Simple<-73>*>(run));
  Recursive_ActivateAll();
  auto& prototype = static_cast<Simple<-73>*>(run)->Implementation();
  // The partitions are compared after the activation pass. Rank 2 holds null because c has no
  // implementation, and a group of that member is read as empty.
  EXPECT_EQ((std::vector<BagRunTime*>{Run(&a_), Run(&b_), nullptr}), prototype.Partitions());
  HolderRunTime_Base* shapes = HolderOf(shape_.get());
  struct Case {
    const char* what;
    Recno_Ref group;
    const char* walk;
  } cases[] = {
      {"a", Shape(0, Nat(4)), "1:1 2"},
      {"b, pending", Shape(1, Nat(4)), "-2:9 @-2"},
      {"c: no implementation", Shape(2, HolderOf(&global_)->GetGlobal()), "1:"},
      {"the lowest bound", shapes->GetMinimum(), "1:"},
      {"the highest bound", shapes->GetMaximum(), "1:"},
      {"null", nullptr, "1:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // An implementation's state is handed through unchanged, so b's -2 shows both in the triple
    // and in the step that finds the end. Groups that belong to no implemented member give state 1
    // and no items.
    EXPECT_EQ(c.walk, Walk(run, c.group));
  }
  BagRunTime_Triple triple = run->NewCursor(Shape(0, Nat(4)), Nat(2));
  EXPECT_EQ("2", TextOf(triple.item));
  EXPECT_TRUE(dynamic_cast<BagRunTime_RecnoRefToRecnoCursor<HolderRunTime_Base>*>(triple.cursor.get()));
  EXPECT_EQ(HolderOf(shape_.get()), run->GetGroupHolder());
  // This empties the definition's list of implementations, so it comes after the last read of the
  // bag.
  bag.Deplete();
  EXPECT_TRUE(bag.Implementations().empty());
}

TEST_F(VirtualBagTest, APairGroupIsReadAtTheMembersOwnPairOrAtItsSecondComponentForAGlobalMember) {
  ScriptedBag onPairs{"P", &pairs_, &naturals_};
  Owned owned({&onPairs});
  onPairs.script.items = {{TextOf(Pair(4, 7)), {3}}};
  onGlobal_.script.items = {{"7", {5, 6}}};
  auto& bag = Make<VirtualBag>("V", shapePairs_.get(), &naturals_, true);
  bag.AddImplementation("a", &onPairs);
  bag.AddImplementation("c", &onGlobal_);
  BagRunTime* run = Run(&bag);
  // The last constructor argument decides the class: true gives this static kind, and false gave
  // the simple one in the test above.
  ASSERT_TRUE(dynamic_cast<Static<-8>*>(run));
  Recursive_ActivateAll();
  HolderRunTime_Base* groups = HolderOf(shapePairs_.get());
  // For member a the shape is taken off and its bag is read at (4, 7). Member c nests the global
  // record, which carries nothing, so its bag is read at the plain 7. Member b has no
  // implementation, and a null first component names no member, so both are empty.
  EXPECT_EQ("1:3", Walk(run, groups->MakePair(Shape(0, Nat(4)), Nat(7))));
  EXPECT_EQ("1:5 6", Walk(run, groups->MakePair(Shape(2, HolderOf(&global_)->GetGlobal()), Nat(7))));
  EXPECT_EQ("1:", Walk(run, groups->MakePair(Shape(1, Nat(4)), Nat(7))));
  EXPECT_EQ("1:", Walk(run, groups->MakePair(nullptr, Nat(7))));
  EXPECT_EQ(0, run->GetLevel());
}

TEST_F(VirtualBagTest, AVirtualBagAmongItsOwnImplementationsHas32AndPassesAMaskOnOnce) {
  a_.script.level = 3;
  b_.script.level = 5;
  auto& plain = Make<VirtualBag>("V1", shape_.get(), &naturals_, false);
  plain.AddImplementation("a", &a_);
  plain.AddImplementation("b", &b_);
  auto& looped = Make<VirtualBag>("V2", shape_.get(), &naturals_, false);
  ScriptedBag onShape{"X", shape_.get(), &naturals_};
  Owned owned({&onShape});
  auto& back = Make<SequenceBag>("S", Bag_List{&looped, &onShape});   // leads back to the virtual bag
  looped.AddImplementation("a", &a_);
  // This closes the circle: the virtual bag reads the sequence for member b, and the sequence
  // reads the virtual bag again.
  looped.AddImplementation("b", &back);
  BagRunTime* shallow = Run(&plain);
  BagRunTime* deep = Run(&looped);
  // The level is the largest among the implementations, max(3, 5) = 5.
  EXPECT_EQ(5, shallow->GetLevel());   // before the passes: activated on first use
  Recursive_ActivateAll();
  Preparable_PrepareAll();
  // Working out the level comes back to this same bag, and the answer is then the deep level 32
  // instead of an endless walk.
  EXPECT_EQ(32, deep->GetLevel());
  EXPECT_TRUE(static_cast<Simple<-73>*>(deep)->Implementation().IsBusy());   // remembered as deep
  deep->SetFlags(1);
  deep->SetFlags(2);
  // The sequence sends each mask back to the virtual bag, where it stops. Both operands therefore
  // receive 1 and 2 a single time each.
  EXPECT_EQ((std::vector<uint32_t>{1, 2}), a_.script.masks);
  EXPECT_EQ((std::vector<uint32_t>{1, 2}), onShape.script.masks);
}

}  // namespace

namespace {


// Over the dependency engine and a store, for the free bags and the categorizer and sorter kinds.
class LoadedDerivedBagTest : public EngineColumnTest {
 protected:
  void SetUp() override {
    EngineColumnTest::SetUp();
    BagRunTime_RegisterFactories();
    Shareable_OpenPhase();   // select, equal and conditional columns
  }
  void TearDown() override {
    // The order matters: the passes come first, then the run times go, then the loaded objects
    // they were made from. The phase, the sorters and the clients are closed before the base takes
    // down the engine and the store.
    Recursive_ActivateAll();
    Preparable_PrepareAll();
    DeleteLoadedRunTimes();
    ZuvTest_DeleteLoaded();
    Shareable_ClosePhase();
    Sorter_Registry::DestroyAll();
    Client_Clear();
    EngineColumnTest::TearDown();
    for (uint32_t kind = 0; kind < kBagRunTime_KindCount; ++kind) Bag_SetRunTimeFactory(kind, nullptr);
  }
  // Loads the file, keeping the node table's objects by node index (null where a node built nothing).
  void LoadNodes(const std::string& description) {
    ByteCode code;
    ASSERT_TRUE(ZuvTest_ReadTier(description, dir_.File("app.tier"), code));
    // An entry is added for each node, even one that built nothing, so an index here equals the
    // node's number in the description. The list of loaded objects has no such match, and the rows
    // of the test rely on it.
    ZuvTest_LoadNodes(code, [&](uint32_t index) { nodes_.push_back(Loader_Object(index)); });
    Loader_End();
    ASSERT_FALSE(code.Failed());
  }
  BagRunTime* Bag(size_t index) { return BagRunTime_Of(nodes_.at(index)->AsBag(), {}); }
  HolderRunTime_Base* Holder(size_t index) { return HolderOf(nodes_.at(index)->AsHolder()); }

  std::vector<Object*> nodes_;
  // The group's items, as text.
  static std::string Items(BagRunTime* bag, const Recno_Ref& group) {
    std::string text;
    BagRunTime_Triple triple = bag->NewCursor(group, nullptr);
    for (Recno_Ref item = triple.item; item;) {
      text += (text.empty() ? "" : " ") + TextOf(item);
      int32_t state = 1;
      item = triple.cursor->Next(nullptr, state);
    }
    return text;
  }
};

TEST_F(LoadedDerivedBagTest, EveryDerivedKindLoadsAndReadsFromABytecodeFile) {
  LoadNodes(kLoadedBags);
  // The run's start: the bags' run times, then the activation and preparation passes.
  // Imported bags have none until a server connection brings it.
  for (Object* object : Run_GetLoadedObjects())
    if (object->AsBag() && !object->AsBag()->IsImported()) BagRunTime_Of(object->AsBag(), {});
  // All run times exist before the passes, so that forward and virtual bags can bind to them and
  // levels can be worked out over complete operands.
  Recursive_ActivateAll();
  Preparable_PrepareAll();
  Recno_Ref global = Holder(0)->GetGlobal();
  HolderRunTime_Base* naturals = Holder(1);
  auto insert = [&](size_t bag, const Recno_Ref& group, std::vector<Recno_Ref> items) {
    // Insert takes the item first and the group second, the reverse of how the helper lists them.
    for (const Recno_Ref& item : items) Bag(bag)->Insert(item, group);
  };
  auto nat = [&](uint32_t n) { return naturals->MakeNatural(n); };
  auto pair = [&](uint32_t a, uint32_t b) { return Holder(15)->MakePair(nat(a), nat(b)); };
  insert(34, global, {nat(1), nat(2), nat(3), nat(5)});
  insert(35, global, {pair(1, 1), pair(2, 1), pair(2, 2), pair(3, 2), pair(4, 1)});
  insert(48, nat(1), {global});
  insert(51, nat(1), {nat(10)});
  insert(51, nat(2), {nat(20), nat(21)});
  // Node 34 has 1, 2, 3 and 5 but no 4. The union row accordingly expects 10, 20, 21 and 50, and
  // no 40.
  insert(51, nat(4), {nat(40)});
  insert(51, nat(5), {nat(50)});
  // Nodes 34 and 53 share 2, 3 and 5, which is what the intersection row expects. The 1 is missing
  // here and the 4 is missing there.
  insert(53, global, {nat(2), nat(3), nat(4), nat(5)});
  // Derived contents settle over several rounds, so the engine runs until it reports nothing more
  // to do. The guard ends the loop after 100000 rounds, so that a computation that never settles
  // fails the checks below instead of hanging the test.
  for (int guard = 0; guard < 100000 && Depend_Recalculate(); ++guard) {
  }
  struct Case {
    const char* what;
    size_t node;
    Recno_Ref group;
    std::string items;
  } cases[] = {
      {"constant", 5, global, "1 2 3"},
      {"sequence", 7, global, "1 2 3"},
      {"self", 8, naturals->MakeNatural(4), "4"},
      {"dereference", 11, global, "1 2 3"},
      {"conditional", 13, global, "1 2"},
      {"enumerated", 14, global, "1 2"},
      {"nest", 16, naturals->MakeNatural(4), "(4x1) (4x2) (4x3)"},
      {"forward", 17, global, "1 2 3"},
      {"static forward", 18, global, "1 2"},
      {"undefined forward", 20, global, ""},
      {"null", 21, global, ""},
      {"virtual", 25, Holder(22)->MakeDescendant(1, naturals->MakeNatural(4)), "1 2 3"},
      {"virtual, no implementation", 25, Holder(22)->MakeDescendant(0, global), ""},
      {"static virtual", 31, Holder(22)->MakeDescendant(1, naturals->MakeNatural(4)), "1 2 3"},
      {"free", 34, global, "1 2 3 5"},
      {"equal, one key", 39, global, "(2x1) (2x2)"},
      {"equal, a key range", 41, global, "(2x1) (2x2) (3x2)"},
      {"equal, an item range", 43, global, "2 3"},
      {"equal, through a sorter", 44, global, "(2x2) (3x2)"},
      {"project, the heads", 45, global, "1 2 3 4"},
      {"project, the tails of one head", 46, global, "1 2"},
      {"project, through a categorizer", 47, global, "1 2"},
      {"project, keeping order", 50, nat(1), "7"},
      {"union", 52, global, "10 20 21 50"},
      {"intersection", 72, global, "2 3 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The pairs inserted above explain several rows. Those with head 2 are (2x1) and (2x2), and a
    // range of heads from 2 to 3 adds (3x2). The five pairs have the heads 1, 2, 2, 3 and 4, and
    // the projection gives the repeated 2 once.
    EXPECT_EQ(c.items, Items(Bag(c.node), c.group));
  }
  // Static operands: static flavours, level 0; a forward bag of kind 129 is at 32.
  EXPECT_EQ(0, Bag(7)->GetLevel());
  EXPECT_EQ(0, Bag(18)->GetLevel());
  EXPECT_EQ(32, Bag(17)->GetLevel());
  // A mask reaches the target of a forward bag and the target's operands.
  Bag(17)->SetFlags(8);
  EXPECT_EQ(8u, static_cast<Simple<-6>*>(Bag(17))->Flags());
  EXPECT_EQ(8u, static_cast<Static<-11>*>(Bag(7))->Flags());
  EXPECT_EQ(8u, static_cast<Static<-2>*>(Bag(6))->Flags());
  // The rows that build nothing or a bag without a run time yet.
  EXPECT_EQ(nullptr, nodes_.at(28));
  for (auto [node, name, flag] : std::vector<std::tuple<size_t, const char*, bool> >{{29, "Imported", true},
                                                                                      {30, "Fetched", false}}) {
    // These bags are checked through their definitions alone, because no run time was requested
    // for them at the start.
    auto* imported = dynamic_cast<ImportedBag*>(nodes_.at(node));
    ASSERT_NE(nullptr, imported) << name;
    EXPECT_EQ(name, imported->GetName());
    EXPECT_EQ(flag, imported->Flag());
    EXPECT_EQ("srv", imported->Server());
    EXPECT_EQ(Client_RegisterServer("srv"), imported->ServerIndex());   // one server for both
  }
  EXPECT_EQ(0, Bag(31)->GetLevel());   // 137: static
  EXPECT_EQ(nullptr, dynamic_cast<UnionBag*>(nodes_.at(72)));
}

}  // namespace
