// The String holder: values, stored and text forms, and its edit chains
// (diff, apply, composition, merge of concurrent edits, reading, text).
#include "runtime/stringho.h"

#include <gtest/gtest.h>

#include <random>

#include "util/readtok.h"
#include "runtime/holders.h"
#include "util/export.h"
#include "util/import.h"

namespace {

class StringHolderTest : public HolderTest {
 protected:
  StringHolder_Adaptor strings_;

  Recno_Ref Text(const std::string& s) { return strings_.MakeString(Str(s)); }
  std::string Value(const Recno_Ref& v) { return v ? Bytes(v->StringValue()) : "null"; }
  std::string ChangeText(const Change& c) { return Bytes(strings_.ChangeText(c)); }
  Change Diff(const std::string& a, const std::string& b) {
    Change change;
    strings_.Diff(Text(a), Text(b), change);
    return change;
  }
  // The text after the change, or "failed".
  std::string Apply(const Change& change, const std::string& text) {
    Recno_Ref value = Text(text);
    return strings_.ApplyChange(change, value) ? Value(value) : "failed";
  }
};

TEST_F(StringHolderTest, ValueForms) {
  Recno_Ref ab = Text("AB");
  EXPECT_EQ(N(2) + "AB", Stored(ab));
  EXPECT_EQ(8581u, ab->Hash());
  EXPECT_EQ(4u, ab->Kind());
  EXPECT_EQ("\"a%20b\"", TextOf(Text("a b")));
  EXPECT_EQ("plain", TextOf(Text("plain")));
  EXPECT_EQ(-1, Text("ab")->Compare(*Text("abc")));
  EXPECT_EQ(1, Text("\xFF")->Compare(*Text("a")));
  Recno_RebuildTable table;
  Recno_Ref copy = ab->Rebuild(table);
  EXPECT_TRUE(copy->IsEqual(*ab));
  EXPECT_NE(ab->StringValue().data, copy->StringValue().data);
  EXPECT_EQ(1u, ab->CommonPrefix(*Text("AB")));
  EXPECT_EQ(0u, ab->CommonPrefix(*Text("ABC")));
  EXPECT_TRUE(strings_.MakeString(String()).IsNull());
  EXPECT_EQ("", Value(strings_.GetMinimum()));
  EXPECT_EQ(std::string(32768, '\xFF'), Value(strings_.GetMaximum()));
}

TEST_F(StringHolderTest, ReadingChecksTheLength) {
  ReadToken good(N(3) + "abc");
  EXPECT_EQ("abc", Value(strings_.Read(good)));
  ReadToken empty(N(0));
  EXPECT_EQ("", Value(strings_.Read(empty)));
  ReadToken cut(N(5) + "ab");
  EXPECT_TRUE(strings_.Read(cut).IsNull());
  EXPECT_FALSE(cut.IsOk());
  cut.SetOk();
  ReadToken huge(N(32769) + std::string(32769, 'x'));
  EXPECT_TRUE(strings_.Read(huge).IsNull());
  EXPECT_FALSE(huge.IsOk());
  huge.SetOk();
}

TEST_F(StringHolderTest, ParseTakesAQuotedText) {
  std::string text = "\"a;b\"x";
  Text_Cursor cursor = Cursor(text);
  EXPECT_EQ("a;b", Value(strings_.Parse(cursor)));
  EXPECT_EQ('x', *cursor.position);
  std::string open = "abc", unclosed = "\"abc";
  Text_Cursor noOpen = Cursor(open), noClose = Cursor(unclosed);
  EXPECT_DEATH(strings_.Parse(noOpen), "Error #7st141");
  EXPECT_DEATH(strings_.Parse(noClose), "Error #7st145");
}

TEST_F(StringHolderTest, DiffBuildsTheShortestScript) {
  struct {
    std::string old, now, script;
  } cases[] = {
      {"abc", "abXc", "COPYSTR:2/INSERTSTR:(X)/COPY"},
      {"abc", "xyz", "REPLACE:xyz"},
      {"abc", "abc", "COPY"},
      {"", "a", "REPLACE:a"},
      {"aXa", "a", "COPYSTR:1/DELETESTR:2/COPY"},
      {"xbc", "ybc", "DELETESTR:1/INSERTSTR:(y)/COPY"},
      {"ab", "abc", "COPYSTR:2/INSERTSTR:(c)/COPY"},
      // A change inside a two-byte character splits it; the bytes come out exact.
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA8", "COPYSTR:4/DELETESTR:1/INSERTSTR:(\xA8)/COPY"},
  };
  for (const auto& c : cases) {
    Change change = Diff(c.old, c.now);
    EXPECT_EQ(c.script, ChangeText(change)) << c.old << " -> " << c.now;
    EXPECT_EQ(c.now, Apply(change, c.old)) << c.old << " -> " << c.now;
  }
}

TEST_F(StringHolderTest, ApplyFailuresLeaveTheValue) {
  auto chain = [](uint32_t kind, uint32_t count, Change rest) {
    return Change::MakeNested(kind, count, std::move(rest));
  };
  struct {
    Change change;
    const char* warning;
  } cases[] = {
      {chain(Change::COPYSTR, 5, Change()), "Change::ApplyOn - STR - unexpected end of string"},
      {chain(Change::COPYSTR, 2, chain(Change::DELETESTR, 2, Change())),
       "Change::ApplyOn - STR - unexpected end of string"},
      {chain(Change::COPYSTR, 1, Change::MakeReplace(Change::REPLACE, nullptr)),
       "Change::ApplyOn - STR - combined with non STR"},
  };
  for (const auto& c : cases) {
    Recno_Ref value = Text("abc");
    const Recno* before = value.Get();
    EXPECT_FALSE(strings_.ApplyChange(c.change, value));
    EXPECT_EQ(before, value.Get());
    EXPECT_TRUE(Warned(c.warning)) << c.warning;
  }
  Recno_Ref null;
  EXPECT_FALSE(strings_.ApplyChange(chain(Change::COPYSTR, 1, Change()), null));
  EXPECT_TRUE(Warned("Change::ApplyOn - STR - unexpected null value"));
  EXPECT_FALSE(strings_.ApplyChange(Change::MakeBuild(Change::NESTBUILD, Change(), Change()), null));
}

TEST_F(StringHolderTest, Composition) {
  Change later = Change::MakeNested(Change::DELETESTR, 1, Change());
  ASSERT_TRUE(strings_.MergeChanges(Change::MakeInsert(Change::INSERTSTR, Str("ab"), Change()), later));
  EXPECT_EQ("INSERTSTR:(b)/COPY", ChangeText(later));

  Change replace = Change::MakeReplace(Change::REPLACE, Text("r"));
  ASSERT_TRUE(strings_.MergeChanges(Change::MakeNested(Change::COPYSTR, 2, Change()), replace));
  EXPECT_EQ("REPLACE:r", ChangeText(replace));

  Change edit = Diff("abc", "ac");
  ASSERT_TRUE(strings_.MergeChanges(Change::MakeReplace(Change::REPLACE, Text("xyz")), edit));
  EXPECT_EQ("REPLACE:xz", ChangeText(edit));

  Change copy;
  ASSERT_TRUE(strings_.MergeChanges(Diff("ab", "abc"), copy));
  EXPECT_EQ("COPYSTR:2/INSERTSTR:(c)/COPY", ChangeText(copy));

  Change onNull = Diff("abc", "ac");
  EXPECT_FALSE(strings_.MergeChanges(Change::MakeReplace(Change::REPLACE, nullptr), onNull));
  EXPECT_TRUE(Warned("Change::ApplyOn - NEST.../...STR on null"));
  Change bad = Diff("abc", "ac");
  EXPECT_FALSE(strings_.MergeChanges(
      Change::MakeNested(Change::COPYSTR, 1, Change::MakeBuild(Change::NESTBUILD, Change(), Change())), bad));
  EXPECT_TRUE(Warned("ApplyOn - STR other type expected"));
}

// Random texts over a small alphabet make every overlap of edits likely.
class EditLaws : public StringHolderTest {
 protected:
  std::string RandomText() {
    std::string text(lengths_(random_), 'a');
    for (char& c : text) c = static_cast<char>('a' + letters_(random_));
    return text;
  }
  std::mt19937 random_{20240601};
  std::uniform_int_distribution<int> lengths_{0, 7};
  std::uniform_int_distribution<int> letters_{0, 2};
};

TEST_F(EditLaws, ComposedChangeGoesStraightToTheLastText) {
  for (int i = 0; i < 3000; ++i) {
    AutoUnlocker frame;
    std::string t0 = RandomText(), t1 = RandomText(), t2 = RandomText();
    Change earlier = Diff(t0, t1);
    Change later = Diff(t1, t2);
    ASSERT_TRUE(strings_.MergeChanges(earlier, later)) << t0 << " " << t1 << " " << t2;
    ASSERT_EQ(t2, Apply(later, t0)) << t0 << " " << t1 << " " << t2 << ": " << ChangeText(later);
  }
}

TEST_F(EditLaws, MergedConcurrentChangesConverge) {
  for (int i = 0; i < 3000; ++i) {
    AutoUnlocker frame;
    std::string base = RandomText(), one = RandomText(), two = RandomText();
    Change a = Diff(base, one);
    Change b = Diff(base, two);
    Change mergedA = a, mergedB = b;
    ASSERT_TRUE(Change_Merge(mergedA, mergedB));
    std::string viaA = Apply(mergedB, Apply(a, base));
    std::string viaB = Apply(mergedA, Apply(b, base));
    ASSERT_EQ(viaA, viaB) << base << " " << one << " " << two << ": " << ChangeText(mergedA) << " | "
                          << ChangeText(mergedB);
    ASSERT_NE("failed", viaA);
  }
}

TEST_F(StringHolderTest, ReadChangeIsTheInverseOfWrite) {
  Change cases[] = {Diff("abc", "abXc"), Diff("abc", "xyz"), Diff("aXa", "a"), Change(),
                    Change::MakeSimple(Change::REPLACE)};
  for (const Change& change : cases) {
    ReadToken in(Stored(change));
    Change read = strings_.ReadChange(in);
    EXPECT_TRUE(in.IsOk() && in.IsAtEnd());
    EXPECT_EQ(ChangeText(change), ChangeText(read));
  }
  ReadToken cut(N(5) + N(2) + N(7));
  Change partial = strings_.ReadChange(cut);
  EXPECT_FALSE(cut.IsOk());
  cut.SetOk();
  EXPECT_EQ(N(5) + N(2) + N(7) + N(0) + N(1), Stored(partial));
  // A kind the holder has no operation for is outside input it refuses, not a stop.
  ReadToken nested(N(3));
  EXPECT_EQ("COPY", Bytes(strings_.ChangeText(strings_.ReadChange(nested))));
  EXPECT_FALSE(nested.IsOk());
  nested.SetOk();
}

TEST_F(StringHolderTest, ChangeTextHasNoBlanks) {
  Change change = Change::MakeNested(Change::COPYSTR, 3, Change::MakeInsert(Change::INSERTSTR, Str("x"), Change()));
  EXPECT_EQ("COPYSTR:3/INSERTSTR:(x)/COPY", ChangeText(change));
  EXPECT_EQ("DELETESTR:12/COPY", ChangeText(Change::MakeNested(Change::DELETESTR, 12, Change())));
}

TEST_F(StringHolderTest, ImportAndExport) {
  struct {
    std::string line, value;
  } cases[] = {
      {"; \"a%20b\"", "a b"}, {"; a%20b", "a%20b"}, {"; ", ""}, {"", "null"}, {"; \"%G0\"", "null"},
  };
  for (const auto& c : cases) {
    Import line(Str(c.line));
    EXPECT_EQ(c.value, Value(strings_.ImportFields(line))) << c.line;
  }
  ExportRow row;
  strings_.ExportFields(Text("a b"), row);
  ASSERT_EQ(1u, row.values.size());
  EXPECT_EQ("\"a%20b\"", Bytes(ExportValue_ToText(row.values[0])));
}

}  // namespace
