// The file back end read through system function columns ("LowFile::" queries of one and two arguments), the
// other one- and two-argument families with their defaults and BLIND answers, the actions, the watch registry
// and the directory cache, and a bytecode whose dereference of a free path column follows the file on disk.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <dirent.h>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "objects/bytecode.h"
#include "objects/loaded.h"
#include "objects/loader.h"
#include "runtime/lowfile.h"
#include "runtime/freecols.h"
#include "runtime/sysseams.h"
#include "support/loading.h"
#include "type/recnocache.h"
#include "util/alarm.h"

namespace {

// Holders first (their indices below), then one "F" node per row of kFunctions.
constexpr const char* kHolders = R"(
  g: node 16
  b: node 17
  u: node 18
  n: node 19
  s: node 20
  f: node 21 str "Person"
  su: node 23 ref s ref u
  ss: node 23 ref s ref s
)";
// Positions of the loaded objects, which follow the node order in kHolders: g is 0, b 1, u 2, n 3,
// s 4, f 5, su 6 and ss 7, so the first function node is 8. A node added to or moved in kHolders
// shifts these numbers.
enum HolderIndex : size_t { kText = 4, kPerson = 5, kTextNatural = 6, kTexts = 7, kFirstFunction = 8 };

struct Function {
  const char* domain;
  const char* value;
  const char* name;
};
// Some names differ from a listed function by a letter or by case, such as LowFile::Resolv or
// LowFile::size, and show what an unlisted name answers for its signature. A function that a test
// reads must have its row here, because Fn finds only these.
constexpr Function kFunctions[] = {
    {"s", "b", "LowFile::Exists"},        {"s", "b", "LowFile::IsDirectory"},
    {"s", "b", "LowFile::Readable"},      {"s", "b", "LowFile::Writable"},
    {"s", "b", "LowFile::Creatable"},     {"s", "b", "LowFile::Deletable"},
    {"s", "b", "LowFile::ValidPath"},     {"s", "b", "LowFile::ValidName"},
    {"s", "b", "LowFile::IsDriveAvailable"}, {"s", "b", "LowFile::Deleteable"},
    {"s", "u", "LowFile::Size"},          {"s", "u", "LowFile::BlockSize"},
    {"s", "u", "LowFile::DirectorySize"}, {"s", "u", "LowFile::size"},
    {"s", "u", "LowFile::ImageWidth"},    {"s", "s", "LowFile::Resolve"},
    {"s", "u", "Toolkit::ScreenFontHeight"},
    {"s", "s", "LowFile::StripName"},     {"s", "s", "LowFile::GetHostByName"},
    {"s", "s", "Screen::ExtensionDescription"}, {"s", "s", "LowFile::Resolv"},
    {"s", "s", "LowFile::ImageFormat"},   {"u", "s", "LowFile::TemporaryDir"},
    {"u", "s", "Setup::ParamString"},     {"u", "s", "Setup::ParamStrin"},
    {"u", "u", "Screen::PaletteColor"},   {"u", "u", "Screen::PixelMetric"},
    {"u", "u", "Screen::PaletteColour"},  {"su", "s", "LowFile::ReadBlock"},
    {"su", "s", "LowFile::ReadLargeBlock"}, {"su", "s", "LowFile::DirectoryItemAlias"},
    {"su", "s", "LowFile::DirectoryItemDestination"}, {"su", "s", "LowFile::readblock"},
    {"su", "s", "Screen::ElideText"},     {"su", "s", "Security::InitContext"},
    {"ss", "u", "Toolkit::ScreenTextWidth"}, {"ss", "u", "Toolkit::ScreenTextWidthX"},
    {"su", "u", "Toolkit::ScreenTextHeight"}, {"ss", "s", "LowFile::DirectoryExtend"},
    {"f", "s", "Control::CurrentFont"},   {"f", "u", "Window::XPos"},
    {"f", "b", "Control::HasFocus"},      {"f", "b", "Control::Nothing"},
};

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Carries out all pending recalculation: the marks are flushed first, and the loop repeats until
// no work is left. Its body is empty because the call in the condition does the work.
void Settle() {
  Depend_Flush();
  while (Depend_Recalculate()) {
  }
}

// The watcher's signals need the event loop of a Qt application.
void EnsureApplication() {
  // Static because QCoreApplication keeps references to argc and argv, which must stay valid as
  // long as the application lives. It is created once for the whole process, and the instance
  // check makes later calls do nothing.
  static int argc = 1;
  static char name[] = "zuv_runtime_tests";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}

// Runs the event loop and the recalculation until the condition holds (or ten seconds pass).
template <class Condition>
bool PumpUntil(Condition condition) {
  QElapsedTimer waited;
  waited.start();
  while (!condition() && waited.elapsed() < 10000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    Settle();
  }
  return condition();
}

// Loads one column for each row of kFunctions and lays out a small directory of files for them to
// look at. A test gets a column from Fn, builds its record with Argument and compares the text
// that Read gives; where a value has to follow the disk, ReadFrom keeps a reader on it and Settle
// or PumpUntil brings it up to date. Actions are called as LowFile functions and checked through
// the same columns or the files themselves.
class LowFileTest : public FreeColumnTestBase {
 protected:
  void SetUp() override {
    FreeColumnTestBase::SetUp();
    EnsureApplication();
    Setup_SetByteCodeVersion(13);
    std::string description = kHolders;
    size_t index = kFirstFunction;
    // The description and the index advance together, so each key maps to the position its node
    // gets on loading: "s b LowFile::Exists" is 8 and the row after it 9. The key contains the
    // signature, so one name could stand in several rows with different holders.
    for (const Function& f : kFunctions) {
      description += std::string("node 70 ref ") + f.domain + " ref " + f.value + " str \"" + f.name + "\"\n";
      nodes_[std::string(f.domain) + " " + f.value + " " + f.name] = index++;
    }
    ByteCode code;
    ASSERT_TRUE(ZuvTest_ReadTier(description, dir_.File("app.tier"), code));
    ASSERT_TRUE(Loader_LoadAll(code));
    Setup_SetByteCodeVersion(13);

    // The fixture: files of several sizes, a directory of three, links.
    std::string thousand(1000, 'x');
    thousand[3] = '\0';
    WriteBytes(P("file"), thousand);
    WriteBytes(P("empty"), "");
    WriteBytes(P("one"), "1");
    // Exactly one block of 512 bytes, and below it one byte more, to test the rounding of
    // BlockSize on both sides of the limit.
    WriteBytes(P("b512"), std::string(512, 'y'));
    WriteBytes(P("b513"), std::string(513, 'y'));
    mkdir(P("sub").c_str(), 0775);
    for (const char* name : {"c", "a", "b"}) WriteBytes(P("sub/") + name, name);
    ASSERT_EQ(0, symlink(P("file").c_str(), P("link").c_str()));
    ASSERT_EQ(0, symlink(P("missing").c_str(), P("dangling").c_str()));
    ASSERT_EQ(0, symlink(P("sub").c_str(), P("dirlink").c_str()));
  }
  void TearDown() override {
    // The readers go first because they were made from run times that are deleted below; the run
    // times in turn go before the loaded objects they belong to.
    readers_.clear();
    LowFile_ClearWatches();
    Alarm_Clear();
    Preparable_PrepareAll();
    DeleteLoadedRunTimes();
    ZuvTest_DeleteLoaded();
    SystemFunctions_InstallSetup(nullptr);
    // One test installs a table that is a local of its body, so it must not stay installed for the
    // next test, which expects the BLIND answers again.
    SystemFunctions_InstallToolkit(nullptr);
    FreeColumnTestBase::TearDown();
  }

  std::string P(const std::string& name) { return dir_.File(name); }
  HolderRunTime_Base* H(size_t index) { return HolderOf(Run_GetLoadedObjects().at(index)->AsHolder()); }
  ColumnRunTime* Fn(const char* domain, const char* value, const char* name) {
    auto found = nodes_.find(std::string(domain) + " " + value + " " + name);
    EXPECT_NE(found, nodes_.end()) << name;
    return RunTime(Run_GetLoadedObjects().at(found->second)->AsColumn());
  }
  Recno_Ref Text(const std::string& text) {
    return H(kText)->MakeString(String::FromBytes(text.data(), static_cast<uint32_t>(text.size())));
  }
  Recno_Ref Nat(uint32_t n) { return H(2)->MakeNatural(n); }
  // The domain decides which arguments count: s takes text, u takes n, su the pair of both, ss the
  // pair of text and second. Any other domain gets one free value, made on first use and shared by
  // later calls.
  Recno_Ref Argument(const char* domain, const std::string& text, uint32_t n, const std::string& second) {
    std::string d = domain;
    if (d == "s") return Text(text);
    if (d == "u") return Nat(n);
    if (d == "su") return H(kTextNatural)->MakePair(Text(text), Nat(n));
    if (d == "ss") return H(kTexts)->MakePair(Text(text), Text(second));
    if (!person_) person_ = H(kPerson)->MakeFree(1, 1);
    return person_;
  }
  // The value as text; "<null>" for null.
  std::string Read(ColumnRunTime* runTime, const Recno_Ref& argument) {
    int32_t state = 0;
    Recno_Ref value = runTime->GetValueState(argument, nullptr, state);
    EXPECT_EQ(1, state);
    if (!value) return "<null>";
    return HolderRunTime::RecnoText(runTime->GetValueHolder(), value, true).ToStd();
  }
  std::string Read(const char* domain, const char* value, const char* name, const std::string& text,
                   uint32_t n = 0, const std::string& second = "") {
    return Read(Fn(domain, value, name), Argument(domain, text, n, second));
  }
  // A text function's value as raw bytes (the block reads), "<null>" for null.
  std::string Bytes(const char* name, const std::string& path, uint32_t n) {
    int32_t state = 0;
    Recno_Ref value = Fn("su", "s", name)->GetValueState(Argument("su", path, n, ""), nullptr, state);
    return value ? value->StringValue().ToStd() : "<null>";
  }
  // A watched query called directly, as the value of a fresh primary id.
  template <class Call>
  std::string Watched(Call call) {
    uint32_t mark = Depend_ReadMark();
    Depend_Read(Depend_NewPrimary(true));
    String value = call();
    Depend_CollectReads(mark);
    return value.IsNull() ? "<null>" : value.ToStd();
  }
  // The reader lives until TearDown. Since the vector holds pointers, the returned reference stays
  // valid when further readers are added.
  ColumnReader& ReadFrom(ColumnRunTime* runTime, const Recno_Ref& record) {
    readers_.push_back(std::make_unique<ColumnReader>(runTime, record));
    return *readers_.back();
  }

  std::map<std::string, size_t> nodes_;
  Recno_Ref person_;
  std::vector<std::unique_ptr<ColumnReader> > readers_;
};

struct Case {
  const char* domain;
  const char* value;
  const char* name;
  std::string text;   // a fixture name when it starts with "@", else the text itself
  uint32_t n;
  const char* expected;
};

TEST_F(LowFileTest, EveryFunctionAnswersItsCaseAndUnlistedNamesTheirSignaturesDefault) {
  // A bare name has no directory part and is judged by the current directory, so the expected
  // answer for zuv-bare-name depends on where the tests run.
  bool cwdWritable = access(".", W_OK) == 0;
  // Y and N are the truth values, and null is kept apart from the empty text. BlockSize rounds up
  // to blocks of 512 bytes: 1 and 512 bytes give 1, 513 give 2. Texts with an inner NUL are given
  // with their length, as font, NUL, abc has 4 + 1 + 3 = 8 bytes and the literal alone would end
  // after font.
  const Case cases[] = {
      // The truth functions: lstat kinds, never following a final link (but Writable).
      {"s", "b", "LowFile::Exists", "@dangling", 0, "Y"},
      {"s", "b", "LowFile::Exists", "@missing", 0, "N"},
      {"s", "b", "LowFile::IsDirectory", "@sub", 0, "Y"},
      {"s", "b", "LowFile::IsDirectory", "@dirlink", 0, "N"},
      {"s", "b", "LowFile::Readable", "@file", 0, "Y"},
      {"s", "b", "LowFile::Readable", "@link", 0, "N"},
      {"s", "b", "LowFile::Readable", "@sub", 0, "N"},
      {"s", "b", "LowFile::Writable", "@sub", 0, "Y"},
      {"s", "b", "LowFile::Creatable", "@new", 0, "Y"},
      {"s", "b", "LowFile::Creatable", "@file", 0, "N"},
      {"s", "b", "LowFile::Creatable", "/zuv-no-such-name", 0, "N"},   // its parent is the empty text
      {"s", "b", "LowFile::Creatable", "zuv-bare-name", 0, cwdWritable ? "Y" : "N"},
      {"s", "b", "LowFile::Deletable", "@dangling", 0, "Y"},
      {"s", "b", "LowFile::Deletable", "@missing", 0, "N"},
      {"s", "b", "LowFile::Deleteable", "@file", 0, "Y"},   // unlisted: tests deletability
      {"s", "b", "LowFile::Deleteable", "@missing", 0, "N"},
      {"s", "b", "LowFile::ValidPath", "x", 0, "Y"},
      {"s", "b", "LowFile::ValidPath", "", 0, "N"},
      {"s", "b", "LowFile::ValidName", "a.txt", 0, "Y"},
      {"s", "b", "LowFile::ValidName", "a?*", 0, "Y"},
      {"s", "b", "LowFile::ValidName", "a/b", 0, "N"},
      {"s", "b", "LowFile::ValidName", "a:b", 0, "N"},
      {"s", "b", "LowFile::ValidName", "", 0, "N"},
      {"s", "b", "LowFile::IsDriveAvailable", "/", 0, "N"},
      // Naturals: 0 is null.
      {"s", "u", "LowFile::Size", "@file", 0, "1000"},
      {"s", "u", "LowFile::Size", "@missing", 0, "<null>"},
      {"s", "u", "LowFile::Size", "@empty", 0, "<null>"},
      {"s", "u", "LowFile::size", "@file", 0, "<null>"},   // letter case counts: the null default
      {"s", "u", "LowFile::BlockSize", "@one", 0, "1"},
      {"s", "u", "LowFile::BlockSize", "@b512", 0, "1"},
      {"s", "u", "LowFile::BlockSize", "@b513", 0, "2"},
      {"s", "u", "LowFile::BlockSize", "@empty", 0, "<null>"},
      {"s", "u", "LowFile::DirectorySize", "@sub", 0, "3"},
      {"s", "u", "LowFile::DirectorySize", "@missing", 0, "<null>"},
      {"s", "u", "LowFile::ImageWidth", "@file", 0, "<null>"},   // no imaging here, and no image
      // Texts of a text.
      {"s", "s", "LowFile::Resolve", "@missing", 0, ""},
      {"s", "s", "LowFile::Resolv", "@missing", 0, ""},
      {"s", "s", "LowFile::StripName", "/data/a.txt", 0, "a.txt"},
      {"s", "s", "LowFile::GetHostByName", "example.org", 0, "example.org"},
      {"s", "s", "Screen::ExtensionDescription", "txt", 0, "<null>"},
      {"s", "s", "LowFile::ImageFormat", "@file", 0, ""},
      // Texts of a natural.
      {"u", "s", "LowFile::TemporaryDir", "", 4, ""},
      {"u", "s", "Setup::ParamString", "", 2, "second"},
      {"u", "s", "Setup::ParamString", "", 3, ""},
      {"u", "s", "Setup::ParamStrin", "", 1, "first"},   // unlisted: the start parameters
      // BLIND answers of the GUI core's functions.
      {"u", "u", "Screen::PaletteColor", "", 10, "16777215"},
      {"u", "u", "Screen::PaletteColor", "", 1001, "14606046"},
      {"u", "u", "Screen::PaletteColor", "", 1, "<null>"},
      {"u", "u", "Screen::PixelMetric", "", 1, "<null>"},
      {"u", "u", "Screen::PaletteColour", "", 10, "<null>"},
      {"ss", "u", "Toolkit::ScreenTextWidth", "font", 0, "3"},
      {"ss", "u", "Toolkit::ScreenTextWidthX", "font", 0, "<null>"},
      {"su", "u", "Toolkit::ScreenTextHeight", std::string("font\0abc", 8), 100, "<null>"},
      {"su", "s", "Screen::ElideText", "no separator", 10, "<null>"},
      {"su", "s", "Screen::ElideText", std::string("font\0abc", 8), 10, "abc"},
      {"su", "s", "Security::InitContext", std::string("key\0service", 11), 1, "<null>"},
      // Views: no shown instance without the GUI core.
      {"f", "s", "Control::CurrentFont", "", 0, "<null>"},
      {"f", "u", "Window::XPos", "", 0, "<null>"},
      {"f", "b", "Control::HasFocus", "", 0, "N"},
      {"f", "b", "Control::Nothing", "", 0, "N"},
  };
  // Parameters count from 1, so index 2 reads parameters[1]; any other index answers with an empty
  // text, not null, which is why ParamString of 3 is expected to be empty. The table is static so
  // that it outlives the test body, since TearDown takes it out only afterwards.
  static const SystemFunctions_Setup setup{[](uint32_t index) {
    const char* parameters[] = {"first", "second"};
    return index >= 1 && index <= 2 ? String::FromCString(parameters[index - 1]) : String::FromBytes("", 0);
  }};
  SystemFunctions_InstallSetup(&setup);
  for (const Case& c : cases) {
    std::string text = c.text.starts_with("@") ? P(c.text.substr(1)) : c.text;
    SCOPED_TRACE(std::string(c.name) + " " + text + " " + std::to_string(c.n));
    EXPECT_EQ(c.expected, Read(c.domain, c.value, c.name, text, c.n, "abc"));
  }
  EXPECT_EQ(Setup_GetDataDirectory(), Read("u", "s", "LowFile::TemporaryDir", "", 3));
}

TEST_F(LowFileTest, AnInstalledGuiCoreAnswersInsteadOfTheBlindDefaults) {
  // The braces start every member at null; those not assigned below stay so, as the
  // ScreenFontHeight check at the end needs.
  SystemFunctions_Toolkit toolkit{};
  toolkit.paletteColor = [](uint32_t) -> uint32_t { return 0x123456; };
  toolkit.screenTextWidth = [](const String&, const String&) -> uint32_t { return 42; };
  toolkit.screenTextHeight = [](const String&, uint32_t width) -> uint32_t { return width + 1; };
  SystemFunctions_InstallToolkit(&toolkit);
  EXPECT_EQ("1193046", Read("u", "u", "Screen::PaletteColor", "", 10));
  EXPECT_EQ("42", Read("ss", "u", "Toolkit::ScreenTextWidth", "font", 0, ""));
  // The text is f, NUL, t, and the function adds 1 to the width 7. In the next check the NUL
  // separator is absent and the installed function's answer, which would be 9, does not appear.
  EXPECT_EQ("8", Read("su", "u", "Toolkit::ScreenTextHeight", std::string("f\0t", 3), 7));
  EXPECT_EQ("<null>", Read("su", "u", "Toolkit::ScreenTextHeight", "no separator", 8));
  EXPECT_EQ("1", Read("s", "u", "Toolkit::ScreenFontHeight", "font"));   // left null: the BLIND answer
}

TEST_F(LowFileTest, BlocksKeepTheirBytesAndEndEmpty) {
  std::string file = P("file");
  std::string block1 = Bytes("LowFile::ReadBlock", file, 1);
  EXPECT_EQ(512u, block1.size());
  EXPECT_EQ('\0', block1[3]);   // NUL bytes are kept
  // The second block holds the remaining 1000 - 512 = 488 bytes; the third lies past the end and
  // is empty rather than null.
  EXPECT_EQ(488u, Bytes("LowFile::ReadBlock", file, 2).size());
  EXPECT_EQ("", Bytes("LowFile::ReadBlock", file, 3));
  EXPECT_EQ("<null>", Bytes("LowFile::ReadBlock", file, 0));   // the natural 0 is the null record
  EXPECT_EQ("", Watched([&] { return LowFile_ReadBlock(String::FromCString(file.c_str()), 0); }));   // past any file
  EXPECT_EQ("", Bytes("LowFile::ReadBlock", P("missing"), 1));   // empty, not null
  EXPECT_EQ(1000u, Bytes("LowFile::ReadLargeBlock", file, 1).size());
  EXPECT_EQ(block1, Bytes("LowFile::readblock", file, 1));   // unlisted: reads blocks

  // A file of 4 GiB and 10 bytes (sparse): only the low 32 bits of its size count.
  std::string big = P("big");
  WriteBytes(big, "");
  // Setting the length makes a file of 4294967306 bytes without writing them. Where the file
  // system refuses, the two checks are left out instead of failing.
  if (truncate(big.c_str(), (off_t{1} << 32) + 10) == 0) {
    EXPECT_EQ("10", Read("s", "u", "LowFile::Size", big));
    EXPECT_EQ("1", Read("s", "u", "LowFile::BlockSize", big));
  }
}

TEST_F(LowFileTest, DirectoryItemsComeInReadingOrderFromACacheThatOnlyRescanEmpties) {
  // The expected order is read from the directory itself, because the file system decides it and
  // it need not be the order of creation or of the alphabet. The dot entries are left out, so
  // items count from 1 to 3.
  std::vector<std::string> order;
  DIR* dir = opendir(P("sub").c_str());
  ASSERT_NE(nullptr, dir);
  while (dirent* entry = readdir(dir))
    if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..") order.push_back(entry->d_name);
  closedir(dir);
  ASSERT_EQ(3u, order.size());
  for (uint32_t n = 1; n <= 3; ++n) {
    EXPECT_EQ(order[n - 1], Read("su", "s", "LowFile::DirectoryItemAlias", P("sub"), n));
    EXPECT_EQ(P("sub/") + order[n - 1], Read("su", "s", "LowFile::DirectoryItemDestination", P("sub"), n));
    EXPECT_EQ(P("sub/") + order[n - 1], Read("su", "s", "LowFile::DirectoryItemDestination", P("sub/"), n));
  }
  EXPECT_EQ("", Read("su", "s", "LowFile::DirectoryItemAlias", P("sub"), 4));
  EXPECT_EQ("", Read("su", "s", "LowFile::DirectoryItemDestination", P("sub"), 4));
  String sub = String::FromCString(P("sub").c_str());
  EXPECT_EQ("", LowFile_DirectoryItemAlias(sub, 0).ToStd());
  EXPECT_FALSE(LowFile_DirectoryItemDestination(sub, 0).IsNull());

  // A new entry is not seen until the cache is emptied; Rescan then computes every value again.
  ColumnReader& count = ReadFrom(Fn("s", "u", "LowFile::DirectorySize"), Text(P("sub")));
  EXPECT_EQ(3u, count.value->ConstantValue());
  WriteBytes(P("sub/d"), "d");
  // Emptying the value cache makes Read ask the function again, so the 3 that still comes back is
  // the directory cache's count and not a remembered value.
  RecnoCache_Clear();
  EXPECT_EQ("3", Read("s", "u", "LowFile::DirectorySize", P("sub")));
  LowFile_Rescan();
  Settle();
  EXPECT_EQ(1, count.recalculated);
  EXPECT_EQ(4u, count.value->ConstantValue());
}

TEST_F(LowFileTest, ActionsChangeTheFilesAndReportTheirPaths) {
  // Create leaves an existing file alone; Write appends only to an existing file.
  LowFile_Create(String::FromCString(P("file").c_str()));
  EXPECT_EQ(1000u, ZuvTest_ReadFile(P("file")).size());
  LowFile_Create(String::FromCString(P("created").c_str()));
  struct stat info {};
  ASSERT_EQ(0, stat(P("created").c_str(), &info));
  EXPECT_EQ(0u, static_cast<uint32_t>(info.st_size));
  LowFile_Write(String::FromCString(P("nowhere").c_str()), String::FromCString("x"));
  EXPECT_NE(0, access(P("nowhere").c_str(), F_OK));
  LowFile_Write(String::FromCString(P("created").c_str()), String::FromCString("abc"));
  LowFile_Write(String::FromCString(P("created").c_str()), String::FromCString("de"));
  EXPECT_EQ("abcde", ZuvTest_ReadFile(P("created")));

  LowFile_CreateDirectory(String::FromCString(P("made").c_str()));
  EXPECT_EQ("Y", Read("s", "b", "LowFile::IsDirectory", P("made")));
  LowFile_Delete(String::FromCString(P("made").c_str()));   // an empty directory too
  LowFile_Delete(String::FromCString(P("one").c_str()));
  EXPECT_NE(0, access(P("made").c_str(), F_OK));
  EXPECT_NE(0, access(P("one").c_str(), F_OK));

  LowFile_Truncate(String::FromCString(P("created").c_str()));
  EXPECT_EQ("", ZuvTest_ReadFile(P("created")));
  EXPECT_EQ(std::string::npos, Warnings().find("truncate"));
  LowFile_Truncate(String::FromCString(P("missing").c_str()));
  EXPECT_NE(std::string::npos, Warnings().find("truncate with res=-1 : " + P("missing")));

  // Rename moves within the source's directory and reports the full old path and the bare new name.
  ColumnReader& oldSize = ReadFrom(Fn("s", "u", "LowFile::Size"), Text(P("file")));
  // Rename reports the new name without its directory, so the reader that must be marked is one of
  // the bare text renamed, not of the full path.
  ColumnReader& newSize = ReadFrom(Fn("s", "u", "LowFile::Size"), Text("renamed"));
  EXPECT_EQ(2u, LowFile_WatchedPathCount());
  LowFile_Rename(String::FromCString(P("file").c_str()), String::FromCString("renamed"));
  // Asked before Settle, because recalculating the two sizes queries their paths again and could
  // enter them anew.
  EXPECT_EQ(0u, LowFile_WatchedPathCount());
  EXPECT_EQ(1000u, ZuvTest_ReadFile(P("renamed")).size());
  Settle();
  EXPECT_EQ(1, oldSize.recalculated);
  EXPECT_EQ(1, newSize.recalculated);
  EXPECT_FALSE(oldSize.value);
}

TEST_F(LowFileTest, AChangedFileComputesItsReadersAgainThroughTheWatcherAndOnceThroughWrite) {
  std::string path = P("b512");
  ColumnReader& size = ReadFrom(Fn("s", "u", "LowFile::Size"), Text(path));
  ColumnReader& blocks = ReadFrom(Fn("s", "u", "LowFile::BlockSize"), Text(path));
  EXPECT_EQ(512u, size.value->ConstantValue());
  EXPECT_EQ(1u, LowFile_WatchedPathCount());   // one entry, both readers' ids

  // Written by someone else: the watcher's signal marks both readers.
  { std::ofstream(path, std::ios::binary | std::ios::app) << "z"; }
  // The appended byte is the 513th, so the size and the block count both change. The watcher's
  // signal needs the event loop, hence PumpUntil and not Settle alone.
  ASSERT_TRUE(PumpUntil([&] { return size.recalculated > 0 && blocks.recalculated > 0; }));
  EXPECT_EQ(513u, size.value->ConstantValue());
  EXPECT_EQ(2u, blocks.value->ConstantValue());

  // Written through the action: marked at once; the watcher's later signal finds the entry read again.
  LowFile_Write(String::FromCString(path.c_str()), String::FromCString("zz"));
  Settle();
  // One recalculation came from the watcher and one from the action. No events have been processed
  // since the write, so the second cannot come from a signal.
  EXPECT_EQ(2, size.recalculated);
  EXPECT_EQ(515u, size.value->ConstantValue());
  // Gives a late signal of the write time to arrive. It may cause one more computation or none, so
  // the count is at most 3, but the size has to stay 513 + 2 = 515.
  for (int i = 0; i < 5; ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    Settle();
  }
  EXPECT_LE(size.recalculated, 3);
  EXPECT_EQ(515u, size.value->ConstantValue());
}

// Based on DataDirTest and not on LowFileTest, since this case needs a state in which nothing is
// being watched.
TEST_F(DataDirTest, LowFileChangeWithoutARegistryIsAnInternalError) {
  EXPECT_DEATH(LowFile_Changed(QString("/x")), "Error #7lo855");
  LowFile_NotifyPathChanged("/x");   // without the watcher: nothing
  EXPECT_FALSE(LowFile_IsWatching());
}

// The end to end case: a free column of paths per name and the size of the file that the path names.
constexpr const char* kApplication = R"(
  g: node 16
  u: node 18
  s: node 20
  initial: node 86 ref s ref s str "%PATH%"
  path: node 78 ref initial str "Path"
  size: node 70 ref s ref u str "LowFile::Size"
  node 76 ref path ref size
)";

TEST_F(LowFileTest, ABytecodesSizeOfAPathColumnFollowsTheFileAndTheAssignment) {
  // The last node applies the size column to the value of the path column, so for ada it gives the
  // size of the file that Path names for ada. Path starts from initial, whose text is filled in
  // here because the data directory is known only at run time; 6 is the length of %PATH%.
  std::string description = kApplication;
  description.replace(description.find("%PATH%"), 6, P("b512"));
  // Clears away what SetUp loaded, in the order TearDown uses, so the positions in the new byte
  // code count from 0. nodes_ still holds the old positions, so Fn must not be used after this.
  Alarm_Clear();
  Preparable_PrepareAll();
  DeleteLoadedRunTimes();
  ZuvTest_DeleteLoaded();
  RecnoCache_Clear();
  ByteCode code;
  ASSERT_TRUE(ZuvTest_ReadTier(description, dir_.File("size.tier"), code));
  ASSERT_TRUE(Loader_LoadAll(code));
  ASSERT_EQ(7u, Run_GetLoadedObjects().size());
  HolderRunTime_Base* names = HolderOf(Run_GetLoadedObjects()[2]->AsHolder());
  ColumnRunTime* path = RunTime(Run_GetLoadedObjects()[4]->AsColumn());
  ColumnRunTime* sized = RunTime(Run_GetLoadedObjects()[6]->AsColumn());
  Recno_Ref ada = names->MakeString(String::FromCString("ada"));

  ColumnReader& size = ReadFrom(sized, ada);
  ASSERT_TRUE(size.value);
  EXPECT_EQ(512u, size.value->ConstantValue());
  { std::ofstream(P("b512"), std::ios::binary | std::ios::app) << "more"; }
  // Appending more adds 4 bytes to the 512. The value is tested before it is read, since it is
  // null whenever the size is 0 or the file is missing.
  ASSERT_TRUE(PumpUntil([&] { return size.value && size.value->ConstantValue() == 516; }));

  OpenExport("backup.zbak");
  int32_t state = -1;
  // Only ada gets the new path, whose file has 1000 bytes. Settle is enough afterwards: the
  // assignment itself marks the dependent size, with no signal from the watcher.
  Change change = Change::MakeReplace(Change::REPLACE, names->MakeString(String::FromCString(P("file").c_str())));
  path->Changed(ada, state, change);
  Settle();
  ASSERT_TRUE(size.value);
  EXPECT_EQ(1000u, size.value->ConstantValue());
}

}  // namespace
