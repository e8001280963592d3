// Sorted vectors and nodes: the binary searches, Unique, building and
// sharing nodes, and the fatal misuses.
#include "type/sorted.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "util/writetok.h"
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

// A pair of words whose order key is the first word, exact where the value
// says so (only values whose first word no other value has). Counts Compare.
struct Keyed_Value {
  static inline int compared = 0;
  uint32_t a;
  uint32_t b;
  bool exact;

  int Compare(const Keyed_Value& other) const {
    ++compared;
    if (a != other.a) return a < other.a ? -1 : 1;
    return (b > other.b) - (b < other.b);
  }
  bool IsEqual(const Keyed_Value& other) const { return a == other.a && b == other.b; }
  Recno_OrderKey OrderKey() const { return {a, exact, true}; }
};

Recno_Ref Keyed(uint32_t a, uint32_t b, bool exact = false) {
  return Recno_Ref::Adopt(new Recno_Generic<Keyed_Value>(Keyed_Value{a, b, exact}));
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

// Every start and every key of a range against the plain search by Compare;
// second words below `seconds` (1 where the first words are exact keys).
void ExpectNodeSearchLikeCompare(const Recno_Vector& elements, bool ascending, uint32_t lastA, uint32_t seconds) {
  const Sorted_Shared* node = Sorted_Shared1::Create(elements, Sorted_Naturals(elements.Size(), 0), 1);
  for (uint32_t a = 0; a <= lastA; ++a)
    for (uint32_t b = 0; b < seconds; ++b) {
      Recno_Ref key = Keyed(a, b);
      for (uint32_t from = 0; from <= elements.Size(); ++from) {
        auto plain = Sorted_Shared::LowerBound(elements.begin() + from, elements.end(), *key, ascending) -
                     elements.begin();
        EXPECT_EQ(plain, node->LowerBoundFrom(from, *key, ascending)) << a << "." << b << " from " << from;
      }
    }
  node->Release();
}

TEST_F(SortedTest, NodeSearchByKeysAgreesWithCompare) {
  struct Case {
    const char* name;
    std::vector<std::pair<uint32_t, uint32_t>> pairs;   // in ascending order
    bool exact;
  };
  const Case cases[] = {
      {"exact keys", {{1, 0}, {3, 0}, {4, 0}, {6, 0}, {9, 0}, {10, 0}, {12, 0}}, true},
      {"equal keys whose items differ", {{2, 1}, {2, 2}, {2, 3}, {5, 0}, {5, 2}, {7, 1}, {7, 1}, {8, 3}}, false},
      {"one key for every item", {{4, 0}, {4, 1}, {4, 2}, {4, 3}}, false},
      {"a full node", {{1, 1}, {2, 1}, {2, 2}, {3, 1}, {4, 0}, {4, 3}, {5, 1}, {6, 0},
                       {7, 2}, {8, 1}, {8, 2}, {9, 0}, {10, 1}, {11, 3}, {12, 0}, {12, 1}}, false},
  };
  std::vector<Case> all(std::begin(cases), std::end(cases));
  // Past a node's own room the keys are in a block of their own.
  Case large{"a large node", {}, false};
  for (uint32_t i = 0; i < 70; ++i) large.pairs.push_back({i / 3 + 1, i % 3});
  all.push_back(large);
  for (const Case& c : all) {
    SCOPED_TRACE(c.name);
    for (bool ascending : {true, false}) {
      Recno_Vector elements;
      for (auto [a, b] : c.pairs) elements.PushBack(Keyed(a, b, c.exact));
      if (!ascending) elements.Sort(false);
      const Sorted_Shared* node = Sorted_Shared1::Create(elements, Sorted_Naturals(elements.Size(), 0), 1);
      EXPECT_TRUE(node->HasOrderKeys());
      node->Release();
      ExpectNodeSearchLikeCompare(elements, ascending, c.pairs.back().first + 1, c.exact ? 1 : 4);
    }
  }
}

TEST_F(SortedTest, ExactKeysSearchWithoutReadingTheItems) {
  Recno_Vector elements;
  for (uint32_t a = 2; a <= 32; a += 2) elements.PushBack(Keyed(a, 0, true));
  const Sorted_Shared* node = Sorted_Shared1::Create(elements, Sorted_Naturals(16, 0), 1);
  Keyed_Value::compared = 0;
  EXPECT_EQ(4u, node->LowerBoundFrom(0, *Keyed(10, 0, true), true));
  EXPECT_EQ(5u, node->LowerBoundFrom(0, *Keyed(11, 0, true), true));
  EXPECT_EQ(16u, node->LowerBoundFrom(3, *Keyed(40, 0, true), true));
  EXPECT_EQ(0, Keyed_Value::compared);
  // A query whose word is not exact still compares on an equal word only when the element's is not.
  EXPECT_EQ(4u, node->LowerBoundFrom(0, *Keyed(10, 0), true));
  EXPECT_EQ(0, Keyed_Value::compared);
  node->Release();
}

TEST_F(SortedTest, EditedNodesSearchTheirNewElements) {
  Recno_Vector elements;
  for (uint32_t a = 1; a <= 8; ++a) elements.PushBack(Keyed(2 * a, 0, true));
  auto* node = const_cast<Sorted_Shared*>(Sorted_Shared1::Create(elements, Sorted_Naturals(8, 0), 1));
  ASSERT_EQ(3u, node->LowerBoundFrom(0, *Keyed(7, 0), true));   // the keys built
  node->EditElements().Insert(0, Keyed(5, 0, true));               // 5 2 4 6 ...: out of order, on purpose
  node->EditElements().Set(1, Keyed(6, 0));
  node->EditElements().Set(2, Keyed(6, 1));
  node->EditElements().Erase(3, 4);                                 // 5 6 6.1 8 10 12 14 16
  EXPECT_EQ(1u, node->LowerBoundFrom(0, *Keyed(6, 0), true));
  EXPECT_EQ(2u, node->LowerBoundFrom(0, *Keyed(6, 1), true));
  EXPECT_EQ(3u, node->LowerBoundFrom(0, *Keyed(7, 0), true));
  // Past the node's own room the keys move to a block of their own, and back when it shrinks.
  for (uint32_t a = 20; a < 30; ++a) node->EditElements().PushBack(Keyed(a, 0, true));
  EXPECT_EQ(9u, node->LowerBoundFrom(0, *Keyed(21, 0), true));
  EXPECT_EQ(2u, node->LowerBoundFrom(0, *Keyed(6, 1), true));
  node->EditElements().Erase(0, 2);
  EXPECT_EQ(7u, node->LowerBoundFrom(0, *Keyed(21, 0), true));
  EXPECT_EQ(0u, node->LowerBoundFrom(0, *Keyed(6, 1), true));
  node->EditElements().PushBack(nullptr);   // not in order, but a null has no key: Compare again
  EXPECT_FALSE(node->HasOrderKeys());
  EXPECT_EQ(1u, node->LowerBoundFrom(0, *Keyed(7, 0), true));
  node->Release();
}

// One element replaced in place keeps the other keys and searches by the new one, in the node's
// own block and in a block of its own; a replacement without a key leaves the node without keys.
TEST_F(SortedTest, AnElementSetInPlaceKeepsTheKeys) {
  for (uint32_t size : {8u, 40u}) {
    SCOPED_TRACE(size);
    Recno_Vector elements;
    for (uint32_t a = 1; a <= size; ++a) elements.PushBack(Keyed(2 * a, 0, true));
    auto* node = const_cast<Sorted_Shared*>(Sorted_Shared1::Create(elements, Sorted_Naturals(size, 0), 1));
    ASSERT_TRUE(node->HasOrderKeys());
    node->SetElement(size - 1, Keyed(2 * size + 5, 0, true));   // the last separator moves up
    node->SetElement(2, Keyed(6, 1));                           // an inexact word: the item decides
    EXPECT_TRUE(node->HasOrderKeys());
    EXPECT_EQ(size - 1, node->LowerBoundFrom(0, *Keyed(2 * size + 3, 0, true), true));
    EXPECT_EQ(size, node->LowerBoundFrom(0, *Keyed(2 * size + 6, 0, true), true));
    EXPECT_EQ(2u, node->LowerBoundFrom(0, *Keyed(6, 1), true));
    EXPECT_EQ(3u, node->LowerBoundFrom(0, *Keyed(6, 2), true));
    EXPECT_EQ(2u, node->LowerBoundFrom(0, *Keyed(5, 0, true), true));
    node->SetElement(0, nullptr);
    EXPECT_FALSE(node->HasOrderKeys());
    EXPECT_EQ(1u, node->LowerBoundFrom(0, *Keyed(3, 0), true));
    node->Release();
  }
}

TEST_F(SortedTest, NullsAndValuesWithoutKeysSearchByCompare) {
  for (bool ascending : {true, false}) {
    SCOPED_TRACE(ascending);
    // Nulls come first in either direction; a null element has no key, so the node has none.
    Recno_Vector keyed = VectorOf({Keyed(3, 0, true), nullptr, Keyed(1, 0, true), nullptr, Keyed(5, 0, true)});
    keyed.Sort(ascending);
    const Sorted_Shared* node = Sorted_Shared1::Create(keyed, Sorted_Naturals(5, 0), 1);
    EXPECT_FALSE(node->HasOrderKeys());
    EXPECT_EQ(3u, node->LowerBoundFrom(0, *Keyed(3, 0), ascending));
    EXPECT_EQ(ascending ? 2u : 5u, node->LowerBoundFrom(1, *Keyed(0, 0), ascending));
    node->Release();
    ExpectNodeSearchLikeCompare(keyed, ascending, 6, 4);

    // A leaf keeps no keys: it compares its items.
    Recno_Vector leaf = VectorOf({Keyed(2, 0, true), Keyed(4, 0, true), Keyed(6, 0, true)});
    leaf.Sort(ascending);
    node = Sorted_Shared0::Create(leaf, 1, Sorted_Naturals(3, 0));
    EXPECT_FALSE(node->HasOrderKeys());
    EXPECT_EQ(ascending ? 2u : 1u, node->LowerBoundFrom(0, *Keyed(5, 0), ascending));
    node->Release();

    Recno_Vector plain = VectorOf({Duo(4), Duo(2), Duo(6)});
    plain.Sort(ascending);
    node = Sorted_Shared1::Create(plain, Sorted_Naturals(3, 0), 1);
    EXPECT_FALSE(node->HasOrderKeys());
    EXPECT_EQ(ascending ? 2u : 1u, node->LowerBoundFrom(0, *Duo(5), ascending));
    node->Release();
  }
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
