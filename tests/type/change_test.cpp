// Change: construction checks, deep copies, the plain stream form and the merge.
#include "type/change.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>

#include "util/writetok.h"
#include "support/tempdir.h"
#include "util/fastmem.h"

namespace {

// A value stored as one natural.
struct Word_Value {
  static constexpr uint32_t kKind = 2;
  uint32_t word;
  void Write(Writable& writer) const { writer.WriteNatural(word); }
  // This has to match what Write puts out, one natural of four bytes: Written compares the two,
  // and Describe shows the size, as in "R4".
  uint32_t WriteSize() const { return 4; }
  // The merge compares values by content, so two replacements by equal words cancel out even when
  // they hold different objects.
  bool IsEqual(const Word_Value& other) const { return word == other.word; }
};

// Each call makes a new object, so two results for the same word are equal in content but not in
// identity.
Recno_Ref Word(uint32_t word) { return Recno_Ref::Adopt(new Recno_Generic<Word_Value>(Word_Value{word})); }

// An edit chain from "C2 D1 Iq": COPYSTR 2, DELETESTR 1, INSERTSTR "q", COPY.
Change Chain(const std::string& steps) {
  // The steps are gathered first because a chain can only be built from its end: each step takes
  // over the rest of the chain as its `first`. For "C2 Iq" the final COPY is made first, then the
  // insertion around it, then the copy of 2 around both.
  std::vector<std::string> tokens;
  std::istringstream in(steps);
  for (std::string token; in >> token;) tokens.push_back(token);
  Change chain;
  for (auto t = tokens.rbegin(); t != tokens.rend(); ++t) {
    std::string rest = t->substr(1);
    if ((*t)[0] == 'I')
      chain = Change::MakeInsert(Change::INSERTSTR, String::FromBytes(rest.data(), static_cast<uint32_t>(rest.size())),
                                 std::move(chain));
    else
      chain = Change::MakeNested((*t)[0] == 'C' ? Change::COPYSTR : Change::DELETESTR,
                                 static_cast<uint32_t>(std::stoul(rest)), std::move(chain));
  }
  return chain;
}

// The inverse of Chain, with R for REPLACE, V and B for the nested kinds.
std::string Describe(const Change& change) {
  std::string out;
  // The string kinds carry on along `first`, while the other kinds end the chain and return from
  // inside the switch. The closing COPY adds neither text nor a space, so a bare COPY is described
  // as "".
  for (const Change* step = &change; step; step = step->first) {
    if (!out.empty() && step->kind != Change::COPY) out += ' ';
    switch (step->kind) {
      case Change::COPY:
        return out;
      case Change::REPLACE:
        out += 'R';
        // The text shows the value's size and not its content: "R4" stands for a replacement by
        // any Word, "R-" for one without a value.
        out += step->value ? std::to_string(step->value->WriteSize()) : std::string("-");
        return out;
      case Change::NESTVIRTUAL:
        out += 'V';
        out += std::to_string(step->count);
        out += '(';
        out += Describe(*step->first);
        out += ')';
        return out;
      case Change::NESTBUILD:
        out += "B(";
        out += Describe(*step->first);
        out += ',';
        out += Describe(*step->second);
        out += ')';
        return out;
      case Change::INSERTSTR:
        out += 'I';
        out += step->text.IsNull() ? std::string("<null>") : std::string(step->text.data, step->text.length);
        break;
      default:
        out += step->kind == Change::COPYSTR ? 'C' : 'D';
        out += std::to_string(step->count);
    }
  }
  return out;
}

// Every change that is written here also has its announced size checked against the bytes that
// really came out.
std::string Written(const Change& change) {
  WriteToken token;
  change.Write(token);
  EXPECT_EQ(token.Length(), change.WriteSize());
  return token.ToString();
}

// The four bytes as they lie in memory. The length is given because most of them are zero and
// would end a C string.
std::string N(uint32_t n) { return std::string(reinterpret_cast<const char*>(&n), 4); }

class ChangeTest : public DataDirTest {
 protected:
  // The file is read afresh at each call, so a caller sees what was logged up to that moment.
  std::string Warnings() { return ZuvTest_ReadFile(dir_.File("warnings.log")); }
  AutoUnlocker frame_;
};

TEST_F(ChangeTest, ConstructorsCheckTheirKind) {
  struct {
    // The call is wrapped up so that it runs only inside EXPECT_DEATH, in the child process. Made
    // while the table is filled, it would end the test itself.
    std::function<void()> make;
    const char* message;
  } cases[] = {
      {[] { Change::MakeSimple(3); }, "Internal Error 7ch15 - t=3"},
      {[] { Change::MakeReplace(1, nullptr); }, "Error #7ch22"},
      {[] { Change::MakeNested(7, 1, Change()); }, "Error #7ch26"},
      {[] { Change::MakeBuild(3, Change(), Change()); }, "Error #7ch30"},
      {[] { Change::MakeInsert(5, String(), Change()); }, "Error #7ch34"},
  };
  for (const auto& c : cases) EXPECT_DEATH(c.make(), c.message);

  // The fields that a kind doesn't use must have defined values: no count, null value and text, no
  // nested changes.
  Change replace = Change::MakeSimple(Change::REPLACE);
  EXPECT_EQ(Change::kNoCount, replace.count);
  EXPECT_TRUE(replace.value.IsNull() && replace.text.IsNull() && !replace.first && !replace.second);
  Change nested = Change::MakeNested(Change::NESTVIRTUAL, 4, Change());
  EXPECT_TRUE(nested.value.IsNull() && nested.text.IsNull() && !nested.second);
  EXPECT_EQ(Change::COPY, nested.first->kind);
}

TEST_F(ChangeTest, CopiesAreDeepAndEverythingIsFreed) {
  // The pool must be back at this count at the end. The inner block makes sure that the changes,
  // and the frame with their texts, are gone before the second count is taken.
  uint32_t before = FastMemory_Transient::Pool().ByteCount();
  {
    AutoUnlocker frame;  // the texts go with it
    Change original =
        Change::MakeBuild(Change::NESTBUILD, Change::MakeReplace(Change::REPLACE, Word(7)), Chain("C2 Iab D1"));
    Change copy = original;
    // These edits reach into both branches of the copy, the insertion behind "C2" and the replaced
    // value. If the two trees shared a step, the change would show up in the original.
    copy.second->first->SetText(String::FromCString("zz"));
    copy.first->value = Word(8);
    EXPECT_EQ("B(R4,C2 Iab D1)", Describe(original));
    // The description is "R4" for the word 7 as well as for 8, so the word itself has to be looked
    // at.
    EXPECT_EQ(7u, static_cast<const Recno_Generic<Word_Value>*>(original.first->value.Get())->payload.word);
    EXPECT_EQ("B(R4,C2 Izz D1)", Describe(copy));
    // Assigning a change to itself must keep the whole tree: freeing the old steps before copying
    // would destroy the source.
    Change& self = copy;
    copy = self;
    EXPECT_EQ("B(R4,C2 Izz D1)", Describe(copy));
    copy = original;
    EXPECT_EQ(Written(original), Written(copy));
  }
  EXPECT_EQ(before, FastMemory_Transient::Pool().ByteCount());
}

TEST_F(ChangeTest, PlainStreamForm) {
  // Each change starts with a word for its kind, and the nested changes follow in place. A
  // replacement without a value writes 0, one with a value writes 2 and then the value. The last
  // row reads: copy (5) 2, insert (7) 1 byte "q", delete (6) 1, and the closing COPY (1).
  struct {
    Change change;
    std::string bytes;
  } cases[] = {
      {Change(), N(1)},
      {Change::MakeSimple(Change::REPLACE), N(0)},
      {Change::MakeReplace(Change::REPLACE, Word(9)), N(2) + N(9)},
      {Change::MakeNested(Change::NESTVIRTUAL, 3, Change()), N(3) + N(3) + N(1)},
      {Change::MakeBuild(Change::NESTBUILD, Change(), Change::MakeSimple(Change::REPLACE)), N(4) + N(1) + N(0)},
      {Chain("C2 Iq D1"), N(5) + N(2) + N(7) + N(1) + "q" + N(6) + N(1) + N(1)},
  };
  for (const auto& c : cases) EXPECT_EQ(c.bytes, Written(c.change)) << Describe(c.change);
}

TEST_F(ChangeTest, MergeOfEditsMakesBothOrdersAgree) {
  struct {
    // After the merge, a is to be applied after the old b, and b after the old a. What both sides
    // did, or what one side has already deleted, drops out: with "D2" against "C1 D1", B has
    // removed the second character, so only "D1" is left for A. Text that one side inserted shifts
    // the other: "C3 D1" becomes "C4 D1" behind A's one new character.
    const char *a, *b, *mergedA, *mergedB;
  } cases[] = {
      // On a b c d: A deletes c, B inserts q in front: both give q a b d.
      {"C2 D1", "Iq", "C3 D1", "Iq"},
      {"D5", "C3", "D5", ""},
      {"Iab", "D3", "Iab", "C2 D3"},
      // Two insertions at one place: B's text first on both sides.
      {"Ix", "Iy", "C1 Ix", "Iy"},
      {"C1 D1", "C1 D1", "", ""},
      {"D2", "C1 D1", "D1", ""},
      {"C1 Ia", "C3 D1", "C1 Ia", "C4 D1"},
  };
  for (const auto& c : cases) {
    Change a = Chain(c.a);
    Change b = Chain(c.b);
    EXPECT_TRUE(Change_Merge(a, b)) << c.a << " / " << c.b;
    EXPECT_EQ(c.mergedA, Describe(a)) << c.a << " / " << c.b;
    EXPECT_EQ(c.mergedB, Describe(b)) << c.a << " / " << c.b;
  }
}

TEST_F(ChangeTest, MergeOfReplacementsAndNestedChanges) {
  // The same object serves on both sides of the first row, while the second row sets it against
  // another object with an equal word. Both must count as agreement.
  Recno_Ref x = Word(1);
  // Of two different replacements A's wins, and a replacement on either side beats edits of the
  // text. Nested changes are merged part by part: in the build pair the equal replacements cancel
  // and only B's insertion is left. A nested change with nothing left in it becomes a plain COPY,
  // shown as "" rather than "V3()".
  struct {
    Change a, b;
    const char *mergedA, *mergedB;
  } cases[] = {
      {Change::MakeReplace(Change::REPLACE, x), Change::MakeReplace(Change::REPLACE, x), "", ""},
      {Change::MakeReplace(Change::REPLACE, x), Change::MakeReplace(Change::REPLACE, Word(1)), "", ""},
      {Change::MakeReplace(Change::REPLACE, x), Change::MakeReplace(Change::REPLACE, Word(2)), "R4", ""},
      {Change::MakeReplace(Change::REPLACE, nullptr), Chain("C1"), "R-", ""},
      {Chain("C2"), Change::MakeReplace(Change::REPLACE, x), "", "R4"},
      {Change(), Chain("D1"), "", "D1"},
      {Change::MakeBuild(Change::NESTBUILD, Change::MakeReplace(Change::REPLACE, x), Change()),
       Change::MakeBuild(Change::NESTBUILD, Change::MakeReplace(Change::REPLACE, x), Chain("Iq")), "", "B(,Iq)"},
      {Change::MakeNested(Change::NESTVIRTUAL, 3, Change::MakeReplace(Change::REPLACE, x)),
       Change::MakeNested(Change::NESTVIRTUAL, 3, Change::MakeReplace(Change::REPLACE, Word(2))), "V3(R4)", ""},
  };
  // The loop variable is no const reference because the merge rewrites both changes in place.
  for (auto& c : cases) {
    EXPECT_TRUE(Change_Merge(c.a, c.b));
    EXPECT_EQ(c.mergedA, Describe(c.a));
    EXPECT_EQ(c.mergedB, Describe(c.b));
  }
}

TEST_F(ChangeTest, IncompatibleMergesAreLogged) {
  // The pairs that can't be merged are a build against text edits, in either order, and two
  // virtual changes with different counts, here 1 and 2.
  struct {
    Change a, b;
    const char* warning;
  } cases[] = {
      {Change::MakeBuild(Change::NESTBUILD, Change(), Chain("D1")), Chain("C2"),
       "Change_Merge - NESTBUILD - incompatible"},
      {Change::MakeNested(Change::NESTVIRTUAL, 1, Chain("D1")), Change::MakeNested(Change::NESTVIRTUAL, 2, Chain("D1")),
       "Change_Merge - NESTVIRTUAL - incompatible"},
      {Chain("C2"), Change::MakeBuild(Change::NESTBUILD, Change(), Chain("D1")),
       "Change_Merge - ...STR - incompatible"},
  };
  for (auto& c : cases) {
    EXPECT_FALSE(Change_Merge(c.a, c.b));
    // The log grows from case to case, so the check looks for this case's whole message, from the
    // separator in front of it to the line break.
    EXPECT_NE(std::string::npos, Warnings().find(std::string(" : ") + c.warning + "\n")) << c.warning;
  }
}

TEST_F(ChangeTest, JoinedInsertionsBeyondTheLimitLoseTheirText) {
  // Each insertion has 20000 bytes. The merge joins the two neighbours into one insertion of
  // 40000, which is over the limit and leaves a null text.
  std::string half(20000, 'a');
  Change a = Chain("I" + half + " I" + half);
  Change b = Chain("C1");
  ASSERT_TRUE(Change_Merge(a, b));
  EXPECT_EQ("I<null>", Describe(a));
  // The lost text still counts with its full length: B's copy of 1 grows by 40000.
  EXPECT_EQ("C40001", Describe(b));
}

}  // namespace
