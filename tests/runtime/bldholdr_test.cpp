// The build holder: pair order, null parts, prefix components, clones, text
// and parse, import and export, and NESTBUILD changes.
#include "runtime/bldholdr.h"

#include <gtest/gtest.h>

#include <vector>

#include "util/readtok.h"
#include "runtime/holders.h"
#include "runtime/numberho.h"
#include "runtime/stringho.h"
#include "util/import.h"

namespace {

// Numbers, texts and naturals have one adaptor each, and both pair holders are built from the
// addresses of two of them. The part holders stand first because members are constructed in
// declaration order and destroyed in reverse, so pairs_ and counts_ begin after, and end before,
// the holders they point to.
class BuildHolderTest : public HolderTest {
 protected:
  ConstantHolder_Adaptor naturals_;
  NumberHolder_Adaptor numbers_;
  StringHolder_Adaptor strings_;
  BuildHolder_Adaptor pairs_{BuildHolder_ProductName(numbers_.Name(), strings_.Name()), &numbers_, &strings_};
  BuildHolder_Adaptor counts_{"#product(#natural,#number)", &naturals_, &numbers_};

  // A Number counts millionths, so the factor turns 1.5 into 1500000. That is 0x16E360, which the
  // stored-form tests spell lowest byte first as 60 E3 16.
  Recno_Ref Num(double x) { return numbers_.MakeNumber(Number::FromDouble(x * 1e6)); }
  Recno_Ref Text(const std::string& s) { return strings_.MakeString(Str(s)); }
  Recno_Ref Pair(double n, const std::string& s) { return pairs_.MakePair(Num(n), Text(s)); }
  std::string ChangeText(const Change& c) { return Bytes(pairs_.ChangeText(c)); }
};

TEST_F(BuildHolderTest, NameKindAndParts) {
  EXPECT_EQ("#product(#number,#string)", pairs_.Name());
  EXPECT_EQ(7u, pairs_.GetKind());
  EXPECT_EQ(&numbers_, pairs_.GetFirstHolder());
  EXPECT_EQ(&strings_, pairs_.GetSecondHolder());
  Recno_Ref p = Pair(1.5, "a");
  EXPECT_EQ("(1.5xa)", TextOf(p));
  EXPECT_EQ("a", Bytes(pairs_.GetSecond(p)->StringValue()));
  // The order of the two hashes matters to the expectation: the first part's goes in first, then
  // the second's.
  EXPECT_EQ(Hash_Combine(Num(1.5)->Hash(), Text("a")->Hash()), p->Hash());
  // Each part contributes its own minimum: the lowest Number before the separator x, and after it
  // a text that prints as nothing.
  EXPECT_EQ("(-999999999999.999999x)", TextOf(pairs_.GetMinimum()));
}

TEST_F(BuildHolderTest, PairsOrderByFirstPartThenSecond) {
  struct {
    Recno_Ref a, b;
    // The second result leaves the second parts out: (1xa) against (1xb) is -1 as pairs but 0 by
    // first part.
    int compare, compareFirst;
  } cases[] = {
      {Pair(1, "b"), Pair(2, "a"), -1, -1},
      {Pair(1, "a"), Pair(1, "b"), -1, 0},
      {Pair(2, "a"), Pair(1, "z"), 1, 1},
      {Pair(3, "c"), Pair(3, "c"), 0, 0},
  };
  // The comparisons have to agree with each other: CompareInternal gives the same sign as Compare,
  // and IsEqual holds exactly where Compare gives 0.
  for (const auto& c : cases) {
    EXPECT_EQ(c.compare, c.a->Compare(*c.b)) << TextOf(c.a) << TextOf(c.b);
    EXPECT_EQ(c.compare, c.a->CompareInternal(*c.b));
    EXPECT_EQ(c.compareFirst, c.a->CompareFirst(*c.b));
    EXPECT_EQ(c.compare == 0, c.a->IsEqual(*c.b));
  }
}

TEST_F(BuildHolderTest, APairNeedsBothParts) {
  EXPECT_TRUE(pairs_.MakePair(nullptr, Text("a")).IsNull());
  EXPECT_TRUE(pairs_.MakePair(Num(1), nullptr).IsNull());
  // A stored natural 0 reads as null, which makes the whole pair null even though a well-formed
  // 1.5 follows it.
  ReadToken zero(N(0) + std::string("\x60\xE3\x16\0\0\0\0\0", 8));
  EXPECT_TRUE(counts_.Read(zero).IsNull());
  // A null first part must not cut the import short: the field for the second part is still
  // consumed, which the ended flag shows.
  Import line(Str("; 0; 1.5"));
  EXPECT_TRUE(counts_.ImportFields(line).IsNull());
  EXPECT_TRUE(line.ended);
  // One component is announced as shared, but there is no previous value to take it from; the
  // result is a null pair.
  uint32_t count = 1;
  ReadToken first(N(0) + N(0));
  EXPECT_TRUE(counts_.ReadAfterPrefix(count, nullptr, first).IsNull());
}

TEST_F(BuildHolderTest, StoredFormAndPrefixComponents) {
  Recno_Ref a = counts_.MakePair(naturals_.MakeNatural(5), Num(1.5));
  Recno_Ref b = counts_.MakePair(naturals_.MakeNatural(5), Num(2));
  std::string two("\x80\x84\x1E\0\0\0\0\0", 8);
  // The parts lie back to back, first the natural and then the eight bytes of the Number, with
  // nothing between them.
  EXPECT_EQ(N(5) + std::string("\x60\xE3\x16\0\0\0\0\0", 8), Stored(a));
  ReadToken in(Stored(b));
  EXPECT_TRUE(counts_.Read(in)->IsEqual(*b));

  // Prefixes are counted in components, not bytes. With one shared, the rest is b's Number alone,
  // 2000000 in eight bytes; with two shared nothing remains to be read, so the result is the
  // previous value a.
  struct {
    uint32_t count;
    std::string rest;
  } cases[] = {{1, two}, {2, ""}};
  EXPECT_EQ(1u, b->CommonPrefix(*a));
  EXPECT_EQ(2u, b->CommonPrefix(*b));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    ExpectAfterPrefix(&counts_, b, a, c.count, c.rest, 0, c.count == 2 ? a : b);
  }
}

TEST_F(BuildHolderTest, ClonesAreSelfContainedAndRebuiltOnce) {
  BuildHolder_Adaptor nested("n", &pairs_, &strings_);
  // A pair inside a pair makes the clone recurse, and the two texts add data of variable length.
  Recno_Ref value = nested.MakePair(Pair(-2, "in"), Text("outer text"));
  uint32_t size = value->CloneSize();
  EXPECT_EQ(0u, size % 8);
  // Words of 64 bits give the block the alignment a clone needs; the extra word keeps it larger
  // than the size announced.
  std::vector<uint64_t> block(size / 8 + 1, 0);
  char* start = reinterpret_cast<char*>(block.data());
  char* cursor = start;
  const Recno* clone = Recno::CloneAt(value.Get(), cursor);
  // CloneSize and CloneAt must agree to the byte, since a caller reserves room by the one and
  // writes by the other. A null value takes no room and leaves the cursor where it was.
  EXPECT_EQ(start + size, cursor);
  EXPECT_EQ(nullptr, Recno::CloneAt(nullptr, cursor));
  EXPECT_EQ(start + size, cursor);
  EXPECT_EQ(TextOf(value), Bytes(clone->Text()));
  EXPECT_TRUE(clone->IsEqual(*value));
  EXPECT_EQ(value->Hash(), clone->Hash());

  Recno_RebuildTable table;
  // The table remembers what was rebuilt from which clone, so a second call with the same clone
  // returns the same object instead of a copy.
  Recno_Ref rebuilt = Recno::RebuildShared(table, clone);
  EXPECT_EQ(rebuilt.Get(), Recno::RebuildShared(table, clone).Get());
  EXPECT_TRUE(rebuilt->IsEqual(*value));
  EXPECT_EQ(5u, table.size());  // both pairs, the Number and both texts
  // Nothing of the rebuilt value points into the block.
  auto inBlock = [&](const void* p) { return p >= start && p < start + size; };
  EXPECT_FALSE(inBlock(rebuilt.Get()) || inBlock(rebuilt->First().Get()) ||
               inBlock(rebuilt->Second()->StringValue().data));
  table.clear();
  block.assign(block.size(), 0);  // the block goes; the rebuilt value stays
  EXPECT_EQ(TextOf(value), TextOf(rebuilt));
}

TEST_F(BuildHolderTest, TextParsesBack) {
  Recno_Ref value = counts_.MakePair(naturals_.MakeNatural(12), Num(-0.25));
  // The extra character shows where parsing stops: the cursor must rest just behind the closing
  // bracket, not at the end of the text.
  std::string text = TextOf(value) + "!";
  EXPECT_EQ("(12x-0.25)!", text);
  Text_Cursor cursor = Cursor(text);
  EXPECT_TRUE(counts_.Parse(cursor)->IsEqual(*value));
  EXPECT_EQ('!', *cursor.position);
  struct {
    std::string text;
    // Each missing piece has its own code: the opening bracket, the separator x, and the closing
    // bracket.
    const char* code;
  } bad[] = {{"12x1)", "Error #7bl214"}, {"(12y1)", "Error #7bl217"}, {"(12x1", "Error #7bl220"}};
  for (const auto& b : bad) {
    Text_Cursor at = Cursor(b.text);
    EXPECT_DEATH(counts_.Parse(at), b.code) << b.text;
  }
}

TEST_F(BuildHolderTest, ExportAndImport) {
  Recno_Ref value = Pair(5, "a b");
  EXPECT_EQ("5; \"a%20b\"", Bytes(HolderRunTime::RecnoText(&pairs_, value, false)));
  // An imported field starts with its separator, whereas the exported text has none before the
  // first field; hence the leading semicolon here.
  Import line(Str("; 5; \"a%20b\""));
  EXPECT_TRUE(pairs_.ImportFields(line)->IsEqual(*value));
  EXPECT_TRUE(Import_LineDone(line));
}

TEST_F(BuildHolderTest, DiffAndApply) {
  struct {
    Recno_Ref old, now;
    const char* change;
  } cases[] = {
      {Pair(1, "a"), Pair(1, "c"), "NESTBUILD:(COPY)x(REPLACE:c)"},
      {Pair(1, "ab"), Pair(2, "abc"), "NESTBUILD:(REPLACE:2)x(COPYSTR:2/INSERTSTR:(c)/COPY)"},
      {Pair(1, "a"), Pair(2, "b"), "REPLACE:(2xb)"},
      {Pair(1, "a"), Pair(1, "a"), "COPY"},
  };
  // Each change is checked twice, by its text and by applying it to the old value. Two replaced
  // parts, as from (1xa) to (2xb), collapse into one REPLACE of the pair; a part that is kept or
  // edited keeps the NESTBUILD form.
  for (const auto& c : cases) {
    Change change;
    pairs_.Diff(c.old, c.now, change);
    EXPECT_EQ(c.change, ChangeText(change));
    Recno_Ref value = c.old;
    EXPECT_TRUE(pairs_.ApplyChange(change, value));
    EXPECT_TRUE(value->IsEqual(*c.now)) << c.change;
  }
  Recno_Ref same = Pair(1, "a");
  Recno_Ref value = same;
  // Copying both parts hands back the very same object; no equal pair is made in its place.
  EXPECT_TRUE(pairs_.ApplyChange(Change::MakeBuild(Change::NESTBUILD, Change(), Change()), value));
  EXPECT_EQ(same.Get(), value.Get());
  Recno_Ref null;
  EXPECT_FALSE(pairs_.ApplyChange(Change::MakeBuild(Change::NESTBUILD, Change(), Change()), null));
  EXPECT_TRUE(Warned("Change::ApplyOn - NESTBUILD - recno incompatible"));
  // A REPLACE without a value sets the part to null, which a pair cannot hold. The change is
  // refused and the value stays as it was.
  Change nulling = Change::MakeBuild(Change::NESTBUILD, Change(), Change::MakeSimple(Change::REPLACE));
  EXPECT_FALSE(pairs_.ApplyChange(nulling, value));
  EXPECT_TRUE(Warned("Change::ApplyOn - NESTBUILD - nested null"));
  EXPECT_EQ(same.Get(), value.Get());
}

TEST_F(BuildHolderTest, MergeComposesPartByPart) {
  auto build = [](Change a, Change b) { return Change::MakeBuild(Change::NESTBUILD, std::move(a), std::move(b)); };
  auto edit = [&](const std::string& from, const std::string& to) {
    Change c;
    strings_.Diff(Text(from), Text(to), c);
    return c;
  };
  // The second argument is the later change and receives the merged result. REPLACE:3 overrides
  // REPLACE:2, while the text edits join: ad to abd to abcd becomes one insertion of bc after the
  // first character.
  Change later = build(Change::MakeReplace(Change::REPLACE, Num(3)), edit("abd", "abcd"));
  ASSERT_TRUE(pairs_.MergeChanges(build(Change::MakeReplace(Change::REPLACE, Num(2)), edit("ad", "abd")), later));
  EXPECT_EQ("NESTBUILD:(REPLACE:3)x(COPYSTR:1/INSERTSTR:(bc)/COPY)", ChangeText(later));

  Change back = build(Change(), edit("ab", "a"));
  ASSERT_TRUE(pairs_.MergeChanges(build(Change(), Change()), back));
  EXPECT_EQ("NESTBUILD:(COPY)x(COPYSTR:1/DELETESTR:1/COPY)", ChangeText(back));
  Change copies = build(Change(), Change());
  // Both merged parts COPY: the whole is COPY.
  ASSERT_TRUE(pairs_.MergeChanges(build(Change(), Change()), copies));
  EXPECT_EQ("COPY", ChangeText(copies));

  // An earlier REPLACE of the whole pair absorbs the later edit: inserting b after one character
  // turns its text x into xb. In the printed (1xxb) the first x is the separator.
  Change onPair = build(Change(), edit("a", "ab"));
  ASSERT_TRUE(pairs_.MergeChanges(Change::MakeReplace(Change::REPLACE, Pair(1, "x")), onPair));
  EXPECT_EQ("REPLACE:(1xxb)", ChangeText(onPair));

  Change onNull = build(Change(), edit("a", "ab"));
  EXPECT_FALSE(pairs_.MergeChanges(Change::MakeSimple(Change::REPLACE), onNull));
  EXPECT_TRUE(Warned("Change::ApplyOn - NEST.../...STR on null"));
  Change onOther = build(Change(), edit("a", "ab"));
  EXPECT_FALSE(pairs_.MergeChanges(edit("a", "ab"), onOther));
  EXPECT_TRUE(Warned("Change::ApplyOn - NESTBUILD on something else"));
}

TEST_F(BuildHolderTest, ReadChange) {
  Change change = Change::MakeBuild(Change::NESTBUILD, Change::MakeReplace(Change::REPLACE, Num(7)),
                                    Change::MakeNested(Change::COPYSTR, 1, Change()));
  struct {
    Change change;
    const char* text;
  } cases[] = {
      {change, "NESTBUILD:(REPLACE:7)x(COPYSTR:1/COPY)"},
      {Change::MakeReplace(Change::REPLACE, Pair(1, "q")), "REPLACE:(1xq)"},
      {Change::MakeSimple(Change::REPLACE), "REPLACE:null"},
      {Change(), "COPY"},
  };
  for (const auto& c : cases) {
    // The token must be used up exactly, so a change that reads back correctly but leaves bytes
    // behind fails too.
    ReadToken in(Stored(c.change));
    Change read = pairs_.ReadChange(in);
    EXPECT_TRUE(in.IsOk() && in.IsAtEnd());
    EXPECT_EQ(c.text, ChangeText(read));
  }
}

}  // namespace
