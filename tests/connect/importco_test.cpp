// Imported columns and methods loaded from bytecode, answered by hand-made server tokens:
// the per-record states, the get and set exchanges, invalidation, reset and invocation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "connect/forget.h"
#include "connect/importco.h"
#include "objects/clients.h"
#include "objects/importco.h"
#include "objects/method.h"
#include "platform/setup.h"
#include "protocol_fixture.h"
#include "runtime/columns.h"
#include "runtime/methodrt.h"

namespace {

// Naturals keyed by naturals: "Price" is settable, "Stock" read only, both on S1; "Other" is on S2.
constexpr const char* kApplication = R"(
  g: node 16
  c: node 18
  k: node 64 ref c ref c
  price: node 67 ref k str "S1" str "Price"
  stock: node 68 ref k str "S1" str "Stock"
  other: node 68 ref k str "S2" str "Other"
  order: node 195 ref c str "S1" str "Order"
)";

// Loads the four columns and methods of kApplication and drives them over connections 1 and 2,
// with Answer playing the server. Node indices follow the order of the declarations from 0, so 1
// is the naturals holder, 3 to 5 are the columns and 6 is the method.
class ImportTest : public ProtocolTest {
 protected:
  void SetUp() override {
    ProtocolTest::SetUp();
    Client_Clear();
    // The factories come before the run times, which are made through them further down.
    HolderRunTime_RegisterFactories();
    ColumnRunTime_RegisterFactories();
    MethodRunTime_RegisterFactories();
    ImportedData_RegisterFactories();
    Setup_SetByteCodeVersion(12);
    ByteCode code;
    ASSERT_TRUE(ZuvTest_ReadTier(kApplication, dir_.File("app.tier"), code));
    ZuvTest_LoadNodes(code);
    Loader_End();
    ASSERT_FALSE(code.Failed());
    naturals = ColumnRunTime_HolderRunTime(Node(1)->AsHolder());
    price = ColumnRunTime_Of(Node(3)->AsColumn(), {});
    stock = ColumnRunTime_Of(Node(4)->AsColumn(), {});
    other = ColumnRunTime_Of(Node(5)->AsColumn(), {});
    order = Runnable<MethodRunTime>::GetRunTime(Node(6)->AsMethod(), {});
    Open(1);
    Open(2);
    // Drops whatever opening the two connections wrote, so that the first Messages() of a test
    // holds its own traffic alone.
    sent.clear();
  }
  void TearDown() override {
    // The protocol goes first, then the run times, then the loaded objects they were made from.
    // The method's run times are deleted here by hand.
    Protocol_Destroy();
    for (const auto& entry : Node(6)->AsMethod()->RunTimes()) delete entry.second;
    DeleteLoadedRunTimes();
    ZuvTest_DeleteLoaded();
    // The factory tables outlive the fixture, so each slot is emptied for the tests that follow.
    for (uint32_t kind = 0; kind < kColumnRunTime_KindCount; ++kind) Column_SetRunTimeFactory(kind, nullptr);
    for (uint32_t kind = 0; kind < kHolder_KindCount; ++kind) Holder_SetRunTimeFactory(kind, nullptr);
    Setup_SetByteCodeVersion(0);
    Client_Clear();
    ProtocolTest::TearDown();
  }

  Object* Node(size_t index) { return Run_GetLoadedObjects().at(index); }
  ImportedColumn_Base& Of(ColumnRunTime* runTime) { return *ImportedColumn_Of(runTime); }
  Recno_Ref N(uint32_t n) { return naturals->MakeNatural(n); }
  // Null and zero both come out as 0; an expected 0 in these tests stands for null.
  uint32_t Natural(const Recno_Ref& value) { return value ? static_cast<uint32_t>(std::stoul(value->Text().ToStd())) : 0; }
  // The value read now, and whether it is pending.
  std::pair<uint32_t, bool> Read(ColumnRunTime* column, uint32_t record) {
    int32_t state = 0;
    Recno_Ref value = column->GetValueState(N(record), nullptr, state);
    // A negative state after the read means pending; the value beside it may still be an old one,
    // as after a forget of a settable column.
    return {Natural(value), state < 0};
  }
  // A local change enters through the general column interface, as a replacement of the whole
  // value.
  void Set(ColumnRunTime* column, uint32_t record, uint32_t value) {
    int32_t state = -1;
    Change change = Change::MakeReplace(Change::REPLACE, N(value));
    column->Changed(N(record), state, change);
  }
  // The endpoint and the payload of the client's messages sent since the last call; confirmations are skipped.
  std::vector<std::string> Messages() {
    std::vector<std::string> out;
    for (const QByteArray& token : sent) {
      if (HeadWord(token) & kProtocol_ConfirmBit) continue;
      // The word at byte 4 is the length of the endpoint name, which starts at byte 8. For
      // "Stock-CONNECT-GET-QUESTION" that is 26, so the payload starts at byte 34.
      uint32_t length = HeadWord(token, 4);
      out.push_back(token.mid(8, length).toStdString() + "|" + Hex(token.mid(8 + length)));
    }
    sent.clear();
    return out;
  }
  // A server message run at once: the confirmation that follows releases it.
  void Answer(const std::string& endpoint, const QByteArray& payload, uint32_t id = 1) {
    // Each connection counts its own server messages from 1, and the count runs on when a test
    // closes and reopens the connection.
    Receive(Message(++serverNumber[id], endpoint, payload.toStdString()), id);
    Receive(Confirmation(0), id);
    // Readers of changed records run again here, and may ask new questions while doing so. The
    // bound of 100 rounds ends a test whose recalculations keep causing others.
    for (int guard = 0; guard < 100 && Depend_Recalculate(); ++guard) {
    }
  }

  AutoUnlocker frame_;
  HolderRunTime_Base* naturals = nullptr;
  ColumnRunTime* price = nullptr;
  ColumnRunTime* stock = nullptr;
  ColumnRunTime* other = nullptr;
  MethodRunTime* order = nullptr;
  // Indexed by connection id; slot 0 stays unused.
  uint32_t serverNumber[3] = {0, 0, 0};
};

// The head of a get or set answer: the dependency keys, ended by a 0. Keys({5, 9, 12}) writes 5,
// 9, 12, 0, and Keys({}) writes the lone 0 of an answer without keys. Callers append the record
// and the rest.
ServerToken Keys(std::initializer_list<uint32_t> keys) {
  ServerToken t;
  for (uint32_t key : keys) t.Natural(key);
  t.Natural(0);
  return t;
}

TEST_F(ImportTest, AReadAsksOnceAndTheAnswerMakesTheRecordValid) {
  ColumnReader reader(stock, N(9));
  EXPECT_EQ(std::make_pair(0u, true), Read(stock, 9)) << "the declared column's null, pending";
  EXPECT_EQ(std::make_pair(0u, true), Read(stock, 9));
  // The reader and both reads lead to one question, since a record in the questioning state is not
  // asked for again.
  EXPECT_EQ(std::vector<std::string>{"Stock-CONNECT-GET-QUESTION|09 00 00 00"}, Messages());
  EXPECT_EQ(kImported_Questioning, Of(stock).StateOf(N(9)));

  // Value type 0 with keys 5, 9, 12: the first answer registers the backend and asks for its changes.
  Answer("Stock-CONNECT-GET-ANSWER", Keys({5, 9, 12}).Natural(9).Natural(0).Natural(40));
  EXPECT_TRUE(Logged("Registering backend 1 0 0"));
  EXPECT_EQ(std::vector<std::string>{"CHANGES-QUESTION|00 00 00 00"}, Messages());
  EXPECT_EQ(std::make_pair(40u, false), Read(stock, 9));
  // The reader got the 40 through the recalculation inside Answer, without a read by the test.
  EXPECT_EQ(40u, Natural(reader.value));
  EXPECT_GE(reader.recalculated, 1);
  EXPECT_EQ(kImported_Valid, Of(stock).StateOf(N(9)));
  EXPECT_TRUE(Messages().empty()) << "a valid record is served without asking";

  // The same answer again is an error of the server's: logged, the connection suspended, nothing changed.
  Answer("Stock-CONNECT-GET-ANSWER", Keys({}).Natural(9).Natural(0).Natural(41));
  EXPECT_TRUE(Logged("ImportedColumn communication error - state == VALID"));
  EXPECT_TRUE(Protocol_IsSuspended(1));
  // The 41 was dropped with the refused answer.
  EXPECT_EQ(std::make_pair(40u, false), Read(stock, 9));
}

TEST_F(ImportTest, ValueTypesAndBadAnswers) {
  // After the keys and the record comes the value type: 0 is followed by a value, 1 is null, 2
  // leaves no entry (state 0), and 3 is followed by a change, here 2 and 8, which replaces the
  // value with 8.
  struct Case {
    const char* name;
    ServerToken payload;
    const char* logged;     // null: accepted
    uint32_t state;         // afterwards
    uint32_t value;
  } cases[] = {
      {"null", Keys({}).Natural(3).Natural(1), nullptr, kImported_Valid, 0},
      {"nothing held", Keys({}).Natural(3).Natural(2), nullptr, 0, 0},
      {"a change", Keys({}).Natural(3).Natural(3).Natural(2).Natural(8), nullptr, kImported_Valid, 8},
      {"keys not ascending", Keys({5, 5}).Natural(3).Natural(1), "ReadDependencies", kImported_Questioning, 0},
      {"no record", Keys({}).Natural(0).Natural(1), "recno", kImported_Questioning, 0},
      {"a null value", Keys({}).Natural(3).Natural(0).Natural(0), "value", kImported_Questioning, 0},
      {"an unknown value type", Keys({}).Natural(3).Natural(7), "value type", kImported_Questioning, 0},
  };
  for (Case& c : cases) {
    // A fresh connection per case: a bad answer suspends its connection.
    Protocol_Close(1);
    Open(1);
    // Puts the record into the questioning state, without which the answer would be refused before
    // its value type mattered.
    Read(stock, 3);
    sent.clear();
    Answer("Stock-CONNECT-GET-ANSWER", c.payload);
    if (c.logged) {
      EXPECT_TRUE(Logged(std::string("ImportedColumn communication error - ") + c.logged)) << c.name;
    }
    EXPECT_EQ(c.logged != nullptr, Protocol_IsSuspended(1)) << c.name;
    EXPECT_EQ(c.state, Of(stock).StateOf(N(3))) << c.name;
    // A record without an entry is left unread, as reading it would send a new question.
    if (c.state == kImported_Valid) {
      EXPECT_EQ(std::make_pair(c.value, false), Read(stock, 3)) << c.name;
    }
    // Drops the entry, so the next case starts from nothing. Otherwise the record left valid by
    // the first case would be served without asking, and the next answer refused as already valid.
    Resetable_ResetServer(1);
  }
  // An answer for a record never asked.
  Protocol_Close(1);
  Open(1);
  Answer("Stock-CONNECT-GET-ANSWER", Keys({}).Natural(4).Natural(1));
  EXPECT_TRUE(Logged("ImportedColumn communication error - ! received.Exists Stock-CONNECT-GET-QUESTION 4"));
}

TEST_F(ImportTest, AForgetAsksAgainAndAResetDropsOneServerOnly) {
  ColumnReader reader(stock, N(9));
  Read(other, 9);
  Messages();
  Answer("Stock-CONNECT-GET-ANSWER", Keys({5, 9, 12}).Natural(9).Natural(0).Natural(40));
  Answer("Other-CONNECT-GET-ANSWER", Keys({9}).Natural(9).Natural(0).Natural(50), 2);
  // Discards the questions for changes that the two new backends sent.
  Messages();
  int before = reader.recalculated;

  // Key 9 came with the answers of both servers. This message arrives on connection 1, so it
  // reaches the record of "Stock" and leaves that of "Other" alone.
  Answer("CHANGES-ANSWER", ServerToken().Natural(1).Natural(9).Natural(9).Natural(3));
  // The entry went, the reader read again and so asked again.
  EXPECT_GT(reader.recalculated, before);
  EXPECT_EQ(kImported_Questioning, Of(stock).StateOf(N(9)));
  // A read-only column loses its value with the forget and reads as null; a settable one keeps it,
  // as the test of local changes shows.
  EXPECT_EQ(std::make_pair(0u, true), Read(stock, 9));
  EXPECT_EQ(std::vector<std::string>{"Stock-CONNECT-GET-QUESTION|09 00 00 00"}, Messages());
  EXPECT_EQ(kImported_Valid, Of(other).StateOf(N(9))) << "another server's backend";

  Resetable_ResetServer(1);
  // The reset is called directly, without the recalculation loop of Answer, so the reader has not
  // asked again and the missing entry shows as 0.
  EXPECT_EQ(0u, Of(stock).StateOf(N(9)));
  EXPECT_EQ(kImported_Valid, Of(other).StateOf(N(9)));
  EXPECT_EQ(std::make_pair(50u, false), Read(other, 9));
  ASSERT_EQ(1u, Forgetable_Backends().size());
  EXPECT_EQ(2u, Forgetable_Backends()[0].server);
  EXPECT_FALSE(Resetable_HasLocalChanges(2));
  EXPECT_TRUE(Resetable_HasLocalChanges(1)) << "a settable column and a method are on S1";
}

TEST_F(ImportTest, ASettableColumnsAnswerCarriesTheVersion) {
  Read(price, 3);
  // A settable column's question holds the record and the version held, 0 for a record not yet
  // read.
  EXPECT_EQ(std::vector<std::string>{"Price-CONNECT-GET-QUESTION|03 00 00 00 00 00 00 00"}, Messages());
  // Record 3, value type 0, value 7, then the version. 0xFFFFFFFF is refused as a version, and the
  // record keeps waiting.
  Answer("Price-CONNECT-GET-ANSWER", Keys({}).Natural(3).Natural(0).Natural(7).Natural(0xFFFFFFFF));
  EXPECT_TRUE(Logged("ImportedColumn communication error - version"));
  EXPECT_EQ(kImported_Questioning, Of(price).StateOf(N(3)));
}

TEST_F(ImportTest, LocalChangesAreSentAndComposedWhileASetIsOut) {
  // A record never read: the whole value with version 0 and value type 0.
  Set(price, 4, 10);
  EXPECT_EQ(kImported_Setting, Of(price).StateOf(N(4)));
  EXPECT_EQ(std::make_pair(10u, false), Read(price, 4)) << "a setting record reads as complete";
  // With a set out, further changes are held back and composed: 11 and then 12 become one change
  // to 12, sent after the answer.
  Set(price, 4, 11);
  Set(price, 4, 12);
  // The payload is record 4, version 0, value type 0 and the value 10 (0a).
  EXPECT_EQ(std::vector<std::string>{"Price-CONNECT-SET-QUESTION|04 00 00 00 00 00 00 00 00 00 00 00 0a 00 00 00"},
            Messages());
  EXPECT_EQ(1u, Protocol_PendingWrites());

  // The answer: version 6, no correction; the composed changes go with it.
  Answer("Price-CONNECT-SET-ANSWER", Keys({}).Natural(4).Natural(6).Natural(1));
  // The follow-up carries version 6 from the answer just received and the composed value 12 (0c).
  // The record therefore stays in the setting state instead of turning valid.
  EXPECT_EQ(std::vector<std::string>{"Price-CONNECT-SET-QUESTION|04 00 00 00 06 00 00 00 00 00 00 00 0c 00 00 00"},
            Messages());
  EXPECT_EQ(kImported_Setting, Of(price).StateOf(N(4)));
  // Nothing was composed meanwhile, so this answer ends the exchange and leaves the record valid
  // at version 7.
  Answer("Price-CONNECT-SET-ANSWER", Keys({7}).Natural(4).Natural(7).Natural(1));
  uint32_t version = 0;
  EXPECT_EQ(kImported_Valid, Of(price).StateOf(N(4), &version));
  EXPECT_EQ(7u, version);
  EXPECT_EQ(std::vector<std::string>{"CHANGES-QUESTION|00 00 00 00"}, Messages()) << "key 7 registered the backend";
  EXPECT_EQ(std::make_pair(12u, false), Read(price, 4));

  // Held as current: a change travels with its version; a forget keeps the value and asks again.
  Answer("CHANGES-ANSWER", ServerToken().Natural(1).Natural(7).Natural(7).Natural(1));
  EXPECT_EQ(kImported_Invalid, Of(price).StateOf(N(4)));
  // This read returns the kept 12 as pending and sends the question, with version 7.
  EXPECT_EQ(std::make_pair(12u, true), Read(price, 4));
  EXPECT_EQ(std::vector<std::string>{"Price-CONNECT-GET-QUESTION|04 00 00 00 07 00 00 00"}, Messages());
  // Value type 1 has no value after it, so the 8 is the version, which the next set then carries.
  Answer("Price-CONNECT-GET-ANSWER", Keys({}).Natural(4).Natural(1).Natural(8));
  EXPECT_EQ(std::make_pair(0u, false), Read(price, 4));
  Set(price, 4, 13);
  EXPECT_EQ(std::vector<std::string>{"Price-CONNECT-SET-QUESTION|04 00 00 00 08 00 00 00 00 00 00 00 0d 00 00 00"},
            Messages());

  // A set answer for a record that is not setting fails the stream without a line of its own.
  Answer("Price-CONNECT-SET-ANSWER", Keys({}).Natural(5));
  EXPECT_TRUE(Protocol_IsSuspended(1));
}

TEST_F(ImportTest, ASetAnswersCorrectionIsApplied) {
  Set(price, 2, 10);
  Messages();
  // The server corrects the value to 20.
  Answer("Price-CONNECT-SET-ANSWER", Keys({}).Natural(2).Natural(3).Natural(2).Natural(20));
  // The answer gave version 3, then 2 and 20 where an answer without correction has a 1. The 20
  // replaces the local 10, and with no further change waiting the record is valid.
  EXPECT_EQ(std::make_pair(20u, false), Read(price, 2));
  EXPECT_EQ(kImported_Valid, Of(price).StateOf(N(2)));
}

TEST_F(ImportTest, EveryInvocationIsOneChangeMessageInOrder) {
  uint32_t before = Protocol_PendingWrites();
  // The same record twice, to show that invocations are not merged the way waiting sets of a
  // column are.
  for (uint32_t record : {5u, 5u}) {
    MethodRunTime_Result result = order->Run(N(record));
    ASSERT_NE(nullptr, result.action);
    // Run hands back an action that the caller commits and then deletes.
    result.action->Commit();
    delete result.action;
  }
  // No answer arrives in this test, so both invocations still count as pending.
  EXPECT_EQ(before + 2, Protocol_PendingWrites());
  EXPECT_EQ((std::vector<std::string>{"Order-CONNECT-INVOKE|05 00 00 00", "Order-CONNECT-INVOKE|05 00 00 00"}),
            Messages());
}

}  // namespace
