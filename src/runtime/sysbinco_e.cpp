// runtime/sysbinco_e.cpp - the two-argument binders.
#include "runtime/sysbinco_e.h"

#include <cstring>

#include "runtime/lowfile.h"
#include "runtime/sysseams.h"

namespace {

String Empty() { return String::FromBytes("", 0); }

// Where a font code and a text travel in one argument: the NUL byte that parts them, or null.
const char* Separator(const String& text) {
  return text.IsNull() ? nullptr : static_cast<const char*>(memchr(text.Data(), 0, text.ByteCount()));
}

String RemoteBlock(const String& address, uint32_t block) {
  auto function = SystemFunctions_RemoteSeam().getRemoteLargeBlock;
  return function ? function(address, block) : Empty();
}

template <String (*SystemFunctions_Security::*Member)(const String&, uint32_t)>
String SecurityStep(const String& keyAndToken, uint32_t step) {
  auto function = SystemFunctions_SecuritySeam().*Member;
  return function ? function(keyAndToken, step) : String();
}

// Null without the NUL byte; without a window system nothing can be measured: the text is left whole.
String ElideText(const String& fontAndText, uint32_t width) {
  const char* separator = Separator(fontAndText);
  if (!separator) return String();
  if (auto function = SystemFunctions_ToolkitSeam().elideText) return function(fontAndText, width);
  const char* text = separator + 1;
  return String::FromBytes(text, static_cast<uint32_t>(fontAndText.Data() + fontAndText.ByteCount() - text));
}

// A text width; without a window system, the text's length in bytes.
template <uint32_t (*SystemFunctions_Toolkit::*Member)(const String&, const String&)>
uint32_t TextWidth(const String& font, const String& text) {
  auto function = SystemFunctions_ToolkitSeam().*Member;
  return function ? function(font, text) : text.ByteCount();
}

// A wrapped text's height; without a window system 0, and 0 without the NUL byte.
template <uint32_t (*SystemFunctions_Toolkit::*Member)(const String&, uint32_t)>
uint32_t TextHeight(const String& fontAndText, uint32_t width) {
  auto function = SystemFunctions_ToolkitSeam().*Member;
  if (!function || !Separator(fontAndText)) return 0;
  return function(fontAndText, width);
}

constexpr SystemFunction_Row<-11> kTextOfTextAndNatural[] = {
    {"LowFile::ReadBlock", &LowFile_ReadBlock},
    {"LowFile::ReadLargeBlock", &LowFile_ReadLargeBlock},
    {"LowFile::DirectoryItemAlias", &LowFile_DirectoryItemAlias},
    {"LowFile::DirectoryItemDestination", &LowFile_DirectoryItemDestination},
    {"LowFile::GetRemoteLargeBlock", &RemoteBlock},
    {"Screen::ElideText", &ElideText},
    {"Security::InitContext", &SecurityStep<&SystemFunctions_Security::initContext>},
    {"Security::AcceptContext", &SecurityStep<&SystemFunctions_Security::acceptContext>},
};

constexpr SystemFunction_Row<-10> kNaturalOfTexts[] = {
    {"Toolkit::ScreenTextWidth", &TextWidth<&SystemFunctions_Toolkit::screenTextWidth>},
    {"Toolkit::PrinterTextWidth", &TextWidth<&SystemFunctions_Toolkit::printerTextWidth>},
};

constexpr SystemFunction_Row<-69> kNaturalOfTextAndNatural[] = {
    {"Toolkit::ScreenTextHeight", &TextHeight<&SystemFunctions_Toolkit::screenTextHeight>},
    {"Toolkit::PrinterTextHeight", &TextHeight<&SystemFunctions_Toolkit::printerTextHeight>},
};

}  // namespace

// Every name of this signature joins a directory and a name.
template <>
SystemFunction_Of<-9> SystemFunction_Find<-9>(std::string_view) {
  return &LowFile_DirectoryExtend;
}

// An unlisted name of text from a text and a natural reads file blocks; the natural ones are null.
template <>
SystemFunction_Of<-11> SystemFunction_Find<-11>(std::string_view name) {
  return SystemFunction_Bind<-11>(kTextOfTextAndNatural, &LowFile_ReadBlock, name);
}
template <>
SystemFunction_Of<-10> SystemFunction_Find<-10>(std::string_view name) {
  return SystemFunction_Bind<-10>(kNaturalOfTexts, &SystemFunction_NoValue<unsigned int, String, String>, name);
}
template <>
SystemFunction_Of<-69> SystemFunction_Find<-69>(std::string_view name) {
  return SystemFunction_Bind<-69>(kNaturalOfTextAndNatural, &SystemFunction_NoValue<unsigned int, String, unsigned int>,
                                  name);
}
