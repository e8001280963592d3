// The protocol engine against a recording channel: numbering, the message
// memory, confirmations both ways, delayed messages, backends, counters and
// the rules that suspend a connection.
#include <gtest/gtest.h>

#include <string>

#include "connect/blowfish.h"
#include "objects/clients.h"
#include "objects/systemco.h"
#include "protocol_fixture.h"

namespace {

// The endpoint name and payload of a client message token of one backend.
std::string Body(const QByteArray& token, int offset = 4) {
  uint32_t length = HeadWord(token, offset);
  return token.mid(offset + 4, length).toStdString() + "|" + token.mid(offset + 4 + length).toStdString();
}

class ProtocolEngineTest : public ProtocolTest {
 protected:
  Communicable_Writable question{"X-QUESTION"};
  RecordingReadable answer{"X-ANSWER"};
};

TEST_F(ProtocolEngineTest, MessagesAreNumberedAndWrittenAsTokens) {
  Open();
  Send(question, "p1", kCommunicable_Question);
  Send(question, "p2");
  ASSERT_EQ(2u, sent.size());
  EXPECT_EQ("01 00 00 00 0a 00 00 00 58 2d 51 55 45 53 54 49 4f 4e 70 31", Hex(sent[0]));
  EXPECT_EQ(2u, HeadWord(sent[1]));
  EXPECT_EQ("X-QUESTION|p2", Body(sent[1]));
  EXPECT_EQ(1u, Protocol_OutstandingQuestions());
  EXPECT_EQ(1u, Protocol_PendingReads());
  EXPECT_EQ(2u, Protocol_MessageCount());
  EXPECT_EQ(1u, Protocol_Count());
}

// With endpoint compression a name goes whole once per connection and
// backend, then as its place in the move-to-front table.
TEST_F(ProtocolEngineTest, CompressedEndpointsAreOneByteTheSecondTime) {
  Open(1, 1, 0, false, true);
  Send(question, "a");
  Send(question, "b");
  ASSERT_EQ(2u, sent.size());
  EXPECT_EQ("01 00 00 00 ff 0a 00 00 00 58 2d 51 55 45 53 54 49 4f 4e 61", Hex(sent[0]));
  EXPECT_EQ("02 00 00 00 00 62", Hex(sent[1]));
  Receive(ServerToken().Natural(1).Byte(255).Name("X-ANSWER").Text("x"));
  Receive(ServerToken().Natural(0 | kProtocol_ConfirmBit));
  Receive(ServerToken().Natural(2).Byte(0).Text("y"));
  Receive(ServerToken().Natural(0 | kProtocol_ConfirmBit));
  EXPECT_EQ((std::vector<std::string>{"x", "y"}), answer.reads);
  // An index beyond the table names no endpoint.
  Receive(ServerToken().Natural(3).Byte(1));
  EXPECT_TRUE(Logged("Compressable_Readable - recno not identified (3)"));
  EXPECT_TRUE(Logged("oid2 == NATURALNULL"));
  EXPECT_TRUE(Protocol_IsSuspended(1));
  // The idle step gives the payloads' memory back; the tables stay for the connection.
  Protocol_FlushConnections();
  EXPECT_EQ(0u, Connection().payloads.ChunkCount());
  EXPECT_GT(Connection().arena.ChunkCount(), 0u);
  // A new connection starts with empty tables: what it sends again names its endpoint whole.
  sent.clear();
  Open(1, 1, 0, false, true);
  ASSERT_EQ(4u, sent.size());   // and the confirmations of the two answers, written at the close
  EXPECT_EQ(static_cast<char>(0xff), sent[0][4]);
  EXPECT_EQ(0, sent[1][4]);
  EXPECT_EQ(1u | kProtocol_ConfirmBit, HeadWord(sent[2]));
}

// A question to a server without connection is numbered, counted and kept in
// the message memory; the connection, when it comes, sends it.
TEST_F(ProtocolEngineTest, WithoutConnectionMessagesWaitInTheMessageMemory) {
  Send(question, "early", kCommunicable_Question);
  Send(question, "later", kCommunicable_Change);
  EXPECT_EQ(1u, Protocol_PendingReads());
  EXPECT_EQ(1u, Protocol_PendingWrites());
  EXPECT_TRUE(sent.empty());
  Open();
  ASSERT_EQ(2u, sent.size());
  EXPECT_EQ(1u, HeadWord(sent[0]));
  EXPECT_EQ("X-QUESTION|early", Body(sent[0]));
  EXPECT_EQ(2u, HeadWord(sent[1]));
  Receive(Confirmation(1));
  Receive(Confirmation(2));
  EXPECT_EQ(0u, Protocol_PendingReads());
  EXPECT_EQ(0u, Protocol_OutstandingQuestions());
  EXPECT_EQ(0u, Protocol_PendingWrites());
  EXPECT_EQ(4u, Protocol_MessageCount());   // two sent, two confirmed
}

TEST_F(ProtocolEngineTest, QuestionsToTheFilerAreOutstandingButNotPendingReads) {
  Client_Clear();
  Client_RegisterServer("S1");
  uint32_t filer = Client_RegisterServer("FILER");
  Send(question, "f", kCommunicable_Question, filer);
  EXPECT_EQ(1u, Protocol_OutstandingQuestions());
  EXPECT_EQ(0u, Protocol_PendingReads());
  Open(filer);
  Receive(Confirmation(1), filer);
  EXPECT_EQ(0u, Protocol_OutstandingQuestions());
  Client_Clear();
}

TEST_F(ProtocolEngineTest, TheSystemValuesReadTheCounters) {
  Open();
  Send(question, "q", kCommunicable_Question);
  Send(question, "c", kCommunicable_Change);
  EXPECT_EQ(1u, SystemColumn_FindGetter("Protocol::Count")());
  EXPECT_EQ(1u, SystemColumn_FindGetter("Protocol::PendingReads")());
  EXPECT_EQ(1u, SystemColumn_FindGetter("Protocol::PendingWrites")());
  EXPECT_EQ(2u, SystemColumn_FindGetter("Protocol::MessageCount")());
  EXPECT_EQ(1u, SystemColumn_FindGetter("Protocol::PendingServers")());
  EXPECT_EQ(1u, SystemColumn_FindGetter("Protocol::PendingServerCounts")());
  EXPECT_GT(Protocol_MessageMemorySize(), 0u);
  Protocol_FlushConnections();
  EXPECT_EQ(0u, Protocol_MessageMemorySize());
  Protocol_Destroy();
  EXPECT_EQ(0u, SystemColumn_FindGetter("Protocol::PendingReads")());
  Protocol_Initialize();
}

// The server's messages on one backend whose last received number is 5.
class ProtocolReceiveTest : public ProtocolEngineTest {
 protected:
  void SetUp() override {
    ProtocolEngineTest::SetUp();
    Open();
    for (uint32_t n = 1; n <= 5; ++n) {
      Receive(Message(n, "X-ANSWER", "a" + std::to_string(n)));
      Receive(Confirmation(0));
    }
    answer.reads.clear();
  }
};

TEST_F(ProtocolReceiveTest, AGapSuspends) {
  Receive(Message(7, "X-ANSWER", "seven"));
  EXPECT_TRUE(Logged("mid=7 lr=5 cid=1 backend=0"));
  EXPECT_TRUE(Logged("CommunicationError: Suspending ip=unknown"));
  EXPECT_TRUE(Protocol_IsSuspended(1));
  Receive(Message(6, "X-ANSWER", "six"));
  Receive(Confirmation(0));
  EXPECT_TRUE(answer.reads.empty());   // a suspended connection ignores every token
  EXPECT_TRUE(Protocol_DeleteIfSuspended(1));
  EXPECT_TRUE(Logged("Deleting suspended connection"));
  EXPECT_FALSE(Protocol_HasConnection(1));
  EXPECT_TRUE(channelDeleted);
}

TEST_F(ProtocolReceiveTest, AnOldMessageRunsReadOnlyAndTheNextWaitsForAConfirmation) {
  Receive(Message(5, "X-ANSWER", "again"));
  EXPECT_EQ(std::vector<std::string>{"ro:again"}, answer.reads);
  Receive(Message(6, "X-ANSWER", "six"));
  EXPECT_EQ(1u, answer.reads.size());   // held as the delayed message
  sent.clear();
  Receive(Confirmation(0));
  EXPECT_EQ("six", answer.reads.back());
  EXPECT_TRUE(sent.empty());
  // The next idle step confirms 1 to 6: the numbers of the server's messages.
  Protocol_FlushConnections();
  ASSERT_EQ(6u, sent.size());
  for (uint32_t n = 1; n <= 6; ++n) EXPECT_EQ(n | kProtocol_ConfirmBit, HeadWord(sent[n - 1])) << n;
  EXPECT_FALSE(Protocol_IsSuspended(1));
}

TEST_F(ProtocolReceiveTest, ADuplicateDelayedMessageSuspends) {
  Receive(Message(6, "X-ANSWER", "six"));
  Receive(Message(6, "X-ANSWER", "six"));
  EXPECT_TRUE(Logged("Duplicate delayed messages!"));
  EXPECT_TRUE(Protocol_IsSuspended(1));
}

// Last received grows only when the delayed message runs: 7 behind a waiting 6 is a gap.
TEST_F(ProtocolReceiveTest, AMessageBehindTheDelayedOneIsAGap) {
  Receive(Message(6, "X-ANSWER", "six"));
  Receive(Message(7, "X-ANSWER", "seven"));
  EXPECT_TRUE(Logged("mid=7 lr=5 cid=1 backend=0"));
  EXPECT_TRUE(Protocol_IsSuspended(1));
}

TEST_F(ProtocolReceiveTest, AnInvalidationAnswerRunsAtOnce) {
  RecordingReadable changes("CHANGES-ANSWER");
  Receive(Message(6, "CHANGES-ANSWER", "c"));
  EXPECT_EQ(std::vector<std::string>{"c"}, changes.reads);
  Receive(Message(7, "X-ANSWER", "seven"));   // 6 was taken: 7 is next
  EXPECT_FALSE(Protocol_IsSuspended(1));
}

TEST_F(ProtocolReceiveTest, ANoticeClearsThePendingReportAndCountsAsReceived) {
  EXPECT_EQ(1u, Protocol_PendingServers());
  Receive(Notice(6));
  EXPECT_EQ(0u, Protocol_PendingServers());
  EXPECT_EQ(0u, Protocol_PendingServerCounts());
  Receive(Message(7, "X-ANSWER", "seven"));
  EXPECT_FALSE(Protocol_IsSuspended(1));
}

TEST_F(ProtocolReceiveTest, AnUnhandledMessageIsAnsweredThroughTheAnswerWritable) {
  Communicable_Writable replies("Y-REPLY");
  RecordingReadable asked("Y-ASK", &replies);
  asked.answer = true;
  Receive(Message(6, "Y-ASK", "why"));
  sent.clear();
  Receive(Confirmation(0));
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ("Y-REPLY|re:why@unknown", Body(sent[0]));
}

// Every malformed token is logged with its line and suspends the connection;
// nothing runs and the process goes on.
TEST_F(ProtocolReceiveTest, MalformedTokensSuspendWithTheirLine) {
  struct Case {
    const char* what;
    QByteArray token;
    const char* line;
  };
  RecordingReadable failing("F-ANSWER");
  failing.fail = true;
  RecordingReadable leaving("L-ANSWER");
  leaving.leave = 1;
  const Case cases[] = {
      {"empty", QByteArray(), "! msg.IsOk()"},
      {"three bytes", QByteArray("\x06\x00\x00", 3), "! msg.IsOk()"},
      {"name longer than the token", ServerToken().Natural(6).Natural(1000).Text("X-ANSWER"),
       "oid2 == NATURALNULL"},
      {"unknown endpoint", Message(6, "NOBODY", ""), "Cannot find communicable object NOBODY"},
      {"notice with a body", ServerToken().Natural(6 | kProtocol_NoticeBit).Byte(1), "! msg.Exhausted() podruhe"},
      {"confirmation with a body", ServerToken(Confirmation(1)).Byte(1), "! msg.IsOk() || ! msg.Exhausted()"},
      {"count cut short", ServerToken().Natural(1 | kProtocol_ConfirmBit | kProtocol_NoticeBit).Byte(1),
       "! msg.IsOk() || ! msg.Exhausted()"},
      {"payload refused", Message(5, "F-ANSWER", "x"), "! msg.IsOk() poctvrte unknown F-ANSWER"},
      {"payload left over", Message(5, "L-ANSWER", "xy"), "! msg.Exhausted() potreti"},
  };
  for (const Case& c : cases) {
    Protocol_Close(1);
    Open();
    Receive(c.token);
    EXPECT_TRUE(Protocol_IsSuspended(1)) << c.what;
    EXPECT_TRUE(Logged(c.line)) << c.what;
  }
  EXPECT_TRUE(answer.reads.empty());
}

// The oldest queued message is number 42.
class ProtocolConfirmTest : public ProtocolEngineTest {
 protected:
  void SetUp() override {
    ProtocolEngineTest::SetUp();
    Open();
    for (int i = 1; i <= 42; ++i) Send(question, "q", kCommunicable_Question);
    for (uint32_t n = 1; n <= 41; ++n) Receive(Confirmation(n));
    ASSERT_EQ(1u, Protocol_PendingReads());
    ASSERT_EQ(42u, Connection().head->number);
  }
};

TEST_F(ProtocolConfirmTest, AnEarlierNumberChangesNothing) {
  Receive(Confirmation(40));
  EXPECT_FALSE(Protocol_IsSuspended(1));
  EXPECT_EQ(42u, Connection().head->number);
  EXPECT_EQ(1u, Protocol_PendingReads());
}

TEST_F(ProtocolConfirmTest, ALaterNumberSuspendsAndKeepsTheMessage) {
  Receive(Confirmation(43));
  EXPECT_TRUE(Logged("mid != pop.second.messageid"));
  EXPECT_TRUE(Protocol_IsSuspended(1));
  EXPECT_EQ(1u, Protocol_PendingReads());
  // Closed, the message goes to the message memory and the next connection sends it again.
  Protocol_Close(1);
  sent.clear();
  Open();
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ(42u, HeadWord(sent[0]));
}

TEST_F(ProtocolConfirmTest, TheMatchingNumberWithACountSetsThePendingReport) {
  Receive(ConfirmationWithCount(42, 12));
  EXPECT_FALSE(Protocol_IsSuspended(1));
  EXPECT_EQ(nullptr, Connection().head);
  EXPECT_EQ(0u, Protocol_PendingReads());
  EXPECT_EQ(12u, Protocol_PendingServerCounts());
  EXPECT_EQ(1u, Protocol_PendingServers());
  Send(question, "q", kCommunicable_Question);
  Receive(Confirmation(43));   // a plain confirmation clears it
  EXPECT_EQ(0u, Protocol_PendingServers());
  EXPECT_EQ(0u, Protocol_PendingServerCounts());
}

TEST_F(ProtocolEngineTest, ClosingStoresTheUnconfirmedMessagesAndTheNextConnectionSendsThemAgain) {
  Open();
  Send(question, "a");
  Send(question, "b");
  Send(question, "c");
  Protocol_Close(1);
  EXPECT_TRUE(channelDeleted);
  sent.clear();
  Open();
  ASSERT_EQ(3u, sent.size());
  EXPECT_EQ(1u, HeadWord(sent[0]));
  EXPECT_EQ("X-QUESTION|c", Body(sent[2]));
  EXPECT_EQ(3u, HeadWord(sent[2]));
}

// The queue goes to the message memory at every idle step and comes back
// with the next send: what was sent is not sent again on the same connection.
TEST_F(ProtocolEngineTest, TheIdleFlushKeepsWhatWasSent) {
  Open();
  Send(question, "a");
  Send(question, "b");
  Protocol_FlushConnections();
  Protocol_SaveState();
  EXPECT_FALSE(Connection().loaded);
  sent.clear();
  Send(question, "c");
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ(3u, HeadWord(sent[0]));
  Receive(Confirmation(1));
  Receive(Confirmation(2));
  Receive(Confirmation(3));
  EXPECT_EQ(nullptr, Connection().head);
  EXPECT_FALSE(Logged("WRONG UNSENT"));
}

TEST_F(ProtocolEngineTest, AfterACleanStopNumberingSkipsTheRangeThatMayBeLost) {
  for (int i = 0; i < 120; ++i) Send(question, "q");
  Restart(true);
  EXPECT_TRUE(Logged("Skipping messages 121 to 10120 for cid=1"));
  Open();
  ASSERT_EQ(120u, sent.size());   // the stored ones, with their numbers
  EXPECT_EQ(120u, HeadWord(sent.back()));
  Send(question, "next");
  EXPECT_EQ(10121u, HeadWord(sent.back()));
}

// A process that dies saves nothing at idle; every number it may have used
// is still skipped, however many it used since the last save.
TEST_F(ProtocolEngineTest, AfterACrashNoNumberIsUsedTwice) {
  Send(question, "q");
  Restart(false);
  Send(question, "q");
  uint32_t firstAfterCrash = Protocol_GetEngine()->GetConnectionState(1, false).outCounter;
  EXPECT_EQ(10002u, firstAfterCrash);   // 1 was saved at once; 2 .. 10001 may be lost
  for (int i = 0; i < 10005; ++i) Send(question, "q");
  uint32_t used = Protocol_GetEngine()->GetConnectionState(1, false).outCounter;
  Restart(false);
  Open();
  Send(question, "q");
  EXPECT_GT(HeadWord(sent.back()), used);
}

TEST_F(ProtocolEngineTest, ResetServerForgetsQueuedChangesAndPendingReports) {
  for (int i = 0; i < 5; ++i) Send(question, "c", kCommunicable_Change);
  Open();
  Protocol_FlushConnections();
  EXPECT_EQ(5u, Protocol_PendingWrites());
  EXPECT_EQ(1u, Protocol_PendingServers());
  Protocol_Close(1);
  Protocol_ResetServer(1);
  EXPECT_EQ(0u, Protocol_PendingWrites());
  EXPECT_EQ(0u, Protocol_PendingServers());
  sent.clear();
  Open();
  EXPECT_TRUE(sent.empty());   // the queued messages were dropped
  Send(question, "new");
  EXPECT_EQ(1u, HeadWord(sent.back()));   // numbering starts again
}

TEST_F(ProtocolEngineTest, ResetOfAServerWithoutStateIsEmpty) {
  Protocol_ResetServer(9);
  EXPECT_EQ(0u, Protocol_PendingWrites());
  EXPECT_FALSE(Protocol_HasConnection(9));
}

TEST_F(ProtocolEngineTest, ResetOfAServerRoleIdIsAnInternalError) {
  EXPECT_DEATH(Protocol_ResetServer(0x80000001u), "Error #7pr2777");
}

TEST_F(ProtocolEngineTest, AStaleChannelEventIsIgnored) {
  Open();
  size_t old = Magic();
  Open();   // a new connection for the same id
  Protocol_ConnectionBroken(1, old);
  EXPECT_TRUE(Protocol_HasConnection(1));
  Protocol_ConnectionBroken(1, Magic());
  EXPECT_FALSE(Protocol_HasConnection(1));
}

TEST_F(ProtocolEngineTest, TheStoredMessageHasTheDocumentedLayout) {
  Communicable_Writable* endpoint = &question;
  Protocol_Message message{};
  message.endpoint = endpoint;
  uint8_t payload[] = {'a', 'b'};
  message.payload = payload;
  message.payloadLength = 2;
  message.number = 3;
  message.kind = kCommunicable_Question;
  message.hasPayload = 1;
  Protocol_ConnectionState& state = Protocol_GetEngine()->GetConnectionState(5, true);
  Protocol_GetEngine()->StoreMessage(5, state, message);
  Store_DataReader& reader = Store_ReadBlock(0, state.memoryHead, true);
  std::string bytes(29, '\0');
  reader.Read(bytes.data(), 29);
  uint32_t number = endpoint->Number();
  std::string expected = std::string(reinterpret_cast<const char*>(&number), 4) +
                         std::string("\x03\x00\x00\x00\x02\x00\x00\x00\x00\x00\x00\x02\x00\x00\x00\x02\x00\x00\x00"
                                     "ab\x00\x00\x00\x00",
                                     25);
  EXPECT_EQ(QByteArray::fromStdString(expected).toHex(' '), QByteArray::fromStdString(bytes).toHex(' '));
}

// Three backends, preferred backend B, a batch limit of 4.
class ProtocolBackendTest : public ProtocolEngineTest {
 protected:
  void SetUp() override {
    ProtocolEngineTest::SetUp();
    static Protocol_RunHooks hooks{};
    hooks.preferredBackend = [] { return uint8_t{2}; };
    Protocol_SetRunHooks(&hooks);
  }
};

TEST_F(ProtocolBackendTest, UnboundMessagesGoRoundTheBackendsInBatches) {
  for (int i = 0; i < 10; ++i) Send(question, "m" + std::to_string(i));
  Open(1, 3, 4);
  ASSERT_EQ(5u, sent.size());
  const uint8_t expected[] = {2, 3, 1, 2};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(expected[i], static_cast<uint8_t>(sent[i][0])) << i;
  EXPECT_EQ("00", Hex(sent[4]));   // the preferred-backend question
  int flagged = 0;
  for (Protocol_Message* m = Connection().head; m; m = m->next) flagged += m->batch ? 1 : 0;
  EXPECT_EQ(1, flagged);
  EXPECT_TRUE(Connection().head->next->next->next->batch);
  EXPECT_TRUE(Connection().blocked);
  // The answer: backend 3 takes the next batch.
  sent.clear();
  Receive(ServerToken().Byte(0).Byte(3));
  ASSERT_EQ(5u, sent.size());
  EXPECT_EQ(3, sent[0][0]);
  EXPECT_EQ(1, sent[1][0]);
  EXPECT_EQ("00", Hex(sent[4]));
}

// On a connection without TLS every token is enciphered whole: the one-byte
// question is only a tail, inverted.
TEST_F(ProtocolEngineTest, ThePreferredBackendQuestionGoesEncipheredAsFF) {
  Blowfish_SetConstant(0x0123456789ABCDEFull);
  Send(question, "m");
  Open(1, 3, 4, false, false, false);
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ("ff", Hex(sent[0]));
  // The answer comes enciphered too; the message then goes to backend 2.
  Blowfish_State cipher;
  Blowfish_Init(cipher, 7, 9);
  QByteArray answer("\x00\x02", 2);
  Blowfish_EncipherToken(cipher, 2, reinterpret_cast<uint8_t*>(answer.data()));
  Receive(answer);
  ASSERT_EQ(2u, sent.size());
  QByteArray plain = sent[1];
  Blowfish_DecipherToken(cipher, static_cast<uint32_t>(plain.size()), reinterpret_cast<uint8_t*>(plain.data()));
  EXPECT_EQ(2, plain[0]);
  EXPECT_EQ(1u, HeadWord(plain, 1));
  Blowfish_ClearConstant();
}

TEST_F(ProtocolBackendTest, ABoundMessageGoesOnlyBeforeTheFirstUnboundWhileBlocked) {
  Send(question, "bound-before", kCommunicable_Plain, 1, 3);
  Open(1, 3, 1);
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ(3, sent[0][0]);
  Send(question, "u1");   // goes to 2, closes the batch
  Send(question, "u2");   // blocks
  Send(question, "bound-after", kCommunicable_Plain, 1, 3);
  ASSERT_EQ(3u, sent.size());
  EXPECT_EQ(2, sent[1][0]);
  EXPECT_EQ("00", Hex(sent[2]));
}

TEST_F(ProtocolBackendTest, APreferredBackendBeyondTheCountSuspends) {
  Open(1, 3, 4);
  Receive(ServerToken().Byte(0).Byte(4));
  EXPECT_TRUE(Logged("! msg.IsOk() || ! msg.Exhausted() (0)"));
  EXPECT_TRUE(Protocol_IsSuspended(1));
}

TEST_F(ProtocolBackendTest, EveryBackendIsPendingUntilItReports) {
  Open(1, 3, 4);
  EXPECT_EQ(3u, Protocol_PendingServers());
  EXPECT_EQ(3u, Protocol_PendingServerCounts());
  Receive(Notice(1, 2));
  EXPECT_EQ(2u, Protocol_PendingServers());
  Protocol_Close(1);
  Open(1, 3, 4, true);   // per-server pending: index 0 alone
  EXPECT_EQ(3u, Protocol_PendingServers());
}

TEST_F(ProtocolBackendTest, ConfirmationsAndDelayedMessagesAreKeptPerBackend) {
  Open(1, 3, 4);
  Receive(Message(1, "X-ANSWER", "on2", 2));
  Receive(Message(1, "X-ANSWER", "on3", 3));
  Receive(Confirmation(0, 3));
  EXPECT_EQ(std::vector<std::string>{"on3"}, answer.reads);
  Receive(Confirmation(0, 2));
  EXPECT_EQ("on2", answer.reads.back());
  sent.clear();
  Protocol_FlushConnections();
  ASSERT_EQ(2u, sent.size());
  EXPECT_EQ("02 01 00 00 80", Hex(sent[0]));
  EXPECT_EQ("03 01 00 00 80", Hex(sent[1]));
}

}  // namespace
