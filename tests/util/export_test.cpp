// Export rows, lines and imports: the value texts, the row limit, the line
// pieces and their way back, reading a file line by line, and the field
// readers in both modes.
#include "util/export.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "support/tempdir.h"
#include "util/import.h"

namespace {

class ExportImportTest : public DataDirTest {
 protected:
  // The length is passed along here and in Bytes, so zero bytes inside a text survive in both
  // directions.
  static String Make(const std::string& s) { return String::FromBytes(s.data(), static_cast<uint32_t>(s.size())); }
  static std::string Bytes(String s) { return std::string(s.data, s.length); }
  AutoUnlocker frame_;
};

// A string is quoted only if it holds something to escape: the blank becomes %20, while "ab" stays
// bare. Numbers are held in millionths, so a raw -1250000 prints as -1.25.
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

// Appending to a full row does nothing, so the third value is lost and the size stays 2. A limit
// of 0 means no limit.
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
  // The separator is a semicolon and exactly one blank. Of the nine blanks before 42 one belongs
  // to the separator and eight remain in the field. The unclosed quote at the end is accepted, and
  // its text runs to the end of the line.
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
  // Past the end a read still succeeds and gives an empty field, so a loop has to stop on
  // Import_NextField and not on the read.
  ASSERT_TRUE(Import_ReadField(line, field));
  EXPECT_EQ("", Bytes(field));

  Import bad(Make("\"%G0\"; x"));
  EXPECT_FALSE(Import_ReadField(bad, field));
  Import noBlank(Make("a;b"));
  Import_ReadField(noBlank, field);
  // A malformed separator is fatal here, with one code for a blank missing after the semicolon and
  // another for a missing semicolon.
  EXPECT_DEATH(Import_NextField(noBlank), "Error #5im104");
  Import noSemicolon(Make("\"a\"b"));
  Import_ReadField(noSemicolon, field);
  EXPECT_DEATH(Import_NextField(noSemicolon), "Error #5im103");
}

TEST_F(ExportImportTest, FieldParses) {
  uint32_t natural = 0;
  EXPECT_TRUE(Import_ParseNatural(Make("        42"), natural));
  EXPECT_EQ(42u, natural);
  // The fraction is cut off, not rounded: rounding would give 4294967296, which the next check
  // shows to be refused.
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

// What `write` puts into a file.
std::string Written(const std::function<void(FILE*)>& write) {
  FILE* file = std::tmpfile();
  write(file);
  std::fflush(file);
  // After sequential writing ftell gives the size to read back. The file from tmpfile is deleted
  // when it is closed.
  std::string text(static_cast<size_t>(std::ftell(file)), '\0');
  std::rewind(file);
  size_t read = std::fread(text.data(), 1, text.size(), file);
  std::fclose(file);
  text.resize(read);
  return text;
}

// Characters with a meaning in the line are escaped, so a text can hold semicolons or line feeds
// without splitting anything: the semicolon becomes %3B and the line feed %0A. Naturals are padded
// on the left to ten places, the width of 4294967295.
TEST_F(ExportImportTest, LinePiecesAndTheirWayBack) {
  struct {
    ExportValue value;
    std::string piece;
  } cases[] = {
      {ExportValue_FromBool(true), "Y"},
      {ExportValue_FromBool(false), "N"},
      {ExportValue_FromNatural(5), "         5"},
      {ExportValue_FromNatural(0), "         0"},
      {ExportValue_FromNatural(4294967295u), "4294967295"},
      {ExportValue_FromString(Make("a b")), "\"a%20b\""},
      {ExportValue_FromString(Make("ab")), "ab"},
      {ExportValue_FromString(Make("")), ""},
      {ExportValue_FromString(Make("x;y \"%+\n")), "\"x%3By%20%22%25%2B%0A\""},
      {ExportValue_FromString(Make(std::string("a\0b", 3))), "\"a%00b\""},
      {ExportValue_FromNumber(Number{-1250000}), "-1.25"},
      {ExportValue_FromNumber(Number{0}), "0"},
  };
  for (const auto& c : cases) {
    std::string line = Written([&](FILE* file) {
      Export out(file);
      // Export_Name adds its own separator, Export_Type does not. Reading mirrors this:
      // Import_ReadName steps over the separator, Import_ReadType stops in front of it, and
      // ExportValue_Read takes it before the value.
      Export_Name(out, "Customer");
      Export_Type(out, 2);
      Export_Separator(out);
      Export_Value(out, c.value);
      Export_EndLine(out);
      EXPECT_TRUE(out.line.empty());
    });
    EXPECT_EQ("Customer; C; " + c.piece + "\n", line);

    // An Import made from a String expects the bare line, so the line feed is removed first.
    Import import(Make(line.substr(0, line.size() - 1)));
    EXPECT_EQ("Customer", Bytes(Import_ReadName(import)));
    EXPECT_EQ(2u, Import_ReadType(import));
    ExportValue back = ExportValue_Read(c.value.kind, import);
    EXPECT_TRUE(Import_LineDone(import) && !Import_HasFailed(import)) << c.piece;
    EXPECT_EQ(Bytes(ExportValue_ToText(c.value)), Bytes(ExportValue_ToText(back))) << c.piece;
  }
}

TEST_F(ExportImportTest, TypeLettersAndRowTexts) {
  std::string letters;
  for (uint32_t index : {0u, 1u, 2u, 3u, 4u, 9u}) {
    // The text is gathered in `line` and nothing here ends the line, so no file is needed behind
    // the Export.
    Export out(nullptr);
    Export_Type(out, index);
    letters += out.line;
  }
  EXPECT_EQ("IDCNGG", letters);

  struct {
    std::string field;
    uint32_t type;
    bool failed;
  } cases[] = {{"I", 0, false}, {"D", 1, false}, {"C", 2, false}, {"N", 3, false}, {"G", 4, false},
               {"X", 4, true},  {"II", 4, true}, {"", 4, true},     {"\"C\"", 2, false}};
  // 4 is the type of "G" and also the answer for a bad letter, so only Import_HasFailed tells them
  // apart. A letter may be quoted, but it has to stand alone: "II" fails.
  for (const auto& c : cases) {
    Import import(Make(c.field));
    EXPECT_EQ(c.type, Import_ReadType(import)) << c.field;
    EXPECT_EQ(c.failed, Import_HasFailed(import)) << c.field;
  }

  ExportRow row;
  ExportRow_Append(row, ExportValue_FromNatural(7));
  ExportRow_Append(row, ExportValue_FromString(Make("a b")));
  ExportRow_Append(row, ExportValue_FromBool(false));
  // Unlike in a line, the natural is not padded in a row text.
  EXPECT_EQ("7; \"a%20b\"; N", Bytes(ExportRow_ToText(row)));
}

// A file that another process may still be writing.
class ImportFileTest : public ExportImportTest {
 protected:
  void SetUp() override {
    path_ = dir_.File("lines.txt");
    ZuvTest_WriteFile(path_, "");
    // Reader and writer are separate streams on one file, so the reader sees the file grow as it
    // would under another process. The file has to exist before it can be opened for reading.
    file_ = std::fopen(path_.c_str(), "rb");
    writer_ = std::fopen(path_.c_str(), "ab");
  }
  void TearDown() override {
    std::fclose(file_);
    std::fclose(writer_);
  }
  void Append(const std::string& bytes) {
    std::fwrite(bytes.data(), 1, bytes.size(), writer_);
    // Without the flush the bytes could stay in this stream's buffer, unseen by the reader.
    std::fflush(writer_);
  }
  // Every complete line from the current one on.
  std::vector<std::string> Lines(Import& import) {
    std::vector<std::string> lines;
    while (!Import_AtEnd(import)) {
      lines.push_back(Bytes(Import_CurrentLine(import)));
      Import_NextLine(import, 5);
    }
    return lines;
  }
  std::string path_;
  FILE* file_ = nullptr;
  FILE* writer_ = nullptr;
};

TEST_F(ImportFileTest, LinesArriveWhole) {
  std::string longLine(5000, 'x');
  longLine[1998] = '\r';  // a CR that is not the terminator, at the end of a piece
  longLine[3000] = '\0';
  Append("one\ntwo\r\n\n" + longLine + "\nhalf");
  Import import(file_, Import_Mode::Journal);
  EXPECT_EQ(0, Import_Tell(import));
  Import_NextLine(import, 5);
  EXPECT_EQ(4, Import_Tell(import));
  EXPECT_EQ("two", Bytes(Import_CurrentLine(import)));
  EXPECT_EQ(2u, import.terminator);
  Import_NextLine(import, 5);
  EXPECT_EQ((std::vector<std::string>{"", longLine}), Lines(import));

  // The last line waits for its line feed; then a retry delivers it.
  Import_Retry(import, 5);
  EXPECT_TRUE(Import_AtEnd(import));
  Append("-done\r\nnext\n");
  Import_Retry(import, 5);
  ASSERT_FALSE(Import_AtEnd(import));
  // Import_Tell gives the start of the current line: 4, 5 and 1 bytes for the first three lines,
  // then 5000 and a line feed. The earlier attempts that met only "half" did not move it.
  EXPECT_EQ(10 + 5001, Import_Tell(import));  // where "half" began
  EXPECT_EQ((std::vector<std::string>{"half-done", "next"}), Lines(import));

  std::string copy = Written([&](FILE* out) {
    Import single(Make("a; b"));
    Import_WriteLine(single, out);
  });
  EXPECT_EQ("a; b\n", copy);
}

TEST_F(ImportFileTest, MisuseOfTheLineReader) {
  Append("only\n");
  Import import(file_);
  // A retry is accepted only at the end, and Import_NextLine only before it. A call in the wrong
  // state is fatal, so callers ask Import_AtEnd first.
  EXPECT_DEATH(Import_Retry(import, 5), "Error #5im292");
  Import_NextLine(import, 5);
  EXPECT_DEATH(Import_NextLine(import, 5), "Error #5im283");
}

// Each reader on a malformed field: fatal with its line in a user's import,
// the failure of the line alone in the journal.
TEST_F(ExportImportTest, MalformedFieldsByMode) {
  struct {
    std::string line;
    std::function<void(Import&)> read;
    const char* code;
  } cases[] = {
      {"x; 4294967296", [](Import& i) { Import_ReadName(i);
         Import_ReadNatural(i, 5); }, "Error #5im180"},
      {"x; -1", [](Import& i) { Import_ReadName(i);
         Import_ReadNatural(i, 5); }, "Error #5im180"},
      {"x; 1.2.3", [](Import& i) { Import_ReadName(i);
         Import_ReadNumber(i, 5); }, "Error #5im162"},
      {"x; y", [](Import& i) { Import_ReadName(i);
         Import_ReadBool(i, 5); }, "Error #5im146"},
      {"x; \"%G0\"", [](Import& i) { Import_ReadName(i);
         Import_ReadText(i, 5); }, "Error #5im65"},
      {"x;y", [](Import& i) { Import_ReadName(i); }, "Error #5im104"},
      {"\"x\"y; z", [](Import& i) { Import_ReadName(i); }, "Error #5im103"},
      {"x", [](Import& i) { 
         String field;
         Import_ReadField(i, field);
         Import_ExpectSeparator(i, 5);
       }, "Error #5im103"},
      {"x;-", [](Import& i) { Import_ReadName(i); }, "Error #5im104"},
      {"x; " + std::string(100000, 'a'), [](Import& i) { Import_ReadName(i);
         Import_ReadText(i, 5); },
       "Error #5im65"},
  };
  for (const auto& c : cases) {
    // The journal run happens in this process and has to survive, while the fatal run below gets a
    // child process from EXPECT_DEATH. After a failure the line counts as done, and later reads
    // return 0 or null instead of looking at the remaining text.
    Import journal(Make(c.line), Import_Mode::Journal);
    c.read(journal);
    EXPECT_TRUE(Import_HasFailed(journal)) << c.line;
    EXPECT_TRUE(Import_LineDone(journal)) << c.line;
    // Further reads on the failed line stay quiet and in bounds.
    Import_ExpectSeparator(journal, 5);
    EXPECT_EQ(0u, Import_ReadNatural(journal, 5));
    EXPECT_TRUE(Import_ReadNumber(journal, 5).IsNull());

    Import user(Make(c.line), Import_Mode::Fatal);
    EXPECT_DEATH(c.read(user), c.code) << c.line;
  }
}

TEST_F(ExportImportTest, WellFormedFieldsReadBack) {
  Import import(Make("Customer; G;         42; 4294967295.9; Y; N; -1.5; a%20b; \"a+b%%\""));
  EXPECT_EQ("Customer", Bytes(Import_ReadName(import)));
  EXPECT_EQ(4u, Import_ReadType(import));
  Import_ExpectSeparator(import, 5);
  EXPECT_EQ(42u, Import_ReadNatural(import, 5));
  Import_ExpectSeparator(import, 5);
  EXPECT_EQ(4294967295u, Import_ReadNatural(import, 5));
  Import_ExpectSeparator(import, 5);
  EXPECT_TRUE(Import_ReadBool(import, 5));
  Import_ExpectSeparator(import, 5);
  EXPECT_FALSE(Import_ReadBool(import, 5));
  Import_ExpectSeparator(import, 5);
  EXPECT_EQ(-1500000, Import_ReadNumber(import, 5).raw);
  Import_ExpectSeparator(import, 5);
  // Escapes are decoded only inside quotes, so the bare a%20b stays as written. In the quoted
  // field below, a plus reads as a blank and %% as a percent sign, which is why a plus in a text
  // has to be written as %2B.
  EXPECT_EQ("a%20b", Bytes(Import_ReadText(import, 5)));
  Import_ExpectSeparator(import, 5);
  EXPECT_EQ("a b%", Bytes(Import_ReadText(import, 5)));
  EXPECT_TRUE(Import_LineDone(import));
  EXPECT_FALSE(Import_HasFailed(import));
}

}  // namespace
