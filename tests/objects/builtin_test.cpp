// Built-in function binding: the signature of a "G" node's holders, the function a name binds, and the column built.
#include "objects/builtin.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "objects/holder.h"
#include "objects/smallcol.h"
#include "support/tempdir.h"

namespace {

using testing::HasSubstr;

// These short forms keep the signature tables readable. A signature lists the result first and
// then the operands, so Operator_BinarySignature(N, S, U) is a Number made from a String and a
// natural.
constexpr uint32_t N = kOperator_Number;
constexpr uint32_t S = kOperator_String;
constexpr uint32_t U = kOperator_Natural;
constexpr uint32_t B = kOperator_Bool;
constexpr uint32_t kNone = kOperator_NoSignature;

// A null String gets a text of its own, so that the expected strings can tell it from an empty
// one.
std::string Text(String text) { return text.IsNull() ? "<null>" : std::string(text.data, text.length); }
std::string Text(Number number) { return Text(number.Text()); }
std::string Text(unsigned int natural) { return std::to_string(natural); }
std::string Text(bool flag) { return flag ? "true" : "false"; }

class BuiltinTest : public DataDirTest {
 protected:
  // A pair holder kept for the test's lifetime.
  Holder* Pair(Holder* first, Holder* second) {
    // The vector owns the pairs through pointers, so a pair keeps its address when the vector
    // grows. Nested calls need this: in Pair(Pair(s, u), u) the outer holder refers to the inner
    // one.
    pairs_.push_back(std::make_unique<BuildHolder>(BuildHolder_Name(first, second), first, second));
    return pairs_.back().get();
  }
  // The factor scales to millionths, the unit of a raw Number: Num(-1.5) hands over -1500000.
  static Number Num(double value) { return Number::FromDouble(value * 1e6); }
  static String Str(const char* text) { return String::FromCString(text); }

  AutoUnlocker frame_;
  GlobalHolder global_{"#global"};
  BoolHolder bool_{"#bool"};
  ConstantHolder natural_{"#natural"};
  NumberHolder number_{"#number"};
  StringHolder string_{"#string"};
  FreeHolder free_{"Person"};
  // Members are destroyed in reverse order of declaration. Standing last, the pairs go before the
  // holders they are built from.
  std::vector<std::unique_ptr<BuildHolder> > pairs_;
};

TEST_F(BuiltinTest, TheValueAndDomainHoldersChooseTheSignature) {
  Holder *b = &bool_, *u = &natural_, *n = &number_, *s = &string_;
  // Several arguments are written as pairs nested to the left. This one reads String, natural,
  // natural; the next reads String, String, natural, natural.
  Holder* sliceDomain = Pair(Pair(s, u), u);
  Holder* wordsDomain = Pair(Pair(Pair(s, s), u), u);
  struct Case {
    const char* name;
    Holder* value;
    Holder* domain;
    uint32_t signature;
  };
  // One plain holder gives a unary signature and a pair of plain holders a binary one. Deeper
  // nesting is recognised only in the two exact shapes above, and the value holder has a say as
  // well: wordsDomain is the word range with a String value, the position search with a natural
  // value, and nothing with a Number value. Changing one component, or nesting to the right, gives
  // no signature.
  const Case cases[] = {
      {"Number <- Number", n, n, Operator_UnarySignature(N, N)},
      {"String <- bool", s, b, Operator_UnarySignature(S, B)},
      {"bool <- natural", b, u, Operator_UnarySignature(B, U)},
      {"Number <- String, natural", n, Pair(s, u), Operator_BinarySignature(N, S, U)},
      {"natural <- bool, bool", u, Pair(b, b), Operator_BinarySignature(U, B, B)},
      {"the slice", s, sliceDomain, kOperator_SliceSignature},
      {"the word range", s, wordsDomain, kOperator_WordsSignature},
      {"the position search", u, wordsDomain, kOperator_FindSignature},
      {"a slice shape with a natural value", u, sliceDomain, kNone},
      {"a four-argument shape with a Number value", n, wordsDomain, kNone},
      {"((String, String), natural)", s, Pair(Pair(s, s), u), kNone},
      {"((String, natural), String)", s, Pair(Pair(s, u), s), kNone},
      {"((natural, natural), natural)", s, Pair(Pair(u, u), u), kNone},
      {"(((String, natural), natural), natural)", s, Pair(sliceDomain, u), kNone},
      {"a pair as second component", s, Pair(s, Pair(s, u)), kNone},
      {"a free domain", n, &free_, kNone},
      {"the global domain", n, &global_, kNone},
      {"a free value", &free_, n, kNone},
      {"a pair value", Pair(n, n), n, kNone},
  };
  for (const Case& c : cases) EXPECT_EQ(c.signature, Builtin_Signature(c.value, c.domain)) << c.name;
}

TEST_F(BuiltinTest, NamesBindTheirTableEntryOrTheTablesFirst) {
  constexpr uint32_t kSum = Operator_BinarySignature(N, N, N);
  constexpr uint32_t kRound = Operator_UnarySignature(N, N);
  constexpr uint32_t kNaturals = Operator_BinarySignature(U, U, U);
  constexpr uint32_t kTruths = Operator_BinarySignature(B, B, B);
  constexpr uint32_t kSize = Operator_UnarySignature(U, S);
  constexpr uint32_t kText = Operator_UnarySignature(S, S);
  // The lambdas name the signature twice, once to pick the table and once to give the function its
  // C++ type. The two must be equal.
  auto separator = [](const char* locale) {
    return Text(Builtin_FindFunction(kText, "Locales_ListSeparator").As<kText>()(Str(locale)));
  };
  // The name is a string_view so that a zero byte inside it survives. The 12-byte name among the
  // cases differs from the 11-byte "Number::Sub", is not found, and falls back to the first entry.
  auto sum = [](std::string_view name) {
    return Text(Builtin_FindFunction(kSum, name).As<kSum>()(Num(5), Num(3)));
  };
  struct Case {
    const char* name;
    std::function<std::string()> call;
    const char* expected;
  };
  // The arguments are chosen so that the result tells which function was bound. From 5 and 3,
  // adding gives 8, subtracting 2 and the power 125, so 8 for an unknown name means the first
  // entry. In the same way -1.5 gives -2 when floored and 1.5 when negated, and the text of one
  // letter and one accented letter is 3 bytes long but 2 characters.
  const Case cases[] = {
      {"Number::Add", [&] { return sum("Number::Add"); }, "8"},
      {"Number::Sub", [&] { return sum("Number::Sub"); }, "2"},
      {"Number::Pow", [&] { return sum("Number::Pow"); }, "125"},
      {"a misspelling binds the first", [&] { return sum("Number::Sbu"); }, "8"},
      {"names are case-sensitive", [&] { return sum("number::sub"); }, "8"},
      {"names are compared with their length", [&] { return sum(std::string_view("Number::Sub\0", 12)); }, "8"},
      {"Number::Floor", [] { return Text(Builtin_FindFunction(kRound, "Number::Floor").As<kRound>()(Num(-1.5))); },
       "-2"},
      {"Number::Neg first", [] { return Text(Builtin_FindFunction(kRound, "").As<kRound>()(Num(-1.5))); }, "1.5"},
      {"Natural_Add", [] { return Text(Builtin_FindFunction(kNaturals, "Natural_Add").As<kNaturals>()(4, 3)); }, "7"},
      {"Natural_Sub first", [] { return Text(Builtin_FindFunction(kNaturals, "?").As<kNaturals>()(4, 3)); }, "1"},
      {"Bool_And", [] { return Text(Builtin_FindFunction(kTruths, "Bool_And").As<kTruths>()(true, false)); },
       "false"},
      {"Bool_Or first", [] { return Text(Builtin_FindFunction(kTruths, "?").As<kTruths>()(true, false)); }, "true"},
      {"String::Size first", [] { return Text(Builtin_FindFunction(kSize, "?").As<kSize>()(Str("a\xC3\xA9"))); },
       "3"},
      {"String::Length",
       [] { return Text(Builtin_FindFunction(kSize, "String::Length").As<kSize>()(Str("a\xC3\xA9"))); }, "2"},
      {"Locales_ListSeparator cs_CZ", [&] { return separator("cs_CZ"); }, ";"},
      {"Locales_ListSeparator en_US", [&] { return separator("en_US"); }, ","},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, c.call()) << c.name;
}

TEST_F(BuiltinTest, EveryTextFunctionIsBoundUnderItsName) {
  constexpr uint32_t kS_S = Operator_UnarySignature(S, S);
  constexpr uint32_t kS_SS = Operator_BinarySignature(S, S, S);
  constexpr uint32_t kS_SU = Operator_BinarySignature(S, S, U);
  constexpr uint32_t kU_S = Operator_UnarySignature(U, S);
  constexpr uint32_t kU_SS = Operator_BinarySignature(U, S, S);
  constexpr uint32_t kU_SU = Operator_BinarySignature(U, S, U);
  // These lambdas cover one signature each. Since an unknown name silently binds the first entry
  // of its table, a missing or misspelt entry shows up as a wrong result and not as an error.
  auto s_s = [](const char* name, const char* a) { return Text(Builtin_FindFunction(kS_S, name).As<kS_S>()(Str(a))); };
  auto s_ss = [](const char* name, const char* a, const char* b) {
    return Text(Builtin_FindFunction(kS_SS, name).As<kS_SS>()(Str(a), Str(b)));
  };
  auto s_su = [](const char* name, const char* a, uint32_t n) {
    return Text(Builtin_FindFunction(kS_SU, name).As<kS_SU>()(Str(a), n));
  };
  auto u_s = [](const char* name, const char* a) { return Text(Builtin_FindFunction(kU_S, name).As<kU_S>()(Str(a))); };
  // The argument order depends on the function. BytePos, RPos and CountPos take the sought text
  // first, as in "b" within "abcb", while the FindOf family takes the searched text first and the
  // set of characters second.
  auto u_ss = [](const char* name, const char* a, const char* b) {
    return Text(Builtin_FindFunction(kU_SS, name).As<kU_SS>()(Str(a), Str(b)));
  };
  // This one takes a ready String because one of its inputs contains a zero byte, which would end
  // a C string early.
  auto u_su = [](const char* name, String a, uint32_t n) {
    return Text(Builtin_FindFunction(kU_SU, name).As<kU_SU>()(a, n));
  };
  // The explicit length keeps the zero byte: the six bytes are b, zero, a, b, c, b.
  String packed = String::FromBytes("b\0abcb", 6);
  struct Case {
    std::string result;
    const char* expected;
  };
  // The calls run while this table is being filled; the loop below only compares. Positions count
  // from 1, so the last b of "abcb" is at 4. BytePos counts bytes, which puts the c after a
  // two-byte letter at 3. CountPos does not let matches overlap: "aa" occurs twice in "aaaa". Two
  // functions take a pair of values packed into one natural, upper 16 bits first: 65536 + 2
  // carries 1 and 2. The literal before "c" is split because c is a hexadecimal digit and would be
  // drawn into the escape.
  const Case cases[] = {
      {s_s("String::RemoveAccents", "\xC3\xA9t\xC3\xA9"), "ete"},
      {s_s("String::HtmlToPlainText", "a<b>x</b>c"), "axc"},
      {s_s("String::ParseJsonString", "\"a\\tb\""), "a\tb"},
      {s_s("Locales_ListSeparator", "c"), ";"},
      {s_ss("String::Capitalize", "ab", "en_US"), "AB"},
      {s_ss("String::Decapitalize", "AB", "en_US"), "ab"},
      {std::to_string(s_ss("String::Collate", "a", "en_US").empty()), "0"},
      {s_ss("String::HtmlPrefixImages", "<img src='x'>", "p/"), "<img src='p/x'>"},
      {s_ss("String::JsonMemberValue", "{\"a\":{\"b\":5}}", "a|b"), "5"},
      {s_ss("String::XmlPathContent", "<a><b>t</b></a>", "a/b"), "t"},
      {s_su("String::Left", "abc", 2), "ab"},
      {s_su("String::Right", "abc", 2), "bc"},
      {s_su("String::ByteLeft", "abc", 1), "a"},
      {s_su("String::ByteRight", "abc", 1), "c"},
      {s_su("String::ByteSlice2", "abcd", 65536 + 2), "bc"},
      {s_su("String::Repeat", "ab", 2), "abab"},
      {s_su("String::WordAt", "x y", 1), "<null>"},
      {s_su("String::QrCode", "x", 1).substr(0, 5), "<?xml"},
      {s_su("String::HtmlTagAt", "<div>d</div>", 1), "div"},
      {s_su("String::HtmlContentAt", "<div>d</div>", 1), "d"},
      {s_su("String::HtmlImageAt", "<img src='x'>", 1), "x"},
      {u_s("String::HtmlTagCount", "a<p>b</p>"), "2"},
      {u_s("String::HtmlImageCount", "<img src='x'>"), "1"},
      {u_ss("String::RPos", "b", "abcb"), "4"},
      {u_ss("String::BytePos", "c", "\xC3\xA9" "c"), "3"},
      {u_ss("String::CountPos", "aa", "aaaa"), "2"},
      {u_ss("String::FindOf", "abc", "c"), "3"},
      {u_ss("String::RFindOf", "abab", "a"), "3"},
      {u_ss("String::FindNotOf", "aab", "a"), "3"},
      {u_ss("String::RFindNotOf", "abaa", "a"), "2"},
      {u_ss("String::WordCount", "a b c", " "), "3"},
      {u_su("String::LinePos", Str("a\nb"), 1), "2"},
      {u_su("String::HtmlImagePos", Str("<img src='x'>"), 1), "11"},
      {u_su("String::SliceBytePos2", packed, 2 * 65536 + 9), "2"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, c.result);
  // The password hash: the raw SHA-1 digest; a text longer than a String may be hashes to the empty String.
  std::string digest = s_s("Crypting::PasswordHash", "abc");
  std::string hex;
  // The unsigned type matters, because a negative char shifted right would index outside the digit
  // string. The byte 0xA9 yields 'a' and then '9'. The comma operator keeps both steps in the loop
  // body without braces.
  for (unsigned char byte : digest) hex += "0123456789abcdef"[byte >> 4], hex += "0123456789abcdef"[byte & 15];
  EXPECT_EQ("a9993e364706816aba3e25717850c26c9cd0d89d", hex);
  std::string huge(MAXSTRINGLENGTH + 1, 'x');
  String long_ = String::FromBytes(huge.data(), static_cast<uint32_t>(huge.size()));
  // A text one byte over the limit may already be refused when the String is made. In that case
  // there is nothing to hash and the check is left out.
  if (!long_.IsNull()) {
    EXPECT_EQ("", Text(Builtin_FindFunction(kS_S, "Crypting::PasswordHash").As<kS_S>()(long_)));
  }
}

TEST_F(BuiltinTest, FixedAndZeroSignaturesIgnoreTheName) {
  constexpr uint32_t kDummy = Operator_BinarySignature(S, S, N);
  constexpr uint32_t kZero = Operator_UnarySignature(N, S);
  constexpr uint32_t kFromNatural = Operator_UnarySignature(N, U);
  constexpr uint32_t kNot = Operator_UnarySignature(B, B);
  constexpr uint32_t kLess = Operator_BinarySignature(B, N, N);
  constexpr uint32_t kNumberOfBool = Operator_UnarySignature(N, B);
  constexpr uint32_t kStringOfBool = Operator_UnarySignature(S, B);
  constexpr uint32_t kNaturalOfPair = Operator_BinarySignature(U, N, B);
  constexpr uint32_t kBoolOfNumber = Operator_UnarySignature(B, N);
  // "Number::Add" is a real name, but under another signature. It has no more effect here than the
  // other two names.
  for (const char* name : {"String::Concat", "Number::Add", ""}) {
    SCOPED_TRACE(name);
    EXPECT_EQ("DUMMY", Text(Builtin_FindFunction(kDummy, name).As<kDummy>()(Str("x"), Num(1))));
    // The text "12" is not parsed: this signature answers zero for any of the three names, and so
    // do the Number and natural results from a bool. The String result is null and the bool result
    // false.
    EXPECT_EQ("0", Text(Builtin_FindFunction(kZero, name).As<kZero>()(Str("12"))));
    EXPECT_EQ("3", Text(Builtin_FindFunction(kFromNatural, name).As<kFromNatural>()(3)));
    EXPECT_EQ("false", Text(Builtin_FindFunction(kNot, name).As<kNot>()(true)));
    // A null Number orders before -1, so the comparison holds.
    EXPECT_EQ("true", Text(Builtin_FindFunction(kLess, name).As<kLess>()(Number::Null(), Num(-1))));
    EXPECT_EQ("0", Text(Builtin_FindFunction(kNumberOfBool, name).As<kNumberOfBool>()(true)));
    EXPECT_EQ("<null>", Text(Builtin_FindFunction(kStringOfBool, name).As<kStringOfBool>()(true)));
    EXPECT_EQ("0", Text(Builtin_FindFunction(kNaturalOfPair, name).As<kNaturalOfPair>()(Num(1), true)));
    EXPECT_EQ("false", Text(Builtin_FindFunction(kBoolOfNumber, name).As<kBoolOfNumber>()(Num(1))));
  }
  EXPECT_EQ(kDummy, Builtin_FindFunction(kDummy, "").Signature());
  // Asking for the function under a different signature ends the process, since calling it through
  // the wrong type would be undefined.
  EXPECT_DEATH(Builtin_FindFunction(kDummy, "").As<kZero>(), "its own signature");
}

TEST_F(BuiltinTest, AFunctionNodeBuildsItsOperatorColumnOrANullColumnWithAWarning) {
  Holder* pair = Pair(&number_, &number_);
  Column* column = Builtin_NewFunctionColumn("7", pair, &number_, "Number::Sub");
  // The cast succeeds only for the exact template arguments, so it checks the result and operand
  // types as well as the number of operands.
  auto* sub = dynamic_cast<BinaryColumn<Number, Number, Number>*>(column);
  ASSERT_NE(nullptr, sub);
  EXPECT_EQ("7", sub->GetName());
  EXPECT_EQ("Number::Sub", sub->FunctionName());
  EXPECT_EQ(pair, sub->Domain());
  EXPECT_EQ(&number_, sub->ValueHolder());
  // A function column depends on nothing but its arguments and is therefore static, yet it is not
  // counted as cheap.
  EXPECT_TRUE(sub->IsStatic());
  EXPECT_TRUE(sub->IsStaticValue());
  EXPECT_FALSE(sub->IsCheap());
  // The result 2 proves that the named function was bound, since the first entry of this table
  // would give 8.
  EXPECT_EQ("2", Text(sub->GetFunction()(Num(5), Num(3))));
  // The builder hands back a plain pointer that the caller has to delete.
  delete column;

  Column* slice = Builtin_NewFunctionColumn("8", Pair(Pair(&string_, &natural_), &natural_), &string_, "any");
  // Three operands follow the result type: the text and the two naturals of the slice shape.
  EXPECT_NE(nullptr, (dynamic_cast<TernaryColumn<String, String, unsigned int, unsigned int>*>(slice)));
  delete slice;

  // A free domain has no signature, so there is no function to bind. The name contains printf
  // conversions to show that it is logged as text and never used as a format.
  Column* none = Builtin_NewFunctionColumn("9", &free_, &number_, "Odd::%s%n");
  auto* null = dynamic_cast<NullColumn*>(none);
  ASSERT_NE(nullptr, null);
  // The replacement column keeps the name, domain and value holder that were asked for, so
  // whatever refers to the node still finds matching holders.
  EXPECT_EQ("9", null->GetName());
  EXPECT_EQ(&free_, null->Domain());
  EXPECT_EQ(&number_, null->ValueHolder());
  delete none;
  EXPECT_THAT(ZuvTest_ReadFile(dir_.File("warnings.log")),
              HasSubstr(" : System column of unknown type: Odd::%s%n, using NullColumn instead\n"));
}

}  // namespace
