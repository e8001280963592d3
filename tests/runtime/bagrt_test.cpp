// The bag run-time interface: the limited parcel, the static and simple flavours with their flags and
// levels.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/bags.h"
#include "util/alarm.h"

namespace {

using testing::HasSubstr;
using Items = std::vector<uint32_t>;

Items Naturals(const Recno_Vector& vector) {
  Items items;
  for (const Recno_Ref& item : vector) items.push_back(item->ConstantValue());
  return items;
}

class ParcelTest : public BagTest {};

TEST_F(ParcelTest, ACollectionTakesAtMost63ItemsBeforeTheLimit) {
  for (uint32_t i = 1; i <= 101; ++i) Insert(i, 1);
  struct Case {
    uint32_t limit;
    Items expected;
  } cases[] = {
      {0, Range(2, 64)},    // a cursor that has not moved: the 63 that follow
      {2, {}},              // the limit is the first item after the cursor
      {6, Range(2, 5)},
  };
  for (const Case& c : cases) {
    BagRunTime_Triple triple = Run()->NewCursor(Nat(1), nullptr);
    ASSERT_TRUE(triple.cursor);
    Recno_Vector got = BagRunTime_LimitedParcel::Collect(*triple.cursor, c.limit ? Nat(c.limit) : Recno_Ref());
    EXPECT_EQ(c.expected, Naturals(got)) << "limit " << c.limit;
  }
}

// A cursor whose sample is given, and whose feeding takes a given time on the uptime clock.
class Sampled final : public BagRunTime_RecnoCursor {
 public:
  Sampled(std::vector<Recno_Ref> sample, uint32_t milliseconds) : sample_(std::move(sample)), ms_(milliseconds) {}
  void Feed(BagRunTime_ParcelCallback& callback) override {
    now += ms_;
    for (const Recno_Ref& item : sample_)
      if (!callback.Accept(item)) return;
  }
  Recno_Ref Next(const Recno_Ref&, int32_t& state) override {
    state = 1;
    return nullptr;
  }
  static inline uint32_t now = 1000;

 private:
  std::vector<Recno_Ref> sample_;
  uint32_t ms_;
};

TEST_F(ParcelTest, ACollectionIsSortedWithoutRepeatsAndASlowOneIsLogged) {
  Alarm_SetUptimeClock([] { return Sampled::now; });
  Recno_Ref three = Nat(3);
  Sampled fast({three, Nat(1), three, Nat(2), Nat(3)}, 100);
  EXPECT_EQ((Items{1, 2, 3}), Naturals(BagRunTime_LimitedParcel::Collect(fast, nullptr)));
  EXPECT_THAT(Warnings(), testing::Not(HasSubstr("Limited parcel too long")));
  Sampled slow({Nat(4), Nat(4)}, 101);
  EXPECT_EQ((Items{4}), Naturals(BagRunTime_LimitedParcel::Collect(slow, nullptr)));
  EXPECT_THAT(Warnings(), HasSubstr(" : Limited parcel too long 101 ms size 2\n"));
}

// A test kind over one operand bag: its level is the operand's, its mask goes on to it.
constexpr int kTestKind = -99;

class OperandBag : public HeldBag {
 public:
  using HeldBag::HeldBag;
  BagRunTime* NewRunTime(const Object_Context& arguments) override;
  int32_t level = 4;
  int levelAsked = 0;
  std::vector<uint32_t> masks;
};

class OperandRunTime : public BagRunTime {
 public:
  OperandRunTime(OperandBag& bag, const Object_Context& key) : BagRunTime("operand", bag, key), bag_(bag) {}
  BagRunTime_Triple NewCursor(const Recno_Ref&, const Recno_Ref&) override { return {}; }
  int32_t GetLevel() override {
    ++bag_.levelAsked;
    return bag_.level;
  }
  uint32_t SetFlags(uint32_t mask) override {
    bag_.masks.push_back(mask);
    return mask;
  }
  HolderRunTime_Base* GetElementHolder() override { return nullptr; }
  HolderRunTime_Base* GetGroupHolder() override { return nullptr; }

 private:
  OperandBag& bag_;
};

BagRunTime* OperandBag::NewRunTime(const Object_Context& key) { return new OperandRunTime(*this, key); }

}  // namespace

template <>
class SecondaryBag_Kind<kTestKind> {
 public:
  SecondaryBag_Kind(Bag& bag, const Object_Context&)
      : operand_(BagRunTime_Of(Operand(bag), {})) {}
  BagRunTime_Triple NewCursor(const Recno_Ref& group, const Recno_Ref& start) { return operand_->NewCursor(group, start); }
  HolderRunTime_Base* GetElementHolder() { return operand_->GetElementHolder(); }
  HolderRunTime_Base* GetGroupHolder() { return operand_->GetGroupHolder(); }
  void PassFlagsToOperands(uint32_t mask) { operand_->SetFlags(mask); }
  uint32_t ComputeLevel() { return static_cast<uint32_t>(operand_->GetLevel()); }
  static Bag* Operand(Bag& bag);

 private:
  BagRunTime* operand_;
};

namespace {

// The bag under test names its operand through a global: the kind is made from the bag alone.
Bag* theOperand = nullptr;

class DerivedBag : public HeldBag {
 public:
  DerivedBag(std::string_view name, Holder* domain, bool simple) : HeldBag(name, domain, domain), simple_(simple) {}
  BagRunTime* NewRunTime(const Object_Context& key) override {
    if (simple_) return new BagRunTime_Adaptor<SecondaryBag_Simple<kTestKind> >(*this, key);
    return new BagRunTime_Adaptor<SecondaryBag_Static<kTestKind> >(*this, key);
  }

 private:
  bool simple_;
};

class FlavourTest : public BagTest {
 protected:
  ConstantHolder domain_{"#natural"};
  OperandBag operand_{"operand", &domain_, &domain_};
};

TEST_F(FlavourTest, AMaskReachesTheOperandsOnceAndOnlyWithNewBits) {
  theOperand = &operand_;
  DerivedBag derived("derived", &domain_, false);
  ScopedRunTimes owner({&derived, &operand_});
  BagRunTime* bag = BagRunTime_Of(&derived, {});
  EXPECT_EQ(0, bag->GetLevel());   // static
  EXPECT_EQ(1u, bag->SetFlags(1));
  EXPECT_EQ(1u, bag->SetFlags(3));   // one bit set already: nothing changes, nothing passes
  EXPECT_EQ(1u, bag->SetFlags(1));
  EXPECT_EQ(5u, bag->SetFlags(4));
  EXPECT_EQ((std::vector<uint32_t>{1, 4}), operand_.masks);
}

TEST_F(FlavourTest, ASimpleFlavourComputesItsLevelOnceAndKeepsIt) {
  theOperand = &operand_;
  DerivedBag derived("derived", &domain_, true);
  ScopedRunTimes owner({&derived, &operand_});
  BagRunTime* bag = BagRunTime_Of(&derived, {});
  auto& flavour = static_cast<BagRunTime_Adaptor<SecondaryBag_Simple<kTestKind> >*>(bag)->Implementation();
  EXPECT_EQ(0, operand_.levelAsked);
  EXPECT_EQ(4, bag->GetLevel());   // before the prepare pass: computed and kept
  operand_.level = 9;
  EXPECT_EQ(4, bag->GetLevel());
  flavour.Prepare();
  EXPECT_EQ(4, bag->GetLevel());
  EXPECT_EQ(1, operand_.levelAsked);

  DerivedBag unprepared("unprepared", &domain_, true);
  ScopedRunTimes second({&unprepared});
  BagRunTime* other = BagRunTime_Of(&unprepared, {});
  static_cast<BagRunTime_Adaptor<SecondaryBag_Simple<kTestKind> >*>(other)->Implementation().Prepare();
  EXPECT_EQ(9, other->GetLevel());   // the prepare pass computed it
  EXPECT_EQ(2, operand_.levelAsked);
  Preparable_PrepareAll();   // forgets both before they go
}

}  // namespace

Bag* SecondaryBag_Kind<kTestKind>::Operand(Bag&) { return theOperand; }
