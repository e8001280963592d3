// Free bags: the journal and log lines of their changes, export, reset and restore, items across a
// restart, the restore batches of imported bags, and a free bag loaded from a bytecode file that
// survives a crash through its journal.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "objects/bytecode.h"
#include "objects/loaded.h"
#include "objects/loader.h"
#include "runtime/bags.h"
#include "support/loading.h"

namespace {

using testing::HasSubstr;
using testing::Not;

using Items = std::vector<uint32_t>;

std::string Line(const char* type, uint32_t item, uint32_t group) {
  return std::string("Tags; ") + type + "; " + F(item) + "; " + F(group) + "\n";
}

class FreeBagTest : public BagTest {};

TEST_F(FreeBagTest, EffectiveChangesWriteOneJournalLineEach) {
  OpenExport("backup.zbak");
  Protocol_SetVerbose(true);   // an open export file takes the line instead of the log
  Insert(3, 7);
  Insert(3, 7);                // present: no line
  Insert(1, 7);
  Remove(2, 7);                // absent: no line
  Remove(3, 7);
  EXPECT_EQ("; \n" + Line("I", 3, 7) + Line("I", 1, 7) + Line("D", 3, 7), Lines("backup.zbak"));
  EXPECT_EQ(Items{1}, Walk(7));
  EXPECT_THAT(Warnings(), Not(HasSubstr("FreeBag::")));
}

TEST_F(FreeBagTest, WithoutExportFilesAVerboseProtocolLogTakesTheChanges) {
  Insert(5, 1);   // not verbose: nothing
  Protocol_SetVerbose(true);
  Insert(6, 1);
  Remove(5, 1);
  Remove(5, 1);   // absent: nothing
  std::string warnings = Warnings();   // "unknown", the group's text, the item's text
  EXPECT_THAT(warnings, Not(HasSubstr("FreeBag::Inserted unknown - 1 - 5")));
  EXPECT_THAT(warnings, HasSubstr(" : FreeBag::Inserted unknown - 1 - 6\n"));
  const std::string deleted = " : FreeBag::Deleted unknown - 1 - 5\n";
  size_t first = warnings.find(deleted);
  ASSERT_NE(std::string::npos, first);
  EXPECT_EQ(std::string::npos, warnings.find(deleted, first + 1));
}

TEST_F(FreeBagTest, TheRunTimeAnswersTheBagInterface) {
  EXPECT_TRUE(tags_.IsChangeable());
  BagRunTime* bag = Run();
  EXPECT_EQ(1, bag->GetLevel());
  EXPECT_EQ(HolderOf(&naturals_), bag->GetElementHolder());
  EXPECT_EQ(HolderOf(&naturals_), bag->GetGroupHolder());
  EXPECT_EQ(5u, bag->SetFlags(5));
  EXPECT_EQ(7u, bag->SetFlags(3));   // a changeable bag keeps every bit and forwards none
  BagRunTime_Triple empty = bag->NewCursor(Nat(4), nullptr);
  EXPECT_FALSE(empty.item);
  EXPECT_EQ(1, empty.state);
  EXPECT_FALSE(empty.cursor);
  Insert(2, 4);
  EXPECT_EQ(Items{2}, Walk(4, 1));
  EXPECT_EQ(Items{}, Walk(4, 3));
}

// Two groups of three items, exported, reset and restored.
TEST_F(FreeBagTest, ExportResetAndRestore) {
  for (uint32_t item : {1, 2, 3}) {
    Insert(item, 10);
    Insert(item + 10, 20);
  }
  OpenExport("full.txt");
  Exim_ExportAll();
  std::string all = Lines("full.txt");
  std::string expected = "; \n";
  for (uint32_t item : {1, 2, 3}) expected += Line("I", item, 10);
  for (uint32_t item : {11, 12, 13}) expected += Line("I", item, 20);
  EXPECT_EQ(expected, all);

  // A line of another type while exporting: the group's lines and its "N" line.
  Replay("Tags; G; " + F(20));
  EXPECT_EQ(expected + Line("I", 11, 20) + Line("I", 12, 20) + Line("I", 13, 20) + "Tags; N; " + F(20) + "\n",
            Lines("full.txt"));

  OpenExport("backup.zbak");
  Exim_PrepareRestore();   // six removals, each a "D" line
  EXPECT_EQ(Items{}, Walk(10));
  EXPECT_EQ(Items{}, Walk(20));
  std::string removed = Lines("backup.zbak");
  for (uint32_t item : {1, 2, 3}) EXPECT_THAT(removed, HasSubstr(Line("D", item, 10)));
  for (uint32_t item : {11, 12, 13}) EXPECT_THAT(removed, HasSubstr(Line("D", item, 20)));

  Replay(all.substr(3));
  EXPECT_EQ((Items{1, 2, 3}), Walk(10));
  EXPECT_EQ((Items{11, 12, 13}), Walk(20));
  Replay(Line("D", 2, 10) + "Tags; I; " + F(9) + "; \n");   // the group reads as null: nothing
  EXPECT_EQ((Items{1, 3}), Walk(10));
  EXPECT_EQ(Items{}, Walk(0));
}

TEST_F(FreeBagTest, AnotherLineWhileNotExportingIsSkipped) {
  Run();   // the run time registers the bag's name for the restore
  Replay("Tags; G; " + F(20) + "; anything");
  EXPECT_EQ("", ZuvTest_ReadFile(dir_.File("restore.log")));
}

TEST_F(FreeBagTest, OnlyChangeableBagsTakeInsertAndRemove) {
  NullBag none("none", &naturals_, &naturals_);
  ScopedRunTimes owner({&none});
  BagRunTime* bag = BagRunTime_Of(&none, {});
  EXPECT_EQ(0, bag->GetLevel());
  EXPECT_FALSE(bag->NewCursor(Nat(1), nullptr).item);
  EXPECT_DEATH(bag->Insert(Nat(1), Nat(1)), "Error #7ba37");
  EXPECT_DEATH(bag->Remove(Nat(1), Nat(1)), "Error #7ba41");
}

// An imported bag's restore: a batch per group and operation, applied without the change hooks.
class Imported : public ImportedBag_RunTimeBase {
 public:
  using ImportedBag_RunTimeBase::ImportedBag_RunTimeBase;
  bool HasExportData(uint32_t&) override { return false; }
  void Inserted(const Recno_Ref&, const Recno_Ref&) override { ++hooks; }
  void Deleted(const Recno_Ref&, const Recno_Ref&) override { ++hooks; }
  int hooks = 0;
};

TEST_F(FreeBagTest, AnImportedBagAppliesItsRestoreInBatches) {
  HolderRunTime_Base* naturals = HolderOf(&naturals_);
  Imported bag(naturals, naturals, "Remote");
  auto items = [&](uint32_t group) {
    Items got;
    for (const Recno_Ref& item : bag.Items(Nat(group))) got.push_back(item->ConstantValue());
    return got;
  };
  bag.ChangeItem(Nat(1), Nat(5), 0);
  bag.ChangeItem(Nat(1), Nat(3), 0);
  bag.ChangeItem(Nat(1), Nat(5), 0);
  EXPECT_EQ(3u, bag.PendingCount());
  EXPECT_EQ(Items{}, items(1));
  bag.ChangeItem(Nat(1), Nat(5), 1);   // another operation: the inserts go first
  EXPECT_EQ((Items{3, 5}), items(1));
  bag.ChangeItem(Nat(2), Nat(8), 0);   // another group
  EXPECT_EQ(Items{3}, items(1));
  bag.FinishRestore();
  EXPECT_EQ(Items{8}, items(2));
  EXPECT_EQ(0u, bag.PendingCount());
  EXPECT_FALSE(bag.PendingGroup());
  EXPECT_EQ(0, bag.hooks);
}

// Two runs over one data file: the items are in the data file after a clean stop.
TEST(FreeBagRestart, ItemsSurviveARestart) {
  TempDataDir dir;
  auto run = [](bool first) {
    RunOverDataFile(4121, [&] {
      BagRunTime_RegisterFactories();
      ConstantHolder naturals("#natural");
      FreeBag tags("Tags", &naturals, &naturals);
      BagRunTime* bag = BagRunTime_Of(&tags, {});
      HolderRunTime_Base* holder = bag->GetElementHolder();
      if (first) {
        for (uint32_t i = 1; i <= 40; ++i) bag->Insert(holder->MakeNatural(i * 3), holder->MakeNatural(i % 2 + 1));
        return true;
      }
      uint32_t count = 0;
      uint32_t previous = 0;
      BagRunTime_Triple triple = bag->NewCursor(holder->MakeNatural(2), nullptr);
      for (Recno_Ref item = triple.item; item; ++count) {
        if (item->ConstantValue() <= previous || item->ConstantValue() % 6 != 3) return false;
        previous = item->ConstantValue();
        int32_t state = 0;
        item = triple.cursor->Next(nullptr, state);
      }
      return count == 20;
    });
  };
  EXPECT_EXIT(run(true), testing::ExitedWithCode(0), "");
  EXPECT_EXIT(run(false), testing::ExitedWithCode(0), "");
}

// The application: a free bag "Tags" of numbers in one global group, and a null bag.
constexpr const char* kApplication = R"(
  g: node 16
  n: node 19
  node 142 ref g ref n str "Tags"
  node 128 ref g ref n
)";

// One run of the loaded application over the data directory's file; `body`
// gets the free bag's run time and the holders' run times.
[[noreturn]] void RunApplication(const std::string& tier, const std::function<bool(BagRunTime*, HolderRunTime_Base*,
                                                                                   HolderRunTime_Base*)>& body) {
  RunOverDataFile(4123, [&] {
    BagRunTime_RegisterFactories();
    ByteCode code;
    if (!code.Read(tier) || !Loader_LoadAll(code) || Run_GetLoadedObjects().size() != 4) return false;
    const auto& loaded = Run_GetLoadedObjects();
    auto* tags = dynamic_cast<FreeBag*>(loaded[2]);
    auto* none = dynamic_cast<NullBag*>(loaded[3]);
    if (!tags || !none || tags->GetName() != "Tags" || none->GetName() != "3") return false;
    if (tags->Domain() != loaded[0] || tags->ElementHolder() != loaded[1]) return false;
    if (BagRunTime_Of(none, {})->NewCursor(nullptr, nullptr).item) return false;
    BagRunTime* bag = BagRunTime_Of(tags, {});
    return body(bag, bag->GetElementHolder(), bag->GetGroupHolder());
  });
}

// The numbers in the bag's global group.
Items Numbers(BagRunTime* bag, HolderRunTime_Base* groups) {
  Items numbers;
  BagRunTime_Triple triple = bag->NewCursor(groups->GetGlobal(), nullptr);
  for (Recno_Ref item = triple.item; item;) {
    numbers.push_back(static_cast<uint32_t>(item->NumberValue().raw / Number::kOne));
    int32_t state = 0;
    item = triple.cursor->Next(nullptr, state);
  }
  return numbers;
}

TEST(LoadedFreeBag, ItsChangesSurviveACrashThroughTheJournal) {
  TempDataDir dir;
  const std::string tier = dir.File("app.tier");
  ASSERT_TRUE(ZuvTest_WriteTier(kApplication, tier));
  const std::string journal = dir.File("backup.zbak");

  // The first run journals its changes and is killed before it writes the data file back.
  EXPECT_EXIT(RunApplication(tier,
                             [&](BagRunTime* bag, HolderRunTime_Base* numbers, HolderRunTime_Base* groups) {
                               FILE* file = std::fopen(journal.c_str(), "w");
                               std::setvbuf(file, nullptr, _IOLBF, 1024);
                               Exim_PushFile(file);
                               for (int n : {5, 2, 9, 7}) bag->Insert(numbers->MakeNumber(Number::FromInteger(n)),
                                                                     groups->GetGlobal());
                               bag->Remove(numbers->MakeNumber(Number::FromInteger(9)), groups->GetGlobal());
                               std::raise(SIGKILL);
                               return false;
                             }),
              testing::KilledBySignal(SIGKILL), "");
  EXPECT_THAT(ZuvTest_ReadFile(journal), HasSubstr("Tags; D; 9"));

  // The restart replays the journal, then stops cleanly.
  EXPECT_EXIT(RunApplication(tier,
                             [&](BagRunTime* bag, HolderRunTime_Base*, HolderRunTime_Base* groups) {
                               if (!Numbers(bag, groups).empty()) return false;   // nothing reached the file
                               FILE* file = std::fopen(journal.c_str(), "r");
                               {
                                 Import import(file, Import_Mode::Journal);
                                 for (int code = kExim_BudgetDone; code != kExim_AtEnd;) {
                                   code = Exim_RestoreLines(import, true, 1000);
                                   if (code == kExim_AtMarker) Import_NextLine(import, 5);
                                 }
                               }
                               std::fclose(file);
                               Exim_FinishRestore();
                               std::remove(journal.c_str());
                               return Numbers(bag, groups) == Items{2, 5, 7};
                             }),
              testing::ExitedWithCode(0), "");
  EXPECT_EQ("", ZuvTest_ReadFile(dir.File("restore.log")));

  // A clean restart finds them in the data file.
  EXPECT_EXIT(RunApplication(tier,
                             [&](BagRunTime* bag, HolderRunTime_Base*, HolderRunTime_Base* groups) {
                               return Numbers(bag, groups) == Items{2, 5, 7};
                             }),
              testing::ExitedWithCode(0), "");
}

}  // namespace
