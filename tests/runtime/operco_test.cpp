// Operator columns: the run-time kind of every signature, values through the bound functions, the
// two-argument memo, the refusals, and "G" nodes loaded from a bytecode file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "objects/bytecode.h"
#include "objects/builtin.h"
#include "objects/loaded.h"
#include "objects/loader.h"
#include "objects/operco.h"
#include "objects/smallcol.h"
#include "runtime/binaryco_e.h"
#include "runtime/columns.h"
#include "runtime/quaterco_e.h"
#include "runtime/ternarco_e.h"
#include "runtime/unaryco_e.h"
#include "support/loading.h"
#include "type/recnocache.h"

namespace {

using testing::HasSubstr;

// These values also serve as indexes into the holder array of Scalar and the samples array below,
// so both must list number, string, natural and bool in this order.
constexpr uint32_t N = kOperator_Number;
constexpr uint32_t S = kOperator_String;
constexpr uint32_t U = kOperator_Natural;
constexpr uint32_t B = kOperator_Bool;

// The result type comes first and takes position 0 of the signature; the arguments follow from
// position 1.
constexpr uint32_t Sig(uint32_t result, uint32_t a) { return Operator_UnarySignature(result, a); }
constexpr uint32_t Sig(uint32_t result, uint32_t a, uint32_t b) { return Operator_BinarySignature(result, a, b); }

template <int N>
using Static = ColumnRunTime_Adaptor<SecondaryColumn_Static<N> >;

// The kind number of an operator or null run time, 0 for another class.
int KindOf(ColumnRunTime* runTime) {
  // Each evaluating kind expected by the tests must be in this list, and so must -54 for the null
  // kind; a number left out would be reported as 0.
  return StaticKindOf<-34, -35, -36, -37, -38, -39, -40, -41, -42, -43, -44, -45, -54, -57, -58, -59, -60, -61, -62,
                      -63, -64, -65, -66, -84, -85, -88>(runTime);
}

// A scalar argument or expected value; `null` for the null value.
struct Val {
  // The type selects which of the payload fields counts; the others keep their defaults and are
  // ignored.
  uint32_t type = N;
  bool null = false;
  Number number{0};
  std::string text;
  uint32_t natural = 0;
  bool flag = false;
};
// Scales to millionths, so 2.5 becomes raw 2500000.
Val Num(double value) {
  Val v;
  v.number = Number::FromDouble(value * 1e6);
  return v;
}
// Takes the raw value as it is. Values next to the limit, such as 10^18 - 1, need more digits than
// a double holds exactly, so Num could not express them.
Val NumRaw(int64_t raw) {
  Val v;
  v.number = Number{raw};
  return v;
}
Val Str(std::string text) {
  Val v;
  v.type = S;
  v.text = std::move(text);
  return v;
}
Val Nat(uint32_t natural) {
  Val v;
  v.type = U;
  v.natural = natural;
  return v;
}
Val Bool(bool flag) {
  Val v;
  v.type = B;
  v.flag = flag;
  return v;
}
// The type stays at its default, which does no harm because Value tests the null flag before it
// looks at the type.
Val Null() {
  Val v;
  v.null = true;
  return v;
}

// Calls made of the counting functions below, and the primary id they read.
int calls = 0;
// Zero means that CountedSub reports no read; a test sets a real id when it wants the computed
// value to depend on something that can change.
uint32_t readId = 0;

Number CountedSub(const Number& a, const Number& b) {
  ++calls;
  // The read is reported during the computation, so it is attributed to the value being computed.
  if (readId) Depend_Read(readId);
  return Number::Sub(a, b);
}
Number CountedNeg(const Number& a) {
  ++calls;
  return Number::Neg(a);
}
String CountedSlice(const String& text, unsigned int position, unsigned int count) {
  ++calls;
  return String_ByteSliceFrom(text, position, count);
}
unsigned int CountedFind(const String& pattern, const String& text, unsigned int start, unsigned int window) {
  ++calls;
  return String_FindInWindow(pattern, text, start, window);
}

// Scalar holders, pair holders made on demand, and columns of any signature.
class OperatorColumnTest : public EngineColumnTest {
 protected:
  void SetUp() override {
    EngineColumnTest::SetUp();
    // Both globals are shared by the whole file and would otherwise carry over from the test
    // before.
    calls = 0;
    readId = 0;
    Track({&bool_, &natural_, &number_, &string_, &free_});
  }

  // The type is used as an index without a check, so it must be one of the four scalar types.
  Holder* Scalar(uint32_t type) {
    Holder* holders[] = {&number_, &string_, &natural_, &bool_};
    return holders[type];
  }
  Holder* Pair(Holder* first, Holder* second) {
    // There is one pair holder for each ordered pair of parts. Columns and arguments that ask for
    // the same parts thus get the same object, which matters because holders are compared by
    // address. The map reference stays valid while the entry is filled in.
    std::unique_ptr<BuildHolder>& pair = pairs_[{first, second}];
    if (!pair) {
      pair = std::make_unique<BuildHolder>(BuildHolder_Name(first, second), first, second);
      // Tracking happens only when the holder is created, so a holder asked for again is not
      // registered twice.
      Track({pair.get()});
    }
    return pair.get();
  }
  // The argument holder of a signature: the argument, or the pairs of the arguments, nested to the left.
  Holder* Domain(uint32_t signature) {
    // A signature with one argument has no pair at all. For the slice, with a string and two
    // naturals, the loop builds ((string, natural), natural).
    Holder* domain = Scalar(Operator_TypeAt(signature, 1));
    for (uint32_t position = 2; position <= Operator_Arity(signature); ++position)
      domain = Pair(domain, Scalar(Operator_TypeAt(signature, position)));
    return domain;
  }
  // A column of the signature as a "G" node builds it.
  Column* Make(uint32_t signature, const std::string& function) {
    Column* column =
        Builtin_NewFunctionColumn("G" + std::to_string(signature), Domain(signature),
                                  Scalar(Operator_TypeAt(signature, 0)), function);
    return Keep(column);
  }
  // Takes ownership of a column made with new and returns the plain pointer for use; the column
  // lives until the fixture is destroyed.
  Column* Keep(Column* column) {
    columns_.emplace_back(column);
    Track({column});
    return column;
  }

  Recno_Ref Value(const Val& v) {
    // Null needs no holder, so it is settled before the holder is looked up.
    if (v.null) return nullptr;
    HolderRunTime_Base* holder = HolderOf(Scalar(v.type));
    switch (v.type) {
      case N: return holder->MakeNumber(v.number);
      case S: return holder->MakeString(String::FromBytes(v.text.data(), static_cast<uint32_t>(v.text.size())));
      case U: return holder->MakeNatural(v.natural);
      default: return holder->MakeBool(v.flag);
    }
  }
  // The argument value of the signature's domain: (((a, b), c), d) for four.
  Recno_Ref Argument(const std::vector<Val>& arguments) {
    // Holder and record grow together: each step pairs the value so far with the next argument, in
    // the holder that Domain would use at the same depth. Both rely on Pair returning the same
    // holder for the same parts.
    Holder* holder = Scalar(arguments[0].type);
    Recno_Ref record = Value(arguments[0]);
    for (size_t i = 1; i < arguments.size(); ++i) {
      holder = Pair(holder, Scalar(arguments[i].type));
      record = HolderOf(holder)->MakePair(record, Value(arguments[i]));
    }
    return record;
  }
  // Used in failure messages, where a null record has no text to ask for.
  static std::string Shown(const Recno_Ref& value) {
    if (!value) return "<null>";
    String text = value->Text();
    return std::string(text.data, text.length);
  }

  BoolHolder bool_{"#bool"};
  ConstantHolder natural_{"#natural"};
  NumberHolder number_{"#number"};
  StringHolder string_{"#string"};
  FreeHolder free_{"Person"};
  // Members are destroyed in reverse order, so the columns go first, then the pair holders and
  // then the scalar holders they refer to. Changing the order of these declarations would leave
  // pointers to destroyed holders.
  std::map<std::pair<Holder*, Holder*>, std::unique_ptr<BuildHolder> > pairs_;
  std::vector<std::unique_ptr<Column> > columns_;
};

TEST_F(OperatorColumnTest, EverySignatureHasItsKindAndOnlyTheNullKindGivesNull) {
  const std::map<uint32_t, int> evaluating = {
      {Sig(N, N), -57},       {Sig(N, S), -58},       {Sig(N, U), -59},       {Sig(S, N), -62},
      {Sig(S, S), -61},       {Sig(S, U), -60},       {Sig(U, N), -65},       {Sig(U, S), -63},
      {Sig(U, U), -64},       {Sig(B, B), -66},       {Sig(N, N, N), -34},    {Sig(N, S, S), -35},
      {Sig(S, N, S), -38},    {Sig(S, S, N), -39},    {Sig(S, S, S), -37},    {Sig(S, S, U), -36},
      {Sig(U, S, S), -41},    {Sig(U, S, U), -42},    {Sig(U, U, U), -40},    {Sig(B, N, N), -44},
      {Sig(B, S, S), -43},    {Sig(B, B, B), -45},    {kOperator_SliceSignature, -85},
      {kOperator_WordsSignature, -88},                {kOperator_FindSignature, -84},
  };
  // A map drops a repeated key silently, so the size check catches a signature that was entered
  // twice.
  ASSERT_EQ(25u, evaluating.size());
  // Indexed by type, so any signature can be given one valid argument for each of its positions.
  const Val samples[] = {Num(2), Str("ab"), Nat(3), Bool(true)};
  int nulls = 0;
  for (uint32_t signature = 0; signature < kOperator_SignatureCount; ++signature) {
    SCOPED_TRACE(signature);
    // The one name table whose first function reads time zones binds String::Code instead.
    auto* column = dynamic_cast<OperatorColumn*>(Make(signature, "String::Code"));
    ASSERT_NE(nullptr, column);
    EXPECT_EQ(signature, column->Signature());
    auto found = evaluating.find(signature);
    // A signature outside the table must give the null kind, -54.
    int kind = found == evaluating.end() ? -54 : found->second;
    ColumnRunTime* runTime = RunTime(column);
    EXPECT_EQ(kind, KindOf(runTime));
    EXPECT_EQ(HolderOf(column->ValueHolder()), runTime->GetValueHolder());
    EXPECT_EQ(HolderOf(column->Domain()), runTime->GetDomainHolder());
    EXPECT_EQ(0u, runTime->GetLevel());

    std::vector<Val> arguments;
    for (uint32_t position = 1; position <= Operator_Arity(signature); ++position)
      arguments.push_back(samples[Operator_TypeAt(signature, position)]);
    int32_t state = 0;
    Recno_Ref value = runTime->GetValueState(Argument(arguments), nullptr, state);
    // The state is 1 for evaluating and null kinds alike, so a null value here is a finished
    // answer and not one still to come.
    EXPECT_EQ(1, state);
    if (kind == -54) {
      ++nulls;
      EXPECT_EQ(nullptr, value.Get());
      uint8_t flag = 0;
      // The null kind answers an inverse lookup with no record and sets the flag to 1. The
      // evaluating kinds stop the program on the same call, as a later test shows.
      EXPECT_EQ(nullptr, runTime->FindRecord(Value(samples[Operator_TypeAt(signature, 0)]), flag).Get());
      EXPECT_EQ(1u, flag);
    }
  }
  // There are 4 x 4 signatures with one argument, 4 x 4 x 4 with two, and the slice, word and
  // search signatures: 16 + 64 + 3 = 83. Taking away the 25 that evaluate leaves 58.
  EXPECT_EQ(58, nulls);
}

TEST_F(OperatorColumnTest, ValuesFollowTheBoundFunctionAndTheResultRule) {
  // The largest valid raw value. Adding one raw unit to it reaches the limit, and the sum becomes
  // null instead of being clipped.
  constexpr int64_t kMax = Number::kLimit - 1;
  // The name given to the column only selects among the functions its signature knows. An unknown
  // name falls back to the default of the signature, so the misspelt "Number::Sbu" adds and gives
  // 5. Some signatures ignore the name altogether.
  struct Case {
    const char* name;
    uint32_t signature;
    const char* function;
    std::vector<Val> arguments;
    Val expected;
  };
  // Positions count from 1 and text sizes count bytes, so "a" followed by a two-byte letter has
  // size 3. The position search answers relative to its start: in "hello" from position 2, the
  // first "l" is the second byte, hence 2 and not 3. A natural result of 0 becomes null, while
  // false and the empty text remain values. Converting 4294967295.9 drops the fraction and still
  // fits, but 0.5 drops to 0 and so to null.
  const std::vector<Case> cases = {
      {"Number::Neg by default", Sig(N, N), "?", {Num(2)}, Num(-2)},
      {"Number::Floor", Sig(N, N), "Number::Floor", {Num(-1.5)}, Num(-2)},
      {"Number of a text is 0 whatever the name", Sig(N, S), "Number::Add", {Str("12")}, Num(0)},
      {"Number of a natural", Sig(N, U), "?", {Nat(3)}, Num(3)},
      {"text of a Number", Sig(S, N), "?", {Num(1.5)}, Str("1.5")},
      {"String::Trim by default", Sig(S, S), "?", {Str("  a ")}, Str("a")},
      {"the empty text is a value", Sig(S, S), "?", {Str("   ")}, Str("")},
      {"the one-byte text of a natural", Sig(S, U), "?", {Nat(65)}, Str("A")},
      {"no one-byte text of 256", Sig(S, U), "?", {Nat(256)}, Null()},
      {"natural of 4294967295.9", Sig(U, N), "?", {Num(4294967295.9)}, Nat(4294967295u)},
      {"no natural of 0.5", Sig(U, N), "?", {Num(0.5)}, Null()},
      {"no natural of 0", Sig(U, N), "?", {Num(0)}, Null()},
      {"no natural of -1", Sig(U, N), "?", {Num(-1)}, Null()},
      {"String::Size by default", Sig(U, S), "?", {Str("a\xC3\xA9")}, Nat(3)},
      {"a natural 0 is null", Sig(U, S), "?", {Str("")}, Null()},
      {"Natural_Pred by default", Sig(U, U), "?", {Nat(5)}, Nat(4)},
      {"negation", Sig(B, B), "?", {Bool(true)}, Bool(false)},
      {"Number::Add by default", Sig(N, N, N), "Number::Sbu", {Num(2), Num(3)}, Num(5)},
      {"Number::Sub", Sig(N, N, N), "Number::Sub", {Num(2), Num(3)}, Num(-1)},
      {"an overflow is null, not clipped", Sig(N, N, N), "Number::Add", {NumRaw(kMax), NumRaw(1)}, Null()},
      {"a text read as a Number", Sig(N, S, S), "?", {Str("2.5"), Str("en")}, Num(2.5)},
      {"a text that is no Number", Sig(N, S, S), "?", {Str("abc"), Str("en")}, Null()},
      {"Number::Represent2 by default", Sig(S, N, S), "?", {Num(1.5), Str("en")}, Str("1.5")},
      {"DUMMY whatever the name", Sig(S, S, N), "String::Concat", {Str("a"), Num(1)}, Str("DUMMY")},
      {"String::Concat by default", Sig(S, S, S), "?", {Str("a"), Str("b")}, Str("ab")},
      {"a null String is null", Sig(S, S, S), "?", {Str(std::string(20000, 'a')), Str(std::string(13000, 'b'))},
       Null()},
      {"String::At by default", Sig(S, S, U), "?", {Str("abc"), Nat(2)}, Str("b")},
      {"String::Pos by default", Sig(U, S, S), "?", {Str("b"), Str("abc")}, Nat(2)},
      {"String::Code", Sig(U, S, U), "String::Code", {Str("ABC"), Nat(2)}, Nat(66)},
      {"Natural_Sub by default", Sig(U, U, U), "?", {Nat(5), Nat(3)}, Nat(2)},
      {"Natural_Add", Sig(U, U, U), "Natural_Add", {Nat(5), Nat(3)}, Nat(8)},
      {"Natural_Sub below 0 is null", Sig(U, U, U), "Natural_Sub", {Nat(1), Nat(2)}, Null()},
      {"less", Sig(B, N, N), "?", {Num(-1), Num(2)}, Bool(true)},
      {"not less", Sig(B, N, N), "?", {Num(2), Num(2)}, Bool(false)},
      {"contains the empty text", Sig(B, S, S), "?", {Str("abc"), Str("")}, Bool(true)},
      {"does not contain", Sig(B, S, S), "?", {Str("abc"), Str("d")}, Bool(false)},
      {"Bool_Or by default", Sig(B, B, B), "?", {Bool(false), Bool(true)}, Bool(true)},
      {"false is a value", Sig(B, B, B), "Bool_And", {Bool(false), Bool(true)}, Bool(false)},
      {"the slice", kOperator_SliceSignature, "?", {Str("hello"), Nat(2), Nat(3)}, Str("ell")},
      {"the whole text", kOperator_SliceSignature, "?", {Str("hello"), Nat(1), Nat(5)}, Str("hello")},
      {"a slice beyond the text", kOperator_SliceSignature, "?", {Str("hello"), Nat(6), Nat(1)}, Str("")},
      {"the word range", kOperator_WordsSignature, "?", {Str("one, two three"), Str(" ,"), Nat(2), Nat(2)},
       Str("two three")},
      {"the position search", kOperator_FindSignature, "?", {Str("l"), Str("hello"), Nat(2), Nat(5)}, Nat(2)},
      {"an empty pattern", kOperator_FindSignature, "?", {Str(""), Str("hello"), Nat(5), Nat(1)}, Nat(1)},
      {"a start beyond the text", kOperator_FindSignature, "?", {Str(""), Str("hello"), Nat(6), Nat(1)}, Null()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ColumnRunTime* runTime = RunTime(Make(c.signature, c.function));
    Recno_Ref expected = Value(c.expected);
    Recno_Ref value = runTime->GetValue(Argument(c.arguments), nullptr);
    // SameValue also takes two nulls as equal, which the rows expecting Null depend on.
    EXPECT_TRUE(SameValue(expected, value)) << Shown(value);
  }
}

// The result rule is called directly here, with no column or function around it, so limits can be
// tested that a bound function would rarely return.
TEST_F(OperatorColumnTest, TheResultRuleTestsTheResultBeforeTheHolder) {
  HolderRunTime_Base* numbers = HolderOf(&number_);
  HolderRunTime_Base* texts = HolderOf(&string_);
  struct Case {
    const char* name;
    Recno_Ref value;
    Val expected;
  };
  // The C++ type of the second argument selects the rule, which is why the naturals are written
  // with a u suffix. The valid range is open at both ends: -10^18 + 1 passes, and a magnitude of
  // 10^18 does not.
  const Case cases[] = {
      {"a magnitude of 10^18", OperatorColumn_Result(numbers, Number{Number::kLimit}), Null()},
      {"the null Number", OperatorColumn_Result(numbers, Number::Null()), Null()},
      {"the least valid Number", OperatorColumn_Result(numbers, Number{-Number::kLimit + 1}),
       NumRaw(-Number::kLimit + 1)},
      {"the null String", OperatorColumn_Result(texts, String()), Null()},
      {"the empty String", OperatorColumn_Result(texts, String::FromBytes("", 0)), Str("")},
      {"a natural 0", OperatorColumn_Result(HolderOf(&natural_), 0u), Null()},
      {"a natural", OperatorColumn_Result(HolderOf(&natural_), 7u), Nat(7)},
      {"false", OperatorColumn_Result(HolderOf(&bool_), false), Bool(false)},
  };
  for (const Case& c : cases) EXPECT_TRUE(SameValue(Value(c.expected), c.value)) << c.name;
}

TEST_F(OperatorColumnTest, OnlyTwoArgumentColumnsRememberTheirValuesUntilAPropagation) {
  Holder* numbers = Pair(&number_, &number_);
  // Built directly and not through Make, because the counting function has to be passed in as a
  // pointer; no name would select it.
  auto* sub = Keep(new BinaryColumn<Number, Number, Number>(&number_, numbers, "Number::Sub", &CountedSub, "sub"));
  // Same function and same holders as the first column, so a memo keyed by the argument alone
  // would wrongly serve one column with values of the other.
  auto* twin = Keep(new BinaryColumn<Number, Number, Number>(&number_, numbers, "Number::Sub", &CountedSub, "twin"));
  // CountedSub reports a read of this id on each call, which ties every value computed below to
  // it.
  readId = Depend_NewPrimary(true);
  ColumnRunTime* runTime = RunTime(sub);
  Recno_Ref five = Argument({Num(5), Num(3)});

  struct Step {
    const char* name;
    ColumnRunTime* runTime;
    Recno_Ref argument;
    bool propagateFirst;
    Val expected;
    // The running total expected after the step, not the calls made by the step itself.
    int calls;
  };
  // The total stays at 1 over the first three rows: an argument that is equal but built anew hits
  // the memo as well. In the null rows -10^18 + 1 less 1 gives -10^18, which is out of range; that
  // null is remembered too, so the total stays at 4. After the change has been propagated, 5 - 3
  // is computed again and the total reaches 5.
  const Step steps[] = {
      {"first read", runTime, five, false, Num(2), 1},
      {"the same argument", runTime, five, false, Num(2), 1},
      {"an equal argument", runTime, Argument({Num(5), Num(3)}), false, Num(2), 1},
      {"another argument", runTime, Argument({Num(6), Num(3)}), false, Num(3), 2},
      {"another run time", RunTime(twin), five, false, Num(2), 3},
      {"a null result", runTime, Argument({NumRaw(-Number::kLimit + 1), NumRaw(1)}), false, Null(), 4},
      {"the remembered null", runTime, Argument({NumRaw(-Number::kLimit + 1), NumRaw(1)}), false, Null(), 4},
      {"after a propagation", runTime, five, true, Num(2), 5},
  };
  uint64_t firstReads = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    if (s.propagateFirst) {
      // Marking the id as changed and then flushing carries out the propagation after which a
      // remembered value no longer counts.
      Depend_PrimaryChanged(readId);
      Depend_Flush();
    }
    // The mark is taken before the value is asked for, so the collection below covers just the
    // reads of this step.
    uint32_t mark = Depend_ReadMark();
    int32_t state = 0;
    EXPECT_TRUE(SameValue(Value(s.expected), s.runTime->GetValueState(s.argument, nullptr, state)));
    EXPECT_EQ(1, state);
    uint64_t reads = Depend_CollectReads(mark);
    EXPECT_EQ(s.calls, calls);
    // A remembered value leaves the reads of its computation, as a fresh one does.
    EXPECT_NE(0u, reads);
    // The first step gives the reference set of reads for the comparisons that follow.
    if (!firstReads) firstReads = reads;
    // Compares addresses, so it selects the steps that use this very record, including the twin
    // column and the recomputation. All of them depend on the same id and must report the same
    // reads.
    if (s.argument.Get() == five.Get()) {
      EXPECT_EQ(firstReads, reads);
    }
  }
  // Each run time has a memo owner of its own, and this is what keeps the values of the two
  // columns apart.
  EXPECT_NE(static_cast<Static<-34>*>(runTime)->Implementation().MemoOwner(),
            static_cast<Static<-34>*>(RunTime(twin))->Implementation().MemoOwner());

  struct Other {
    const char* name;
    Column* column;
    Recno_Ref argument;
  };
  // These columns have the counting functions bound directly. The search finds "b" at position 2
  // of "abc", so its value is a real one and not a null that might hide a missing call.
  const Other others[] = {
      {"one argument", Keep(new UnaryColumn<Number, Number>(&number_, &number_, "Number::Neg", &CountedNeg, "neg")),
       Value(Num(1))},
      {"three arguments",
       Keep(new TernaryColumn<String, String, unsigned int, unsigned int>(
           &string_, Domain(kOperator_SliceSignature), "", &CountedSlice, "slice")),
       Argument({Str("abc"), Nat(1), Nat(2)})},
      {"four arguments",
       Keep(new QuaternaryColumn<unsigned int, String, String, unsigned int, unsigned int>(
           &natural_, Domain(kOperator_FindSignature), "", &CountedFind, "find")),
       Argument({Str("b"), Str("abc"), Nat(1), Nat(3)})},
  };
  for (const Other& o : others) {
    SCOPED_TRACE(o.name);
    calls = 0;
    ColumnRunTime* other = RunTime(o.column);
    // The same record is asked for twice in a row, the case most favourable to a memo; two calls
    // therefore show that there is none.
    EXPECT_TRUE(SameValue(other->GetValue(o.argument, nullptr), other->GetValue(o.argument, nullptr)));
    EXPECT_EQ(2, calls);
  }
  // Remembered values would otherwise still be in the cache when the next test starts.
  RecnoCache_Clear();
}

TEST_F(OperatorColumnTest, FlagsAreAddedOnlyWhenNoneIsSetYet) {
  auto* sub = static_cast<Static<-34>*>(RunTime(Make(Sig(N, N, N), "Number::Sub")));
  auto* none = static_cast<Static<-54>*>(RunTime(Make(Sig(N, B), "")));
  // Mask 3 is tried after mask 1 has been taken. It is refused as a whole, so its second bit is
  // not added and the flags stay at 1 and do not become 3.
  for (uint32_t mask : {1u, 3u}) {
    sub->SetFlags(mask);
    none->SetFlags(mask);
  }
  EXPECT_EQ(1u, sub->Flags());
  EXPECT_EQ(1u, none->Flags());
}

TEST_F(OperatorColumnTest, AnEvaluatingRunTimeHasNoInverse) {
  struct Case {
    uint32_t signature;
    const char* error;
  };
  // One row for each number of arguments from one to four; the code names the class that refuses.
  const Case cases[] = {
      {Sig(N, N), "Error #7un37"},
      {Sig(N, N, N), "Error #7bi24"},
      {kOperator_SliceSignature, "Error #7te8"},
      {kOperator_WordsSignature, "Error #7qu9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signature);
    ColumnRunTime* runTime = RunTime(Make(c.signature, ""));
    uint8_t flag = 0;
    // The argument need not suit the value holder of the column, since the call stops the program
    // for any of these kinds.
    EXPECT_DEATH(runTime->FindRecord(Value(Num(1)), flag), c.error);
  }
}

// Columns of "G" nodes loaded with Loader_LoadAll.
class LoadedOperatorColumnTest : public LoadedColumnTest {
 protected:
  void TearDown() override {
    // The base class takes the loaded objects down first; the cache is emptied after that, so no
    // value from this test remains for the next one.
    LoadedColumnTest::TearDown();
    RecnoCache_Clear();
  }
};

TEST_F(LoadedOperatorColumnTest, GNodesBuildTheirSignaturesColumnOrANullColumn) {
  ByteCode code;
  // Nodes are numbered by line from 0, so the nine holders are 0 to 8 and the seven columns 9 to
  // 15. A node may refer only to lines above it here, which is why su comes before suu and all
  // holders before the columns.
  ASSERT_TRUE(ZuvTest_ReadTier(R"(
    b: node 17
    u: node 18
    n: node 19
    s: node 20
    f: node 21 str "Person"
    nn: node 23 ref n ref n
    ss: node 23 ref s ref s
    su: node 23 ref s ref u
    suu: node 23 ref su ref u
    node 71 ref nn ref n str "Number::Sub"
    node 71 ref ss ref s str "String::Concat"
    node 71 ref nn ref n str "Number::Nope"
    node 71 ref suu ref s str "String::Anything"
    node 71 ref n ref s str "x"
    node 71 ref b ref n str "y"
    node 71 ref f ref n str "Person::Age"
  )",
                               dir_.File("app.tier"), code));
  ASSERT_TRUE(Loader_LoadAll(code));
  // The cases below index the loaded objects directly, so a wrong count must end the test here.
  ASSERT_EQ(16u, Run_GetLoadedObjects().size());

  auto number = [&](double value) { return H(2)->MakeNumber(Number::FromDouble(value * 1e6)); };
  auto text = [&](const char* value) { return H(3)->MakeString(String::FromCString(value)); };
  struct Case {
    size_t index;
    int kind;
    Recno_Ref argument, value;
  };
  // Row 11 has an unknown function name and falls back to addition: 5 + 3 = 8, where row 9
  // subtracts and gives 2. Row 12 evaluates the slice under a name that does not exist. Row 14
  // takes a truth value to a number, a signature with no evaluating kind, and gives null.
  const std::vector<Case> cases = {
      {9, -34, H(5)->MakePair(number(5), number(3)), number(2)},
      {10, -37, H(6)->MakePair(text("a"), text("b")), text("ab")},
      {11, -34, H(5)->MakePair(number(5), number(3)), number(8)},
      {12, -85, H(8)->MakePair(H(7)->MakePair(text("hello"), H(1)->MakeNatural(2)), H(1)->MakeNatural(3)),
       text("ell")},
      {13, -62, number(1.5), text("1.5")},
      {14, -54, H(0)->MakeBool(true), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    Column* column = Node(c.index)->AsColumn();
    ASSERT_NE(nullptr, column);
    // A loaded column is named after its index, not after the function in its node.
    EXPECT_EQ(std::to_string(c.index), column->GetName());
    ColumnRunTime* runTime = RunTime(column);
    EXPECT_EQ(c.kind, KindOf(runTime));
    EXPECT_TRUE(SameValue(c.value, runTime->GetValue(c.argument, nullptr)));
  }
  // The name from the node is kept as written, even though the column evaluates with the default
  // function.
  EXPECT_EQ("Number::Nope", dynamic_cast<OperatorColumn&>(*Node(11)).FunctionName());

  // A free holder is not one of the four scalar types, so node 15 has no signature and becomes a
  // NullColumn. The class is checked by cast because the kind alone would not show it: node 14 is
  // an operator column with the same kind, -54.
  auto* fallback = dynamic_cast<NullColumn*>(Node(15));
  ASSERT_NE(nullptr, fallback);
  // The replacement keeps the argument and value holders of the node, so whatever refers to the
  // column still finds the types it expects.
  EXPECT_EQ(Node(4), fallback->Domain());
  EXPECT_EQ(Node(2), fallback->ValueHolder());
  EXPECT_EQ(-54, KindOf(RunTime(fallback)));
  std::string warnings = ZuvTest_ReadFile(dir_.File("warnings.log"));
  EXPECT_THAT(warnings, HasSubstr(" : System column of unknown type: Person::Age, using NullColumn instead\n"));
  // Counts the warnings to show that node 15 is the only one reported. The unknown names of nodes
  // 11, 12 and 13 and the null kind of node 14 pass without a message.
  size_t lines = 0;
  for (size_t at = warnings.find("System column"); at != std::string::npos; at = warnings.find("System column", at + 1))
    ++lines;
  EXPECT_EQ(1u, lines);
}

}  // namespace
