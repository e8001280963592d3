// The scalar holders: stored and text forms, order, hashes, parsing, import,
// changes and the fatal paths of the family.
#include "runtime/numberho.h"

#include <gtest/gtest.h>

#include <functional>

#include "util/readtok.h"
#include "runtime/holders.h"
#include "util/export.h"
#include "util/import.h"

namespace {

class ScalarHolderTest : public HolderTest {
 protected:
  GlobalHolder_Adaptor global_;
  BoolHolder_Adaptor bools_;
  ConstantHolder_Adaptor naturals_;
  NumberHolder_Adaptor numbers_;

  // Numbers are kept in millionths, so 1.5 becomes the raw value 1500000.
  Recno_Ref Num(double x) { return numbers_.MakeNumber(Number::FromDouble(x * 1e6)); }
};

TEST_F(ScalarHolderTest, ValueForms) {
  uint64_t raw = 1500000;
  // A number is stored as its raw value in eight bytes, lowest byte first: -1 is raw -1000000,
  // whose low half is 0xFFF0BDC0 and whose high half is all ones. The hash combines these two
  // halves, low half first. False hashes to 2 although its stored byte is 0.
  struct {
    HolderRunTime* holder;
    Recno_Ref value;
    std::string stored, text, log;
    uint64_t hash;
  } cases[] = {
      {&global_, global_.GetGlobal(), "", "", "", 0},
      {&bools_, bools_.MakeBool(true), "\x01", "true", "Y", 1},
      {&bools_, bools_.MakeBool(false), std::string(1, '\0'), "false", "N", 2},
      {&naturals_, naturals_.MakeNatural(5), N(5), "5", "5", 5},
      {&naturals_, naturals_.MakeNatural(4294967295u), N(4294967295u), "4294967295", "4294967295", 4294967295u},
      {&numbers_, Num(1.5), std::string("\x60\xE3\x16\0\0\0\0\0", 8), "1.5", "1.5", Hash_Combine(raw, 0)},
      {&numbers_, Num(-1), std::string("\xC0\xBD\xF0\xFF\xFF\xFF\xFF\xFF", 8), "-1", "-1",
       Hash_Combine(0xFFF0BDC0u, 0xFFFFFFFFu)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.stored, Stored(c.value));
    EXPECT_EQ(c.text, TextOf(c.value));
    EXPECT_EQ(c.hash, c.value->Hash());
    EXPECT_EQ(c.holder->GetKind(), c.value->Kind());
    // Reading back must use up exactly the bytes that were written. The global value has an empty
    // stored form, so its Read succeeds without taking a byte.
    ReadToken in(c.stored);
    Recno_Ref back = c.holder->Read(in);
    EXPECT_TRUE(in.IsOk() && in.IsAtEnd());
    // An assertion rather than an expectation, because the next lines dereference the record.
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->IsEqual(*c.value));
    EXPECT_EQ(0, back->Compare(*c.value));
    // The log text is the export text of the fields.
    EXPECT_EQ(c.log, Bytes(HolderRunTime::RecnoText(c.holder, c.value, false)));
  }
}

TEST_F(ScalarHolderTest, MakersAndBounds) {
  // Zero has no record of its own in this holder: making it yields null, and the minimum further
  // down is therefore 1.
  EXPECT_TRUE(naturals_.MakeNatural(0).IsNull());
  EXPECT_TRUE(numbers_.MakeNumber(Number::Null()).IsNull());
  Recno_Ref no = bools_.MakeBool(false);
  // In memory false is the word 2, not 0, which agrees with its hash of 2 in the value table.
  EXPECT_EQ(2u, static_cast<const Recno_Generic<BoolHolder_Value>*>(no.Get())->payload.word);
  EXPECT_FALSE(no->BoolValue());

  EXPECT_EQ(1u, naturals_.GetMinimum()->ConstantValue());
  Recno_Ref top = naturals_.GetMaximum();
  EXPECT_EQ(4294967295u, top->ConstantValue());
  EXPECT_EQ(1, top->Compare(*naturals_.MakeNatural(2147483648u)));
  // The bounds are symmetric and lie one raw unit inside a magnitude of 10^18.
  EXPECT_EQ(-999999999999999999, numbers_.GetMinimum()->NumberValue().raw);
  EXPECT_EQ(999999999999999999, numbers_.GetMaximum()->NumberValue().raw);
  EXPECT_FALSE(bools_.GetMinimum()->BoolValue());
  EXPECT_TRUE(bools_.GetMaximum()->BoolValue());
  // The holder has a single value, so its minimum and maximum coincide.
  EXPECT_TRUE(global_.GetMinimum()->IsEqual(*global_.GetMaximum()));

  // Numbers order as signed values, truth values false first.
  EXPECT_EQ(-1, Num(-1)->Compare(*Num(0.5)));
  EXPECT_EQ(-1, no->Compare(*bools_.MakeBool(true)));
  EXPECT_EQ(0, global_.GetGlobal()->Compare(*global_.GetGlobal()));
}

TEST_F(ScalarHolderTest, ReadingRefusesNullsAndRangeFaults) {
  // A stored natural 0 is a valid way to write null, so the token stays in order. The number below
  // also reads as null but leaves the token in error, and a caller has to check the token to tell
  // the two apart.
  ReadToken zero(N(0));
  EXPECT_TRUE(naturals_.Read(zero).IsNull());
  EXPECT_TRUE(zero.IsOk());
  ReadToken null(std::string("\0\0\x9C\x58\x4C\x49\x1F\xF2", 8));
  EXPECT_TRUE(numbers_.Read(null).IsNull());
  EXPECT_FALSE(null.IsOk());
  // The error was expected, so it is cleared by hand before the token goes out of scope.
  null.SetOk();
  // The stored byte 2 reads as true, although 2 is the word for false in memory. The two forms
  // must not be mixed up.
  ReadToken two(std::string("\x02", 1));
  EXPECT_TRUE(bools_.Read(two)->BoolValue());
}

TEST_F(ScalarHolderTest, ParseStopsAtTheFirstForeignCharacter) {
  // Parse takes the longest prefix that fits its holder and leaves the cursor on the rest: a
  // natural stops at the point of "1.5", while the global holder takes no character at all.
  struct {
    HolderRunTime* holder;
    std::string text, value, rest;
  } cases[] = {
      {&numbers_, "-12.5x", "-12.5", "x"},
      {&naturals_, "1.5", "1", ".5"},
      {&bools_, "true)", "true", ")"},
      {&bools_, "false", "false", ""},
      {&global_, "abc", "", "abc"},
  };
  for (const auto& c : cases) {
    Text_Cursor cursor = Cursor(c.text);
    EXPECT_EQ(c.value, TextOf(c.holder->Parse(cursor))) << c.text;
    EXPECT_EQ(c.rest, std::string(cursor.position, cursor.end)) << c.text;
  }
}

TEST_F(ScalarHolderTest, MalformedTextIsFatal) {
  // The two natural rows fail at different stages: "x" has no digit to read, whereas "0" is read
  // but lies outside the range, so each has its own code.
  struct {
    HolderRunTime* holder;
    std::string text;
    const char* code;
  } cases[] = {
      {&bools_, "yes", "Error #7bo108"}, {&bools_, "tru", "Error #7bo108"}, {&bools_, "fals!", "Error #7bo108"},
      {&naturals_, "x", "Error #7co96"}, {&naturals_, "0", "Error #7co98"}, {&numbers_, "-", "Error #7nu121"},
  };
  for (const auto& c : cases) {
    Text_Cursor cursor = Cursor(c.text);
    // The death check runs the parse in a child process, so the loop can go on with the next row.
    EXPECT_DEATH(c.holder->Parse(cursor), c.code) << c.text;
  }
}

TEST_F(ScalarHolderTest, ImportChecksTheField) {
  // A null result does not by itself mean failure. The truth value X gives null and the line goes
  // on, while 0 or 4294967296 for a natural gives null and fails. A fraction is cut off, so 4.7
  // imports as 4.
  struct {
    HolderRunTime* holder;
    std::string line, value;
    bool failed;
  } cases[] = {
      {&bools_, "; Y", "true", false},          {&bools_, "; N", "false", false},
      {&bools_, "; X", "null", false},          {&naturals_, "; 42", "42", false},
      {&naturals_, ";         42", "42", false}, {&naturals_, "; 4.7", "4", false},
      {&naturals_, "; 0", "null", true},        {&naturals_, "; 4294967296", "null", true},
      {&naturals_, "; x", "null", true},        {&numbers_, "; -1.25", "-1.25", false},
      {&numbers_, "; abc", "null", true},       {&global_, "", "", false},
      {&numbers_, "", "null", true},  // no field: the line has ended
  };
  for (const auto& c : cases) {
    Import line(Str(c.line));
    EXPECT_EQ(c.value, TextOf(c.holder->ImportFields(line))) << c.line;
    // A failed field shows itself by ending the line, which is the sign an importer has to look
    // at.
    EXPECT_EQ(c.failed, line.ended) << c.line;
  }
}

TEST_F(ScalarHolderTest, ExportFields) {
  ExportRow row;
  bools_.ExportFields(bools_.MakeBool(true), row);
  naturals_.ExportFields(naturals_.MakeNatural(7), row);
  numbers_.ExportFields(Num(2.5), row);
  global_.ExportFields(global_.GetGlobal(), row);
  // Four exports give three values, because the global holder adds no field to the row.
  ASSERT_EQ(3u, row.values.size());
  EXPECT_TRUE(row.values[0].kind == ExportValue::kBool && row.values[0].flag);
  EXPECT_TRUE(row.values[1].kind == ExportValue::kNatural && row.values[1].natural == 7);
  EXPECT_TRUE(row.values[2].kind == ExportValue::kNumber && row.values[2].number.raw == 2500000);
}

TEST_F(ScalarHolderTest, ChangesAreCopyOrReplace) {
  Change change;
  global_.Diff(global_.GetGlobal(), global_.GetGlobal(), change);
  EXPECT_EQ(Change::COPY, change.kind);
  // The two records are made separately, so the copy is found by comparing values and not by
  // relying on one shared variable.
  numbers_.Diff(Num(2), Num(2), change);
  EXPECT_EQ(Change::COPY, change.kind);
  bools_.Diff(bools_.MakeBool(true), bools_.MakeBool(false), change);
  EXPECT_EQ("REPLACE:false", Bytes(bools_.ChangeText(change)));

  // The leading code selects the change: 0 replaces by null, 1 copies, and 2 replaces by a value
  // that follows in its stored form. A natural can reach null in two ways, by code 0 or by code 2
  // with a stored 0. After code 2 the global holder reads nothing more.
  struct {
    HolderRunTime* holder;
    std::string bytes, text;
  } reads[] = {
      {&numbers_, N(0), "REPLACE:null"},
      {&numbers_, N(1), "COPY"},
      {&numbers_, N(2) + std::string("\x60\xE3\x16\0\0\0\0\0", 8), "REPLACE:1.5"},
      {&naturals_, N(2) + N(0), "REPLACE:null"},
      {&bools_, N(2) + std::string(1, '\0'), "REPLACE:false"},
      {&global_, N(2), "REPLACE:"},
  };
  for (const auto& r : reads) {
    ReadToken in(r.bytes);
    Change read = r.holder->ReadChange(in);
    EXPECT_TRUE(in.IsOk() && in.IsAtEnd());
    EXPECT_EQ(r.text, Bytes(r.holder->ChangeText(read)));
  }
  // A kind the holder has no operation for is outside input it refuses, not a stop.
  ReadToken nested(N(3));
  // The refused kind comes back as a copy, which looks like a valid change, so the state of the
  // token is the only sign of the error.
  EXPECT_EQ("COPY", Bytes(numbers_.ChangeText(numbers_.ReadChange(nested))));
  EXPECT_FALSE(nested.IsOk());
  nested.SetOk();
}

TEST_F(ScalarHolderTest, PrefixComponents) {
  Recno_Ref five = naturals_.MakeNatural(5);
  // A scalar is one component, so the shared prefix is 1 for equal values and 0 otherwise.
  EXPECT_EQ(1u, five->CommonPrefix(*naturals_.MakeNatural(5)));
  EXPECT_EQ(0u, five->CommonPrefix(*naturals_.MakeNatural(6)));
  // The count is passed by reference and used up as components are skipped. With 1 shared
  // component the whole value is covered, so nothing is written and 0 remains.
  uint32_t count = 1;
  EXPECT_EQ("", [&] {
    WriteToken token;
    five->WriteAfterPrefix(count, token);
    return token.ToString();
  }());
  EXPECT_EQ(0u, count);
  count = 1;
  ReadToken empty("");
  // With everything shared, the previous record itself is returned, hence the comparison of
  // pointers.
  EXPECT_EQ(five.Get(), naturals_.ReadAfterPrefix(count, five, empty).Get());
  EXPECT_EQ(0u, count);

  // The global value shares no component.
  Recno_Ref g = global_.GetGlobal();
  EXPECT_EQ(0u, g->CommonPrefix(*global_.GetGlobal()));
  // Having no component, the global holder leaves the count at 1 for whoever reads next. It hands
  // back the previous value, or null if there was none.
  count = 1;
  EXPECT_TRUE(global_.ReadAfterPrefix(count, g, empty));
  EXPECT_TRUE(global_.ReadAfterPrefix(count, nullptr, empty).IsNull());
  EXPECT_EQ(1u, count);
}

TEST_F(ScalarHolderTest, OnlyPairsHaveAFirstPart) {
  struct {
    Recno_Ref value;
    const char* code;
  } cases[] = {
      {global_.GetGlobal(), "Error #7gl41"},
      {bools_.MakeBool(true), "Error #7bo47"},
      {naturals_.MakeNatural(1), "Error #7co45"},
      {Num(1), "Error #7nu52"},
  };
  // A scalar has no first part to compare, so the call stops the program with a code particular to
  // its kind of value.
  for (const auto& c : cases) EXPECT_DEATH(c.value->CompareFirst(*c.value), c.code);
}

}  // namespace
