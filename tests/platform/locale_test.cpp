// The locale: name mapping, detection from the environment, the C locale switch and the Qt locale.
#include "platform/locale.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <langinfo.h>
#include <string>
#include <vector>

#include "support/tempdir.h"
#include "type/strings_.h"

namespace {

struct MapCase {
  const char* name;
  const char* expected;
};

TEST(LocaleMapName, FirstLettersChooseTheLocale) {
  const MapCase cases[] = {
      // English language names in lower case and two-letter codes.
      {"german", "de_DE"}, {"German", "en_US"}, {"de", "de_DE"}, {"ge", "de_DE"},
      {"cs", "cs_CZ"}, {"czech", "cs_CZ"}, {"chinese", "zh_CN"}, {"croatian", "hr_HR"},
      {"dutch", "nl_NL"}, {"danish", "da_DK"}, {"estonian", "et_EE"}, {"greek", "el_GR"},
      {"polish", "pl_PL"}, {"portuguese", "pt_PT"}, {"spanish", "es_ES"}, {"swedish", "sv_SE"},
      {"serbian", "sr_YU"}, {"sr", "sr_YU"}, {"sv", "sv_SE"},
      // The s rules look at the third and fifth characters.
      {"sl", "sl_SI"}, {"slo", "sk_SK"}, {"slovene", "sl_SI"}, {"slovak", "sk_SK"},
      {"slovenian", "sl_SI"}, {"sk", "sk_SK"},
      // The e rules: a t in second or third place wins over s.
      {"e", "en_US"}, {"es", "es_ES"}, {"est", "et_EE"}, {"el", "el_GR"}, {"en_GB", "en_US"},
      {"ar", "ar_EG"}, {"bg", "bg_BG"}, {"fi", "fi_FI"}, {"fr", "fr_FR"}, {"hu", "hu_HU"},
      {"hr", "hr_HR"}, {"he", "he_IL"}, {"it", "it_IT"}, {"is", "is_IS"}, {"ja", "ja_JP"},
      {"ko", "ko_KR"}, {"latvian", "lv_LV"}, {"lv", "lv_LV"}, {"lt", "lt_LT"}, {"nl", "nl_NL"},
      {"no", "no_NO"}, {"ru", "ru_RU"}, {"ro", "ro_RO"}, {"th", "th_TH"}, {"tr", "tr_TR"},
      {"uk", "uk_UA"}, {"zh_TW", "zh_CN"},
      // Everything else: m, o, q, v to y, capitals, digits, the empty name.
      {"mk", "en_US"}, {"o", "en_US"}, {"x", "en_US"}, {"DE", "en_US"}, {"1", "en_US"}, {"", "en_US"},
  };
  for (const MapCase& c : cases) {
    EXPECT_STREQ(c.expected, Locale_MapName(c.name)) << c.name;
    EXPECT_EQ(Locale_MapName(c.name), Locale_Supported(c.name)) << c.name;
  }
  // Results are the same static texts, comparable by identity.
  EXPECT_EQ(Locale_MapName("de"), Locale_MapName("german"));
}

// Detection and selection change process-wide state: the fixture keeps the
// environment and the C locale as it found them.
class LocaleTest : public DataDirTest {
 protected:
  static constexpr const char* kVariables[] = {"LC_ALL", "LC_MESSAGES", "LANG"};

  LocaleTest() {
    for (int i = 0; i < 3; ++i) {
      const char* value = std::getenv(kVariables[i]);
      saved_[i] = value ? value : "";
      had_[i] = value != nullptr;
    }
  }
  ~LocaleTest() override {
    for (int i = 0; i < 3; ++i) {
      if (had_[i]) setenv(kVariables[i], saved_[i].c_str(), 1);
      else unsetenv(kVariables[i]);
    }
    std::setlocale(LC_ALL, "C");
  }

  // nullptr unsets the variable.
  void Environment(const char* all, const char* messages, const char* lang) {
    const char* values[] = {all, messages, lang};
    for (int i = 0; i < 3; ++i) {
      if (values[i]) setenv(kVariables[i], values[i], 1);
      else unsetenv(kVariables[i]);
    }
  }
  // The message of every line of "warnings.log".
  std::vector<std::string> Warnings() {
    std::vector<std::string> messages;
    std::string log = ZuvTest_ReadFile(dir_.File("warnings.log"));
    for (size_t start = 0, end; (end = log.find('\n', start)) != std::string::npos; start = end + 1) {
      size_t colon = log.find(" : ", start);
      messages.push_back(log.substr(colon + 3, end - colon - 3));
    }
    return messages;
  }
  static std::string CurrentC() { return std::setlocale(LC_ALL, nullptr); }

  std::string saved_[3];
  bool had_[3];
};

struct DetectCase {
  const char* all;
  const char* messages;
  const char* lang;
  std::string expected;   // empty: detection fails
};

TEST_F(LocaleTest, DetectionReadsTheEnvironmentByPrecedence) {
  const std::string longest(99, 'x');
  const std::string tooLong(100, 'x');
  const DetectCase cases[] = {
      {"de_DE.UTF-8", "fr_FR.UTF-8", "en_US.UTF-8", "de_DE"},
      {"", "fr_FR@euro", "en_US", "fr_FR"},
      {nullptr, nullptr, "pt_BR.ISO-8859-1", "pt_BR"},
      {nullptr, nullptr, "C.UTF-8", "C"},
      {nullptr, nullptr, longest.c_str(), longest},
      {nullptr, nullptr, nullptr, ""},
      {"", "", "", ""},
      {nullptr, nullptr, ".UTF-8", ""},
      {nullptr, nullptr, "d\xC3\xA9_DE", ""},
      {nullptr, nullptr, "de_DE\nforged", ""},
      {nullptr, nullptr, tooLong.c_str(), ""},
  };
  std::vector<std::string> expected;
  for (const DetectCase& c : cases) {
    Environment(c.all, c.messages, c.lang);
    Locale_DetectSystem();
    EXPECT_EQ(c.expected, Locale_SystemIdentifier()) << (c.lang ? c.lang : "(unset)");
    EXPECT_EQ(Locale_SystemIdentifier(), Locale_MapName(nullptr));
    expected.push_back(c.expected.empty() ? "Cannot detect system locale" : "System locale " + c.expected);
  }
  EXPECT_EQ(expected, Warnings());

  AutoUnlocker frame;
  Environment(nullptr, nullptr, "sv_SE.UTF-8");
  Locale_DetectSystem();
  String language = Locales_Language(7);
  EXPECT_EQ("sv_SE", std::string(language.data, language.length));
}

TEST_F(LocaleTest, SelectSetsTheCLocaleOnlyWhenTheMappedNameChanges) {
  Locale_Select("en");
  Locale_Select("de");
  EXPECT_EQ("de_DE.UTF-8", CurrentC());
  EXPECT_STREQ(",", nl_langinfo(RADIXCHAR));
  // A name of the same mapping must not call setlocale again.
  std::setlocale(LC_ALL, "C");
  Locale_Select("german");
  EXPECT_EQ("C", CurrentC());
  Locale_Select("en");
  EXPECT_EQ("en_US.UTF-8", CurrentC());
  EXPECT_STREQ(".", nl_langinfo(RADIXCHAR));
  EXPECT_TRUE(Warnings().empty());
}

TEST_F(LocaleTest, MissingLocalesFallBackToCUtf8ReportedOnce) {
  Locale_Select("ja");
  EXPECT_EQ("C.UTF-8", CurrentC());
  Locale_Select("en");
  Locale_Select("ko");
  EXPECT_EQ("C.UTF-8", CurrentC());
  // An empty system identifier must not let setlocale read the environment.
  Environment(nullptr, nullptr, nullptr);
  Locale_DetectSystem();
  setenv("LC_ALL", "de_DE.UTF-8", 1);
  Locale_Select("de");
  Locale_Select(nullptr);
  EXPECT_EQ("C.UTF-8", CurrentC());

  // Detection logged one line; the three fallbacks one more.
  std::vector<std::string> expected = {"Locale ja_JP is not installed - using C.UTF-8", "Cannot detect system locale"};
  EXPECT_EQ(expected, Warnings());
}

TEST_F(LocaleTest, QtLocaleFollowsTheMappedName) {
  EXPECT_EQ(",", Locale_GetQLocale("german").decimalPoint());
  EXPECT_EQ("de_DE", Locale_GetQLocale("de").name());
  EXPECT_EQ("en_US", Locale_GetQLocale("German").name());
  EXPECT_EQ(".", Locale_GetQLocale("en").decimalPoint());
  EXPECT_EQ(QLocale::Serbian, Locale_GetQLocale("sr").language());
  Environment(nullptr, nullptr, "de_DE.UTF-8");
  Locale_DetectSystem();
  EXPECT_EQ("de_DE", Locale_GetQLocale(nullptr).name());
}

TEST(LocalesListSeparator, SemicolonOnlyAfterALowerCaseC) {
  AutoUnlocker frame;
  const MapCase cases[] = {{"cs_CZ", ";"}, {"c", ";"}, {"en_US", ","}, {"Cs", ","}, {"", ","}};
  for (const MapCase& c : cases) {
    String separator = Locales_ListSeparator(String::FromCString(c.name));
    EXPECT_EQ(c.expected, std::string(separator.data, separator.length)) << c.name;
  }
  String ofNull = Locales_ListSeparator(String());
  EXPECT_EQ(",", std::string(ofNull.data, ofNull.length));
}

}  // namespace
