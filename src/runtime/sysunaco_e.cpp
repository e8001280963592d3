// runtime/sysunaco_e.cpp - the one-argument binders and the run-time factory of every system function column.
#include "runtime/sysunaco_e.h"

#include <array>
#include <utility>

#include "error/errors.h"
#include "runtime/lowfile.h"
#include "platform/locale.h"
#include "runtime/sysbinco_e.h"
#include "runtime/sysseams.h"
#include "runtime/sysvieco_e.h"
#include "util/alarm.h"
#include "util/codepage.h"

namespace {

// --- adapters of the owners' functions to the binders' shapes ---

String Utf8ToSystem(const String& text) { return String_Utf8ToSystemEncoding(text); }
String SystemToUtf8(const String& text) { return String_SystemToUtf8Encoding(text); }
uint32_t Today(const String& zone) { return Alarm::Today(zone); }
String NoText(const String&) { return String(); }

// The seam is read at each call, not at binding, so a hook set after the column's run time was
// made is still used. This adapter is also the fallback of the text-from-natural binder, so it
// receives the argument of every name kTextOfNatural does not list.
String ParamString(uint32_t index) {
  auto function = SystemFunctions_SetupSeam().paramString;
  return function ? function(index) : String::FromBytes("", 0);
}
// Without a hook the default String means no value, and OperatorColumn_Result turns it into a null
// record.
String SourceName(const String& context) {
  auto function = SystemFunctions_SecuritySeam().sourceName;
  return function ? function(context) : String();
}
String ClipboardContent(uint32_t part) {
  auto function = SystemFunctions_ToolkitSeam().clipboardContent;
  return function ? function(part) : String::FromBytes("", 0);
}
// A natural 0 becomes null in OperatorColumn_Result, so a missing hook and a reported size of 0
// read the same.
uint32_t RemoteSize(const String& address) {
  auto function = SystemFunctions_RemoteSeam().remoteSize;
  return function ? function(address) : 0;
}

// A font measure of the GUI core; 1 without a window system.
template <uint32_t (*SystemFunctions_Toolkit::*Member)(const String&)>
uint32_t FontMeasure(const String& font) {
  // Member is a template argument rather than a parameter so that each measure becomes a plain
  // function of one String, the shape a table row can hold. The fallback is 1 because 0 would
  // reach the reader as null.
  auto function = SystemFunctions_ToolkitSeam().*Member;
  return function ? function(font) : 1;
}

uint32_t PixelMetric(uint32_t selector) {
  auto function = SystemFunctions_ToolkitSeam().pixelMetric;
  return function ? function(selector) : 0;
}
// Without a hook, selector 10 answers 0xFFFFFF, while an unlisted one such as 12 gives 0, which
// the result rule makes null. A hook that answers 0 also yields null.
uint32_t PaletteColor(uint32_t selector) {
  if (auto function = SystemFunctions_ToolkitSeam().paletteColor) return function(selector);
  switch (selector) {
    case 10: return 0xFFFFFF;
    case 11: return 0xBFBFBF;
    case 19: return 0xFFFFBF;
    case 1001: return 0xDEDEDE;
    default: return 0;
  }
}

// The first row with an equal name wins. Screen::ExtensionDescription needs its row although it
// has no text: without it the name would fall to the binder's default and its argument would be
// resolved as a path.
constexpr SystemFunction_Row<-5> kTextOfText[] = {
    {"LowFile::Resolve", &LowFile_Resolve},
    {"LowFile::StripName", &LowFile_StripName},
    {"LowFile::ImageFormat", &LowFile_ImageFormat},
    {"LowFile::ImageFormat2", &LowFile_ImageFormat2},
    {"String::Utf8ToSystemEncoding", &Utf8ToSystem},
    {"String::SystemToUtf8Encoding", &SystemToUtf8},
    {"LowFile::GetHostByName", &LowFile_GetHostByName},
    {"Security::SourceName", &SourceName},
    {"Screen::ExtensionDescription", &NoText},
};

constexpr SystemFunction_Row<-4> kTextOfNatural[] = {
    {"LowFile::TemporaryDir", &LowFile_TemporaryDir},
    {"Setup::ParamString", &ParamString},
    {"Locales_Language", &Locales_Language},
    {"Alarm::LocalTimeZone", &Alarm::LocalTimeZone},
    {"Toolkit::ClipboardContent", &ClipboardContent},
};

// Each function here reports "no value" as 0; a name missing from the table gets
// SystemFunction_NoValue and so reads null for every argument.
constexpr SystemFunction_Row<-6> kNaturalOfText[] = {
    {"LowFile::Size", &LowFile_Size},
    {"LowFile::BlockSize", &LowFile_BlockSize},
    {"LowFile::DirectorySize", &LowFile_DirectorySize},
    {"LowFile::ImageWidth", &LowFile_ImageWidth},
    {"LowFile::ImageHeight", &LowFile_ImageHeight},
    {"LowFile::ImageWidth2", &LowFile_ImageWidth2},
    {"LowFile::ImageHeight2", &LowFile_ImageHeight2},
    {"LowFile::RemoteSize", &RemoteSize},
    {"Alarm::Today", &Today},
    {"Toolkit::ScreenFontHeight", &FontMeasure<&SystemFunctions_Toolkit::screenFontHeight>},
    {"Toolkit::ScreenFontWidth", &FontMeasure<&SystemFunctions_Toolkit::screenFontWidth>},
    {"Toolkit::PrinterFontHeight", &FontMeasure<&SystemFunctions_Toolkit::printerFontHeight>},
    {"Toolkit::PrinterFontWidth", &FontMeasure<&SystemFunctions_Toolkit::printerFontWidth>},
};

constexpr SystemFunction_Row<-7> kNaturalOfNatural[] = {
    {"Screen::PixelMetric", &PixelMetric},
    {"Screen::PaletteColor", &PaletteColor},
};

// A false answer is a real value, since the result rule never makes a bool null; readers cannot
// tell a failed test from an unknown state by looking for null.
constexpr SystemFunction_Row<-8> kTruthOfText[] = {
    {"LowFile::Exists", &LowFile_Exists},
    {"LowFile::IsDirectory", &LowFile_IsDirectory},
    {"LowFile::Readable", &LowFile_Readable},
    {"LowFile::Writable", &LowFile_Writable},
    {"LowFile::Creatable", &LowFile_Creatable},
    {"LowFile::Deletable", &LowFile_Deletable},
    {"LowFile::ValidPath", &LowFile_ValidPath},
    {"LowFile::ValidName", &LowFile_ValidName},
    {"LowFile::IsDriveAvailable", &LowFile_IsDriveAvailable},
};

}  // namespace

// The one-argument binders: an unlisted name of text from text resolves a
// path, of text from a natural reads a start parameter, of a truth from text
// tests deletability; the natural ones are null.
template <>
SystemFunction_Of<-5> SystemFunction_Find<-5>(std::string_view name) {
  return SystemFunction_Bind<-5>(kTextOfText, &LowFile_Resolve, name);
}
template <>
SystemFunction_Of<-4> SystemFunction_Find<-4>(std::string_view name) {
  return SystemFunction_Bind<-4>(kTextOfNatural, &ParamString, name);
}
template <>
SystemFunction_Of<-6> SystemFunction_Find<-6>(std::string_view name) {
  return SystemFunction_Bind<-6>(kNaturalOfText, &SystemFunction_NoValue<unsigned int, String>, name);
}
template <>
SystemFunction_Of<-7> SystemFunction_Find<-7>(std::string_view name) {
  return SystemFunction_Bind<-7>(kNaturalOfNatural, &SystemFunction_NoValue<unsigned int, unsigned int>, name);
}
template <>
SystemFunction_Of<-8> SystemFunction_Find<-8>(std::string_view name) {
  // Names match byte for byte: "lowfile::exists" misses the LowFile::Exists row and gets the
  // deletability test instead of an error.
  return SystemFunction_Bind<-8>(kTruthOfText, &LowFile_Deletable, name);
}

namespace {

using Maker = ColumnRunTime* (*)(Column&, const Object_Context&);

// One instance exists for each kind, null kinds included. From bytecode 13 on the run time is
// Simple without asking the column; at 12 or below IsCheap decides, and a column that is not cheap
// gets Complex.
template <int N>
ColumnRunTime* Make(Column& column, const Object_Context& key) {
  // A system function column is neither static nor cheap: no Static flavour.
  if (Setup_GetByteCodeVersion() > 12 || column.IsCheap())
    return new ColumnRunTime_Adaptor<SecondaryColumn_Simple<N> >(column, key);
  return new ColumnRunTime_Adaptor<SecondaryColumn_Complex<N> >(column, key);
}

template <uint32_t Family, size_t... Signature>
constexpr auto Makers(std::index_sequence<Signature...>) {
  // A run-time signature cannot be a template argument, so the pack lays out one maker per
  // signature, each at its own index. SystemFunction_Kind runs at compile time and gives the
  // family's null kind to signatures without an entry, so no slot is empty.
  return std::array<Maker, sizeof...(Signature)>{&Make<SystemFunction_Kind(Family, Signature)>...};
}

// Five of the sixteen slots hold implemented kinds and eleven hold -74. The array's size is also
// the bound the factory tests, so the two cannot drift apart.
constexpr auto kUnary = Makers<kSystemFunction_Unary>(std::make_index_sequence<16>());
// Filling this table instantiates the view kinds, whose specialisations come from sysvieco_e.h;
// that include must stay although nothing here names it.
constexpr auto kView = Makers<kSystemFunction_View>(std::make_index_sequence<4>());
// Binary signatures count from 16; the first sixteen entries are never used.
constexpr auto kBinary = Makers<kSystemFunction_Binary>(std::make_index_sequence<80>());

}  // namespace

ColumnRunTime* SystemFunctionColumn_NewRunTime(Column& column, const Object_Context& key) {
  // Only SystemFunctionColumn::NewRunTime asks for this kind.
  auto* system = dynamic_cast<SystemFunctionColumn*>(&column);
  // The cast gives null for any other column type, so this test must come before the first use of
  // system.
  if (!system) Error_Raise(7, "runtime/sysunaco_e", 61);
  uint32_t signature = system->Signature();
  switch (system->Family()) {
    case kSystemFunction_Unary:
      if (signature < kUnary.size()) return kUnary[signature](column, key);
      break;
    case kSystemFunction_View:
      if (signature < kView.size()) return kView[signature](column, key);
      break;
    case kSystemFunction_Binary:
      // The lower bound matters because slots 0 to 15 hold makers too: signature 15 raises, 16 to
      // 79 are served, and 80 raises again.
      if (signature >= 16 && signature < kBinary.size()) return kBinary[signature](column, key);
      break;
  }
  // An unknown family or a signature outside its table ends here. No return follows, so the
  // function relies on Error_Raise not coming back.
  Error_Raise(7, "runtime/sysunaco_e", 78);
}
