// The holder run-time interface: fatal defaults, the shared simple-change
// functions, log texts, and the record and change operations that read
// through a holder (saving, optional values, the holder stream form).
#include "runtime/holderrt.h"
#include "runtime/holdercom.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "util/readtok.h"
#include "runtime/bldholdr.h"
#include "runtime/holders.h"
#include "runtime/numberho.h"
#include "runtime/stringho.h"
#include "util/fastmem.h"

namespace {

// Run times for naturals, numbers, texts and pairs, enough to drive the shared interface without
// loading any byte code. The tests pass values, changes and bytes through these holders and
// compare the results mostly as text, since TextOf and Bytes also show null in readable form.
class HolderRunTimeTest : public HolderTest {
 protected:
  ConstantHolder_Adaptor naturals_;
  NumberHolder_Adaptor numbers_;
  StringHolder_Adaptor strings_;
  // Must stay below numbers_ and strings_: it is built from their addresses, and members are built
  // in the order of declaration and destroyed in reverse.
  BuildHolder_Adaptor pairs_{"#product(#number,#string)", &numbers_, &strings_};

  Recno_Ref Num(int n) { return numbers_.MakeNumber(Number::FromInteger(n)); }
  Recno_Ref Text(const std::string& s) { return strings_.MakeString(Str(s)); }
};

TEST_F(HolderRunTimeTest, OperationsAKindLacksAreFatal) {
  struct {
    std::function<void()> call;
    const char* code;
  } cases[] = {
      {[&] { numbers_.GetGlobal(); }, "Error #7ho75"},
      {[&] { numbers_.MakeFree(1, 1); }, "Error #6ho77"},
      {[&] { numbers_.MakeFreeFromIdentity(Str("x")); }, "Error #6ho79"},
      {[&] { numbers_.MakeString(Str("x")); }, "Error #7ho90"},
      {[&] { numbers_.MakeNatural(1); }, "Error #7ho92"},
      {[&] { numbers_.MakeBool(true); }, "Error #7ho94"},
      {[&] { numbers_.MakeDescendant(0, nullptr); }, "Error #7ho96"},
      {[&] { strings_.MakeNumber(Number::FromInteger(1)); }, "Error #7ho88"},
      {[&] { strings_.GetFirstHolder(); }, "Error #7ho98"},
      {[&] { strings_.MakePair(nullptr, nullptr); }, "Error #7ho106"},
      {[&] { Change_TextSimple(Change::MakeNested(Change::COPYSTR, 1, Change())); }, "Error #7ho130"},
  };
  // EXPECT_DEATH runs the call in a child process, so a fatal call ends the child and the loop
  // goes on; the code is searched for in what the child wrote to the error stream.
  for (const auto& c : cases) EXPECT_DEATH(c.call(), c.code);
  // Every kind has its communicator, made once.
  ASSERT_NE(nullptr, numbers_.GetCommunicator());
  EXPECT_EQ(&numbers_, numbers_.GetCommunicator()->GetRunTime());
}

TEST_F(HolderRunTimeTest, SimpleChanges) {
  Recno_Ref value = Num(1);
  EXPECT_TRUE(Change_ApplySimple(Change::MakeReplace(Change::REPLACE, nullptr), value));
  EXPECT_TRUE(value.IsNull());
  value = Num(1);
  EXPECT_TRUE(Change_ApplySimple(Change(), value));
  EXPECT_EQ("1", TextOf(value));
  // A text edit is not a simple change: the function leaves the value as it was, and its false
  // result tells the caller that nothing was applied.
  EXPECT_FALSE(Change_ApplySimple(Change::MakeNested(Change::COPYSTR, 1, Change()), value));
  EXPECT_EQ("1", TextOf(value));

  Change later;
  EXPECT_TRUE(Change_MergeSimple(Change::MakeReplace(Change::REPLACE, Num(4)), later));
  EXPECT_EQ("REPLACE:4", Bytes(Change_TextSimple(later)));
  EXPECT_TRUE(Change_MergeSimple(Change(), later));
  // The second argument is the change made later and also receives the result. While it was empty
  // it took over REPLACE:4 above; now that it replaces the whole value, the earlier REPLACE:5 has
  // no effect and is dropped.
  EXPECT_TRUE(Change_MergeSimple(Change::MakeReplace(Change::REPLACE, Num(5)), later));
  EXPECT_EQ("REPLACE:4", Bytes(Change_TextSimple(later)));

  Change edit = Change::MakeNested(Change::COPYSTR, 1, Change());
  EXPECT_FALSE(Change_MergeSimple(Change::MakeReplace(Change::REPLACE, Num(5)), edit));
  // Asked before the merge with a null replacement, because Warned searches the whole log. A text
  // edit after REPLACE:5 is merely declined, while after a null replacement it has no text to work
  // on and a warning is logged.
  EXPECT_FALSE(Warned("Change::ApplyOn - NEST.../...STR on null"));
  EXPECT_FALSE(Change_MergeSimple(Change::MakeReplace(Change::REPLACE, nullptr), edit));
  EXPECT_TRUE(Warned("Change::ApplyOn - NEST.../...STR on null"));

  EXPECT_EQ("COPY", Bytes(Change_TextSimple(Change())));
  EXPECT_EQ("REPLACE:null", Bytes(Change_TextSimple(Change::MakeSimple(Change::REPLACE))));
}

TEST_F(HolderRunTimeTest, RecnoTextIsCutAtEightyValues) {
  // Nested pairs of naturals: a value of n holders exports n values.
  std::vector<std::unique_ptr<BuildHolder_Adaptor>> nests;
  // Starts from the natural 1 and wraps it in n - 1 pairs, each with the next natural as second
  // part: n = 3 gives ((1,2),3), whose export text is 1; 2; 3. nests owns the holders through
  // pointers, so their addresses, which the outer pairs are built from, stay fixed while the
  // vector grows.
  auto text = [&](uint32_t n, bool full) {
    HolderRunTime_Base* holder = &naturals_;
    Recno_Ref value = naturals_.MakeNatural(1);
    for (uint32_t i = 2; i <= n; ++i) {
      nests.push_back(std::make_unique<BuildHolder_Adaptor>("nest", holder, &naturals_));
      holder = nests.back().get();
      value = holder->MakePair(value, naturals_.MakeNatural(i));
    }
    return Bytes(HolderRunTime::RecnoText(holder, value, full));
  };
  std::string eighty;
  for (int i = 1; i <= 80; ++i) eighty += (i > 1 ? "; " : "") + std::to_string(i);
  EXPECT_EQ("1; 2; 3", text(3, false));
  // Cutting at the last separator leaves the numbers 1 to 79. The limit is reached at the
  // eightieth value, so a value of exactly eighty parts already ends in the dots; only the full
  // text goes on past it.
  EXPECT_EQ(eighty.substr(0, eighty.rfind("; ")), text(79, false));
  EXPECT_EQ(eighty + " ...", text(80, false));
  EXPECT_EQ(eighty + " ...", text(81, false));
  EXPECT_EQ(eighty + "; 81", text(81, true));

  // An empty first text is followed by the next without a separator.
  EXPECT_EQ("5; ", Bytes(HolderRunTime::RecnoText(&pairs_, pairs_.MakePair(Num(5), Text("")), false)));
  BuildHolder_Adaptor reversed("r", &strings_, &numbers_);
  EXPECT_EQ("5", Bytes(HolderRunTime::RecnoText(&reversed, reversed.MakePair(Text(""), Num(5)), false)));
}

TEST_F(HolderRunTimeTest, SavedValuesComeBackFromTheirBytes) {
  struct {
    HolderRunTime* holder;
    Recno_Ref value;
  } cases[] = {
      {&strings_, Text("kept")},
      {&pairs_, pairs_.MakePair(Num(-3), Text("a b"))},
      {&numbers_, nullptr},
  };
  for (auto& c : cases) {
    Recno_Saved saved;
    saved.value = c.value;
    std::string before = TextOf(c.value);
    saved.Save();
    // Save drops the live value and leaves only its bytes, so Restore has to be told the holder
    // that can read them. A null value passes through the same two steps.
    EXPECT_TRUE(saved.value.IsNull());
    saved.Restore(c.holder);
    EXPECT_FALSE(saved.IsPending());
    EXPECT_EQ(before, TextOf(saved.value));
    if (c.value) {
      EXPECT_NE(c.value.Get(), saved.value.Get());
    }
  }
  Recno_Saved unsaved;
  EXPECT_DEATH(unsaved.Restore(&numbers_), "Error #7re415");
}

TEST_F(HolderRunTimeTest, OptionalValues) {
  // The first byte tells whether a value follows: 1 means null, 0 means a value. Of the 5 bytes
  // here one is read, and the 4 of the natural 9 are left untouched.
  ReadToken absent(std::string("\x01", 1) + N(9));
  Recno_Ref value = Num(1);
  value.ReadOptional(&naturals_, absent);
  EXPECT_TRUE(value.IsNull());
  EXPECT_EQ(4u, absent.Remaining());
  ReadToken present(std::string(1, '\0') + N(9));
  value.ReadOptional(&naturals_, present);
  EXPECT_EQ("9", TextOf(value));
  EXPECT_TRUE(present.IsAtEnd());
}

TEST_F(HolderRunTimeTest, HolderStreamFormOfChanges) {
  Change chain = Change::MakeNested(Change::COPYSTR, 2, Change::MakeInsert(Change::INSERTSTR, Str("q"), Change()));
  Change cases[] = {
      Change(),
      Change::MakeSimple(Change::REPLACE),
      Change::MakeReplace(Change::REPLACE, pairs_.MakePair(Num(1), Text("x"))),
      Change::MakeBuild(Change::NESTBUILD, Change::MakeReplace(Change::REPLACE, Num(7)), chain),
  };
  for (const Change& change : cases) {
    WriteToken token;
    change.WriteWith(&pairs_, nullptr, true, token);
    // Writing through a holder must give the same bytes as Change::Write, which Stored uses.
    // Reading them back through the same holder has to use up every byte and give a change with
    // the same text.
    EXPECT_EQ(Stored(change), token.ToString());
    WriteToken_Reader reader(token);
    Change read(&pairs_, nullptr, true, reader);
    EXPECT_TRUE(reader.IsOk());
    EXPECT_EQ(0u, reader.Remaining());
    EXPECT_EQ(Bytes(change.TextWith(&pairs_)), Bytes(read.TextWith(&pairs_)));
  }
  WriteToken token;
  Change::MakeSimple(Change::REPLACE).WriteWith(&pairs_, nullptr, true, token);
  EXPECT_EQ(N(0), token.ToString());
}

TEST_F(HolderRunTimeTest, UnreadableChangesFailTheReader) {
  struct {
    HolderRunTime* holder;
    // Some inputs ask for a step that the holder's kind does not have, such as a nested build on
    // numbers; others are cut short, such as the text of 100 bytes of which only 2 follow.
    std::string bytes;
    const char* warning;  // null: fails without a message
  } cases[] = {
      {&numbers_, N(3) + N(0) + N(1), "Change::Change - NESTVIRTUAL not expected"},
      {&numbers_, N(3) + N(0xFFFFFFFF) + N(1), nullptr},
      {&numbers_, N(4) + N(1) + N(1), "Change::Change - NESTBUILD not expected"},
      {&pairs_, N(9), "Change::Change - type not recognized"},
      {&pairs_, N(4) + N(5) + N(2), nullptr},  // cut inside the first part's edit
      {&strings_, N(7) + N(100) + "ab", nullptr},
      // Text edits for holders without text: applying or printing them once stopped the process.
      {&numbers_, N(5) + N(2) + N(1), "Change::Change - ...STR not expected"},
      {&numbers_, N(7) + N(1) + "q" + N(1), "Change::Change - ...STR not expected"},
      {&pairs_, N(4) + N(6) + N(1) + N(1) + N(1), "Change::Change - ...STR not expected"},
  };
  for (const auto& c : cases) {
    ReadToken reader(c.bytes);
    Change read(c.holder, nullptr, false, reader);
    EXPECT_FALSE(reader.IsOk());
    reader.SetOk();
    if (c.warning) {
      EXPECT_TRUE(Warned(c.warning)) << c.warning;
    }
    Stored(read);  // partial but well formed
    read.TextWith(c.holder);
  }
}

TEST_F(HolderRunTimeTest, ApplyOnAndTextGoThroughTheHolder) {
  Recno_Ref value = Text("abc");
  Change change;
  strings_.Diff(value, Text("abXc"), change);
  // Turning abc into abXc keeps the first 2 bytes, inserts X and copies the rest, the c.
  EXPECT_EQ("COPYSTR:2/INSERTSTR:(X)/COPY", Bytes(change.TextWith(&strings_)));
  EXPECT_TRUE(Change::ApplyOn(&strings_, value, change));
  EXPECT_EQ("abXc", Bytes(value->StringValue()));
}

TEST_F(HolderRunTimeTest, PooledCopiesOfEveryKind) {
  auto arena = std::make_unique<FastMemory_Pool>();
  GlobalHolder_Adaptor global;
  BoolHolder_Adaptor bools;
  struct {
    HolderRunTime* holder;
    Recno_Ref value;
    Recno_Pooled* copy;
  } cases[] = {
      {&global, global.GetGlobal(), Recno_Pooled::CreateGlobal(*arena, 0)},
      {&bools, bools.MakeBool(false), Recno_Pooled::CreateBool(*arena, false, 2)},
      {&naturals_, naturals_.MakeNatural(8), Recno_Pooled::CreateConstant(*arena, 8, 0)},
      {&numbers_, Num(-4), Recno_Pooled::CreateNumber(*arena, Number::FromInteger(-4), Num(-4)->Hash())},
      {&strings_, Text(std::string("t\0x", 3)), Recno_Pooled::CreateString(*arena, Str(std::string("t\0x", 3)), 0)},
      {&pairs_, pairs_.MakePair(Num(1), Text("p")),
       Recno_Pooled::CreateBuild(*arena, Recno_Pooled::CreateNumber(*arena, Number::FromInteger(1), 0),
                                 Recno_Pooled::CreateString(*arena, Str("p"), 0), 0)},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(TextOf(c.value));
    EXPECT_TRUE(Recno_Pooled::Matches(c.copy, *c.value));
    Recno_RebuildTable cache;
    Recno_Ref made = Recno_Pooled::ToRecno(c.copy, c.holder, cache);
    EXPECT_TRUE(made->IsEqual(*c.value));
    // The table remembers what was made from a copy, so a second request with the same table
    // returns the same object.
    EXPECT_EQ(made.Get(), Recno_Pooled::ToRecno(c.copy, c.holder, cache).Get());
    Recno_Pooled::AddRef(c.copy);
    Recno_Pooled::Release(c.copy, c.holder, *arena);
    EXPECT_EQ(1u, c.copy->UseCount());
  }
  // Texts are compared by their full length: the stored t, NUL, x must not match t, although both
  // agree up to the NUL byte.
  EXPECT_FALSE(Recno_Pooled::Matches(cases[4].copy, *Text("t")));
  EXPECT_FALSE(Recno_Pooled::Matches(cases[5].copy, *pairs_.MakePair(Num(1), Text("q"))));
  Recno_RebuildTable cache;
  EXPECT_TRUE(Recno_Pooled::ToRecno(nullptr, &numbers_, cache).IsNull());
  // Each copy loses its last reference here. The pair's two parts are not in the table, so only
  // the pair's release can free them.
  for (auto& c : cases) Recno_Pooled::Release(c.copy, c.holder, *arena);
  EXPECT_EQ(0u, arena->LiveCount());  // the pair's parts went with it
}

}  // namespace
