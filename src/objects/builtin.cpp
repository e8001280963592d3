// objects/builtin.cpp - the built-in signatures, their name tables and fixed functions, and the "G" column choice.
#include "objects/builtin.h"

#include <array>
#include <functional>
#include <span>
#include <string>

#include <QCryptographicHash>

#include "error/errors.h"
#include "objects/holder.h"
#include "objects/smallcol.h"
#include "platform/locale.h"
#include "type/numbers.h"
#include "type/strings_.h"
#include "util/alarm.h"
#include "util/html.h"
#include "util/json.h"

namespace {

// "Crypting::PasswordHash": the 20 raw bytes of the SHA-1 digest of the
// text's bytes; a text longer than a String may be gives the empty String.
String Crypting_PasswordHash(String text) {
  // The limit counts bytes, not characters, and is inclusive: a text of exactly MAXSTRINGLENGTH
  // bytes is still hashed.
  if (text.ByteCount() > MAXSTRINGLENGTH) return String::FromBytes("", 0);
  QByteArray digest = QCryptographicHash::hash(QByteArrayView(text.Data(), text.ByteCount()), QCryptographicHash::Sha1);
  // A digest is binary and may contain zero bytes, so its size is passed along instead of relying
  // on a terminator.
  return String::FromBytes(digest.constData(), static_cast<uint32_t>(digest.size()));
}

constexpr uint32_t N = kOperator_Number;
constexpr uint32_t S = kOperator_String;
constexpr uint32_t U = kOperator_Natural;   // unsigned int, a natural
constexpr uint32_t B = kOperator_Bool;

// The result type comes first, then the arguments in order: Sig(S, N, S) is a String made from a
// Number and a String. Both forms are constexpr because their numbers serve as template arguments
// below.
constexpr uint32_t Sig(uint32_t result, uint32_t a) { return Operator_UnarySignature(result, a); }
constexpr uint32_t Sig(uint32_t result, uint32_t a, uint32_t b) { return Operator_BinarySignature(result, a, b); }

// A core function called in a signature's form: the core passes Numbers and
// Strings by value and truth values as words, or is a member function of
// its first argument; the thunk converts arguments and result.
template <auto F, class Function>
struct Thunk;
// R and A come from the signature's function type, not from F, so F may declare other parameter
// and result types as long as they convert. F must name a single function: an overloaded name
// cannot be deduced for an auto parameter without a cast.
template <auto F, class R, class... A>
struct Thunk<F, R (*)(A...)> {
  // std::invoke covers both kinds of F: a free function gets all the arguments, while a non-static
  // member function takes the first as its object and the rest as parameters. The cast brings a
  // result such as a truth value held in a word to the signature's type.
  static R Call(A... arguments) { return static_cast<R>(std::invoke(F, arguments...)); }
};

// The name is a view, not a copy, so it must outlive the table; the string literals used below do.
template <uint32_t Signature>
struct Entry {
  std::string_view name;
  Operator_FunctionOf<Signature> function;
};

// The core function F in the form of the signature.
template <uint32_t Signature, auto F>
constexpr Operator_FunctionOf<Signature> Fixed() {
  // The result is a plain function pointer without state. Each pair of signature and F has its own
  // Call, which is why the address can stand in a constexpr table.
  return &Thunk<F, Operator_FunctionOf<Signature> >::Call;
}
// One line of a name table.
template <uint32_t Signature, auto F>
constexpr Entry<Signature> Bind(std::string_view name) {
  return {name, Fixed<Signature, F>()};
}

// The name tables: the first line is also the function of every name not listed.
template <uint32_t Signature>
constexpr std::span<const Entry<Signature> > kNames{};

constexpr Entry<Sig(N, N)> kNumberOfNumber[] = {
    Bind<Sig(N, N), &Number::Neg>("Number::Neg"),
    Bind<Sig(N, N), &Number::Fraction>("Number::Fraction"),
    Bind<Sig(N, N), &Number::Floor>("Number::Floor"),
    Bind<Sig(N, N), &Number::Ceil>("Number::Ceil"),
    Bind<Sig(N, N), &Number::Sqrt>("Number::Sqrt"),
    Bind<Sig(N, N), &Number::Log10>("Number::Log10"),
};
// This specialization replaces the empty default span. Without it FindTyped would pass over the
// table and go on to kFixed, and it has to be declared before FindTyped is first instantiated for
// the signature.
template <>
constexpr std::span<const Entry<Sig(N, N)> > kNames<Sig(N, N)> = kNumberOfNumber;

constexpr Entry<Sig(N, N, N)> kNumberOfNumbers[] = {
    Bind<Sig(N, N, N), &Number::Add>("Number::Add"),
    Bind<Sig(N, N, N), &Number::Sub>("Number::Sub"),
    Bind<Sig(N, N, N), &Number::Mult>("Number::Mult"),
    Bind<Sig(N, N, N), &Number::Div>("Number::Div"),
    Bind<Sig(N, N, N), &Number::Round>("Number::Round"),
    Bind<Sig(N, N, N), &Number::Pow>("Number::Pow"),
};
template <>
constexpr std::span<const Entry<Sig(N, N, N)> > kNames<Sig(N, N, N)> = kNumberOfNumbers;

// The quoted text is the only key. The free function String_HtmlToPlainText is found as
// "String::HtmlToPlainText", and its C++ spelling would count as unlisted.
constexpr Entry<Sig(S, S)> kStringOfString[] = {
    Bind<Sig(S, S), &String::Trim>("String::Trim"),
    Bind<Sig(S, S), &String::RemoveAccents>("String::RemoveAccents"),
    Bind<Sig(S, S), &String_HtmlToPlainText>("String::HtmlToPlainText"),
    Bind<Sig(S, S), &String_ParseJsonString>("String::ParseJsonString"),
    Bind<Sig(S, S), &Locales_ListSeparator>("Locales_ListSeparator"),
    Bind<Sig(S, S), &Crypting_PasswordHash>("Crypting::PasswordHash"),
};
template <>
constexpr std::span<const Entry<Sig(S, S)> > kNames<Sig(S, S)> = kStringOfString;

// Argument order is part of the signature: a String followed by a Number is Sig(S, S, N), which
// never reaches this table and has a fixed function instead.
constexpr Entry<Sig(S, N, S)> kStringOfNumberString[] = {
    Bind<Sig(S, N, S), &Number::Represent2>("Number::Represent2"),
    Bind<Sig(S, N, S), &Number::Represent3>("Number::Represent3"),
    Bind<Sig(S, N, S), &Number::RepresentDecimal>("Number::RepresentDecimal"),
};
template <>
constexpr std::span<const Entry<Sig(S, N, S)> > kNames<Sig(S, N, S)> = kStringOfNumberString;

constexpr Entry<Sig(S, S, S)> kStringOfStrings[] = {
    Bind<Sig(S, S, S), &String::Concat>("String::Concat"),
    Bind<Sig(S, S, S), &String::Capitalize>("String::Capitalize"),
    Bind<Sig(S, S, S), &String::Decapitalize>("String::Decapitalize"),
    Bind<Sig(S, S, S), &String::Collate>("String::Collate"),
    Bind<Sig(S, S, S), &String_HtmlPrefixImages>("String::HtmlPrefixImages"),
    Bind<Sig(S, S, S), &String_JsonMemberValue>("String::JsonMemberValue"),
    Bind<Sig(S, S, S), &String_XmlPathContent>("String::XmlPathContent"),
};
template <>
constexpr std::span<const Entry<Sig(S, S, S)> > kNames<Sig(S, S, S)> = kStringOfStrings;

// Tables are divided by types, not by subject, so Alarm functions stand among the String ones. A
// name counts only under its own signature: "String::Length" looked up here is unlisted and yields
// String::At.
constexpr Entry<Sig(S, S, U)> kStringOfStringNatural[] = {
    Bind<Sig(S, S, U), &String::At>("String::At"),
    Bind<Sig(S, S, U), &String::Left>("String::Left"),
    Bind<Sig(S, S, U), &String::Right>("String::Right"),
    Bind<Sig(S, S, U), &String::ByteLeft>("String::ByteLeft"),
    Bind<Sig(S, S, U), &String::ByteRight>("String::ByteRight"),
    Bind<Sig(S, S, U), &String::ByteSlice2>("String::ByteSlice2"),
    Bind<Sig(S, S, U), &String::Repeat>("String::Repeat"),
    Bind<Sig(S, S, U), &String::WordAt>("String::WordAt"),
    Bind<Sig(S, S, U), &String::QrCode>("String::QrCode"),
    Bind<Sig(S, S, U), &String_HtmlTagAt>("String::HtmlTagAt"),
    Bind<Sig(S, S, U), &String_HtmlContentAt>("String::HtmlContentAt"),
    Bind<Sig(S, S, U), &String_HtmlImageAt>("String::HtmlImageAt"),
    Bind<Sig(S, S, U), &Alarm::Timestamp>("Alarm::Timestamp"),
    Bind<Sig(S, S, U), &Alarm::ShortTimeStamp>("Alarm::ShortTimeStamp"),
    Bind<Sig(S, S, U), &Alarm::DayStamp>("Alarm::DayStamp"),
    Bind<Sig(S, S, U), &Alarm::ShortDayStamp>("Alarm::ShortDayStamp"),
    Bind<Sig(S, S, U), &Alarm::MonthStamp>("Alarm::MonthStamp"),
    Bind<Sig(S, S, U), &Alarm::ShortMonthStamp>("Alarm::ShortMonthStamp"),
};
template <>
constexpr std::span<const Entry<Sig(S, S, U)> > kNames<Sig(S, S, U)> = kStringOfStringNatural;

// The key and the function may differ in name: "String::Size" counts bytes through ByteCount,
// whereas "String::Length" is bound to a separate function.
constexpr Entry<Sig(U, S)> kNaturalOfString[] = {
    Bind<Sig(U, S), &String::ByteCount>("String::Size"),
    Bind<Sig(U, S), &String::Length>("String::Length"),
    Bind<Sig(U, S), &String_HtmlTagCount>("String::HtmlTagCount"),
    Bind<Sig(U, S), &String_HtmlImageCount>("String::HtmlImageCount"),
};
template <>
constexpr std::span<const Entry<Sig(U, S)> > kNames<Sig(U, S)> = kNaturalOfString;

constexpr Entry<Sig(U, U)> kNaturalOfNatural[] = {
    Bind<Sig(U, U), &Natural_Pred>("Natural_Pred"),
    Bind<Sig(U, U), &Natural_Succ>("Natural_Succ"),
    Bind<Sig(U, U), &Alarm::TimeToYear>("Alarm::TimeToYear"),
    Bind<Sig(U, U), &Alarm::TimeToMonth>("Alarm::TimeToMonth"),
    Bind<Sig(U, U), &Alarm::TimeToWeek>("Alarm::TimeToWeek"),
};
template <>
constexpr std::span<const Entry<Sig(U, U)> > kNames<Sig(U, U)> = kNaturalOfNatural;

constexpr Entry<Sig(U, S, S)> kNaturalOfStrings[] = {
    Bind<Sig(U, S, S), &String::Pos>("String::Pos"),
    Bind<Sig(U, S, S), &String::RPos>("String::RPos"),
    Bind<Sig(U, S, S), &String::BytePos>("String::BytePos"),
    Bind<Sig(U, S, S), &String::CountPos>("String::CountPos"),
    Bind<Sig(U, S, S), &String::FindOf>("String::FindOf"),
    Bind<Sig(U, S, S), &String::RFindOf>("String::RFindOf"),
    Bind<Sig(U, S, S), &String::FindNotOf>("String::FindNotOf"),
    Bind<Sig(U, S, S), &String::RFindNotOf>("String::RFindNotOf"),
    Bind<Sig(U, S, S), &String::WordCount>("String::WordCount"),
    Bind<Sig(U, S, S), &Alarm::DayFromStr>("Alarm::DayFromStr"),
};
template <>
constexpr std::span<const Entry<Sig(U, S, S)> > kNames<Sig(U, S, S)> = kNaturalOfStrings;

constexpr Entry<Sig(U, S, U)> kNaturalOfStringNatural[] = {
    Bind<Sig(U, S, U), &Alarm::StripDay>("Alarm::StripDay"),
    Bind<Sig(U, S, U), &Alarm::StripTime>("Alarm::StripTime"),
    Bind<Sig(U, S, U), &Alarm::TimeFromDay>("Alarm::TimeFromDay"),
    Bind<Sig(U, S, U), &String::Code>("String::Code"),
    Bind<Sig(U, S, U), &String::LinePos>("String::LinePos"),
    Bind<Sig(U, S, U), &String_HtmlImagePos>("String::HtmlImagePos"),
    Bind<Sig(U, S, U), &String::SliceBytePos2>("String::SliceBytePos2"),
};
template <>
constexpr std::span<const Entry<Sig(U, S, U)> > kNames<Sig(U, S, U)> = kNaturalOfStringNatural;

// Natural_Sub leads, so an unlisted name subtracts. Moving Natural_Add to the front would change
// what such names compute; the order of the remaining lines has no effect.
constexpr Entry<Sig(U, U, U)> kNaturalOfNaturals[] = {
    Bind<Sig(U, U, U), &Natural_Sub>("Natural_Sub"),
    Bind<Sig(U, U, U), &Natural_Add>("Natural_Add"),
    Bind<Sig(U, U, U), &Natural_Multiply>("Natural_Multiply"),
    Bind<Sig(U, U, U), &Natural_Div>("Natural_Div"),
    Bind<Sig(U, U, U), &Natural_Mod>("Natural_Mod"),
    Bind<Sig(U, U, U), &Alarm::TimeFromMonth>("Alarm::TimeFromMonth"),
    Bind<Sig(U, U, U), &Alarm::TimeFromWeek>("Alarm::TimeFromWeek"),
};
template <>
constexpr std::span<const Entry<Sig(U, U, U)> > kNames<Sig(U, U, U)> = kNaturalOfNaturals;

constexpr Entry<Sig(B, B, B)> kBoolOfBools[] = {
    Bind<Sig(B, B, B), &Bool_Or>("Bool_Or"),
    Bind<Sig(B, B, B), &Bool_And>("Bool_And"),
};
template <>
constexpr std::span<const Entry<Sig(B, B, B)> > kNames<Sig(B, B, B)> = kBoolOfBools;

// The signatures bound to one function whatever the name.
template <uint32_t Signature>
constexpr Operator_FunctionOf<Signature> kFixed = nullptr;
// These bindings are consulted only while kNames is empty for the signature. Giving one of these
// signatures a name table would make its binding here unreachable.
template <>
constexpr auto kFixed<Sig(N, U)> = Fixed<Sig(N, U), &Number::FromNatural>();
template <>
constexpr auto kFixed<Sig(N, S, S)> = Fixed<Sig(N, S, S), &Number::FromString>();
template <>
constexpr auto kFixed<Sig(S, N)> = Fixed<Sig(S, N), &Number::Text>();
template <>
constexpr auto kFixed<Sig(S, U)> = Fixed<Sig(S, U), &String_FromCode>();
template <>
constexpr auto kFixed<Sig(S, S, N)> = Fixed<Sig(S, S, N), &String_Dummy>();
// Sig encodes at most two arguments, so the shapes with three or four have signature constants of
// their own.
template <>
constexpr auto kFixed<kOperator_SliceSignature> = Fixed<kOperator_SliceSignature, &String_ByteSliceFrom>();
template <>
constexpr auto kFixed<kOperator_WordsSignature> = Fixed<kOperator_WordsSignature, &String_WordRange>();
template <>
constexpr auto kFixed<kOperator_FindSignature> = Fixed<kOperator_FindSignature, &String_FindInWindow>();
template <>
constexpr auto kFixed<Sig(U, N)> = Fixed<Sig(U, N), &Number::ToNatural>();
template <>
constexpr auto kFixed<Sig(B, B)> = Fixed<Sig(B, B), &Bool_Not>();
// The name is not looked at for this signature, so any function from two Numbers to a Bool becomes
// Number_Less.
template <>
constexpr auto kFixed<Sig(B, N, N)> = Fixed<Sig(B, N, N), &Number_Less>();
template <>
constexpr auto kFixed<Sig(B, S, S)> = Fixed<Sig(B, S, S), &String_Contains>();

template <uint32_t Signature>
Operator_FunctionOf<Signature> FindTyped(std::string_view name) {
  // The span is constexpr so that the choice below is made at compile time. Each instantiation
  // keeps one of the three returns, and front() is never compiled for an empty table.
  constexpr std::span<const Entry<Signature> > names = kNames<Signature>;
  if constexpr (!names.empty()) {
    // Names must match exactly, including case. The first match wins, so a second line with the
    // same name would never be reached.
    for (const Entry<Signature>& entry : names)
      if (entry.name == name) return entry.function;
    // An unknown name is neither reported nor refused: "Number::Unknown" under Sig(N, N) gives the
    // first line, Number::Neg.
    return names.front().function;
  } else if constexpr (kFixed<Signature> != nullptr) {
    return kFixed<Signature>;
  } else {
    // Number <- String evaluates to its zero; the others never call it.
    return Operator_SignatureTypes<Signature>::kZeroStub;
  }
}

template <uint32_t Signature>
Operator_Function FindErased(std::string_view name) {
  // Function pointers of different signatures have different types. Wrapping them in
  // Operator_Function gives all finders one return type, which lets them share an array.
  return Operator_Function::Of<Signature>(FindTyped<Signature>(name));
}

template <uint32_t Signature>
Column* MakeColumn(std::string_view name, Holder* domain, Holder* value, std::string_view function) {
  // The constructor takes value before domain, the reverse of this function's parameters. Both are
  // Holder pointers, so swapping them would still compile.
  return new Operator_ColumnOf<Signature>(value, domain, function, FindTyped<Signature>(function), name);
}

// One entry per signature number.
template <class Entry, template <uint32_t> class Make, size_t... Signature>
constexpr std::array<Entry, kOperator_SignatureCount> Table(std::index_sequence<Signature...>) {
  // The pack runs from 0 upwards, so element i is the instantiation for signature i. Every number
  // below the count is instantiated, which is why FindTyped needs a last branch for signatures
  // with neither table nor fixed function.
  return {Make<Signature>::kFunction...};
}
// A function template cannot be passed as a template template argument, so this struct and MakerOf
// carry the instantiated address into Table.
template <uint32_t Signature>
struct FinderOf {
  static constexpr auto kFunction = &FindErased<Signature>;
};
template <uint32_t Signature>
struct MakerOf {
  static constexpr auto kFunction = &MakeColumn<Signature>;
};
using Finder = Operator_Function (*)(std::string_view);
using Maker = Column* (*)(std::string_view, Holder*, Holder*, std::string_view);
// Both arrays are indexed directly by signature number and take their length from
// kOperator_SignatureCount, so they stay in step when it changes.
constexpr auto kFinders = Table<Finder, FinderOf>(std::make_index_sequence<kOperator_SignatureCount>());
constexpr auto kMakers = Table<Maker, MakerOf>(std::make_index_sequence<kOperator_SignatureCount>());

// The scalar type of a holder, tested in this order.
uint32_t TypeOf(Holder* holder) {
  // The first yes decides: a holder that answered both IsConstant and IsBool would count as a
  // natural.
  if (holder->IsNumber()) return N;
  if (holder->IsString()) return S;
  if (holder->IsConstant()) return U;
  if (holder->IsBool()) return B;
  return kOperator_NoType;
}

}  // namespace

// Types the value first, then matches the domain against ever deeper shapes: a scalar, a pair of
// scalars, and two nested pairs. Whatever fits none gives kOperator_NoSignature, which callers
// must test for.
uint32_t Builtin_Signature(Holder* value, Holder* domain) {
  uint32_t result = TypeOf(value);
  if (result == kOperator_NoType) return kOperator_NoSignature;
  uint32_t argument = TypeOf(domain);
  if (argument != kOperator_NoType) return Sig(result, argument);
  // Only a pair has components to look at, so this test comes before First and Second are asked
  // for.
  if (!domain->IsBuild()) return kOperator_NoSignature;
  Holder* first = domain->First();
  uint32_t a = TypeOf(first);
  uint32_t b = TypeOf(domain->Second());
  // A domain (Number, String) with a String value ends here as Sig(S, N, S).
  if (a != kOperator_NoType && b != kOperator_NoType) return Sig(result, a, b);
  // The deeper shapes: ((String, natural), natural) and (((String, String), natural), natural).
  if (!first->IsBuild() || b != U || TypeOf(first->Second()) != U) return kOperator_NoSignature;
  // At this point the domain is known to be ((inner, natural), natural), so only inner remains to
  // be told apart.
  Holder* inner = first->First();
  // The slice shape exists for a String result only; a Number, natural or Bool over the same
  // domain has no signature.
  if (TypeOf(inner) == S) return result == S ? kOperator_SliceSignature : kOperator_NoSignature;
  if (!inner->IsBuild() || TypeOf(inner->First()) != S || TypeOf(inner->Second()) != S)
    return kOperator_NoSignature;
  // One domain serves two signatures here, and the result type picks between them: String gives
  // the words form, natural the find form.
  if (result == S) return kOperator_WordsSignature;
  if (result == U) return kOperator_FindSignature;
  return kOperator_NoSignature;
}

Operator_Function Builtin_FindFunction(uint32_t signature, std::string_view name) {
  // The signature is used as an index with no fallback, so the caller has to rule out
  // kOperator_NoSignature first, as Builtin_NewFunctionColumn does.
  ZUV_ASSERT(signature < kOperator_SignatureCount, "a built-in function has one of the 83 signatures");
  return kFinders[signature](name);
}

Column* Builtin_NewFunctionColumn(std::string_view name, Holder* domain, Holder* value, std::string_view function) {
  uint32_t signature = Builtin_Signature(value, domain);
  if (signature == kOperator_NoSignature) {
    // The view need not end in a zero byte, which %s requires, so it is copied; the temporary
    // lives until the call returns.
    Log_Warning("System column of unknown type: %s, using NullColumn instead", std::string(function).c_str());
    // Unsupported types do not stop the caller: it still gets a column with the requested name,
    // domain and value holder. An unknown function name with supported types does not come here;
    // it gets its signature's default function.
    return new NullColumn(name, domain, value);
  }
  return kMakers[signature](name, domain, value, function);
}
