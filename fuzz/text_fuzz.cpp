// fuzz/text_fuzz.cpp - the text parsers: numbers in a locale, dates, URL unquoting, UTF-8 and the system encoding.
//
// The first byte chooses the parser and its locale; the rest is the text.
// No stop is documented: every parser answers its failure value.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "type/numbers.h"
#include "type/strings_.h"
#include "util/alarm.h"
#include "util/codepage.h"
#include "util/url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& directory = Fuzz_Init({});
  Fuzz_TrimLogs(directory);
  if (size < 1) return 0;
  AutoUnlocker frame;
  static const char* const locales[] = {"en", "de", "en_US", "de_DE", "fr", ""};
  uint8_t selector = data[0];
  const char* locale = locales[(selector >> 4) % 6];
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  String string = String::FromBytes(text.data(), static_cast<uint32_t>(text.size()));
  switch (selector % 6) {
    case 0:
      Number::FromLocaleText(text.c_str(), locale).Text();
      break;
    case 1:
      Alarm::DayFromStr(String::FromCString(locale), string);
      break;
    case 2: {
      String result;
      if (Url_Unquote(string, result)) Url_Quote(result);
      break;
    }
    case 3: {
      std::vector<int32_t> points(text.size() + 1);
      int32_t* end = Utf8_Decode(text.data(), static_cast<int32_t>(text.size()), points.data());
      Utf8_Length(text.data(), static_cast<int32_t>(text.size()));
      std::string back;
      Utf8_EncodeAll(points.data(), static_cast<uint32_t>(end - points.data()), back);
      break;
    }
    case 4: {
      std::vector<int32_t> points(text.size() + 1);
      uint32_t count = Codepage_FromSystem(text.data(), static_cast<uint32_t>(text.size()), points.data());
      Codepage_ToSystem(points.data(), count);
      break;
    }
    default:
      String_SystemToUtf8Encoding(String_Utf8ToSystemEncoding(string));
      break;
  }
  return 0;
}
