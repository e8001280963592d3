// Imported bags over the protocol engine and a recording channel: the part
// table and its transitions, the part answers and their checks, the merge
// with local changes under locks, the cursor's lazy requests, restore.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "connect/importba.h"
#include "objects/clients.h"
#include "objects/loader.h"
#include "objects/sharing.h"
#include "connect/blowfish.h"
#include "connect/client.h"
#include "connect/connect_support.h"
#include "protocol_fixture.h"
#include "runtime/bags.h"
#include "support/loading.h"
#include "testpeer/partpeer.h"
#include "testpeer/protopeer.h"
#include "testpeer/testpeer.h"
#include "util/readtok.h"

namespace {

using testing::HasSubstr;
using testing::Not;

using Items = std::vector<uint32_t>;


// The endpoint name and payload of a client message token.
std::string Body(const QByteArray& token) {
  uint32_t length = HeadWord(token, 4);
  return token.mid(8, length).toStdString() + "|" + Hex(token.mid(8 + length));
}

// An answer's payload: no dependency keys, the start-after (0 = part 0), the group, the count word, the items.
std::string Answer(uint32_t startAfter, uint32_t group, uint32_t word, const Items& items) {
  std::string bytes = LE(0) + LE(startAfter ? 1 : 0);
  if (startAfter) bytes += LE(startAfter);
  bytes += LE(group) + LE(word);
  for (uint32_t item : items) bytes += LE(item);
  return bytes;
}

class ImportedBagTest : public BagTest {
 protected:
  void SetUp() override {
    BagTest::SetUp();
    Client_Clear();
    Client_RegisterServer("S1");
    Protocol_Initialize();
    ImportedBag_RegisterFactory();
    ImportedBag_RunTime<-1>::LargeAnswerThreshold() = 1000;
    Track({&imported_, &readOnly_});
  }
  void TearDown() override {
    BagTest::TearDown();
    Protocol_Destroy();
    Client_Clear();
  }
  void Open() {
    Protocol_OpenConnection(new RecordingChannel(&sent, nullptr), 1, "unknown", 1, 7, 9, true, false, false, 0);
  }

  void Receive(const QByteArray& token) { Protocol_ProcessToken(1, Protocol_ConnectionMagic(1), token); }
  bool Logged(const std::string& line) { return Warnings().find(line) != std::string::npos; }

  BagRunTime* Imp() { return BagRunTime_Of(&imported_, {}); }
  ImportedBag_RunTime<-1>& Bag() { return *ImportedBag_Implementation(Imp()); }
  ImportedBag_ChangableBase& Changable() { return static_cast<ImportedBag_ChangableBase&>(Bag()); }

  // The part answer read as the engine would hand it; false when it was refused.
  bool Read(const std::string& payload, bool readOnly = false) {
    ReadToken token(payload);
    Bag().ReadPartAnswer(nullptr, token, readOnly);
    bool ok = token.IsOk();
    token.SetOk();   // acknowledged, as the engine does
    return ok;
  }
  // The change answer for (item, group).
  bool ReadChange(uint32_t item, uint32_t group, bool readOnly = false) {
    std::string payload = LE(item) + LE(group);
    ReadToken token(payload);
    Changable().ReadChangeAnswer(nullptr, token, readOnly);
    bool ok = token.IsOk();
    token.SetOk();
    return ok;
  }
  ImportedBag_State Table(uint32_t group) {
    ImportedBag_State table;
    EXPECT_TRUE(Bag().LoadTable(Nat(group), table));
    return table;
  }
  Items Boundaries(uint32_t group) {
    Items items;
    for (const Recno_Ref& b : Table(group).boundaries) items.push_back(b->ConstantValue());
    return items;
  }
  // The local items of the group, without asking the server.
  Items Local(uint32_t group) {
    Items items;
    for (const Recno_Ref& item : Bag().Items(Nat(group))) items.push_back(item->ConstantValue());
    return items;
  }
  // Opens a cursor and walks it to its end with Step, as a reader that takes
  // no use of the items does: the items and the lowest level met.
  Items Walk(uint32_t group, int32_t& level, uint32_t start = 0) {
    Items items;
    BagRunTime_Triple triple = Imp()->NewCursor(Nat(group), start ? Nat(start) : Recno_Ref());
    level = triple.state;
    if (!triple.item) return items;
    items.push_back(triple.item->ConstantValue());
    int32_t state = 1;
    for (const Recno_Ref* item = triple.cursor->Step(state); item; item = triple.cursor->Step(state)) {
      items.push_back((*item)->ConstantValue());
      level = std::min(level, state);
      state = 1;
    }
    level = std::min(level, state);
    return items;
  }
  uint32_t Lock(uint32_t group, uint32_t item) {
    const auto& store = Bag().Locks();
    ImportedBag_RunTime<-1>::LockStore::Item entry;
    store.Seek(entry, ImportedBag_LockKey(Nat(group), Nat(item)));
    uint32_t value = store.Exists(entry) ? store.GetData(entry).value : 0;
    store.Release(entry);
    return value;
  }
  uint32_t Total(uint32_t group) {
    const auto& store = Bag().Totals();
    ImportedBag_RunTime<-1>::TotalStore::Item entry;
    store.Seek(entry, Record_RecnoOrNull(Nat(group)));
    uint32_t value = store.Exists(entry) ? store.GetData(entry).value : 0;
    store.Release(entry);
    return value;
  }

  ImportedBag imported_{"Imp", &naturals_, &naturals_, true, "S1"};
  ImportedBag readOnly_{"ImpRo", &naturals_, &naturals_, false, "S1"};
  std::vector<QByteArray> sent;
};

TEST_F(ImportedBagTest, ACursorOnANewGroupAsksOnceAndIsPending) {
  Open();
  int32_t level = 0;
  EXPECT_EQ(Items{}, Walk(7, level));
  EXPECT_LT(level, 0);
  ASSERT_EQ(1u, sent.size());
  // The group, then the size 16384 without a start-after.
  EXPECT_EQ("Imp-CONNECT-NEXT-PART-QUESTION|07 00 00 00 00 40 00 00", Body(sent[0]));
  ImportedBag_State table = Table(7);
  EXPECT_EQ(std::vector<uint32_t>{kImportedBag_Requested}, table.states);
  EXPECT_EQ(std::vector<uint32_t>{kImportedBag_FirstSize}, table.sizes);
  EXPECT_NE(0u, table.ids[0]);
  EXPECT_TRUE(Bag().IsIncomplete(Nat(7)));
  // Still requested: a second walk asks nothing more.
  Walk(7, level);
  EXPECT_EQ(1u, sent.size());
  EXPECT_LT(level, 0);
}

TEST_F(ImportedBagTest, AnswersFillSplitAndValidateParts) {
  Open();
  int32_t level = 0;
  Walk(1, level);
  // More to follow: part 0 splits at the last item; the rest is invalid.
  ASSERT_TRUE(Read(Answer(0, 1, 0x80000003u, {2, 4, 6})));
  EXPECT_EQ((Items{2, 4, 6}), Local(1));
  EXPECT_EQ(Items{6}, Boundaries(1));
  EXPECT_EQ((std::vector<uint32_t>{kImportedBag_Valid, kImportedBag_Invalid}), Table(1).states);
  // A walk reads part 0 and, passing 6, asks for the part after 6 with the copied size.
  sent.clear();
  EXPECT_EQ((Items{2, 4, 6}), Walk(1, level));
  EXPECT_LT(level, 0);
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ("Imp-CONNECT-NEXT-PART-QUESTION|01 00 00 00 00 40 00 80 06 00 00 00", Body(sent[0]));
  // The server repeats the start-after at the head: it is dropped; nothing more follows.
  ASSERT_TRUE(Read(Answer(6, 1, 3, {6, 8, 9})));
  EXPECT_EQ((Items{2, 4, 6, 8, 9}), Local(1));
  EXPECT_FALSE(Bag().IsIncomplete(Nat(1)));
  sent.clear();
  EXPECT_EQ((Items{2, 4, 6, 8, 9}), Walk(1, level));
  EXPECT_EQ(1, level);
  EXPECT_TRUE(sent.empty());
  // A second answer for a valid part is refused; the off answer too.
  EXPECT_FALSE(Read(Answer(6, 1, 1, {7})));
  EXPECT_FALSE(Read(Answer(0, 1, 0xFFFFFFFFu, {})));
  std::string warnings = Warnings();
  size_t first = warnings.find("Communication error: part not found!");
  ASSERT_NE(std::string::npos, first);
  EXPECT_NE(std::string::npos, warnings.find("Communication error: part not found!", first + 1));
  EXPECT_EQ((Items{2, 4, 6, 8, 9}), Local(1));
}

TEST_F(ImportedBagTest, AnswerChecks) {
  struct Case {
    uint32_t word;
    Items items;
    const char* line;   // null: accepted
  };
  const Case cases[] = {
      {0x80000000u, {}, "Communication error: empty part with continuation!"},
      {0x05F5E101u, {}, "Communication error: part size too big!"},
      {0x85F5E101u, {}, "Communication error: part size too big!"},
      {2, {3, 3}, "Communication error: duplicate recno! 3 ... 3"},
      {2, {4, 3}, "Communication error: duplicate recno! 3 ... 4"},
      {0, {}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    int32_t level = 0;
    Walk(2, level);
    std::string before = Warnings();
    EXPECT_EQ(c.line == nullptr, Read(Answer(0, 2, c.word, c.items)));
    if (c.line) {
      EXPECT_THAT(Warnings().substr(before.size()), HasSubstr(c.line));
      EXPECT_EQ(std::vector<uint32_t>{kImportedBag_Requested}, Table(2).states);
    }
  }
  EXPECT_EQ(std::vector<uint32_t>{kImportedBag_Valid}, Table(2).states);
  // The largest count is accepted (its items are missing here, so the stream fails on them, not on the count).
  std::string before = Warnings();
  Read(Answer(0, 2, 0x05F5E100u, {}));
  EXPECT_THAT(Warnings().substr(before.size()), Not(HasSubstr("too big")));
  // Null group and null start-after.
  EXPECT_FALSE(Read(LE(0) + LE(1) + LE(0) + LE(2) + LE(0)));
  EXPECT_THAT(Warnings(), HasSubstr("startafter empty!"));
  EXPECT_FALSE(Read(LE(0) + LE(0) + LE(0) + LE(0)));
  EXPECT_THAT(Warnings(), HasSubstr("group empty!"));
  // Dependency keys not ascending.
  EXPECT_FALSE(Read(LE(5) + LE(5) + LE(0) + Answer(0, 2, 0, {}).substr(4)));
}

TEST_F(ImportedBagTest, OffAnswersAndInvalidationsInvalidate) {
  Open();
  int32_t level = 0;
  Walk(3, level);
  // Off: the requested part becomes invalid, its size kept.
  ASSERT_TRUE(Read(Answer(0, 3, 0xFFFFFFFFu, {})));
  EXPECT_EQ(std::vector<uint32_t>{kImportedBag_Invalid}, Table(3).states);
  EXPECT_EQ(std::vector<uint32_t>{kImportedBag_FirstSize}, Table(3).sizes);
  // Without a requested part the off answer is refused.
  EXPECT_FALSE(Read(Answer(0, 3, 0xFFFFFFFFu, {})));
  EXPECT_THAT(Warnings(), HasSubstr("Communication error: part not found!"));
  // Invalidation halves while above 100, and logs the halving.
  const struct {
    uint32_t size;
    uint32_t halved;
  } sizes[] = {{16384, 8192}, {101, 50}, {100, 100}};
  for (const auto& s : sizes) {
    SCOPED_TRACE(s.size);
    Walk(4, level);   // asks for part 0 (again)
    ASSERT_TRUE(Read(Answer(0, 4, 0, {})));
    // The size is set as an earlier halving would have left it.
    ImportedBag_State table = Table(4);
    ASSERT_EQ(kImportedBag_Valid, table.states[0]);
    std::string before = Warnings();
    if (table.sizes[0] != s.size) {
      // Reach the wanted size through the store, as earlier halvings would have.
      ImportedBag_RunTime<-1>::ReceivedStore::Item entry;
      Bag().Received().Seek(entry, Record_RecnoOrNull(Nat(4)));
      Bag().Received().Modify(entry).sizes[0] = s.size;
      Bag().Received().Release(entry);
    }
    Bag().ForgetPart(Nat(4), nullptr);
    EXPECT_EQ(std::vector<uint32_t>{kImportedBag_Invalid}, Table(4).states);
    EXPECT_EQ(std::vector<uint32_t>{s.halved}, Table(4).sizes);
    std::string logged = Warnings().substr(before.size());
    if (s.halved == s.size)
      EXPECT_THAT(logged, Not(HasSubstr("Halving")));
    else
      EXPECT_THAT(logged, HasSubstr("Halving requested part size to " + std::to_string(s.halved)));
    // An invalidation of an invalid part does nothing.
    Bag().ForgetPart(Nat(4), nullptr);
    EXPECT_EQ(std::vector<uint32_t>{s.halved}, Table(4).sizes);
  }
}

TEST_F(ImportedBagTest, LargeAnswersAreLoggedAboveAThresholdThatGrows) {
  std::string expected;
  for (uint32_t count : {1000u, 1001u, 1500u, 2002u}) {
    Items items;
    for (uint32_t i = 1; i <= count; ++i) items.push_back(i);
    // Read-only: consumed and checked, nothing changed, but logged all the same.
    EXPECT_TRUE(Read(Answer(0, 5, count, items), true));
  }
  std::string warnings = Warnings();
  EXPECT_THAT(warnings, Not(HasSubstr("read 1000 items")));
  EXPECT_THAT(warnings, HasSubstr("ImportedBag Imp-CONNECT-NEXT-PART-QUESTION read 1001 items"));
  EXPECT_THAT(warnings, Not(HasSubstr("read 1500 items")));
  EXPECT_THAT(warnings, HasSubstr("ImportedBag Imp-CONNECT-NEXT-PART-QUESTION read 2002 items"));
  EXPECT_EQ(Items{}, Local(5));
}

TEST_F(ImportedBagTest, LocalChangesLockUntilAnswered) {
  Open();
  int32_t level = 0;
  Walk(9, level);
  ASSERT_TRUE(Read(Answer(0, 9, 1, {1})));
  sent.clear();
  Imp()->Insert(Nat(5), Nat(9));
  EXPECT_EQ((Items{1, 5}), Local(9));
  EXPECT_EQ(1u, Lock(9, 5));
  EXPECT_EQ(1u, Total(9));
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ("Imp-CONNECT-INSERT-QUESTION|05 00 00 00 09 00 00 00", Body(sent[0]));
  Imp()->Remove(Nat(5), Nat(9));
  EXPECT_EQ(2u, Lock(9, 5));
  EXPECT_EQ(2u, Total(9));
  ASSERT_EQ(2u, sent.size());
  EXPECT_EQ("Imp-CONNECT-REMOVE-QUESTION|05 00 00 00 09 00 00 00", Body(sent[1]));
  // Present and all parts valid: nothing to tell.
  Imp()->Insert(Nat(1), Nat(9));
  EXPECT_EQ(2u, sent.size());
  // A read-only answer changes no lock; the two answers clear both.
  EXPECT_TRUE(ReadChange(5, 9, true));
  EXPECT_EQ(2u, Lock(9, 5));
  EXPECT_TRUE(ReadChange(5, 9));
  EXPECT_EQ(1u, Lock(9, 5));
  EXPECT_EQ(1u, Total(9));
  EXPECT_TRUE(ReadChange(5, 9));
  EXPECT_EQ(0u, Lock(9, 5));
  EXPECT_EQ(0u, Total(9));
  EXPECT_THAT(Warnings(), Not(HasSubstr("Unlock conflict")));
  EXPECT_FALSE(ReadChange(0, 9));
}

TEST_F(ImportedBagTest, UnlockConflictsAndTheTotal) {
  Open();
  // No total: both lines.
  EXPECT_TRUE(ReadChange(2, 8));
  EXPECT_THAT(Warnings(), HasSubstr("Unlock conflict - lock not found"));
  EXPECT_THAT(Warnings(), HasSubstr("Unlock conflict - total not found"));
  // Another item locked: only the lock line, and the total stays, for its lock still holds.
  Imp()->Insert(Nat(3), Nat(8));   // the group is incomplete: sent and locked
  EXPECT_EQ(1u, Total(8));
  std::string before = Warnings();
  EXPECT_TRUE(ReadChange(2, 8));
  std::string logged = Warnings().substr(before.size());
  EXPECT_THAT(logged, HasSubstr("Unlock conflict - lock not found"));
  EXPECT_THAT(logged, Not(HasSubstr("total not found")));
  EXPECT_EQ(1u, Total(8));
  EXPECT_EQ(1u, Lock(8, 3));
  // The read-only bag reports no local changes; the changeable one always does.
  EXPECT_TRUE(Changable().HasLocalChanges());
  EXPECT_FALSE(ImportedBag_Implementation(BagRunTime_Of(&readOnly_, {}))->HasLocalChanges());
}

TEST_F(ImportedBagTest, AMergeKeepsLockedLocalChanges) {
  Open();
  int32_t level = 0;
  Walk(6, level);
  ASSERT_TRUE(Read(Answer(0, 6, 3, {1, 2, 3})));
  Imp()->Insert(Nat(4), Nat(6));   // unknown to the server yet
  Imp()->Remove(Nat(2), Nat(6));   // still sent by the server
  Bag().ForgetPart(Nat(6), nullptr);
  Walk(6, level);
  // The server's items: 1, 2, 3, 7 (and neither change yet); 3 removed on the server.
  ASSERT_TRUE(Read(Answer(0, 6, 3, {1, 2, 7})));
  EXPECT_EQ((Items{1, 4, 7}), Local(6));
  // Once answered, the next merge applies in full.
  EXPECT_TRUE(ReadChange(4, 6));
  EXPECT_TRUE(ReadChange(2, 6));
  Bag().ForgetPart(Nat(6), nullptr);
  Walk(6, level);
  ASSERT_TRUE(Read(Answer(0, 6, 3, {1, 2, 7})));
  EXPECT_EQ((Items{1, 2, 7}), Local(6));
}

TEST_F(ImportedBagTest, ACursorEnsuresPartsAsItLeavesThem) {
  Open();
  int32_t level = 0;
  Walk(10, level);
  ASSERT_TRUE(Read(Answer(0, 10, 0x80000002u, {1, 2})));
  Walk(10, level);
  ASSERT_TRUE(Read(Answer(2, 10, 0x80000002u, {3, 4})));
  Walk(10, level);
  ASSERT_TRUE(Read(Answer(4, 10, 2, {5, 6})));
  EXPECT_EQ((Items{2, 4}), Boundaries(10));
  // Make parts 1 and 2 invalid; a walk from a boundary ensures that boundary's part.
  Bag().ForgetPart(Nat(10), Nat(2));
  Bag().ForgetPart(Nat(10), Nat(4));
  sent.clear();
  BagRunTime_Triple triple = Imp()->NewCursor(Nat(10), Nat(2));
  EXPECT_EQ(2u, triple.item->ConstantValue());
  EXPECT_EQ(1, triple.state);
  EXPECT_TRUE(sent.empty());
  int32_t state = 1;
  Recno_Ref item = triple.cursor->Next(nullptr, state);   // 3: leaves part 0
  EXPECT_EQ(3u, item->ConstantValue());
  EXPECT_LT(state, 0);
  ASSERT_EQ(1u, sent.size());
  EXPECT_THAT(Body(sent[0]), HasSubstr("02 00 00 00"));
  state = 1;
  item = triple.cursor->Next(nullptr, state);   // 4: inside part 1
  EXPECT_EQ(1u, sent.size());
  // A cursor at the end ensures every remaining part in one step.
  triple.cursor.reset();
  sent.clear();
  BagRunTime_Triple last = Imp()->NewCursor(Nat(10), Nat(7));
  EXPECT_FALSE(last.item);
  EXPECT_LT(last.state, 0);
  EXPECT_EQ(1u, sent.size());   // part 2 only: part 1 is requested already
}

TEST_F(ImportedBagTest, AResetDropsTablesLocksAndTotals) {
  Open();
  int32_t level = 0;
  Walk(11, level);
  ASSERT_TRUE(Read(Answer(0, 11, 1, {1})));
  Imp()->Insert(Nat(2), Nat(11));
  Bag().Reset();
  ImportedBag_State table;
  EXPECT_FALSE(Bag().LoadTable(Nat(11), table));
  EXPECT_EQ(0u, Lock(11, 2));
  EXPECT_EQ(0u, Total(11));
  EXPECT_EQ((Items{1, 2}), Local(11));
  // The next read starts over, and its first answer removes what the server lacks.
  sent.clear();
  Walk(11, level);
  EXPECT_EQ(1u, sent.size());
  ASSERT_TRUE(Read(Answer(0, 11, 1, {1})));
  EXPECT_EQ(Items{1}, Local(11));
}

// The part key as the invalidation registry stores it and hands it back.
TEST_F(ImportedBagTest, AStoredPartKeyInvalidatesItsPart) {
  Open();
  int32_t level = 0;
  Walk(12, level);
  ASSERT_TRUE(Read(Answer(0, 12, 0x80000001u, {4})));
  Walk(12, level);
  ASSERT_TRUE(Read(Answer(4, 12, 1, {5})));
  const struct {
    uint32_t startAfter;   // 0: part 0
    std::string form;
  } keys[] = {{0, LE(12) + LE(1000001)}, {4, LE(12) + LE(1) + LE(4)}};
  for (const auto& k : keys) {
    SCOPED_TRACE(k.startAfter);
    ReadToken stream(k.form);
    Recno_Ref key = Bag().ReadKey(stream);
    ASSERT_TRUE(stream.IsOk());
    WriteToken written;
    key->Write(written);
    EXPECT_EQ(k.form.size(), key->WriteSize());
    Bag().Forget(key);
    EXPECT_EQ(kImportedBag_Invalid, Table(12).states.at(k.startAfter ? 1 : 0));
  }
  // The server's reset reaches the bag through its registration.
  EXPECT_TRUE(Resetable_HasLocalChanges(1));
  Resetable_ResetServer(1);
  ImportedBag_State table;
  EXPECT_FALSE(Bag().LoadTable(Nat(12), table));
}

TEST_F(ImportedBagTest, TheReadOnlyBagRefusesLocalChanges) {
  BagRunTime* bag = BagRunTime_Of(&readOnly_, {});
  EXPECT_EQ(1, bag->GetLevel());
  EXPECT_EQ(HolderOf(&naturals_), bag->GetElementHolder());
  EXPECT_EQ(HolderOf(&naturals_), bag->GetGroupHolder());
  EXPECT_DEATH(bag->Insert(Nat(1), Nat(1)), "");
}

TEST_F(ImportedBagTest, RestoreBatchesRunsOfOneGroupAndKind) {
  auto line = [](const char* type, uint32_t item, uint32_t group) {
    return std::string("Imp; ") + type + "; " + F(item) + "; " + F(group) + "\n";
  };
  Bag();
  Replay(line("I", 1, 1) + line("I", 2, 1) + line("D", 1, 1) + line("I", 4, 2));
  EXPECT_EQ(Items{2}, Local(1));
  EXPECT_EQ(Items{4}, Local(2));
  EXPECT_EQ(0u, Total(1));
}

// An imported bag of a bytecode file, asked and answered through the engine.
class LoadedImportedBagTest : public ImportedBagTest {
 protected:
  void SetUp() override {
    ImportedBagTest::SetUp();
    Shareable_OpenPhase();
  }
  void TearDown() override {
    Preparable_PrepareAll();
    DeleteLoadedRunTimes();
    ZuvTest_DeleteLoaded();
    Shareable_ClosePhase();
    ImportedBagTest::TearDown();
  }
};

TEST_F(LoadedImportedBagTest, ABagOfAFileFetchesItsPartsThroughTheEngine) {
  ByteCode code;
  ASSERT_TRUE(ZuvTest_ReadTier(R"(
    n: node 18
    node 131 ref n ref n str "S1" str "Stock"
  )", dir_.File("app.tier"), code));
  ZuvTest_LoadNodes(code);
  ASSERT_FALSE(code.Failed());
  ::Bag* stock = Loader_Object(1)->AsBag();
  HolderRunTime_Base* naturals = ColumnRunTime_HolderRunTime(Loader_Object(0)->AsHolder());
  Loader_End();
  BagRunTime* bag = BagRunTime_Of(stock, {});
  ASSERT_NE(nullptr, ImportedBag_Implementation(bag));
  Open();
  BagRunTime_Triple first = bag->NewCursor(naturals->MakeNatural(3), nullptr);
  EXPECT_LT(first.state, 0);
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ("Stock-CONNECT-NEXT-PART-QUESTION|03 00 00 00 00 40 00 00", Body(sent[0]));
  Receive(Message(1, "Stock-CONNECT-NEXT-PART-ANSWER", Answer(0, 3, 2, {10, 20})));
  Receive(Confirmation(1));
  EXPECT_FALSE(Protocol_IsSuspended(1));
  BagRunTime_Triple again = bag->NewCursor(naturals->MakeNatural(3), nullptr);
  EXPECT_EQ(1, again.state);
  ASSERT_TRUE(again.item);
  EXPECT_EQ(10u, again.item->ConstantValue());
  int32_t state = 1;
  EXPECT_EQ(20u, again.cursor->Next(nullptr, state)->ConstantValue());
  EXPECT_FALSE(again.cursor->Next(nullptr, state));
  EXPECT_EQ(1, state);
  // A malformed answer suspends the connection.
  Receive(Message(2, "Stock-CONNECT-NEXT-PART-ANSWER", Answer(0, 3, 0x80000000u, {})));
  Receive(Confirmation(1));
  EXPECT_TRUE(Logged("Communication error: empty part with continuation!"));
  EXPECT_TRUE(Protocol_IsSuspended(1));
}

constexpr uint64_t kConstant = 0x0123456789ABCDEFull;

Client_Address peerAddress;
bool PeerLookup(const std::string&, Client_Address& address) {
  address = peerAddress;
  return !address.host.empty();
}

// The bag against the test peer over loopback, the client connected for real.
class PeerImportedBagTest : public ImportedBagTest {
 protected:
  void SetUp() override {
    ConnectTest_EnsureApplication();
    ImportedBagTest::SetUp();
    Blowfish_SetConstant(kConstant);
    Client_SetAddressLookup(&PeerLookup);
    Client_Initialize();
    Blowfish_SetConstant(kConstant);
    ASSERT_TRUE(peer_.Listen());
    peerAddress.host = peer_.Address().toStdString();
    peerAddress.port = peer_.Port();
    protocol_.Configure(1, true, true, 7, 9, kConstant);
    peer_.KeepSignatures(7, 9);
    Client_Start();
    ASSERT_TRUE(testpeer::WaitFor([] { return Client_Find(1) && Client_Find(1)->GetState() == Client::kHandedOver; }))
        << Warnings();
  }
  void TearDown() override {
    if (Client_IsStarted()) Client_StopAll();
    Client_Destroy();
    ImportedBagTest::TearDown();
    Client_SetAddressLookup(nullptr);
    peerAddress = Client_Address();
    Blowfish_ClearConstant();
    ConnectTest_FlushDeletes();
  }
  // Serves what the client asked until it waits for nothing.
  void Pump() {
    testpeer::WaitFor(
        [this] {
          server_.Serve();
          return Protocol_OutstandingQuestions() == 0 && Protocol_PendingWrites() == 0;
        },
        3000);
  }

  testpeer::Peer peer_{testpeer::Peer::kTcp};
  testpeer::ProtocolPeer protocol_{peer_};
  testpeer::PartServer server_{protocol_, "Imp"};
};

TEST_F(PeerImportedBagTest, AWalkGetsEveryItemInOrderWhilePartsArriveAndLocksHoldAgainstLaterParts) {
  constexpr uint32_t kItems = 100000;
  constexpr uint32_t kInserted = 2 * kItems - 1001;   // odd: the server does not have it
  constexpr uint32_t kRemoved = 2 * kItems - 3000;    // even: the server has it
  for (uint32_t i = 1; i <= kItems; ++i) server_.groups[1].insert(2 * i);
  int32_t level = -1;
  Items items;
  bool changed = false;
  int rounds = 0;
  // A reader runs again until its walk is no longer pending, as the dependency graph would run it.
  for (; level < 0 && rounds < 30; ++rounds) {
    items = Walk(1, level);
    if (!changed && items.size() > 20000) {
      // Both in the last part, not received yet; the server takes neither until released,
      // so that part comes without the insert and with the removed item.
      server_.holdChanges = true;
      Imp()->Insert(Nat(kInserted), Nat(1));
      Imp()->Remove(Nat(kRemoved), Nat(1));
      changed = true;
    }
    Pump();
  }
  EXPECT_LT(rounds, 30) << Warnings();
  ASSERT_TRUE(changed);
  EXPECT_GT(server_.PartsServed(), 6u);
  ASSERT_EQ(kItems, items.size());
  EXPECT_TRUE(std::is_sorted(items.begin(), items.end()));
  EXPECT_NE(items.end(), std::find(items.begin(), items.end(), kInserted));
  EXPECT_EQ(items.end(), std::find(items.begin(), items.end(), kRemoved));
  EXPECT_EQ(0u, server_.groups[1].count(kInserted));
  EXPECT_EQ(1u, server_.groups[1].count(kRemoved));
  EXPECT_EQ(1u, Lock(1, kInserted));
  EXPECT_EQ(1u, Lock(1, kRemoved));
  EXPECT_EQ(2u, Total(1));

  // Answered: the locks are gone, the server has both changes, and a part fetched again agrees.
  server_.ReleaseChanges();
  ASSERT_TRUE(testpeer::WaitFor([this] { return Total(1) == 0; }, 3000)) << Warnings();
  EXPECT_EQ(0u, Lock(1, kInserted));
  EXPECT_EQ(1u, server_.groups[1].count(kInserted));
  EXPECT_EQ(0u, server_.groups[1].count(kRemoved));
  Items boundaries = Boundaries(1);
  Bag().ForgetPart(Nat(1), Nat(boundaries.back()));
  for (level = -1, rounds = 0; level < 0 && rounds < 5; ++rounds) {
    items = Walk(1, level);
    Pump();
  }
  EXPECT_EQ(kItems, items.size());
  EXPECT_EQ(kItems, Local(1).size());
  EXPECT_NE(items.end(), std::find(items.begin(), items.end(), kInserted));
  EXPECT_FALSE(Protocol_IsSuspended(1));
}

}  // namespace
