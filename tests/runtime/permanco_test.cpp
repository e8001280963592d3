// Permanent columns through a free column: the buckets of unstored records, effective and
// ineffective changes, the stored bytes, export, reset and restore lines, and the fatal checks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/freecols.h"
#include "runtime/permanco.h"
#include "util/import.h"

namespace {

using testing::HasSubstr;
using testing::Not;

class PermanentColumnTest : public NamesTest {};

TEST_F(PermanentColumnTest, UnstoredRecordsShareABucketUntilOneOfThemChanges) {
  EXPECT_EQ(-1, NodeId(0));
  uint32_t shared = ReadId(1);
  EXPECT_NE(0u, shared);
  EXPECT_EQ(shared, NodeId(0));   // the first read made the root
  EXPECT_EQ(shared, ReadId(2));
  EXPECT_EQ("n1", Value(1));
  EXPECT_TRUE(Stored().empty());

  Readers readers;
  for (uint32_t n : {1u, 2u, 3u}) readers.Read(n, [&] { Value(n); });
  Set(1, Text("x"));
  EXPECT_EQ((std::vector<uint32_t>{1, 2, 3}), readers.Invalidated());
  EXPECT_EQ(0, NodeId(0));   // split
  uint32_t own = ReadId(1);
  EXPECT_NE(0u, own);
  EXPECT_NE(shared, own);
  EXPECT_EQ("x", Value(1));
  EXPECT_EQ(std::vector<uint32_t>{1}, Stored());

  // The old bucket's records now descend: 2 and 257 (= 255 + 2) share node 3, 3 gets node 4.
  EXPECT_EQ(-1, NodeId(3));
  uint32_t child = ReadId(2);
  EXPECT_EQ(child, NodeId(3));
  EXPECT_NE(shared, child);
  EXPECT_NE(own, child);
  EXPECT_EQ(child, ReadId(257));
  uint32_t other = ReadId(3);
  EXPECT_EQ(other, NodeId(4));
  EXPECT_NE(child, other);

  // A stored record changes alone and keeps its id.
  readers.Read(11, [&] { Value(1); });
  readers.Read(12, [&] { Value(2); });
  Set(1, Text("y"));
  EXPECT_EQ(std::vector<uint32_t>{11}, readers.Invalidated());
  EXPECT_EQ(own, ReadId(1));
  EXPECT_EQ("y", Value(1));
}

TEST_F(PermanentColumnTest, AssigningTheCurrentValueReportsAndStoresNothing) {
  OpenExport("backup.zbak");
  Set(5, Text("x"));
  Readers readers;
  readers.Read(1, [&] { Value(1); });   // makes record 1's bucket, node 2
  readers.Read(5, [&] { Value(5); });
  readers.Invalidated();
  std::string journal = Lines("backup.zbak");
  int64_t bucket = NodeId(2);

  Set(1, Text("n1"));   // an equal object: the initial value
  Set(5, Text("x"));    // the stored value
  EXPECT_TRUE(readers.Invalidated().empty());
  EXPECT_EQ(std::vector<uint32_t>{5}, Stored());
  EXPECT_GT(bucket, 0);
  EXPECT_EQ(bucket, NodeId(2));   // not split
  EXPECT_EQ(journal, Lines("backup.zbak"));
}

TEST_F(PermanentColumnTest, AReadSeesTheRecordsOwnChangeBeforeAnyPropagation) {
  EXPECT_EQ("n1", Value(1));
  EXPECT_EQ("n1", Value(1));
  EXPECT_EQ(1, initial_.reads);   // the second read came from the memo
  Set(1, Text("x"));   // compares with the initial value once more
  EXPECT_EQ(2, initial_.reads);
  EXPECT_EQ("x", Value(1));
  Set(1, nullptr);
  EXPECT_EQ("null", Value(1));
  Depend_Flush();   // a propagation empties the memo
  EXPECT_EQ("null", Value(1));
  EXPECT_EQ("n2", Value(2));
  EXPECT_EQ(3, initial_.reads);   // a stored record never reads its initial value
}

TEST_F(PermanentColumnTest, AChangeThatCannotApplyKeepsTheOldValueAndWritesNoLine) {
  OpenExport("backup.zbak");
  const Change edit = Change::MakeNested(Change::DELETESTR, 10, Change());   // "n1" has 2 bytes
  std::string text = Bytes(HolderOf(&strings_)->ChangeText(edit));

  int32_t state = -1;
  Change change = edit;
  Change result;
  PermanentColumn_Result set = Perm().Set2(Rec(1), false, false, state, change, result);
  EXPECT_EQ(-1, state);
  EXPECT_EQ("n1", Shown(set.value));
  EXPECT_TRUE(set.initial);
  EXPECT_EQ(Change::COPY, change.kind);
  EXPECT_THAT(Warnings(), HasSubstr(" : PermanentColumn::Apply2: cannot apply change " + text + "\n"));

  state = -1;
  change = edit;
  EXPECT_FALSE(Run()->Changed(Rec(1), state, change));
  EXPECT_EQ(-1, state);
  EXPECT_EQ("", Lines("backup.zbak"));
  EXPECT_TRUE(Stored().empty());
}

TEST_F(PermanentColumnTest, ReduceReplaceTurnsAReplaceIntoItsEffect) {
  Set(1, Text("hello"));
  struct Case {
    uint32_t record;
    const char* value;   // null for null
    uint32_t kind;       // of the reduced change
    const char* result;
  };
  const Case cases[] = {
      {1, "help", Change::COPYSTR, "help"},   // the text's edit script
      {1, "help", Change::COPY, "help"},      // nothing left to do
      {9, nullptr, Change::COPY, "null"},     // null to null
      {9, "a", Change::REPLACE, "a"},         // from null
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.record) + " " + (c.value ? c.value : "null"));
    int32_t state = -1;
    Change change = Change::MakeReplace(Change::REPLACE, c.value ? Text(c.value) : nullptr);
    Change result;
    PermanentColumn_Result set = Perm().Set2(Rec(c.record), true, false, state, change, result);
    EXPECT_EQ(0, state);
    EXPECT_EQ(c.kind, change.kind);
    EXPECT_EQ(c.result, Shown(set.value));
    EXPECT_EQ(c.result, Value(c.record));
  }
}

TEST_F(PermanentColumnTest, InvalidateReportsTheReadersWithoutChangingData) {
  Set(5, Text("x"));   // splits the root
  Readers readers;
  for (uint32_t n : {1u, 2u, 256u, 5u}) readers.Read(n, [&] { Value(n); });
  readers.Invalidated();
  uint32_t bucket = ReadId(1);
  EXPECT_EQ(bucket, NodeId(2));   // shared with 256 = 255 + 1

  Perm().Invalidate(Rec(1));   // unstored: the bucket is split
  EXPECT_EQ((std::vector<uint32_t>{1, 256}), readers.Invalidated());
  EXPECT_EQ(0, NodeId(2));
  EXPECT_NE(bucket, ReadId(1));
  EXPECT_EQ("n1", Value(1));

  readers.Read(6, [&] { Value(5); });
  uint32_t own = ReadId(5);
  Perm().Invalidate(Rec(5));   // stored: its own id
  EXPECT_EQ((std::vector<uint32_t>{5, 6}), readers.Invalidated());
  EXPECT_EQ(own, ReadId(5));
  EXPECT_EQ("x", Value(5));
  EXPECT_EQ(std::vector<uint32_t>{5}, Stored());
}

TEST_F(PermanentColumnTest, StoredEntriesHaveTheirByteFormat) {
  const std::string zero(1, '\0');
  Set(5, Text("ab"));
  Set(6, nullptr);
  Set(nullptr, Text("z"));   // the null record
  uint32_t values = Perm().ValueStoreNumber();
  EXPECT_EQ(values + 1, Perm().EmptyStoreNumber());   // made in this order

  uint32_t five = ReadId(5), six = ReadId(6);
  EXPECT_EQ(zero + N(2) + "ab" + N(five), StoreEntry(values, zero + KeyNatural(5)));
  EXPECT_EQ("\x01" + N(six), StoreEntry(values, zero + KeyNatural(6)));
  uint32_t none = ReadIdOf([&] { Value(nullptr); });
  EXPECT_EQ(zero + N(1) + "z" + N(none), StoreEntry(values, "\x01"));
  EXPECT_EQ((std::vector<uint32_t>{5, 6, 0}), Stored());   // key order: the null record's 01 after the 00 of the others
  uint32_t seven = ReadId(7);
  EXPECT_EQ(N(0), StoreEntry(Perm().EmptyStoreNumber(), KeyNatural(0)));
  EXPECT_EQ(N(seven), StoreEntry(Perm().EmptyStoreNumber(), KeyNatural(8)));
}

TEST_F(PermanentColumnTest, FullExportWritesTheValuesThatDifferAndResetRestoresTheInitialOnes) {
  Set(1, Text("x"));
  Set(2, Text("a b"));
  Set(3, nullptr);
  Set(1, Text("n1"));   // back to its initial value: the entry stays
  EXPECT_EQ((std::vector<uint32_t>{1, 2, 3}), Stored());

  OpenExport("full");
  Exim_ExportAll();
  EXPECT_EQ("; \nName; C;          2; \"a%20b\"\nName; N;          3\n", Lines("full"));

  Exim_PrepareRestore();
  for (uint32_t n : {1u, 2u, 3u}) EXPECT_EQ("n" + std::to_string(n), Value(n));
  EXPECT_EQ((std::vector<uint32_t>{1, 2, 3}), Stored());
}

TEST_F(PermanentColumnTest, RestoredLinesSetTheValues) {
  struct Case {
    const char* line;
    uint32_t record;
    const char* value;
  };
  const Case cases[] = {
      {"Name; C;          7; hello", 7, "hello"},
      {"Name; N;          7", 7, "null"},
      {"Name; C; 8; \"a%20b\"", 8, "a b"},
      {"Name; C; eight; x", 8, "a b"},   // a bad record applies nothing
      {"Name; I;          8; x", 8, "a b"},
      {"Name; G;          8", 8, "a b"},   // asks for a line, but nothing is being exported
  };
  Run();   // the run time registers the column's name for the restore
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Import line(Str(c.line), Import_Mode::Journal);
    EXPECT_EQ(kExim_AtEnd, Exim_RestoreLines(line, true, 0));
    EXPECT_EQ(c.value, Value(c.record));
  }
  EXPECT_EQ("Name; C; eight; x\nName; I;          8; x\n", ZuvTest_ReadFile(dir_.File("restore.log")));

  OpenExport("backup.zbak");
  Import line(Str("Name; G;          8"), Import_Mode::Journal);
  Exim_RestoreLines(line, true, 0);
  EXPECT_EQ("; \nName; C;          8; \"a%20b\"\n", Lines("backup.zbak"));
}

// Texts over texts, all null at first: six records whose hashes agree in their
// first four digits share one path down to a bucket below the last level that splits.
TEST_F(PermanentColumnTest, ABucketBelowTheLastSplittableLevelIsNeverSplit) {
  InitialColumn none("none", &strings_, &strings_);
  FreeColumn titles("Title", &none);
  ScopedRunTimes owner({&titles, &none});
  auto* column = static_cast<Free*>(RunTime(&titles));
  const char* texts[] = {"PPPPPPPP", "NTYTJWQI", "RLGLVIOW", "JKNQKZQG", "VUROUFOY", "HOWUEaR@"};
  std::vector<Recno_Ref> records;
  for (const char* text : texts) {
    records.push_back(Text(text));
    ASSERT_EQ(records[0]->Hash() % 4228250625u, records.back()->Hash() % 4228250625u);   // 255^4
  }
  auto read = [&](size_t i) {
    return ReadIdOf([&] {
      int32_t state = 0;
      column->GetValueState(records[i], nullptr, state);
    });
  };
  auto set = [&](size_t i) {
    int32_t state = -1;
    Change change = Change::MakeReplace(Change::REPLACE, Text("v"));
    column->Changed(records[i], state, change);
  };
  for (size_t i = 0; i < 4; ++i) {   // each change splits the next level of the path
    read(i);
    set(i);
  }
  uint32_t deep = read(4);
  EXPECT_EQ(deep, read(5));
  Readers readers;
  readers.Read(5, [&] { read(5); });
  set(4);
  EXPECT_EQ(std::vector<uint32_t>{5}, readers.Invalidated());
  EXPECT_EQ(deep, read(5));

  // The path of digits 225, 193, 196, 196: nodes 226, 58050, 14860997 (split) and 3804415429 (kept).
  uint32_t empties = column->Implementation().EmptyStoreNumber();
  EXPECT_EQ(N(0), StoreEntry(empties, KeyNatural(14860997)));
  EXPECT_EQ(N(deep), StoreEntry(empties, KeyNatural(3804415429u)));
}

// A permanent column whose change entry point never answers a read.
class MuteColumn : public PermanentColumn {
 public:
  using PermanentColumn::PermanentColumn;
  bool HasExportData(uint32_t&) override { return false; }
  bool Changed(const Recno_Ref&, int32_t&, Change&) override { return false; }
  Recno_Ref GetInitialValue(const Recno_Ref&) override { return nullptr; }
  void SetValue(const Recno_Ref& record, const Recno_Ref& value) override {
    int32_t state = -1;
    Change change = Change::MakeReplace(Change::REPLACE, value);
    Change result;
    Set2(record, false, false, state, change, result);
  }
};

using PermanentColumnDeathTest = PermanentColumnTest;

TEST_F(PermanentColumnDeathTest, BrokenCallsStopTheProcess) {
  struct Case {
    const char* name;
    int32_t state;
    bool reduceReplace, readOnly;
    Change change, result;
    const char* error;
  };
  const Change replace = Change::MakeReplace(Change::REPLACE, Text("x"));
  const Case cases[] = {
      {"state not -1", 0, false, false, Change(), Change(), "Error #7pe113"},
      {"result not COPY", -1, false, false, Change(), replace, "Error #7pe114"},
      {"a read with a change", -1, false, true, replace, Change(), "Error #7pe115"},
      {"reduce-replace without a REPLACE", -1, true, false, Change(), Change(), "Error #7pe116"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto call = [&] {
      int32_t state = c.state;
      Change change = c.change;
      Change result = c.result;
      Perm().Set2(Rec(1), c.reduceReplace, c.readOnly, state, change, result);
    };
    EXPECT_DEATH(call(), c.error);
  }
  EXPECT_DEATH(Run()->GetValue(Rec(1), nullptr), "Error #7co178");   // read with the state only

  MuteColumn mute(HolderOf(&naturals_), HolderOf(&strings_), "Mute");
  mute.SetValue(Rec(1), Text("x"));
  int32_t state = 0;
  EXPECT_DEATH(mute.GetReplacedValue(Rec(1), state), "Error #7pe353");
  EXPECT_DEATH(mute.ExportAll(), "Error #7pe289");
  OpenExport("backup.zbak");
  Import line(Str("Mute; G;          1"), Import_Mode::Journal);
  EXPECT_DEATH(Exim_RestoreLines(line, true, 0), "Error #7pe332");
}

}  // namespace
