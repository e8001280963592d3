// The virtual holder: descendants numbered by name, the bound values, order,
// stored and prefix forms, text and parse, export and import, NESTVIRTUAL
// diff, apply, merge and reading, clones and pooled copies, descendants that
// lead back to the holder, and numbers without a descendant from each input.
#include "runtime/virtuaho.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "objects/virtuaho.h"
#include "util/readtok.h"
#include "runtime/bldholdr.h"
#include "runtime/holders.h"
#include "util/export.h"
#include "util/fastmem.h"
#include "util/import.h"

namespace {

using Value = VirtualHolder_Value;

class VirtualHolderRunTimeTest : public HolderTest {
 protected:
  // The factories must be registered before the first Holder_GetRunTime. The run time of Shape is
  // taken after its members are added, and "a" sorts before "ab" because a name comes before its
  // own extensions.
  void SetUp() override {
    HolderRunTime_RegisterFactories();
    Depletable_StartRegistry();
    // Declared b, a, ab: numbered a 0, ab 1, b 2.
    shape_ = Own(new VirtualHolder("Shape"));
    shape_->AddMember("b", &numbers_);
    shape_->AddMember("a", &strings_);
    shape_->AddMember("ab", &global_);
    v_ = Holder_GetRunTime(shape_);
  }
  void TearDown() override {
    // Run times are found through their holders, so they are deleted first, while all the holders
    // still exist.
    for (Holder* holder : holders_) delete holder->FindRunTime(Object_Context());
    for (Holder* holder : owned_) delete holder;
    Depletable_DeleteRegistry();
    // The factory table is shared by the whole process, so it is emptied for each kind and the
    // next test starts without these factories.
    for (uint32_t kind = 0; kind < kHolder_KindCount; ++kind) Holder_SetRunTimeFactory(kind, nullptr);
  }
  // The holder enters both lists: owned_ frees the holder itself, holders_ frees its run time. The
  // typed pointer comes back so that members can still be added.
  template <class H>
  H* Own(H* holder) {
    owned_.push_back(holder);
    holders_.push_back(holder);
    return holder;
  }

  // Numbers are held in millionths, so 1.5 becomes 1500000.
  Recno_Ref Num(double x) { return Holder_GetRunTime(&numbers_)->MakeNumber(Number::FromDouble(x * 1e6)); }
  Recno_Ref Text(const std::string& s) { return Holder_GetRunTime(&strings_)->MakeString(Str(s)); }
  // The descendant is the number by name, not the order of the AddMember calls.
  Recno_Ref V(uint32_t descendant, const Recno_Ref& nested) { return v_->MakeDescendant(descendant, nested); }
  Recno_Ref B(double x) { return V(2, Num(x)); }  // of descendant "b"
  std::string ChangeText(const Change& change) { return Bytes(v_->ChangeText(change)); }
  static Change NV(uint32_t descendant, Change nested) {
    return Change::MakeNested(Change::NESTVIRTUAL, descendant, std::move(nested));
  }
  static Change R(const Recno_Ref& value) { return Change::MakeReplace(Change::REPLACE, value); }
  // The warnings logged since `mark`, which moves to the end of the log.
  std::string Since(size_t& mark) {
    std::string all = Warnings();
    std::string added = all.substr(mark);
    mark = all.size();
    return added;
  }
  // Whether `added` is exactly one log line with the message, or empty for none.
  static bool OnlyLine(const std::string& added, const char* message) {
    if (!message) return added.empty();
    std::string tail = " : " + std::string(message) + "\n";
    return added.size() >= tail.size() && added.compare(added.size() - tail.size(), tail.size(), tail) == 0 &&
           added.find('\n') == added.size() - 1;
  }

  NumberHolder numbers_{"#number"};
  StringHolder strings_{"#string"};
  GlobalHolder global_{"#global"};
  // The three holders listed here are members of the fixture, so they must stay out of owned_,
  // whose entries are deleted.
  std::vector<Holder*> holders_{&numbers_, &strings_, &global_};  // their run times go at the end
  std::vector<Holder*> owned_;
  VirtualHolder* shape_ = nullptr;
  HolderRunTime* v_ = nullptr;
};

TEST_F(VirtualHolderRunTimeTest, DescendantsAreNumberedByName) {
  EXPECT_EQ(6u, v_->GetKind());
  EXPECT_EQ("Shape", v_->Name());
  // MemberRank turns a declaration index into the number by name: index 0 is "b", which has number
  // 2.
  EXPECT_EQ(2u, shape_->MemberRank(0));  // "b", declared first
  // The numbers 0 to 2 have holders. The first number past them and both bound numbers have none,
  // and TestDescendant holds only for the member over the global holder.
  struct {
    uint32_t number;
    HolderRunTime_Base* holder;
    bool global;
  } cases[] = {
      {0, Holder_GetRunTime(&strings_), false},
      {1, Holder_GetRunTime(&global_), true},
      {2, Holder_GetRunTime(&numbers_), false},
      {3, nullptr, false},
      {Value::LOCALSTART, nullptr, false},
      {Value::MAXNATURAL, nullptr, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.holder, v_->GetDescendantHolder(c.number)) << c.number;
    EXPECT_EQ(c.global, v_->TestDescendant(c.number)) << c.number;
  }
  EXPECT_EQ("2[1.5]", TextOf(B(1.5)));
  // A null nested value or a number without a descendant gives null instead of a record, while a
  // bound number gives a record that drops the nested value passed with it.
  EXPECT_TRUE(V(2, nullptr).IsNull());
  EXPECT_TRUE(V(3, Num(1)).IsNull());
  EXPECT_TRUE(V(Value::LOCALSTART, Num(1))->Nested().IsNull());
}

TEST_F(VirtualHolderRunTimeTest, BoundValuesAndTheOrder) {
  Recno_Ref min = v_->GetMinimum();
  Recno_Ref max = v_->GetMaximum();
  // The bounds are marked by reserved descendant numbers and nest nothing, so code that follows
  // Nested() must expect null for them.
  EXPECT_EQ(Value::MAXNATURAL, min->Descendant());
  EXPECT_EQ(Value::LOCALSTART, max->Descendant());
  EXPECT_TRUE(min->Nested().IsNull() && max->Nested().IsNull());
  EXPECT_EQ("-1", TextOf(min));
  EXPECT_EQ("-2147483648", TextOf(max));
  // A bound value hashes to its bare number, as it has no nested hash to combine with.
  EXPECT_EQ(Value::LOCALSTART, max->Hash());
  EXPECT_EQ(Hash_Combine(2, Num(1.5)->Hash()), B(1.5)->Hash());
  EXPECT_TRUE(min->IsEqual(*v_->GetMinimum()));
  EXPECT_EQ(0, min->Compare(*v_->GetMinimum()));
  // Ascending; the bound values have no descendant of their own.
  Recno_Ref global = V(1, Holder_GetRunTime(&global_)->GetGlobal());
  // The number decides first and the nested value second, so 0[b] comes before 1[] and 2[-5]
  // before 2[7]. The bounds need a rule of their own: by their printed numbers the maximum,
  // -2147483648, would sort below the minimum, -1.
  const std::vector<Recno_Ref> sorted = {min, V(0, Text("a")), V(0, Text("b")), global, B(-5), B(7), max};
  // Every pair is compared in both directions and with itself, so the three comparisons must agree
  // with the position in the list and with each other.
  for (size_t i = 0; i < sorted.size(); ++i)
    for (size_t j = 0; j < sorted.size(); ++j) {
      int expected = i < j ? -1 : i > j ? 1 : 0;
      EXPECT_EQ(expected, sorted[i]->Compare(*sorted[j])) << i << " " << j;
      EXPECT_EQ(expected, sorted[i]->CompareInternal(*sorted[j])) << i << " " << j;
      EXPECT_EQ(expected == 0, sorted[i]->IsEqual(*sorted[j])) << i << " " << j;
    }
}

TEST_F(VirtualHolderRunTimeTest, StoredFormAndReading) {
  const std::string one5 = Stored(Num(1.5));
  const std::string localStart("\xFF\x01\x00\x00\x80", 5);
  const std::string tooLarge("\x00\x00\x64\xA7\xB3\xB6\xE0\x0D", 8);  // 10 to the 18th millionths
  // The number is stored one higher than it is, 2 as 3 and 0 as 1, which leaves the single zero
  // byte for the minimum, whose number is -1. The nested value follows directly, and the bounds
  // have nothing after the number.
  EXPECT_EQ("\x03" + one5, Stored(B(1.5)));
  EXPECT_EQ(std::string(1, '\0'), Stored(v_->GetMinimum()));
  EXPECT_EQ(localStart, Stored(v_->GetMaximum()));
  // Refusals give null and leave the stream not ok. That covers a number without a descendant, a
  // nested value that cannot be read, and an empty stream; 2147483647 is just below the maximum's
  // number and is no bound.
  struct {
    std::string bytes;
    std::string text;
    bool ok;
  } cases[] = {
      {"\x03" + one5, "2[1.5]", true},
      {"\x01" + N(1) + "q", "0[q]", true},
      {std::string(1, '\0'), "-1", true},
      {localStart, "-2147483648", true},
      {"\x04" + one5, "null", false},  // number 3: no descendant
      {std::string("\xFF\x00\x00\x00\x80", 5) + one5, "null", false},  // 2147483647
      {"\x03" + tooLarge, "null", false},
      {"", "null", false},
  };
  for (const auto& c : cases) {
    ReadToken in(c.bytes);
    EXPECT_EQ(c.text, TextOf(v_->Read(in))) << c.text;
    EXPECT_EQ(c.ok, in.IsOk()) << c.text;
    in.SetOk();  // acknowledged
  }
}

TEST_F(VirtualHolderRunTimeTest, PrefixComponentsNumberThenNested) {
  Recno_Ref base = B(1);
  Recno_Ref value = B(2);
  Recno_Ref max = v_->GetMaximum();
  // With different descendants nothing is shared, even though both values have a nested part.
  EXPECT_EQ(0u, V(0, Text("x"))->CommonPrefix(*value));
  // The number counts as one component and the nested Number as another, so 2[2] shares one with
  // 2[1] and two with an equal value. A bound value has the number alone, hence 1 for the maximum
  // below.
  EXPECT_EQ(1u, value->CommonPrefix(*base));
  EXPECT_EQ(2u, value->CommonPrefix(*B(2)));
  EXPECT_EQ(1u, max->CommonPrefix(*v_->GetMaximum()));
  // Here count is how many components the base supplies, rest the bytes still stored, and left
  // what remains of count after reading. With count 1, 2[2] stores only its nested 2; with count 3
  // the value uses two components and leaves 1 for whatever follows.
  struct {
    uint32_t count;
    Recno_Ref element, base;
    std::string rest;
    uint32_t left;
  } cases[] = {
      {0, value, base, Stored(value), 0},
      {1, value, base, Stored(Num(2)), 0},
      {2, value, value, "", 0},
      {3, value, value, "", 1},
      {1, max, max, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    ExpectAfterPrefix(v_, c.element, c.base, c.count, c.rest, c.left, c.element);
  }
  uint32_t one = 1;
  ReadToken q(N(1) + "q");
  EXPECT_EQ("0[q]", TextOf(v_->ReadAfterPrefix(one, nullptr, q)));  // no base: descendant 0
}

TEST_F(VirtualHolderRunTimeTest, TextParsesBack) {
  size_t mark = 0;
  // Drops the warnings logged so far, so that each parse below is checked against its own line
  // only.
  Since(mark);
  struct {
    std::string text;
    std::string value;  // TextOf the result
    uint32_t number;
  } cases[] = {
      {"2[1.5]!", "2[1.5]", 2},
      {"0[\"h i\"]!", "0[\"h%20i\"]", 0},  // a lone 0 is read without a Number
      {"1[]!", "1[]", 1},
  };
  // The "!" behind each text shows that parsing stops right after the closing bracket and takes
  // nothing more.
  for (const auto& c : cases) {
    Text_Cursor cursor = Cursor(c.text);
    EXPECT_EQ(c.value, TextOf(v_->Parse(cursor)));
    EXPECT_EQ('!', cursor.Peek()) << c.text;
    // Each successful parse logs one line with the number it read. The temporary string lives
    // until the whole expression is done, so the pointer stays valid inside OnlyLine.
    EXPECT_TRUE(OnlyLine(Since(mark), ("Virtual " + std::to_string(c.number)).c_str())) << c.text;
  }
  EXPECT_EQ("1[]", TextOf(V(1, Holder_GetRunTime(&global_)->GetGlobal())));
  // The messages are regular expressions, hence the escaped brackets. The figure at the end
  // matches the digits before the bracket: 10 for 4294967296, which is one more than 32 bits hold,
  // 2 for 00 and 0 when there is no number.
  struct {
    std::string text;
    const char* message;
  } bad[] = {
      {"2(1.5]", "Error #7vi197"},
      {"2[1.5)", "Error #7vi199"},
      {"4294967296[1]", "Cannot interpret 4294967296\\[1\\] 10"},
      {"00[1]", "Cannot interpret 00\\[1\\] 2"},
      {"[1]", "Cannot interpret \\[1\\] 0"},
  };
  for (const auto& b : bad) {
    Text_Cursor cursor = Cursor(b.text);
    EXPECT_DEATH(v_->Parse(cursor), b.message) << b.text;
  }
}

// Exported lines carry the member's name instead of its number, so they do not depend on how the
// names happen to be numbered. A global member has no nested field, and its line ends after the
// name.
TEST_F(VirtualHolderRunTimeTest, ExportLinesImportBack) {
  struct {
    Recno_Ref value;
    std::string line;
  } cases[] = {
      {B(1.5), "; b; 1.5"},
      {V(0, Text("x y")), "; a; \"x%20y\""},
      {V(1, Holder_GetRunTime(&global_)->GetGlobal()), "; ab"},
  };
  for (const auto& c : cases) {
    std::string line = ExportLine(v_, c.value);
    EXPECT_EQ(c.line, line);
    Import in(Str(line));
    EXPECT_TRUE(v_->ImportFields(in)->IsEqual(*c.value)) << line;
    EXPECT_FALSE(in.ended) << line;
  }
  ExportRow one;
  // The row has room for one value and the name "b" takes it, so the nested 1.5 is left out rather
  // than overrunning the row.
  ExportRow_Init(one, 1);
  v_->ExportFields(B(1.5), one);
  EXPECT_EQ(1u, one.values.size());  // a full row takes no nested fields
  EXPECT_EQ("b; 1.5", Bytes(HolderRunTime::RecnoText(v_, B(1.5), false)));
  // Bound values have no member name and are written by their reserved names.
  EXPECT_EQ("MAXNATURAL", Bytes(HolderRunTime::RecnoText(v_, v_->GetMinimum(), false)));
  EXPECT_EQ("LOCALSTART", Bytes(HolderRunTime::RecnoText(v_, v_->GetMaximum(), false)));
}

TEST_F(VirtualHolderRunTimeTest, DiffAndApplyBack) {
  // A change of descendant replaces the whole record. Within one descendant only the nested
  // difference is recorded: "abc" to "abXc" copies two characters, inserts X and copies the rest.
  // Equal values give COPY, and differing bounds a REPLACE, since they nest nothing to compare.
  struct {
    Recno_Ref old, now;
    std::string change;
  } cases[] = {
      {V(0, Text("a")), B(1), "REPLACE:2[1]"},
      {B(1), B(2), "NESTVIRTUAL:2/REPLACE:2"},
      {V(0, Text("abc")), V(0, Text("abXc")), "NESTVIRTUAL:0/COPYSTR:2/INSERTSTR:(X)/COPY"},
      {B(1), B(1), "COPY"},
      {v_->GetMaximum(), v_->GetMaximum(), "COPY"},
      {v_->GetMinimum(), v_->GetMaximum(), "REPLACE:-2147483648"},
  };
  for (const auto& c : cases) {
    Change change;
    v_->Diff(c.old, c.now, change);
    EXPECT_EQ(c.change, ChangeText(change));
    // ApplyChange works in place, so it gets its own reference and the old value stays available
    // in the table.
    Recno_Ref value = c.old;
    EXPECT_TRUE(v_->ApplyChange(change, value)) << c.change;
    EXPECT_TRUE(value->IsEqual(*c.now)) << c.change;
  }
}

TEST_F(VirtualHolderRunTimeTest, ApplyRefusals) {
  size_t mark = 0;
  Since(mark);
  Recno_Ref b1 = B(1);
  // NESTVIRTUAL applies only to a record with the same number, so the change for 2 is refused on
  // 1[]. It is also refused on null and when the nested change yields null; a nested COPY succeeds
  // silently.
  struct {
    Change change;
    Recno_Ref value;
    bool ok;
    const char* warning;  // null for none
  } cases[] = {
      {NV(2, R(Num(2))), V(1, Holder_GetRunTime(&global_)->GetGlobal()), false,
       "Change::ApplyOn - NESTVIRTUAL - recno incompatible"},
      {NV(2, R(Num(2))), nullptr, false, "Change::ApplyOn - NESTVIRTUAL on null"},
      {NV(2, R(nullptr)), b1, false, "Change::ApplyOn - NESTVIRTUAL - nested null"},
      {NV(2, Change()), b1, true, nullptr},
  };
  for (auto& c : cases) {
    const Recno* before = c.value.Get();
    EXPECT_EQ(c.ok, v_->ApplyChange(c.change, c.value)) << ChangeText(c.change);
    // Comparing pointers is stricter than IsEqual: a nested COPY must keep the very same record
    // and not build an equal one.
    EXPECT_EQ(before, c.value.Get());  // refused or COPY: the value stays
    EXPECT_TRUE(OnlyLine(Since(mark), c.warning)) << ChangeText(c.change);
  }
}

TEST_F(VirtualHolderRunTimeTest, MergeIntoTheLaterChange) {
  size_t mark = 0;
  Since(mark);
  // The merged change ends up in later. COPY on one side leaves the other side's change, two
  // nested changes of one number merge inside it, and two nested COPYs shrink to a plain COPY.
  // After a REPLACE by 2[1], the nested 5 is applied to that value at once, giving REPLACE by
  // 2[5].
  struct {
    Change earlier, later;
    bool ok;
    std::string merged;   // the later change's text afterwards, when ok
    const char* warning;  // null for none
  } cases[] = {
      {NV(2, R(Num(1))), R(V(0, Text("a"))), true, "REPLACE:0[a]", nullptr},
      {Change(), NV(2, R(Num(3))), true, "NESTVIRTUAL:2/REPLACE:3", nullptr},
      {NV(2, R(Num(1))), Change(), true, "NESTVIRTUAL:2/REPLACE:1", nullptr},
      {NV(2, R(Num(1))), NV(2, R(Num(3))), true, "NESTVIRTUAL:2/REPLACE:3", nullptr},
      {NV(2, Change()), NV(2, Change()), true, "COPY", nullptr},
      {R(B(1)), NV(2, R(Num(5))), true, "REPLACE:2[5]", nullptr},
      {NV(0, R(Text("a"))), NV(2, R(Num(3))), false, "", "Change::ApplyOn - NESTVIRTUAL - incompatible descendant"},
      {R(nullptr), NV(2, R(Num(5))), false, "", "Change::ApplyOn - NEST.../...STR on null"},
      {R(V(0, Text("a"))), NV(2, R(Num(5))), false, "", "Change::ApplyOn - NESTVIRTUAL - recno incompatible"},
      {Change::MakeNested(Change::COPYSTR, 1, Change()), NV(2, R(Num(5))), false, "",
       "Change::ApplyOn - NESTVIRTUAL on something else"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(ChangeText(c.later));
    EXPECT_EQ(c.ok, v_->MergeChanges(c.earlier, c.later));
    // After a refusal the content of later is not checked, so nothing may be built on it.
    if (c.ok) {
      EXPECT_EQ(c.merged, ChangeText(c.later));
    }
    EXPECT_TRUE(OnlyLine(Since(mark), c.warning));
  }
}

TEST_F(VirtualHolderRunTimeTest, ChangesReadFromStreams) {
  const std::string two = Stored(Num(2));
  // Inside a change the descendant number is stored as it is, N(2) for 2, whereas a replaced value
  // uses the record form with the number one higher, so \x01 there is descendant 0. Bad input
  // yields COPY with the stream not ok, so the result alone does not reveal the failure.
  struct {
    std::string bytes;
    std::string text;
    bool ok;
  } cases[] = {
      {N(3) + N(2) + N(2) + two, "NESTVIRTUAL:2/REPLACE:2", true},
      {N(2) + "\x01" + N(1) + "q", "REPLACE:0[q]", true},
      {N(0), "REPLACE:null", true},
      {N(1), "COPY", true},
      {N(3) + N(3) + N(1), "COPY", false},  // number 3: no descendant
      {N(3) + N(Value::LOCALSTART) + N(1), "COPY", false},
      {N(3), "COPY", false},
  };
  for (const auto& c : cases) {
    ReadToken in(c.bytes);
    EXPECT_EQ(c.text, ChangeText(v_->ReadChange(in))) << c.text;
    EXPECT_EQ(c.ok, in.IsOk()) << c.text;
    in.SetOk();  // acknowledged
  }
  // The plain stream form and the holder stream form both come back.
  Change edit = Change::MakeNested(Change::COPYSTR, 2, Change::MakeInsert(Change::INSERTSTR, Str("X"), Change()));
  // Read on a text, this keeps two characters, inserts X and copies what remains.
  Change change = NV(0, std::move(edit));
  ReadToken plain(Stored(change));
  EXPECT_EQ(ChangeText(change), ChangeText(v_->ReadChange(plain)));
  WriteToken token;
  // The holder form is read back by the constructor below with the same holder and the same two
  // arguments as here.
  change.WriteWith(v_, nullptr, false, token);
  ReadToken held(token.ToString());
  EXPECT_EQ(ChangeText(change), ChangeText(Change(v_, nullptr, false, held)));
}

TEST_F(VirtualHolderRunTimeTest, ClonesAndPooledCopies) {
  Recno_Ref value = B(1.5);
  EXPECT_EQ(72u, value->CloneSize());  // 40 and the nested Number's 32
  // Words of 64 bits give the block the alignment the records need; 72 bytes make 9 of them.
  std::vector<uint64_t> block(value->CloneSize() / 8, 0);
  char* cursor = reinterpret_cast<char*>(block.data());
  // CloneAt moves the cursor past what it wrote, so its end position must agree with CloneSize
  // exactly.
  const Recno* clone = Recno::CloneAt(value.Get(), cursor);
  EXPECT_EQ(reinterpret_cast<char*>(block.data()) + 72, cursor);
  EXPECT_TRUE(clone->IsEqual(*value));
  Recno_RebuildTable table;
  Recno_Ref rebuilt = Recno::RebuildShared(table, clone);
  EXPECT_TRUE(rebuilt->IsEqual(*value));
  // The record and its nested Number are entered separately, so a nested value used by several
  // records could be rebuilt once and shared.
  EXPECT_EQ(2u, table.size());
  table.clear();

  auto arena = std::make_unique<FastMemory_Pool>();
  // 1.5e6 is the same 1.5 in millionths that Num makes, so this copy has the content of value,
  // while the bound copy below has no nested part.
  Recno_Pooled* copy = Recno_Pooled::CreateVirtual(
      *arena, 2, Recno_Pooled::CreateNumber(*arena, Number::FromDouble(1.5e6), 0), value->Hash());
  Recno_Pooled* bound = Recno_Pooled::CreateVirtual(*arena, Value::MAXNATURAL, nullptr, 0);
  EXPECT_TRUE(Recno_Pooled::Matches(copy, *value));
  EXPECT_FALSE(Recno_Pooled::Matches(copy, *B(2)));
  EXPECT_TRUE(Recno_Pooled::Matches(bound, *v_->GetMinimum()));
  Recno_RebuildTable cache;
  EXPECT_TRUE(Recno_Pooled::ToRecno(copy, v_, cache)->IsEqual(*value));
  EXPECT_TRUE(Recno_Pooled::ToRecno(bound, v_, cache)->IsEqual(*v_->GetMinimum()));
  // Releasing ends the copies, so the matches and conversions above have to come first.
  Recno_Pooled::Release(copy, v_, *arena);
  Recno_Pooled::Release(bound, v_, *arena);
  EXPECT_EQ(0u, arena->LiveCount());  // the nested copy went with it
}

TEST_F(VirtualHolderRunTimeTest, ADescendantThatLeadsBackGetsTheSameRunTime) {
  auto* tree = Own(new VirtualHolder("Tree"));
  // The product takes tree before tree has any member; adding the product to tree afterwards
  // closes the loop. By name leaf is 0 and node 1.
  auto* node = Own(new BuildHolder("#product(Tree,#number)", tree, &numbers_));
  tree->AddMember("node", node);
  tree->AddMember("leaf", &numbers_);
  EXPECT_TRUE(tree->IsRecursive());
  HolderRunTime* t = Holder_GetRunTime(tree);
  HolderRunTime_Base* pairs = t->GetDescendantHolder(1);
  ASSERT_NE(nullptr, pairs);
  // The product must find the run time of tree that already exists. Making a new one at each level
  // would never end.
  EXPECT_EQ(t, pairs->GetFirstHolder());
  Recno_Ref leaf = t->MakeDescendant(0, Num(3));
  Recno_Ref value = t->MakeDescendant(1, pairs->MakePair(leaf, Num(4)));
  EXPECT_EQ("1[(0[3]x4)]", TextOf(value));
  // Writing and reading recurse through both holders: the outer record is a node whose first
  // component is itself a Tree record, the leaf 0[3].
  ReadToken in(Stored(value));
  EXPECT_TRUE(t->Read(in)->IsEqual(*value));
  std::string text = TextOf(value);
  Text_Cursor cursor = Cursor(text);
  EXPECT_TRUE(t->Parse(cursor)->IsEqual(*value));
}

TEST_F(VirtualHolderRunTimeTest, ImportAndParseOfNumbersWithoutDescendant) {
  struct {
    // Names must match exactly, so "B" does not find "b". The bound names that RecnoText writes
    // are not accepted on import either. Each refusal gives null and marks the line as ended.
    std::string line;
  } lines[] = {{"; zz; 1"}, {"; MAXNATURAL"}, {"; LOCALSTART"}, {"; B; 1"}};
  for (const auto& l : lines) {
    Import in(Str(l.line));
    EXPECT_TRUE(v_->ImportFields(in).IsNull()) << l.line;
    EXPECT_TRUE(in.ended) << l.line;
  }
  // A number without a descendant uses up the whole text, even the surplus bracket of the first
  // one, since without a holder the nested part cannot be delimited. 2147483648 is the maximum's
  // number, but it is not accepted as a descendant either.
  for (const std::string text : {"3[1]]", "2147483648[1]"}) {
    Text_Cursor cursor = Cursor(text);
    EXPECT_TRUE(v_->Parse(cursor).IsNull()) << text;
    EXPECT_TRUE(cursor.AtEnd()) << text;
  }
  EXPECT_TRUE(Warned("Virtual 3"));
}

TEST_F(VirtualHolderRunTimeTest, TwoMembersOfOneNameStop) {
  auto* twice = Own(new VirtualHolder("Twice"));
  twice->AddMember("a", &numbers_);
  twice->AddMember("a", &strings_);
  // Neither AddMember nor creating the run time objects to the repeated name; the process stops
  // only when a descendant is first looked up.
  HolderRunTime* t = Holder_GetRunTime(twice);
  EXPECT_DEATH(t->GetDescendantHolder(0), "Error #6vi117");
}

}  // namespace
