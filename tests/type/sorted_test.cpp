// Sorted vectors and nodes: the binary searches, Unique, building and
// sharing nodes, and the fatal misuses.
#include "type/sorted.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "persist/writetok.h"
#include "support/tempdir.h"

namespace {

// A pair of words in lexicographic order; counts comparisons of an object
// with itself, which the searches must never make.
struct Duo_Value {
  static inline int selfCompared = 0;
  uint32_t a;
  uint32_t b;

  int Compare(const Duo_Value& other) const {
    if (&other == this) ++selfCompared;
    if (a != other.a) return a < other.a ? -1 : 1;
    return (b > other.b) - (b < other.b);
  }
  int CompareFirst(const Duo_Value& other) const {
    if (&other == this) ++selfCompared;
    return (a > other.a) - (a < other.a);
  }
  bool IsEqual(const Duo_Value& other) const { return a == other.a && b == other.b; }
};

Recno_Ref Duo(uint32_t a, uint32_t b = 0) { return Recno_Ref::Adopt(new Recno_Generic<Duo_Value>(Duo_Value{a, b})); }

Recno_Vector VectorOf(std::initializer_list<Recno_Ref> values) {
  Recno_Vector vector;
  for (const Recno_Ref& value : values) vector.PushBack(value);
  return vector;
}

std::vector<std::string> Words(const Recno_Vector& vector) {
  std::vector<std::string> words;
  for (const Recno_Ref& value : vector) {
    if (!value) {
      words.push_back("null");
      continue;
    }
    const auto& duo = static_cast<const Recno_Generic<Duo_Value>&>(*value).payload;
    words.push_back(std::to_string(duo.a) + "." + std::to_string(duo.b));
  }
  return words;
}

class SortedTest : public DataDirTest {
 protected:
  void SetUp() override { Duo_Value::selfCompared = 0; }
};

TEST_F(SortedTest, LowerBoundInBothDirections) {
  Recno_Vector up = VectorOf({Duo(1), Duo(3), Duo(3), Duo(5)});
  Recno_Vector down = VectorOf({Duo(5), Duo(3), Duo(3), Duo(1)});
  struct {
    uint32_t key;
    long ascending, descending;
  } cases[] = {
      {0, 0, 4}, {1, 0, 3}, {2, 1, 3}, {3, 1, 1}, {4, 3, 1}, {5, 3, 0}, {6, 4, 0},
  };
  for (const auto& c : cases) {
    Recno_Ref key = Duo(c.key);
    EXPECT_EQ(c.ascending, Sorted_Shared::LowerBound(up.begin(), up.end(), *key, true) - up.begin()) << c.key;
    EXPECT_EQ(c.descending, Sorted_Shared::LowerBound(down.begin(), down.end(), *key, false) - down.begin())
        << c.key;
  }
  EXPECT_EQ(up.begin(), Sorted_Shared::LowerBound(up.begin(), up.begin(), *Duo(9), true));
}

TEST_F(SortedTest, UpperBoundFirstComparesFirstParts) {
  Recno_Vector up = VectorOf({Duo(1, 1), Duo(1, 2), Duo(2, 1), Duo(3, 0)});
  Recno_Vector down = VectorOf({Duo(3, 0), Duo(2, 1), Duo(1, 2), Duo(1, 1)});
  struct {
    uint32_t a, b;
    long ascending, descending;
  } cases[] = {
      {0, 0, 0, 4}, {1, 9, 2, 4}, {1, 0, 2, 4}, {2, 7, 3, 2}, {3, 5, 4, 1}, {4, 0, 4, 0},
  };
  for (const auto& c : cases) {
    Recno_Ref key = Duo(c.a, c.b);
    EXPECT_EQ(c.ascending, Sorted_Shared::UpperBoundFirst(up.begin(), up.end(), *key, true) - up.begin()) << c.a;
    EXPECT_EQ(c.descending, Sorted_Shared::UpperBoundFirst(down.begin(), down.end(), *key, false) - down.begin())
        << c.a;
  }
}

TEST_F(SortedTest, KeyObjectInTheVectorCountsAsEqualWithoutACall) {
  for (uint32_t at = 0; at < 7; ++at) {
    Recno_Vector vector;
    Recno_Ref key = Duo(at, 1);
    for (uint32_t i = 0; i < 7; ++i) vector.PushBack(i == at ? key : Duo(i, 1));
    EXPECT_EQ(at, Sorted_Shared::LowerBound(vector.begin(), vector.end(), *key, true) - vector.begin());
    EXPECT_EQ(at + 1, Sorted_Shared::UpperBoundFirst(vector.begin(), vector.end(), *key, true) - vector.begin());
  }
  EXPECT_EQ(0, Duo_Value::selfCompared);
}

TEST_F(SortedTest, UniqueDropsRepeatsAndReleasesThem) {
  Recno_Ref a = Duo(1);
  Recno_Ref equal = Duo(1);
  Recno_Ref b = Duo(2);
  Recno_Vector vector = VectorOf({a, a, equal, b, nullptr, nullptr, Duo(3), b});
  EXPECT_EQ(2u, equal->UseCount());  // ours and the vector's
  vector.Unique();
  EXPECT_EQ((std::vector<std::string>{"1.0", "2.0", "null", "3.0", "2.0"}), Words(vector));
  EXPECT_EQ(vector.At(0).Get(), a.Get());
  EXPECT_EQ(1u, equal->UseCount());
}

TEST_F(SortedTest, SetAndClearRelease) {
  Recno_Ref old = Duo(1);
  Recno_Vector vector = VectorOf({old});
  Recno_Vector copy = vector;
  EXPECT_EQ(3u, old->UseCount());
  vector.Set(0, Duo(2));
  EXPECT_EQ(2u, old->UseCount());
  copy.Clear();
  EXPECT_EQ(1u, old->UseCount());
  EXPECT_TRUE(copy.IsEmpty());
  EXPECT_EQ((std::vector<std::string>{"2.0"}), Words(vector));
}

TEST_F(SortedTest, CreateGivesNullOnlyWithoutElementsAndId) {
  Recno_Vector none;
  EXPECT_EQ(nullptr, Sorted_Shared0::Create(none, 0, {}));
  EXPECT_EQ(nullptr, Sorted_Shared1::Create(none, {}, 0));

  Recno_Ref value = Duo(4);
  Recno_Vector one = VectorOf({value});
  const Sorted_Shared* zero = Sorted_Shared0::Create(one, 0, {9});
  const Sorted_Shared* empty = Sorted_Shared1::Create(none, {}, 12);
  ASSERT_NE(nullptr, zero);
  ASSERT_NE(nullptr, empty);
  EXPECT_EQ(0u, zero->Kind());
  EXPECT_EQ(1u, empty->Kind());
  EXPECT_EQ(12u, empty->PrimaryId());
  EXPECT_EQ(1u, zero->UseCount());
  EXPECT_EQ(Sorted_Naturals{9}, zero->Naturals());
  EXPECT_EQ(value.Get(), Sorted_Shared0::VectorOf(zero).At(0).Get());
  EXPECT_EQ(3u, value->UseCount());  // ours, the vector's and the node's

  const Sorted_Shared* held = nullptr;
  Sorted_Shared::AssignRef(held, zero);
  Sorted_Shared::AssignRef(held, zero);
  EXPECT_EQ(2u, zero->UseCount());
  zero->Release();
  Sorted_Shared::AssignRef(held, empty);  // the last use of the kind-0 node goes
  EXPECT_EQ(2u, value->UseCount());
  EXPECT_EQ(2u, empty->UseCount());
  Sorted_Shared::AssignRef(held, nullptr);
  empty->Release();
}

TEST_F(SortedTest, MisusesAreFatal) {
  Recno_Vector one = VectorOf({Duo(1)});
  struct {
    const char* code;
    Sorted_Naturals naturals;
    bool kindOne;
    bool askNaturals;
  } cases[] = {
      {"Error #7so191", {5}, true, true},
      {"Error #7so215", {}, false, false},
      {"Error #7so215", {1, 2}, false, false},
      {"Error #7so197", {}, true, false},
  };
  for (const auto& c : cases) {
    const Sorted_Shared* node =
        c.kindOne ? Sorted_Shared1::Create(one, c.naturals, 1) : Sorted_Shared0::Create(one, 1, c.naturals);
    WriteToken token;
    if (c.askNaturals)
      EXPECT_DEATH(node->Naturals(), c.code);
    else
      EXPECT_DEATH(node->Write(token), c.code);
    node->Release();
  }
}

}  // namespace
