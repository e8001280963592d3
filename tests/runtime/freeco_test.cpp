// Free columns: their journal and log lines, the column run-time interface, values across a
// restart, and a free column loaded from a bytecode file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "objects/bytecode.h"
#include "objects/loaded.h"
#include "objects/loader.h"
#include "runtime/freecols.h"
#include "support/loading.h"
#include "persist/guid.h"

namespace {

using testing::HasSubstr;
using testing::Not;

// Assigns values to free columns and checks what then shows in export files, in the warnings log,
// after a restart and in later reads. Assignments go through Changed with a REPLACE change and
// reads through GetValueState. FreeColumnTest uses the fixture's Set and Value for this, the
// restart test runs two child processes over one data file, and LoadedFreeColumnTest builds its
// columns from a textual node list. An export file has to be open before the assignment whose line
// is to be checked.
class FreeColumnTest : public NamesTest {};

TEST_F(FreeColumnTest, EffectiveChangesWriteTheirJournalLines) {
  OpenExport("backup.zbak");
  Protocol_SetVerbose(true);   // an open export file takes the line instead of the log
  EXPECT_EQ("n1", Value(1));   // never assigned: the initial value, state 1
  // Assigning what the record already shows is no effective change: "n1" over the initial "n1"
  // leaves the export file empty.
  Set(1, Text("n1"));
  EXPECT_EQ("", Lines("backup.zbak"));

  Set(1, nullptr);
  Set(2, Text("a b"));
  Set(2, Text("a b"));
  // The "; " line comes with the first change, not with the opening of the file. Null gives an N
  // line with the record alone, a value gives a C line with record and text. "a b" is quoted with
  // its space as %20, and assigning it a second time adds no line.
  EXPECT_EQ("; \nName; N;          1\nName; C;          2; \"a%20b\"\n", Lines("backup.zbak"));
  EXPECT_THAT(Warnings(), Not(HasSubstr("FreeColumn::Changed")));
}

TEST_F(FreeColumnTest, WithoutExportFilesAVerboseProtocolLogTakesTheChanges) {
  Set(1, Text("x"));   // not verbose: nothing
  Protocol_SetVerbose(true);
  Set(2, Text("y"));
  Set(3, nullptr);
  Set(3, nullptr);     // no change
  EXPECT_EQ("y", Value(2));
  std::string warnings = Warnings();
  EXPECT_THAT(warnings, Not(HasSubstr("FreeColumn::Changed unknown - 1 ")));
  EXPECT_THAT(warnings, HasSubstr(" : FreeColumn::Changed unknown - 2 - y\n"));
  const std::string three = " : FreeColumn::Changed unknown - 3 - null\n";
  // Searching again from just past the first hit shows that the second null assignment of record 3
  // logged nothing.
  size_t first = warnings.find(three);
  ASSERT_NE(std::string::npos, first);
  EXPECT_EQ(std::string::npos, warnings.find(three, first + 1));
}

TEST_F(FreeColumnTest, TheRunTimeAnswersTheColumnInterface) {
  EXPECT_TRUE(name_.IsChangeable());
  EXPECT_EQ(&naturals_, name_.Domain());
  EXPECT_EQ(&strings_, name_.ValueHolder());
  ColumnRunTime* column = Run();
  // The run time of the initial column answers level 0, and the free column on top of it answers
  // 1.
  EXPECT_EQ(1u, column->GetLevel());
  EXPECT_EQ(HolderOf(&strings_), column->GetValueHolder());
  EXPECT_EQ(HolderOf(&naturals_), column->GetDomainHolder());
  // Setting flags leaves the permanent part clean; the explicit MarkDirty is what makes it dirty.
  column->SetFlags(7);
  EXPECT_FALSE(Perm().IsDirty());
  column->MarkDirty();
  EXPECT_TRUE(Perm().IsDirty());

  // The reverse lookup gives the domain's global record.
  GlobalHolder global("#global");
  InitialColumn untitled("untitled", &global, &strings_);
  FreeColumn title("Title", &untitled);
  ScopedRunTimes owner({&title, &untitled, &global});
  uint8_t flag = 0;
  Recno_Ref record = RunTime(&title)->FindRecord(Text("any"), flag);
  ASSERT_TRUE(record);
  EXPECT_EQ(0u, record->Kind());
  EXPECT_EQ(0, flag);
}

// Two runs over one data file: the first assigns, the second finds the values,
// the ids and the buckets again, and hands out ids beyond them.
TEST(FreeColumnRestart, ValuesAndIdsSurviveARestart) {
  TempDataDir dir;
  auto run = [](bool first) {
    // RunOverDataFile ends its process with _exit and never returns, so each run has to be a
    // death-test child. Both runs pass the same stamp and, through dir outside the lambda, use the
    // same directory.
    RunOverDataFile(4117, [&] {
      ConstantHolder naturals("#natural");
      StringHolder strings("#string");
      InitialColumn initial("initial", &naturals, &strings);
      HolderRunTime_Base* texts = ColumnRunTime_HolderRunTime(&strings);
      initial.value = [&](const Recno_Ref& record) {
        return texts->MakeString(Str("n" + std::to_string(record->ConstantValue())));
      };
      FreeColumn name("Name", &initial);
      ColumnRunTime* column = ColumnRunTime_Of(&name, {});
      HolderRunTime_Base* records = column->GetDomainHolder();
      auto value = [&](uint32_t n) {
        int32_t state = 0;
        Recno_Ref v = column->GetValueState(records->MakeNatural(n), nullptr, state);
        return v ? Bytes(v->StringValue()) : std::string("null");
      };
      // ReadIdOf gives 0 unless the read pushed exactly one primary id, so a nonzero result also
      // proves that there was just one.
      auto id = [&](uint32_t n) { return ReadIdOf([&] { value(n); }); };
      auto set = [&](uint32_t n, const char* text) {
        int32_t state = -1;
        // A null text assigns null, which is not the same as never assigning: record 2 must read
        // "null" afterwards and not "n2".
        Change change = Change::MakeReplace(Change::REPLACE, text ? texts->MakeString(Str(text)) : nullptr);
        column->Changed(records->MakeNatural(n), state, change);
      };
      if (first) {
        set(1, "one");
        set(2, nullptr);
        // Record 3 is read but not assigned, so the second run must find an id for it while its
        // value still comes from the initial column.
        return value(3) == "n3";
      }
      bool ok = value(1) == "one" && value(2) == "null" && value(3) == "n3";
      uint32_t one = id(1), two = id(2), three = id(3);
      // The last primary id is saved at the end of a run and loaded at the start of the next.
      // Without that, a new id could equal one that a stored value already uses.
      uint32_t fresh = Depend_NewPrimary(false);
      ok = ok && one != 0 && two != 0 && three != 0 && one != two && two != three && one != three;
      ok = ok && fresh > one && fresh > two && fresh > three;
      auto* free = static_cast<Free*>(column);
      // Two records count as stored: 1 with a text and 2 with its assigned null. Reading record 3
      // adds none.
      return ok && free->Implementation().StoredRecords().size() == 2;
    });
  };
  // The order matters: the second child checks what the first left in the data file.
  EXPECT_EXIT(run(true), testing::ExitedWithCode(0), "");
  EXPECT_EXIT(run(false), testing::ExitedWithCode(0), "");
}

// Free columns loaded from a bytecode file: "Price" over Numbers starts as the record
// itself (a self column), "Title" over the global record starts as null.
class LoadedFreeColumnTest : public FreeColumnTestBase {
 protected:
  // The run times go first, while the definitions they were made from still exist; the loaded
  // objects go last.
  void TearDown() override {
    DeleteLoadedRunTimes();
    FreeColumnTestBase::TearDown();
    ZuvTest_DeleteLoaded();
  }
  // A failed ASSERT returns from this helper alone, and the calling test runs on.
  void Load(const std::string& description) {
    ByteCode code;
    ASSERT_TRUE(ZuvTest_ReadTier(description, dir_.File("app.tier"), code));
    ASSERT_TRUE(Loader_LoadAll(code));
  }
  Object* Loaded(size_t index) { return Run_GetLoadedObjects()[index]; }
};

TEST_F(LoadedFreeColumnTest, AFreeColumnNodeLoadsAndKeepsWhatItIsGiven) {
  // Objects are numbered from 0 in the order of the nodes: g 0, n 1, s 2, self 3, none 4, Price 5,
  // Title 6.
  Load(R"(
    g: node 16
    n: node 19
    s: node 20
    self: node 81 ref n
    none: node 64 ref g ref s
    node 78 ref self str "Price"
    node 78 ref none str "Title"
  )");
  ASSERT_EQ(7u, Run_GetLoadedObjects().size());
  auto* price = dynamic_cast<FreeColumn*>(Loaded(5));
  auto* title = dynamic_cast<FreeColumn*>(Loaded(6));
  ASSERT_TRUE(price && title);
  EXPECT_EQ("Price", price->GetName());   // named by its string, not its index
  EXPECT_EQ(Loaded(3), price->InitialColumn());
  EXPECT_EQ(Loaded(1), price->Domain());
  EXPECT_EQ(Loaded(1), price->ValueHolder());
  EXPECT_EQ(Loaded(0), title->Domain());
  EXPECT_EQ(Loaded(2), title->ValueHolder());

  OpenExport("backup.zbak");
  HolderRunTime_Base* numbers = HolderOf(Loaded(1)->AsHolder());
  Recno_Ref five = numbers->MakeNumber(Number::FromInteger(5));
  ColumnRunTime* prices = RunTime(price);
  int32_t state = 0;
  // Nothing is assigned yet, so the self column answers the record itself: 5 for record 5.
  EXPECT_TRUE(SameValue(five, prices->GetValueState(five, nullptr, state)));
  EXPECT_EQ(1, state);
  state = -1;
  Change change = Change::MakeReplace(Change::REPLACE, numbers->MakeNumber(Number::FromInteger(7)));
  EXPECT_FALSE(prices->Changed(five, state, change));
  EXPECT_TRUE(SameValue(numbers->MakeNumber(Number::FromInteger(7)), prices->GetValueState(five, nullptr, state)));

  ColumnRunTime* titles = RunTime(title);
  uint8_t flag = 0;
  Recno_Ref global = titles->FindRecord(nullptr, flag);
  EXPECT_EQ(nullptr, titles->GetValueState(global, nullptr, state).Get());
  Recno_Ref hello = HolderOf(Loaded(2)->AsHolder())->MakeString(Str("Hello"));
  state = -1;
  change = Change::MakeReplace(Change::REPLACE, hello);
  titles->Changed(global, state, change);
  EXPECT_TRUE(SameValue(hello, titles->GetValueState(global, nullptr, state)));
  // The global record adds no field of its own, so Title's line goes from C straight to the value,
  // while Price's has record 5 before value 7.
  EXPECT_EQ("; \nPrice; C; 5; 7\nTitle; C; Hello\n", Lines("backup.zbak"));
}

// Free columns may share their initial-value column: each keeps its own
// stores and writes its own journal lines, over pair records too.
TEST_F(LoadedFreeColumnTest, FreeColumnsSharingOneInitialColumnKeepTheirOwnValues) {
  // Guid_Own below needs the Guid table, so the table is created and opened first, then closed and
  // deleted at the end.
  HolderRunTime_RegisterFactories();
  Guid_CreateTable();
  Guid_Open();
  Load(R"(
    f: node 21 str "Thing"
    s: node 20
    n: node 18
    fn: node 23 ref f ref n
    none: node 64 ref fn ref s
    node 78 ref none str "A"
    node 78 ref none str "B"
    node 78 ref none str "C"
  )");
  OpenExport("backup.zbak");
  HolderRunTime_Base* texts = HolderOf(Loaded(1)->AsHolder());
  Recno_Ref row = HolderOf(Loaded(0)->AsHolder())->MakeFree(Guid_Own(), 1);
  Recno_Ref thing = HolderOf(Loaded(3)->AsHolder())->MakePair(row, HolderOf(Loaded(2)->AsHolder())->MakeNatural(3));
  // Objects 5, 6 and 7 are A, B and C, and each gets its own index as text. All are written before
  // any is read, so a shared store would show "7" for all three.
  for (size_t i = 5; i < 8; ++i) {
    int32_t state = -1;
    Change change = Change::MakeReplace(Change::REPLACE, texts->MakeString(Str(std::to_string(i))));
    RunTime(Loaded(i)->AsColumn())->Changed(thing, state, change);
  }
  for (size_t i = 5; i < 8; ++i) {
    int32_t state = 0;
    Recno_Ref value = RunTime(Loaded(i)->AsColumn())->GetValueState(thing, nullptr, state);
    EXPECT_EQ(std::to_string(i), value ? Bytes(value->StringValue()) : "null");
  }
  // One "C" line each: name, the pair's three export values, the column's own value.
  std::string lines = Lines("backup.zbak");
  // The first pattern leaves the Guid's text open and then wants number 1 and natural 3; for B and
  // C the pattern skips the whole pair up to the value.
  EXPECT_THAT(lines,
              testing::ContainsRegex("\nA; C; [^\n]*;          1;          3; 5\nB; C; [^\n]*; 6\nC; C; [^\n]*; 7\n$"));
  Guid_Close();
  Guid_DeleteTable();
}

}  // namespace
