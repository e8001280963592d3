// Export rows and import fields: the value texts, the row limit, and taking
// a line apart into fields.
#include "util/export.h"

#include <gtest/gtest.h>

#include <string>

#include "support/tempdir.h"
#include "util/import.h"

namespace {

class ExportImportTest : public DataDirTest {
 protected:
  static String Make(const std::string& s) { return String::FromBytes(s.data(), static_cast<uint32_t>(s.size())); }
  static std::string Bytes(String s) { return std::string(s.data, s.length); }
  AutoUnlocker frame_;
};

TEST_F(ExportImportTest, ValueTexts) {
  struct {
    ExportValue value;
    std::string text;
  } cases[] = {
      {ExportValue_FromBool(true), "Y"},
      {ExportValue_FromBool(false), "N"},
      {ExportValue_FromNatural(4294967295u), "4294967295"},
      {ExportValue_FromString(Make("a b")), "\"a%20b\""},
      {ExportValue_FromString(Make("ab")), "ab"},
      {ExportValue_FromNumber(Number{-1250000}), "-1.25"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, Bytes(ExportValue_ToText(c.value)));
}

TEST_F(ExportImportTest, ALimitedRowStopsAtItsLimit) {
  ExportRow row;
  ExportRow_Init(row, 2);
  for (uint32_t i = 0; i < 3; ++i) ExportRow_Append(row, ExportValue_FromNatural(i));
  EXPECT_TRUE(ExportRow_IsFull(row));
  EXPECT_EQ(2u, row.values.size());
  ExportRow_Init(row, 0);
  for (uint32_t i = 0; i < 100; ++i) ExportRow_Append(row, ExportValue_FromNatural(i));
  EXPECT_FALSE(ExportRow_IsFull(row));
}

TEST_F(ExportImportTest, FieldsOfALine) {
  Import line(Make("Customer; C; \"a%20b\";         42; \"open"));
  std::vector<std::string> fields;
  String field;
  ASSERT_TRUE(Import_ReadField(line, field));
  fields.push_back(Bytes(field));
  while (Import_NextField(line)) {
    ASSERT_TRUE(Import_ReadField(line, field));
    fields.push_back(Bytes(field));
  }
  EXPECT_EQ((std::vector<std::string>{"Customer", "C", "a b", "        42", "open"}), fields);
  EXPECT_TRUE(line.ended);
  EXPECT_TRUE(Import_LineDone(line));
  ASSERT_TRUE(Import_ReadField(line, field));
  EXPECT_EQ("", Bytes(field));

  Import bad(Make("\"%G0\"; x"));
  EXPECT_FALSE(Import_ReadField(bad, field));
  Import noBlank(Make("a;b"));
  Import_ReadField(noBlank, field);
  EXPECT_DEATH(Import_NextField(noBlank), "Error #5im104");
  Import noSemicolon(Make("\"a\"b"));
  Import_ReadField(noSemicolon, field);
  EXPECT_DEATH(Import_NextField(noSemicolon), "Error #5im103");
}

TEST_F(ExportImportTest, FieldParses) {
  uint32_t natural = 0;
  EXPECT_TRUE(Import_ParseNatural(Make("        42"), natural));
  EXPECT_EQ(42u, natural);
  EXPECT_TRUE(Import_ParseNatural(Make("4294967295.9"), natural));
  EXPECT_EQ(4294967295u, natural);
  EXPECT_FALSE(Import_ParseNatural(Make("4294967296"), natural));
  EXPECT_FALSE(Import_ParseNatural(Make("-1"), natural));
  EXPECT_FALSE(Import_ParseNatural(Make("x"), natural));
  Number number;
  EXPECT_TRUE(Import_TryParseNumber(Make("-1.5"), number));
  EXPECT_EQ(-1500000, number.raw);
  bool flag = false;
  EXPECT_TRUE(Import_ParseBool(Make("Y"), flag) && flag);
  EXPECT_FALSE(Import_ParseBool(Make("y"), flag));
}

}  // namespace
