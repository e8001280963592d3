// The protocol engine and the client against the test peer at the protocol
// level, over loopback TCP with the cipher and endpoint compression:
// numbering, delayed execution, confirmations both ways, the preferred
// backend, the message memory across a restart, suspension and resets.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "connect/blowfish.h"
#include "connect/client.h"
#include "connect/connect_modules.h"
#include "connect/connect_support.h"
#include "objects/clients.h"
#include "objects/systemco.h"
#include "persist/fastmem_new.h"
#include "protocol_fixture.h"
#include "testpeer/protopeer.h"
#include "testpeer/testpeer.h"

using testing::HasSubstr;

namespace {

constexpr uint64_t kConstant = 0x0123456789ABCDEFull;

Client_Address peerAddress;
bool PeerLookup(const std::string&, Client_Address& address) {
  address = peerAddress;
  return !address.host.empty();
}

uint32_t fakeMs = 1000;
uint32_t FakeUptime() { return fakeMs; }

class ProtocolPeerTest : public DataDirTest {
 protected:
  void SetUp() override {
    ConnectTest_EnsureApplication();
    FastMemory_ClearChunkSize();
    Alarm_SetUptimeClock(FakeUptime);
    Run_SetDataFileStamp(4662);
    Blowfish_SetConstant(kConstant);
    Client_Clear();
    Client_SetAddressLookup(&PeerLookup);
    StartModules();
    ASSERT_TRUE(peer_.Listen());
    peerAddress.host = peer_.Address().toStdString();
    peerAddress.port = peer_.Port();
  }
  void TearDown() override {
    StopModules();
    Client_SetAddressLookup(nullptr);
    Client_Clear();
    peerAddress = Client_Address();
    Blowfish_ClearConstant();
    Alarm_SetUptimeClock(nullptr);
    ConnectTest_FlushDeletes();
  }

  // The run's start and stop hooks of the modules this needs, in the run's order.
  void StartModules() { ConnectTest_StartModules(kConstant); }
  void StopModules() { ConnectTest_StopModules(); }
  // A clean stop of the process and a new start over the same data file.
  void Restart() {
    Client_StopAll();
    Protocol_FlushConnections();
    Protocol_SaveState();
    Store_FlushAll();
    StopModules();
    ConnectTest_FlushDeletes();
    StartModules();
  }

  // The client connects and the handshake ends with this reply.
  void Connect(const QByteArray& reply, uint32_t backends = 1) {
    protocol_.Configure(backends, true, true, 7, 9, kConstant);
    peer_.SetReply(reply);
    if (!Client_IsStarted())
      Client_Start();
    else
      Client_Find(1)->Connect();
    ASSERT_TRUE(testpeer::WaitFor([] { return Client_Find(1) && Client_Find(1)->GetState() == Client::kHandedOver; }))
        << Warnings();
    ASSERT_TRUE(Protocol_HasConnection(1));
  }
  void Ask(const std::string& payload, uint8_t kind = kCommunicable_Question, uint8_t backend = 0) {
    WriteToken token(payload.data(), static_cast<uint32_t>(payload.size()));
    Communicable_Writable_Send(question_, token, kind, 1, backend);
  }
  bool WaitMessages(size_t n) {
    return testpeer::WaitFor([&] { return protocol_.Messages().size() >= n; });
  }
  std::string Warnings() { return ZuvTest_ReadFile(dir_.File("warnings.log")); }

  testpeer::Peer peer_{testpeer::Peer::kTcp};
  testpeer::ProtocolPeer protocol_{peer_};
  Communicable_Writable question_{"X-QUESTION"};
  RecordingReadable answer_{"X-ANSWER"};
};

TEST_F(ProtocolPeerTest, QuestionAnswerAndConfirmationsBothWays) {
  Connect(testpeer::ReplyAssign(7, 9, 1, 0, 0));
  Ask("q1");
  Ask("q2");
  ASSERT_TRUE(WaitMessages(2));
  std::vector<testpeer::ClientToken> messages = protocol_.Messages();
  EXPECT_EQ(1u, messages[0].number);
  EXPECT_EQ("X-QUESTION", messages[0].endpoint.toStdString());
  EXPECT_EQ("q1", messages[0].payload.toStdString());
  EXPECT_EQ(2u, messages[1].number);
  EXPECT_EQ(2u, SystemColumn_FindGetter("Protocol::PendingReads")());

  // The answer waits for the server's next confirmation, which also confirms q1.
  protocol_.SendMessage(0, "X-ANSWER", "a1");
  protocol_.SendConfirmationWithCount(0, 1, 12);
  ASSERT_TRUE(testpeer::WaitFor([&] { return answer_.reads.size() == 1; }));
  EXPECT_EQ("a1", answer_.reads[0]);
  EXPECT_EQ(1u, Protocol_PendingReads());
  EXPECT_EQ(12u, SystemColumn_FindGetter("Protocol::PendingServerCounts")());
  protocol_.SendConfirmation(0, 2);
  ASSERT_TRUE(testpeer::WaitFor([] { return Protocol_PendingReads() == 0; }));
  EXPECT_EQ(0u, Protocol_PendingServers());
  EXPECT_EQ(0u, Protocol_OutstandingQuestions());

  // The idle step confirms the server's message, by its number.
  Protocol_FlushConnections();
  ASSERT_TRUE(testpeer::WaitFor([&] { return protocol_.Confirmations().size() == 1; }));
  EXPECT_EQ(1u, protocol_.Confirmations()[0].number);
  EXPECT_TRUE(protocol_.Reused().empty());
}

TEST_F(ProtocolPeerTest, ThePreferredBackendExchange) {
  protocol_.preferredAnswer = 3;
  Connect(testpeer::ReplyAssign(7, 9, 3, 0, 2), 3);
  Ask("a");
  Ask("b");
  Ask("c");
  ASSERT_TRUE(WaitMessages(3));
  std::vector<testpeer::ClientToken> messages = protocol_.Messages();
  EXPECT_EQ(3, messages[0].backend);
  EXPECT_EQ(1, messages[1].backend);   // the batch of 2 ends here
  EXPECT_EQ(3, messages[2].backend);   // after a second question
  int questions = 0;
  for (const testpeer::ClientToken& token : protocol_.Received())
    questions += token.kind == testpeer::ClientToken::kPreferredQuestion ? 1 : 0;
  EXPECT_EQ(2, questions);
  EXPECT_EQ(3u, Protocol_PendingServers());   // every backend until it reports
}

// Unconfirmed messages survive a stop in the message memory and go again,
// with their numbers; new numbering skips the range that may be lost.
TEST_F(ProtocolPeerTest, TheMessageMemoryAcrossARestart) {
  Connect(testpeer::ReplyAssign(7, 9, 1, 0, 0));
  Ask("one");
  Ask("two", kCommunicable_Change);
  Ask("three");
  ASSERT_TRUE(WaitMessages(3));
  Restart();
  EXPECT_THAT(Warnings(), HasSubstr("Skipping messages 4 to 10003 for cid=1"));
  EXPECT_EQ(2u, Protocol_PendingReads());
  EXPECT_EQ(1u, Protocol_PendingWrites());
  protocol_.Forget();
  Connect(testpeer::ReplyAccept(0));
  ASSERT_TRUE(WaitMessages(3));
  std::vector<testpeer::ClientToken> again = protocol_.Messages();
  EXPECT_EQ(1u, again[0].number);
  EXPECT_EQ("three", again[2].payload.toStdString());
  Ask("four");
  ASSERT_TRUE(WaitMessages(4));
  EXPECT_EQ(10004u, protocol_.Messages()[3].number);
  EXPECT_TRUE(protocol_.Reused().empty());
  protocol_.SendConfirmation(0, 1);
  protocol_.SendConfirmation(0, 2);
  ASSERT_TRUE(testpeer::WaitFor([] { return Protocol_PendingWrites() == 0; }));
}

TEST_F(ProtocolPeerTest, ABadTokenSuspendsAndTheClientDropsTheConnection) {
  Connect(testpeer::ReplyAssign(7, 9, 1, 0, 0));
  Ask("q");
  ASSERT_TRUE(WaitMessages(1));
  // Message 5 where 1 is next: a gap.
  protocol_.SendRawToken(testpeer::Bytes().Natural(5).Byte(255).Block("X-ANSWER").data);
  ASSERT_TRUE(testpeer::WaitFor([] { return Protocol_IsSuspended(1); }));
  EXPECT_THAT(Warnings(), HasSubstr("mid=5 lr=0 cid=1 backend=0"));
  EXPECT_THAT(Warnings(), HasSubstr("CommunicationError: Suspending ip=unknown"));
  fakeMs += 2001;
  Client_MainStep();
  EXPECT_FALSE(Protocol_HasConnection(1));
  EXPECT_EQ(Client::kRefused, Client_Find(1)->GetState());
  EXPECT_EQ(1u, SystemColumn_FindGetter("Client::ClashCount")());
  EXPECT_THAT(Warnings(), HasSubstr("Deleting suspended connection"));
  EXPECT_EQ(1u, Protocol_PendingReads());   // the question waits in the message memory
}

// A server that lost its memory refuses the stored signature with the soft
// clash; the client forgets the server's numbering and queued messages and
// connects without a signature, and the new one keys the cipher from then on.
TEST_F(ProtocolPeerTest, AServerThatLostItsMemoryIsGreetedAgainWithoutASignatureAndNumbersFromOne) {
  protocol_.Configure(1, true, true, 0, 0, kConstant);
  peer_.KeepSignatures(7, 9);
  Client_Start();
  ASSERT_TRUE(testpeer::WaitFor([] { return Client_Find(1) && Client_Find(1)->GetState() == Client::kHandedOver; }));
  Ask("old", kCommunicable_Question);
  ASSERT_TRUE(WaitMessages(1));
  EXPECT_EQ("old", protocol_.Messages()[0].payload.toStdString());
  Client_Find(1)->Disconnect();

  peer_.LoseMemory();
  protocol_.Forget();
  Client_Find(1)->Connect();
  ASSERT_TRUE(testpeer::WaitFor(
      [&] { return peer_.Headers().size() == 3 && Client_Find(1)->GetState() == Client::kHandedOver; }))
      << Warnings();
  EXPECT_THAT(Warnings(), HasSubstr("Clash resolved with SoftReset"));
  EXPECT_EQ(7u, testpeer::ParseHeader(peer_.Headers()[1]).value1);
  EXPECT_EQ(0u, testpeer::ParseHeader(peer_.Headers()[2]).value1);
  EXPECT_EQ(8u, Client_GetSignature(1).value1);
  EXPECT_EQ(10u, Client_GetSignature(1).value2);
  EXPECT_EQ(0u, Protocol_PendingReads());
  EXPECT_EQ(0u, Client_ClashCount());
  Ask("new");
  ASSERT_TRUE(WaitMessages(1));
  ASSERT_EQ(1u, protocol_.Messages().size());
  EXPECT_EQ(1u, protocol_.Messages()[0].number);
  EXPECT_EQ("new", protocol_.Messages()[0].payload.toStdString());
}

}  // namespace
