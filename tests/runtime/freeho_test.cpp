// The free holder: creating records and giving numbers back, identities,
// stored form and reading checks, order, prefix components, text, parse,
// export and import, changes and pooled copies.
#include "runtime/freeho.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "util/readtok.h"
#include "runtime/holders.h"
#include "util/fastmem.h"
#include "util/import.h"

namespace {

// Takes values made of a Guid id and a 32-bit number through the forms they can have: identity
// bytes, stored bytes, text, export lines, changes and pooled copies. The id stands for 16 Guid
// bytes only through the Guid table, which the fixture's GuidRun provides. Identities, text and
// export lines carry the Guid's bytes, while the stored form carries the id. Reading and importing
// answer bad input with null, whereas Parse ends the process. The first test draws numbers from
// the holder's own counter; the others mostly name Guid and number themselves.
const std::string kOwn(16, 'B');  // the run's own Guid bytes, id 1
// Guid bytes 00 01 ... 0F, which all need escapes.
const std::string kLow("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F", 16);
// Every byte of kLow becomes a percent sign and two hex digits, and the whole is quoted. The
// sixteen B's of kOwn need neither.
const std::string kLowText = "\"%00%01%02%03%04%05%06%07%08%09%0A%0B%0C%0D%0E%0F\"";

class FreeHolderTest : public HolderTest {
 protected:
  // Declared before free_, so the Guid run is set up before the holder and outlives it.
  GuidRun run_;
  FreeHolder_Adaptor free_{"Person"};
  // Ids interned when the table opened, in the Guids' order: min, ones, own, max.
  const uint32_t own_ = 1, ones_ = 2, max_ = 3, min_ = 4;

  Recno_Ref Free(uint32_t guid, uint32_t number) { return free_.MakeFree(guid, number); }
  uint32_t Intern(const std::string& bytes) { return Guid_FromString(Str(bytes)); }
};

TEST_F(FreeHolderTest, NewFreeCountsAndOnlyTheLastNumberComesBack) {
  EXPECT_EQ(5u, free_.GetKind());
  EXPECT_DEATH(free_.ReturnLastFree(0), "Error #7fr113");
  struct Step {
    bool create;       // NewFree, else ReturnLastFree(natural)
    uint32_t natural;  // the number given back
    // Created falls when the number given back equals it; highest never falls. After records 1 to
    // 4, giving back 3 changes nothing, giving back 4 and then 3 leaves 2 and 4, and the next
    // record gets 3 while highest stays 4.
    uint32_t created, highest;
  };
  const std::vector<Step> steps = {
      {true, 0, 1, 1},  {true, 0, 2, 2},  {false, 2, 1, 2},
      {true, 0, 2, 2},  // the number given back is handed out again
      {true, 0, 3, 3},  {true, 0, 4, 4},
      {false, 3, 4, 4},  // record 4 was made after 3 and keeps its number
      {false, 4, 3, 4},  {false, 3, 2, 4}, {true, 0, 3, 4},
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    SCOPED_TRACE(i);
    if (s.create) {
      Recno_Ref made = free_.NewFree();
      EXPECT_EQ(Guid_Own(), made->FreeGuid());
      EXPECT_EQ(s.created, made->FreeNatural());
    } else {
      EXPECT_EQ(s.created, free_.ReturnLastFree(s.natural));
    }
    EXPECT_EQ(s.created, free_.Implementation().Created());
    EXPECT_EQ(s.highest, free_.Implementation().Highest());
  }
}

TEST_F(FreeHolderTest, IdentityRoundTripsAndOddIdentitiesGiveNull) {
  Recno_Ref value = Free(own_, 0x01020304);
  // The identity is the 16 Guid bytes and then the number, least significant byte first. The
  // number has four different bytes, so a wrong order would show.
  EXPECT_EQ(kOwn + "\x04\x03\x02\x01", Bytes(value->FreeIdentity()));
  EXPECT_TRUE(free_.MakeFreeFromIdentity(value->FreeIdentity())->IsEqual(*value));
  // A Guid from elsewhere gets an id of its own here, from which its bytes can be had back.
  Recno_Ref foreign = free_.MakeFreeFromIdentity(Str(kLow + N(9)));
  EXPECT_EQ(kLow, Bytes(Guid_ToString(foreign->FreeGuid())));
  EXPECT_EQ(9u, foreign->FreeNatural());
  // In turn: a number one byte short, one byte too many, number 0, and a Guid of zero bytes.
  const std::string odd[] = {kOwn + std::string("\x01\x00\x00", 3), kOwn + N(1) + "x", kOwn + N(0),
                             std::string(16, '\0') + N(1)};
  for (const std::string& identity : odd)
    EXPECT_TRUE(free_.MakeFreeFromIdentity(Str(identity)).IsNull()) << identity.size();
  EXPECT_TRUE(Free(own_, 0).IsNull());
}

TEST_F(FreeHolderTest, StoredFormAndWhatReadingRefuses) {
  Recno_Ref value = Free(own_, 5);
  // The store holds the id and not the Guid, so these bytes mean something only with a Guid table
  // that knows id 1.
  EXPECT_EQ(N(1) + N(5), Stored(value));
  EXPECT_EQ(32u, value->CloneSize());
  struct {
    std::string bytes;
    const char* text;  // null for a null value
    // Whether the token is still good after the read. Null alone does not tell: number 0 reads as
    // a valid null, while an unknown id or a cut number gives null and fails the token.
    bool ok;
  } cases[] = {
      {N(1) + N(5), "BBBBBBBBBBBBBBBB5", true},
      {N(1) + N(0), nullptr, true},
      {N(0) + N(5), "\"%00%00%00%00%00%00%00%00%00%00%00%00%00%00%00%00\"5", true},  // no Guid
      {N(99) + N(5), nullptr, false},  // an id the Guid table does not hold
      {N(1) + "\x05", nullptr, false},
  };
  for (const auto& c : cases) {
    ReadToken in(c.bytes);
    Recno_Ref read = free_.Read(in);
    EXPECT_EQ(c.text ? c.text : "null", TextOf(read)) << c.bytes.size();
    EXPECT_EQ(c.ok, in.IsOk());
    in.SetOk();  // acknowledged
  }
}

TEST_F(FreeHolderTest, OrderByGuidOrderThenUnsignedNumbers) {
  struct {
    Recno_Ref a, b;
    // Compare goes by the Guids' bytes, CompareInternal by their ids. Ones sorts before own but
    // has id 2 against 1, so the two disagree there. For equal Guids the numbers decide, unsigned:
    // 0xFFFFFFFF is above 2, not below it as -1 would be.
    int compare, internal;
  } cases[] = {
      {Free(own_, 2), Free(own_, 10), -1, -1},
      {Free(own_, 0xFFFFFFFF), Free(own_, 2), 1, 1},
      {Free(ones_, 9), Free(own_, 1), -1, 1},  // Guid order, not the order of interning
      {Free(0, 5), Free(min_, 1), -1, -1},     // no Guid sorts first
      {Free(own_, 3), Free(own_, 3), 0, 0},
      {free_.GetMinimum(), Free(ones_, 1), -1, 1},
      {free_.GetMaximum(), Free(own_, 0xFFFFFFFF), 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(TextOf(c.a) + " " + TextOf(c.b));
    EXPECT_EQ(c.compare, c.a->Compare(*c.b));
    EXPECT_EQ(-c.compare, c.b->Compare(*c.a));
    EXPECT_EQ(c.internal, c.a->CompareInternal(*c.b));
    EXPECT_EQ(c.compare == 0, c.a->IsEqual(*c.b));
  }
  EXPECT_EQ(min_, free_.GetMinimum()->FreeGuid());
  EXPECT_EQ(max_, free_.GetMaximum()->FreeGuid());
  // The hash is made from the id 1 and the number 5, not from the Guid's bytes.
  EXPECT_EQ(Hash_Combine(1, 5), Free(own_, 5)->Hash());
}

TEST_F(FreeHolderTest, TwoPrefixComponentsGuidThenNumber) {
  Recno_Ref base = Free(own_, 5);
  Recno_Ref value = Free(own_, 7);
  // Equal numbers do not count once the Guids differ, because a common prefix ends at the first
  // component that differs.
  EXPECT_EQ(0u, Free(ones_, 7)->CommonPrefix(*value));
  EXPECT_EQ(1u, value->CommonPrefix(*base));
  EXPECT_EQ(2u, value->CommonPrefix(*Free(own_, 7)));
  struct {
    uint32_t count;
    std::string rest;
    // A value uses up at most two components. With a count of 3, one is left over for whatever
    // follows it.
    uint32_t left;  // the count afterwards
  } cases[] = {{0, N(1) + N(7), 0}, {1, N(7), 0}, {2, "", 0}, {3, "", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    // The base has to agree with the value in the components left out. With two or more that
    // includes the number, so the value itself is the base; base would give back 5 instead of 7.
    ExpectAfterPrefix(&free_, value, c.count >= 2 ? value : base, c.count, c.rest, c.left, value);
  }
  uint32_t one = 1;
  ReadToken seven(N(7));
  EXPECT_EQ(0u, free_.ReadAfterPrefix(one, nullptr, seven)->FreeGuid());
  // ReadAfterPrefix uses up the count it is handed, so it is set again for the next call.
  one = 1;
  ReadToken zero(N(0));
  // The Guid comes from the base, but a number of 0 still makes the result null.
  EXPECT_TRUE(free_.ReadAfterPrefix(one, base, zero).IsNull());
}

TEST_F(FreeHolderTest, TextIsTheQuotedGuidRightBeforeTheNumber) {
  uint32_t low = Intern(kLow);
  EXPECT_EQ("BBBBBBBBBBBBBBBB5", TextOf(Free(own_, 5)));
  EXPECT_EQ(kLowText + "42", TextOf(Free(low, 42)));
  EXPECT_EQ("REPLACE:BBBBBBBBBBBBBBBB5", Bytes(free_.ChangeText(Change::MakeReplace(Change::REPLACE, Free(own_, 5)))));
  EXPECT_EQ("BBBBBBBBBBBBBBBB; 5", Bytes(HolderRunTime::RecnoText(&free_, Free(own_, 5), false)));
}

TEST_F(FreeHolderTest, ParseTakesRawGuidBytesThenDigits) {
  std::string text = kOwn + "42x";
  Text_Cursor cursor = Cursor(text);
  EXPECT_TRUE(free_.Parse(cursor)->IsEqual(*Free(own_, 42)));
  // Parsing stops at the first character that is not a digit and leaves the cursor on it.
  EXPECT_EQ('x', *cursor.position);
  std::string foreign = kLow + "4294967295";
  Text_Cursor at = Cursor(foreign);
  Recno_Ref parsed = free_.Parse(at);
  EXPECT_EQ(kLow, Bytes(Guid_ToString(parsed->FreeGuid())));
  EXPECT_EQ(0xFFFFFFFFu, parsed->FreeNatural());
  EXPECT_TRUE(at.AtEnd());
  struct {
    std::string text;
    // 4294967295 above is the largest number accepted. One more ends the process with the same
    // code as 0, while a missing number has one code at the end of the text and another before a
    // letter.
    const char* code;
  } bad[] = {{kOwn, "Error #7fr149"},
             {std::string(16, '\0') + "1", "Error #7fr150"},
             {kOwn + "x", "Error #7fr154"},
             {kOwn + "0", "Error #7fr156"},
             {kOwn + "4294967296", "Error #7fr156"}};
  for (const auto& b : bad) {
    Text_Cursor c = Cursor(b.text);
    EXPECT_DEATH(free_.Parse(c), b.code) << b.text;
  }
}

TEST_F(FreeHolderTest, ExportLinesImportBack) {
  uint32_t low = Intern(kLow);
  struct {
    Recno_Ref value;
    std::string line;
  } cases[] = {{Free(own_, 5), "; BBBBBBBBBBBBBBBB; 5"}, {Free(low, 4294967295u), "; " + kLowText + "; 4294967295"}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.line, ExportLine(&free_, c.value));
    Import line(Str(c.line));
    EXPECT_TRUE(free_.ImportFields(line)->IsEqual(*c.value)) << c.line;
    // The fields are read without marking the line failed, and LineDone then confirms that nothing
    // is left on it.
    EXPECT_FALSE(line.ended);
    EXPECT_TRUE(Import_LineDone(line));
  }
}

TEST_F(FreeHolderTest, ImportOfABadLineGivesNull) {
  std::string nullGuid;
  for (int i = 0; i < 16; ++i) nullGuid += "%00";
  struct {
    std::string line;
    // Tells a bad line from a null value, as ImportFields returns null for both. "abc" fails
    // because it has 3 bytes where a Guid needs 16.
    bool ended;  // the line marked failed
  } cases[] = {
      {"", true},
      {"; BBBBBBBBBBBBBBBB", true},
      {"; \"abc\"; 5", true},
      {"; BBBBBBBBBBBBBBBB; x", true},
      {"; BBBBBBBBBBBBBBBB; 4294967296", true},
      {"; \"" + nullGuid + "\"; 5", true},
      {"; BBBBBBBBBBBBBBBB; 0", false},  // number 0 is simply no record
  };
  for (const auto& c : cases) {
    Import line(Str(c.line));
    EXPECT_TRUE(free_.ImportFields(line).IsNull()) << c.line;
    EXPECT_EQ(c.ended, line.ended) << c.line;
  }
}

TEST_F(FreeHolderTest, SimpleChangesAndPooledCopies) {
  Change change;
  free_.Diff(Free(own_, 5), Free(own_, 5), change);
  EXPECT_EQ(Change::COPY, change.kind);
  free_.Diff(Free(own_, 5), Free(own_, 6), change);
  EXPECT_EQ(Change::REPLACE, change.kind);
  EXPECT_TRUE(change.value->IsEqual(*Free(own_, 6)));
  struct {
    std::string bytes;
    // A leading 0 means replace by null with nothing after it, 1 means COPY, and 2 means that a
    // stored value follows. That value may itself be null, as with number 0.
    std::string text;
  } reads[] = {{N(2) + N(1) + N(5), "REPLACE:BBBBBBBBBBBBBBBB5"},
               {N(2) + N(1) + N(0), "REPLACE:null"},
               {N(0), "REPLACE:null"},
               {N(1), "COPY"}};
  for (const auto& r : reads) {
    ReadToken in(r.bytes);
    EXPECT_EQ(r.text, Bytes(free_.ChangeText(free_.ReadChange(in))));
  }

  auto arena = std::make_unique<FastMemory_Pool>();
  Recno_Ref value = Free(own_, 5);
  Recno_Pooled* copy = Recno_Pooled::CreateFree(*arena, own_, 5, value->Hash());
  // A pooled copy with number 0 takes memory although it reads back as null, so it must be
  // released like the other for LiveCount to reach 0.
  Recno_Pooled* zero = Recno_Pooled::CreateFree(*arena, own_, 0, 0);
  Recno_RebuildTable cache;
  EXPECT_TRUE(Recno_Pooled::Matches(copy, *value));
  EXPECT_FALSE(Recno_Pooled::Matches(copy, *Free(own_, 6)));
  EXPECT_TRUE(Recno_Pooled::ToRecno(copy, &free_, cache)->IsEqual(*value));
  EXPECT_TRUE(free_.FromPooled(zero, cache).IsNull());
  Recno_Pooled::Release(copy, &free_, *arena);
  Recno_Pooled::Release(zero, &free_, *arena);
  EXPECT_EQ(0u, arena->LiveCount());
}

}  // namespace
