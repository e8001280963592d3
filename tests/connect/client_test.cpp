// The client against the test peer: the header, every reply kind, the
// signature store across reconnects and restarts, clashes and soft resets,
// the countdown, and damaged replies.
#include "connect/client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "connect/blowfish.h"
#include "connect/connect_support.h"
#include "objects/clients.h"
#include "objects/systemco.h"
#include "persist/fastmem_new.h"
#include "persist/store.h"
#include "platform/setup.h"
#include "support/tempdir.h"
#include "testpeer/testpeer.h"
#include "util/alarm.h"

using testing::HasSubstr;
using testing::Not;

namespace {

// The address every server gets: the current peer's.
Client_Address peerAddress;
// The server name is ignored, so S1, S2 and FILER all lead to the current peer. With an empty
// host, as TearDown leaves it, the lookup fails.
bool PeerLookup(const std::string&, Client_Address& address) {
  address = peerAddress;
  return !address.host.empty();
}

// What the client handed to the protocol, and the protocol's answers.
struct FakeProtocol {
  // The arguments of one handover, kept so that a test can check them later.
  struct Opened {
    uint32_t id, backends, value1, value2, limit;
    bool encipher, pending;
    uint8_t compression;
  };
  std::vector<Opened> opened;
  std::map<uint32_t, Channel*> live;  // the open connections' channels, by id
  QList<QByteArray> tokens;
  ConnectTest_Receiver sink;  // the channels' receiver after the handover, as the application object is
  // The ids each hook was called with, in the order of the calls, so a doubled call shows as a
  // second entry.
  std::vector<uint32_t> asked, reset, resetImported, closed;
  // This and localChanges are the answers a soft reset depends on: 1 with local changes has it
  // refused, 0 with local changes lets it through.
  uint32_t pendingWrites = 0;
  bool localChanges = false;
  bool suspended = false;

  ~FakeProtocol() { DeleteChannels(); }
  // Clearing the map makes a second call harmless: TearDown calls this first and the destructor
  // again.
  void DeleteChannels() {
    for (auto& entry : live) delete entry.second;
    live.clear();
  }
  // An id without a channel is allowed: live[id] makes a null entry, delete ignores it and erase
  // removes it.
  void Drop(uint32_t id) {
    delete live[id];
    live.erase(id);
  }
};
// The hooks are plain function pointers and capture nothing, so they reach the running test's
// protocol through this. It must be set whenever a hook can be called.
FakeProtocol* fake = nullptr;

// The entries are matched by position alone. Several share the signature void(uint32_t), so
// exchanging two of those would compile and record ids in the wrong list.
const Client_ProtocolHooks kFakeHooks = {
    [](Channel* channel, uint32_t id, const char*, uint32_t backends, uint32_t value1, uint32_t value2,
       bool encipher, uint8_t compression, bool pending, uint32_t limit) {
      // Filled in the struct's order, which is not the hook's: limit comes before the flags and
      // compression comes last.
      fake->opened.push_back({id, backends, value1, value2, limit, encipher, pending, compression});
      // On a reconnect the id may still have its earlier channel, which would leak if the map
      // entry were just overwritten.
      fake->Drop(id);
      fake->live[id] = channel;
      // From here on the channel's events go to the sink and no longer to the Client that did the
      // handshake.
      channel->SetReceiver(&fake->sink);
    },
    [](uint32_t, size_t, const QByteArray& token) { fake->tokens.append(token); },
    [](uint32_t id) { return fake->live.count(id) != 0; },
    [](uint32_t id) {
      // The channel is already deleted when the caller hears true.
      if (!fake->suspended) return false;
      fake->Drop(id);
      return true;
    },
    [](uint32_t id) {
      fake->closed.push_back(id);
      fake->Drop(id);
    },
    [](uint32_t id) { fake->reset.push_back(id); },
    [] { return fake->pendingWrites; },
    [](uint32_t id) { fake->asked.push_back(id); },
    [](uint32_t) { return fake->localChanges; },
    [](uint32_t id) { fake->resetImported.push_back(id); },
};

QByteArray Hex(const char* hex) { return QByteArray::fromHex(hex); }

// Runs the client module with a real data file and real sockets, and with a fake only for the
// protocol behind it. SetUp leaves the module initialised but not started; StartWith gives it a
// listening peer and starts it, and WaitState runs the event loop until client 1 reaches a state.
// What the client then did is read from protocol_, the peer's recorded headers and the log.
class ClientTest : public DataDirTest {
 protected:
  void SetUp() override {
    ConnectTest_EnsureApplication();
    FastMemory_ClearChunkSize();
    // The stamp becomes part of the data file's name, so it is set before Persist_Start opens the
    // file.
    Run_SetDataFileStamp(4661);
    Persist_Start();
    Blowfish_SetConstant(0x0123456789ABCDEFull);
    fake = &protocol_;
    Client_SetProtocolHooks(&kFakeHooks);
    Client_SetAddressLookup(&PeerLookup);
    Client_Clear();
    // The first server registered after Client_Clear gets id 1, which First and WaitState rely on.
    Client_RegisterServer("S1");
    Client_Initialize();
    // Set after Client_Initialize, here as in Restart and the clash test, so that the constant is
    // in force when Client_Start runs, whatever initialising did to it. Without a constant the
    // client would stay idle.
    Blowfish_SetConstant(0x0123456789ABCDEFull);
  }
  void TearDown() override {
    // Stopping a module that is not started is a fatal error, and some tests never start it.
    if (Client_IsStarted()) {
      for (uint32_t id = 1; id <= 2; ++id)
        if (Client* client = Client_Find(id)) client->Disconnect();
      Client_StopAll();
    }
    Client_Destroy();
    // The hooks stay installed until Client_Destroy is done, and fake is cleared only after they
    // are gone, as they use it unchecked.
    Client_SetProtocolHooks(nullptr);
    Client_SetAddressLookup(nullptr);
    protocol_.DeleteChannels();
    fake = nullptr;
    peerAddress = Client_Address();
    // The stores are written while the data file is still open.
    Store_FlushAll();
    Persist_Stop();
    Blowfish_ClearConstant();
    ConnectTest_FlushDeletes();
  }

  std::string Warnings() { return ZuvTest_ReadFile(dir_.File("warnings.log")); }

  // Starts a peer with this reply and the client against it.
  void StartWith(testpeer::Peer& peer, const QByteArray& reply, const QList<QByteArray>& more = {}) {
    peer.SetReply(reply, more);
    // The peer's port is known only once it listens, and the client reads the address when it
    // starts.
    ASSERT_TRUE(peer.Listen());
    peerAddress.host = peer.Address().toStdString();
    peerAddress.port = peer.Port();
    Client_Start();
  }
  // Looked up at each call, as the client object can be replaced by a restart or a
  // reconfiguration. The client has to exist.
  Client& First() { return *Client_Find(1); }
  bool WaitState(Client::State state) {
    bool reached = testpeer::WaitFor([&] { return Client_Find(1) && First().GetState() == state; });
    // A timeout reports the state reached, or -1 without a client, and the log, which tells at
    // which step the handshake stopped.
    if (!reached) ADD_FAILURE() << "state " << (Client_Find(1) ? First().GetState() : -1) << "\n" << Warnings();
    return reached;
  }
  // Restarts the module as a new process would: the stores written, the data file reopened.
  void Restart() {
    // The channels handed over belong to the fake, so stopping the clients would not delete them.
    protocol_.DeleteChannels();
    Client_StopAll();
    Client_Destroy();
    // Flushed before the file is closed; what is not written here would be missing after the
    // reopening, as it would in a new process. The module is left stopped, so the test calls
    // Client_Start itself.
    Store_FlushAll();
    Persist_Stop();
    Persist_Start();
    Client_RegisterServer("S1");
    Client_Initialize();
    Blowfish_SetConstant(0x0123456789ABCDEFull);
  }

  FakeProtocol protocol_;
};

TEST_F(ClientTest, FreshHeaderOverTcpIsTheGivenBytes) {
  testpeer::Peer peer(testpeer::Peer::kTcp);
  peer.SetSilent(true);
  StartWith(peer, {});
  ASSERT_TRUE(testpeer::WaitFor([&] { return peer.Headers().size() == 1; }));
  EXPECT_EQ(Hex("5A5450312E322E34" "01" "01" "00000000" "02000000" "5331" "00000000" "00000000"),
            peer.Headers()[0]);
  EXPECT_EQ(Client::kHeaderSent, First().GetState());
  // A client whose header is out but not yet answered still counts as connecting.
  EXPECT_EQ(1u, Client_ConnectingCount());
  EXPECT_THAT(Warnings(), HasSubstr("Attempting connection at 127.0.0.1:"));
  EXPECT_THAT(Warnings(), HasSubstr("Writing header for 1 - signature - none"));
  EXPECT_THAT(Warnings(), HasSubstr("Client::Start finished with 1 clients"));
}

TEST_F(ClientTest, FreshHeaderGoesOnTheWireBehindItsFrameWord) {
  testpeer::Peer peer(testpeer::Peer::kTcp);
  peer.SetSilent(true);
  StartWith(peer, {});
  ASSERT_TRUE(testpeer::WaitFor([&] { return peer.Headers().size() == 1; }));
  // The header is 8 + 1 + 1 + 4 + 4 + 2 + 4 + 4 = 28 bytes, and the frame word counts its own
  // four: 32, or 0x20, and big-endian, while the numbers in the header are little-endian.
  EXPECT_EQ(Hex("00000020" "5A5450312E322E34" "01" "01" "00000000" "02000000" "5331" "00000000" "00000000"),
            peer.Raw());
}

TEST_F(ClientTest, ChecksumOfTheServersTierGoesIntoTheHeader) {
  // Given by server name and before the start, since the header is built from it.
  Client_SetInterfaceChecksums({{"S1", 0xA1B2C3D4u}});
  testpeer::Peer peer(testpeer::Peer::kTcp);
  peer.SetSilent(true);
  StartWith(peer, {});
  ASSERT_TRUE(testpeer::WaitFor([&] { return peer.Headers().size() == 1; }));
  EXPECT_EQ(0xA1B2C3D4u, testpeer::ParseHeader(peer.Headers()[0]).checksum);
}

TEST_F(ClientTest, NewSignatureIsStoredAndSentAgainAfterReconnectAndRestart) {
  testpeer::Peer peer(testpeer::Peer::kTcp);
  // The arguments are value 1, value 2, the backend count, the pending flag and the limit. Value 1
  // also stands where other replies have their kind, 1 to 3, which is why the signature here is 7.
  StartWith(peer, testpeer::ReplyAssign(7, 0x11223344, 3, 1, 9));
  ASSERT_TRUE(WaitState(Client::kHandedOver));
  ASSERT_EQ(1u, protocol_.opened.size());
  const FakeProtocol::Opened& opened = protocol_.opened[0];
  EXPECT_EQ(1u, opened.id);
  EXPECT_EQ(3u, opened.backends);
  EXPECT_EQ(7u, opened.value1);
  EXPECT_EQ(0x11223344u, opened.value2);
  EXPECT_TRUE(opened.pending);
  EXPECT_TRUE(opened.encipher);
  EXPECT_EQ(1, opened.compression);
  EXPECT_EQ(9u, opened.limit);
  EXPECT_EQ(9u, First().Limit());
  EXPECT_EQ(std::vector<uint32_t>{1}, protocol_.asked);
  // The top bit is the pending flag and the rest the count: 0x80000000 | 3.
  EXPECT_EQ(0x80000003u, Client_GetSignature(1).backendWord);
  // The reply's number is the new signature value: it is not logged.
  std::string log = Warnings();
  EXPECT_THAT(log, HasSubstr("Handshake completed for 1 - reply with a new signature"));
  EXPECT_THAT(log, Not(HasSubstr("reply 7")));
  EXPECT_THAT(log, Not(HasSubstr(std::to_string(0x11223344u))));

  // Disconnect and reconnect: the header carries the signature.
  peer.SetReply(testpeer::ReplyAccept(4));
  First().Disconnect();
  // Disconnecting after the handover goes through the close hook, since the channel is the
  // protocol's by then.
  EXPECT_EQ(std::vector<uint32_t>{1}, protocol_.closed);
  First().Connect();
  ASSERT_TRUE(WaitState(Client::kHandedOver));
  ASSERT_EQ(2, peer.Headers().size());
  testpeer::Header header = testpeer::ParseHeader(peer.Headers()[1]);
  ASSERT_TRUE(header.ok);
  EXPECT_EQ(7u, header.value1);
  EXPECT_EQ(0x11223344u, header.value2);
  // The count and the pending byte both come out of the stored word 0x80000003.
  EXPECT_EQ(3u, header.backends);
  EXPECT_TRUE(header.hasPending);
  EXPECT_EQ(1, header.pending);
  EXPECT_THAT(Warnings(), HasSubstr("Writing header for 1 - signature - present"));
  EXPECT_THAT(Warnings(), HasSubstr("Handshake completed for 1 - reply 1"));
  EXPECT_EQ(4u, protocol_.opened.back().limit);

  // A new start of the module over the same data file.
  Restart();
  Client_Start();
  ASSERT_TRUE(WaitState(Client::kHandedOver));
  ASSERT_EQ(3, peer.Headers().size());
  header = testpeer::ParseHeader(peer.Headers()[2]);
  // The Client object and the open file are new, so the signature must have come from the data
  // file.
  EXPECT_EQ(7u, header.value1);
  EXPECT_EQ(0x11223344u, header.value2);
}

TEST_F(ClientTest, OneBackendHasNoPendingByteAndANewSignatureReplacesTheOld) {
  testpeer::Peer peer(testpeer::Peer::kTcp);
  // With a single backend neither the stored signature nor the next header has a pending flag to
  // carry.
  StartWith(peer, testpeer::ReplyAssign(5, 6, 1, 0, 0));
  ASSERT_TRUE(WaitState(Client::kHandedOver));
  peer.SetReply(testpeer::ReplyAssign(8, 9, 2, 0, 0));
  First().Disconnect();
  First().Connect();
  ASSERT_TRUE(WaitState(Client::kHandedOver));
  // The second header still carries the first signature: it went out before the server could
  // answer with another.
  testpeer::Header header = testpeer::ParseHeader(peer.Headers()[1]);
  ASSERT_TRUE(header.ok);
  EXPECT_EQ(5u, header.value1);
  EXPECT_EQ(1u, header.backends);
  EXPECT_FALSE(header.hasPending);
  // The server assigned another signature: the cipher must key on it.
  EXPECT_EQ(8u, Client_GetSignature(1).value1);
  EXPECT_EQ(8u, protocol_.opened.back().value1);
  EXPECT_EQ(2u, protocol_.opened.back().backends);
  EXPECT_FALSE(protocol_.opened.back().pending);
}

TEST_F(ClientTest, ClashRefusesAndCounts) {
  const struct {
    uint32_t reply;
    uint32_t soft;
  } cases[] = {{2, 0}, {3, 1}};
  for (const auto& c : cases) {
    testpeer::Peer peer(testpeer::Peer::kTcp);
    // With writes pending and local changes, reply 3 cannot be settled by a soft reset and ends in
    // a refusal as reply 2 does.
    protocol_.pendingWrites = 1;
    protocol_.localChanges = true;  // a soft reset is refused
    // The extra token follows the refusing reply, so that dropping it can be seen.
    StartWith(peer, testpeer::ReplyClash(c.reply), {Hex("0102")});
    ASSERT_TRUE(WaitState(Client::kRefused)) << c.reply;
    EXPECT_EQ(1u, Client_ClashCount());
    EXPECT_EQ(c.soft, Client_SoftClashCount());
    EXPECT_TRUE(protocol_.tokens.isEmpty()) << "tokens after a refusing reply are dropped";
    EXPECT_THAT(Warnings(), HasSubstr("client:stepone = clash"));
    EXPECT_THAT(Warnings(), HasSubstr("Handshake completed for 1 - reply " + std::to_string(c.reply)));
    // A refused client ignores ConnectAll until it is disconnected.
    Client_ConnectAll();
    EXPECT_EQ(Client::kRefused, First().GetState());
    // Disconnecting takes the client back to idle, from where it may connect again.
    Client_DisconnectAll();
    EXPECT_EQ(Client::kIdle, First().GetState());
    Client_StopAll();
    // The module is built anew for the second round, which expects a clash count of 1 again and
    // not 2.
    Client_Destroy();
    Client_RegisterServer("S1");
    Client_Initialize();
    Blowfish_SetConstant(0x0123456789ABCDEFull);
  }
}

TEST_F(ClientTest, ClashOfTheFilerServerSetsItsFlag) {
  // S1 is removed first so that FILER becomes server 1, the one WaitState looks at.
  Client_Clear();
  Client_RegisterServer("FILER");
  EXPECT_EQ(1u, Client_FilerIndex());
  testpeer::Peer peer(testpeer::Peer::kTcp);
  StartWith(peer, testpeer::ReplyClash(2));
  ASSERT_TRUE(WaitState(Client::kRefused));
  EXPECT_TRUE(Client_FilerClashed());
}

TEST_F(ClientTest, SoftResetWithNothingPendingErasesTheSignatureAndConnectsAgain) {
  testpeer::Peer peer(testpeer::Peer::kTcp);
  StartWith(peer, testpeer::ReplyAssign(7, 8, 1, 0, 0));
  ASSERT_TRUE(WaitState(Client::kHandedOver));
  ASSERT_EQ(7u, Client_GetSignature(1).value1);
  First().Disconnect();
  // The queued reply is used once and the standing one after it. The second header, with signature
  // 7, meets the clash; the client erases the signature and connects by itself, and the third
  // header is answered with signature 9.
  peer.QueueReply(testpeer::ReplyClash(3));
  peer.SetReply(testpeer::ReplyAssign(9, 10, 1, 0, 0));
  protocol_.pendingWrites = 0;
  protocol_.localChanges = true;  // local changes alone do not refuse the reset
  First().Connect();
  // The clash is resolved: a new attempt sends a header without a signature.
  ASSERT_TRUE(testpeer::WaitFor([&] { return peer.Headers().size() == 3; }));
  EXPECT_THAT(Warnings(), HasSubstr("Clash resolved with SoftReset"));
  // A value 1 of 0 in the header means that no signature is held.
  EXPECT_EQ(0u, testpeer::ParseHeader(peer.Headers()[2]).value1);
  ASSERT_TRUE(WaitState(Client::kHandedOver));
  EXPECT_EQ(9u, Client_GetSignature(1).value1);
  EXPECT_EQ(std::vector<uint32_t>{1}, protocol_.reset);
  EXPECT_EQ(std::vector<uint32_t>{1}, protocol_.resetImported);
  // A clash settled by a soft reset is not counted.
  EXPECT_EQ(0u, Client_ClashCount());
}

TEST_F(ClientTest, TokensWithTheReplyGoToTheProtocol) {
  testpeer::Peer peer(testpeer::Peer::kTcp);
  StartWith(peer, testpeer::ReplyAccept(0), {Hex("0102"), Hex("")});
  ASSERT_TRUE(WaitState(Client::kHandedOver));
  // The client passes on the tokens that arrive along with the reply through the token hook. The
  // empty one counts as a token and keeps its place.
  EXPECT_EQ((QList<QByteArray>{Hex("0102"), Hex("")}), protocol_.tokens);
  EXPECT_THAT(Warnings(), HasSubstr("Processing initial alive messages"));
}

TEST_F(ClientTest, DamagedRepliesBreakTheChannelAndTheProcessGoesOn) {
  // A new signature is read as value 1, value 2, count, a pending byte if the count is above 1,
  // then the limit, and most rows stop short of one of these. 00010000 is 256 in little-endian,
  // one more than the largest count accepted.
  const struct {
    const char* name;
    QByteArray reply;
    const char* line;
  } cases[] = {
      {"empty", Hex(""), "Communication Error: handshake reply too short for 1"},
      {"cut reply kind", Hex("0100"), "Communication Error: handshake reply too short for 1"},
      {"kind 0", Hex("00000000"), "Communication Error: handshake reply of kind 0 for 1"},
      {"accept without limit", Hex("01000000"), "Communication Error: handshake reply too short for 1"},
      {"no value 2", Hex("07000000"), "Communication Error: handshake reply too short for 1"},
      {"no count", Hex("0700000008000000"), "Communication Error: handshake reply too short for 1"},
      {"count 0", Hex("07000000080000000000000000000000"),
       "Communication Error: handshake reply with a backend count out of range for 1"},
      {"count 256", Hex("07000000080000000001000000000000"),
       "Communication Error: handshake reply with a backend count out of range for 1"},
      {"no pending byte", Hex("070000000800000002000000"), "Communication Error: handshake reply too short for 1"},
      {"no limit after pending", Hex("07000000080000000200000001"),
       "Communication Error: handshake reply too short for 1"},
  };
  for (const auto& c : cases) {
    testpeer::Peer peer(testpeer::Peer::kTcp);
    StartWith(peer, c.reply);
    ASSERT_TRUE(WaitState(Client::kBroken)) << c.name;
    EXPECT_THAT(Warnings(), HasSubstr(c.line)) << c.name;
    EXPECT_TRUE(protocol_.opened.empty()) << c.name;
    // A reply is checked to its end before anything is stored, so a good value 1 in front of a bad
    // count leaves no signature.
    EXPECT_EQ(0u, Client_GetSignature(1).value1) << c.name;
    // Ends the broken client, so that the next round's Client_Start makes a new one for the new
    // peer.
    Client_StopAll();
  }
}

TEST_F(ClientTest, EveryAttemptHasItsOwnCountdown) {
  testpeer::Peer peer(testpeer::Peer::kTcp);
  peer.SetSilent(true);
  StartWith(peer, {});
  // No event-loop pass happens here, so the attempt stays in state 2 (connecting).
  Client_Tick();  // the first tick only clears the skip flag
  for (int attempt = 0; attempt < 2; ++attempt) {
    // Five ticks leave the attempt alone and the sixth breaks it. The second attempt gets the same
    // six, so Connect must start the count afresh and must not take over a spent one.
    for (int i = 0; i < 5; ++i) {
      Client_Tick();
      EXPECT_EQ(Client::kConnecting, First().GetState()) << attempt << " " << i;
    }
    Client_Tick();
    EXPECT_EQ(Client::kBroken, First().GetState()) << attempt;
    // The next attempt times out as surely as the first.
    First().Connect();
  }
}

TEST_F(ClientTest, WithoutTheCipherConstantNoPlainConnectionIsMade) {
  // SetUp has set the constant, so it is taken away again before the start.
  Blowfish_ClearConstant();
  testpeer::Peer peer(testpeer::Peer::kTcp);
  StartWith(peer, testpeer::ReplyAccept(0));
  EXPECT_EQ(Client::kIdle, First().GetState());
  Client_ConnectAll();
  std::string log = Warnings();
  EXPECT_THAT(log, HasSubstr("No cipher constant (ZUV_CIPHER_CONSTANT)"));
  // The first and the last find are at the same place, so the line stands once in the log although
  // connecting was tried twice.
  EXPECT_EQ(log.find("No cipher constant"), log.rfind("No cipher constant")) << "said once";
}

TEST_F(ClientTest, HttpAddressIsNotTunnelledAndMissingAddressesGetNoClient) {
  peerAddress.host = "http://tunnel.example";
  peerAddress.port = 80;
  // Both servers get the same http address, so neither has a client and the count in the log is 0.
  Client_RegisterServer("S2");
  Client_Start();
  EXPECT_EQ(nullptr, Client_Find(1));
  EXPECT_THAT(Warnings(), HasSubstr("HTTP tunneling not implemented"));
  EXPECT_THAT(Warnings(), HasSubstr("Client::Start finished with 0 clients"));
}

TEST_F(ClientTest, ReconfigureRestartsOnlyWhenAnAddressChanged) {
  testpeer::Peer peer(testpeer::Peer::kTcp);
  StartWith(peer, testpeer::ReplyAccept(0));
  ASSERT_TRUE(WaitState(Client::kHandedOver));
  Client* before = Client_Find(1);
  Client_Reconfigure();
  // The same pointer means that the client was not rebuilt, so its connection went on undisturbed.
  EXPECT_EQ(before, Client_Find(1));
  EXPECT_EQ(Client::kHandedOver, First().GetState());
  // Only the address has to differ; whether anyone listens there does not matter, as the check is
  // made before the event loop runs.
  peerAddress.port = static_cast<uint32_t>(peer.Port()) + 1;
  Client_Reconfigure();
  // The old pointer is not used again, since this restart may have deleted the client behind it.
  ASSERT_NE(nullptr, Client_Find(1));
  EXPECT_EQ(peerAddress.port, First().Port());
  EXPECT_EQ(Client::kConnecting, First().GetState());
}

TEST_F(ClientTest, MainStepDropsSuspendedAndLostConnections) {
  testpeer::Peer peer(testpeer::Peer::kTcp);
  StartWith(peer, testpeer::ReplyAccept(0));
  ASSERT_TRUE(WaitState(Client::kHandedOver));
  protocol_.suspended = true;
  // The comma runs Client_MainStep at each poll and then compares the state. The suspended hook is
  // asked from that step, drops the channel and has the client refused.
  ASSERT_TRUE(testpeer::WaitFor([] { return Client_MainStep(), Client_Find(1)->GetState() == Client::kRefused; },
                                4000));
  EXPECT_EQ(1u, Client_ClashCount());
  // A suspended connection is counted as a soft clash, and so in both counters.
  EXPECT_EQ(1u, Client_SoftClashCount());
}

TEST_F(ClientTest, SystemValuesReadTheCounters) {
  testpeer::Peer peer(testpeer::Peer::kTcp);
  StartWith(peer, testpeer::ReplyClash(3));  // no signature to reset: refused
  ASSERT_TRUE(WaitState(Client::kRefused));
  EXPECT_EQ(1u, SystemColumn_FindGetter("Client::ClashCount")());
  EXPECT_EQ(1u, SystemColumn_FindGetter("Client::SoftClashCount")());
  EXPECT_EQ(0u, SystemColumn_FindGetter("Client::ConnectingCount")());
  Client_NoteVersionClash();
  // Compared with the function's own count and not with a fixed number.
  EXPECT_EQ(Client_VersionClashCount(), SystemColumn_FindGetter("Client::VersionClashCount")());
  Client_GoOffline();
  EXPECT_TRUE(Client_IsOffline());
  Client_GoOnline();
  EXPECT_FALSE(Client_IsOffline());
}

TEST_F(ClientTest, WebSocketHandshake) {
  testpeer::Peer peer(testpeer::Peer::kWebSocket);
  StartWith(peer, testpeer::ReplyAssign(7, 8, 1, 0, 3), {Hex("aa")});
  ASSERT_TRUE(WaitState(Client::kHandedOver));
  // The same 28 bytes as over TCP, without a frame word, since the message itself marks the end.
  EXPECT_EQ(Hex("5A5450312E322E34" "01" "01" "00000000" "02000000" "5331" "00000000" "00000000"),
            peer.Headers()[0]);
  // The reply and the token are separate messages. The first hands the channel over, so the second
  // already reaches the sink and does not pass through the token hook.
  ASSERT_TRUE(testpeer::WaitFor([&] { return !protocol_.sink.reads.isEmpty(); }));
  EXPECT_EQ((QList<QByteArray>{Hex("aa")}), protocol_.sink.reads[0]) << "a later message goes to the new receiver";
  EXPECT_EQ(3u, protocol_.opened.back().limit);
}

TEST_F(ClientTest, TheDataFileIsTheOwnersAlone) {
  struct stat status = {};
  // The stamp 4661 from SetUp is padded to ten digits in the name.
  ASSERT_EQ(0, stat(dir_.File("primary.0000004661.mem.lock").c_str(), &status));
  // The mask leaves only the permission bits, as st_mode also holds the file type.
  EXPECT_EQ(0600u, status.st_mode & 0777u);
}

TEST_F(ClientTest, ChannelEventsInTheWrongStateAreFatal) {
  Client_Address address{"127.0.0.1", 1, ""};
  // The statement runs in a child process, so its death leaves this test's module as it was. A
  // newly made client is idle and has no channel, so none of the three events can be meant for it.
  EXPECT_DEATH(
      {
        Client client(1, address, "S1");
        client.ConnectionConnected(0, 0);
      },
      "Error #7cl974");
  EXPECT_DEATH(
      {
        Client client(1, address, "S1");
        client.ConnectionBroken(0, 0);
      },
      "Error #7cl981");
  EXPECT_DEATH(
      {
        Client client(1, address, "S1");
        client.ConnectionRead(0, 0, {});
      },
      "Error #7cl988");
  // The module is initialised here but was never started.
  EXPECT_DEATH(Client_StopAll(), "Error #7cl498");
}

}  // namespace
