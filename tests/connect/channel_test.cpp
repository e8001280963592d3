// Channels against the test peer: the raw TCP framing, the WebSocket
// messages and what breaks each.
#include "connect/channel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QBuffer>

#include "connect/connect_support.h"
#include "support/tempdir.h"
#include "testpeer/testpeer.h"

using testing::HasSubstr;

namespace {

// Runs the framer over in-memory buffers first, then whole channels over real sockets against a
// peer in the same process. The channel reports to receiver_, which records what came, and the
// reason for a break is read from warnings.log. Sockets move only while the event loop runs, so a
// test sends, lets testpeer::WaitFor run until the effect shows, and then checks.
QByteArray Hex(const char* hex) { return QByteArray::fromHex(hex); }

// The framer alone, over a buffer.
struct FrameCase {
  const char* name;
  const char* bytes;                 // hex
  Ztp_Framer::Result result;
  std::vector<std::string> tokens;   // hex
  // The length word of a frame that is not yet whole, not the bytes still to come: after 00000007
  // 62 63 it is 7. It is 0 when no length word is waiting.
  uint32_t pending;
};

TEST(ZtpFramer, CollectsTokensAndStopsAtBadLengths) {
  // The length word is big-endian and counts its own four bytes, so 4 is an empty token and the
  // least allowed. At the top 299,999,999 is accepted and waits for its bytes, while 300,000,000
  // is refused at once.
  const FrameCase cases[] = {
      {"empty token", "00000004", Ztp_Framer::kOk, {""}, 0},
      {"length 3", "00000003", Ztp_Framer::kTooShort, {}, 0},
      {"length 0", "00000000", Ztp_Framer::kTooShort, {}, 0},
      {"300,000,000", "11E1A300", Ztp_Framer::kTooBig, {}, 0},
      {"299,999,999 waits", "11E1A2FF0102", Ztp_Framer::kOk, {}, 299999999},
      {"three at once", "0000000561000000040000000762 6364", Ztp_Framer::kOk, {"61", "", "626364"}, 0},
      {"one and a half", "0000000561000000076263", Ztp_Framer::kOk, {"61"}, 7},
      {"length word cut", "000000", Ztp_Framer::kOk, {}, 0},
      {"good then bad", "0000000561 00000002", Ztp_Framer::kTooShort, {"61"}, 0},
  };
  for (const FrameCase& c : cases) {
    QByteArray bytes = QByteArray::fromHex(QByteArray(c.bytes).replace(' ', ""));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    Ztp_Framer framer;
    QList<QByteArray> tokens;
    EXPECT_EQ(c.result, framer.Collect(buffer, tokens)) << c.name;
    std::vector<std::string> got;
    for (const QByteArray& token : tokens) got.push_back(token.toHex().toStdString());
    // Compared after a failure too: the framer leaves the tokens found before the bad length in
    // the list, and it is the channel that drops them.
    EXPECT_EQ(c.tokens, got) << c.name;
    // The zeros in the failing rows are only fillers.
    if (c.result == Ztp_Framer::kOk) {
      EXPECT_EQ(c.pending, framer.Pending()) << c.name;
    }
  }
}

TEST(ZtpFramer, KeepsThePendingLengthAcrossReads) {
  // Length 7 announces a three-byte token, of which one byte has come.
  QByteArray bytes = Hex("0000000761");
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadWrite);
  Ztp_Framer framer;
  QList<QByteArray> tokens;
  EXPECT_EQ(Ztp_Framer::kOk, framer.Collect(buffer, tokens));
  EXPECT_TRUE(tokens.isEmpty());
  // A QBuffer has one position for reading and writing. The new bytes are written at the end, and
  // the position then goes back to where the framer stopped, as if they had arrived on a socket.
  qint64 at = buffer.pos();
  buffer.seek(bytes.size());
  buffer.write(Hex("6263"));
  buffer.seek(at);
  EXPECT_EQ(Ztp_Framer::kOk, framer.Collect(buffer, tokens));
  ASSERT_EQ(1, tokens.size());
  EXPECT_EQ(Hex("616263"), tokens[0]);
}

// Tokens larger than the framer's 64 KiB read pieces, whole and split.
TEST(ZtpFramer, ReadsTokensLargerThanItsPieces) {
  // Three pieces of 65,536 bytes hold 196,608, so this token needs a fourth.
  QByteArray big(200000, 'b');
  QByteArray bytes = testpeer::Frame(big) + testpeer::Frame("s");
  // The stream is 200,004 + 5 = 200,009 bytes. A split of 0 means all at once, 70,000 cuts the big
  // token after its first piece, and the last one cuts at 200,006, two bytes into the second
  // length word.
  for (qsizetype split : {qsizetype{0}, qsizetype{70000}, bytes.size() - 3}) {
    QByteArray arrived = split ? bytes.left(split) : bytes;
    QBuffer buffer(&arrived);
    buffer.open(QIODevice::ReadWrite);
    Ztp_Framer framer;
    QList<QByteArray> tokens;
    EXPECT_EQ(Ztp_Framer::kOk, framer.Collect(buffer, tokens));
    if (split) {
      qint64 at = buffer.pos();
      buffer.seek(arrived.size());
      buffer.write(bytes.mid(split));
      buffer.seek(at);
      // Collect adds to the list, so a token finished by the first call is still in it here.
      EXPECT_EQ(Ztp_Framer::kOk, framer.Collect(buffer, tokens));
    }
    ASSERT_EQ(2, tokens.size()) << split;
    EXPECT_EQ(big, tokens[0]) << split;
    EXPECT_EQ("s", tokens[1]) << split;
  }
}

class ChannelTest : public testing::Test {
 protected:
  void SetUp() override { ConnectTest_EnsureApplication(); }
  void TearDown() override {
    // Deleted while receiver_, which the channel reports to, still exists. If the receiver deleted
    // the channel inside an event, the pointer is null and this does nothing.
    delete receiver_.channel;
    receiver_.channel = nullptr;
    ConnectTest_FlushDeletes();
  }
  std::string Warnings() { return ZuvTest_ReadFile(dir_.File("warnings.log")); }

  // Opens a channel to the peer and waits until both sides are connected.
  void Open(testpeer::Peer& peer) {
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_TRUE(peer.Listen());
    receiver_.host = peer.Address().toStdString();
    receiver_.port = peer.Port();
    receiver_.channel = Channel_Create(receiver_.host.c_str(), receiver_.port, &receiver_);
    // The client may be connected before the peer has accepted, so both sides are awaited before
    // anything is sent through the peer.
    ASSERT_TRUE(testpeer::WaitFor([&] { return receiver_.connected && peer.IsConnected(); }));
  }

  TempDataDir dir_;
  ConnectTest_Receiver receiver_;
};

TEST_F(ChannelTest, TcpDeliversTokensFramedAsTheyArrive) {
  testpeer::Peer peer(testpeer::Peer::kTcp);
  // A silent peer sends no handshake reply of its own, so the receiver gets only what the test
  // sends.
  peer.SetSilent(true);
  Open(peer);
  EXPECT_FALSE(receiver_.channel->IsSecure());
  // Three frames in one write give one event with three tokens.
  peer.SendRaw(testpeer::Frame("a") + testpeer::Frame("") + testpeer::Frame("bcd"));
  ASSERT_TRUE(testpeer::WaitFor([&] { return receiver_.reads.size() == 1; }));
  EXPECT_EQ((QList<QByteArray>{"a", "", "bcd"}), receiver_.reads[0]);
  // A token across two writes arrives once whole.
  QByteArray frame = testpeer::Frame("split token");
  // Six bytes are the length word and the first two bytes of the token.
  peer.SendRaw(frame.left(6));
  // The condition never holds, so this just runs the event loop for the given time, long enough
  // for an early delivery to show.
  testpeer::WaitFor([] { return false; }, 100);
  EXPECT_EQ(1, receiver_.reads.size());
  peer.SendRaw(frame.mid(6));
  ASSERT_TRUE(testpeer::WaitFor([&] { return receiver_.reads.size() == 2; }));
  EXPECT_EQ((QList<QByteArray>{"split token"}), receiver_.reads[1]);
  // The client's frames, read by the peer's own framing.
  receiver_.channel->Send("header");
  receiver_.channel->Send("");
  receiver_.channel->Send("xyz");
  // Three frames were sent, but the peer files the first under Headers, which leaves two tokens.
  ASSERT_TRUE(testpeer::WaitFor([&] { return peer.Tokens().size() == 2; }));
  EXPECT_EQ("header", peer.Headers().value(0));
  EXPECT_EQ((QList<QByteArray>{"", "xyz"}), peer.Tokens());
}

TEST_F(ChannelTest, TcpBadLengthBreaksAndDropsThePass) {
  const struct {
    const char* bytes;
    const char* line;
  } cases[] = {
      {"0000000561" "00000003", "Communication Error: token too short"},
      {"0000000561" "11E1A300", "Communication Error: token too big"},
  };
  // The log grows over both rounds; the two lines differ, so the second round cannot pass on the
  // first one's line.
  for (const auto& c : cases) {
    testpeer::Peer peer(testpeer::Peer::kTcp);
    peer.SetSilent(true);
    receiver_.Reset();
    Open(peer);
    peer.SendRaw(Hex(c.bytes));
    ASSERT_TRUE(testpeer::WaitFor([&] { return receiver_.broken; })) << c.line;
    EXPECT_TRUE(receiver_.reads.isEmpty()) << "the good token of the same pass is dropped";
    EXPECT_THAT(Warnings(), HasSubstr(c.line));
  }
}

TEST_F(ChannelTest, TcpRefusedConnectionBreaksWithTheSocketError) {
  uint16_t port;
  {
    // Listening and closing again yields a port number on which a connection is refused.
    testpeer::Peer peer(testpeer::Peer::kTcp);
    ASSERT_TRUE(peer.Listen());
    port = peer.Port();
  }  // the port is free again: nobody listens
  receiver_.host = "127.0.0.1";
  receiver_.port = port;
  receiver_.channel = Channel_Create(receiver_.host.c_str(), port, &receiver_);
  EXPECT_FALSE(receiver_.connected) << "connecting begins on the next pass of the event loop";
  ASSERT_TRUE(testpeer::WaitFor([&] { return receiver_.broken; }));
  // 0 is Qt's ConnectionRefusedError.
  EXPECT_THAT(Warnings(), HasSubstr("SocketError 0"));
}

TEST_F(ChannelTest, ReceiverMayDeleteTheChannelInsideAnEvent) {
  testpeer::Peer peer(testpeer::Peer::kTcp);
  peer.SetSilent(true);
  Open(peer);
  receiver_.deleteOnRead = true;
  // Both frames come in one write, so the channel is deleted from inside its own read event.
  peer.SendRaw(testpeer::Frame("a") + testpeer::Frame("b"));
  ASSERT_TRUE(testpeer::WaitFor([&] { return receiver_.channel == nullptr; }));
  peer.Drop();
  testpeer::WaitFor([] { return false; }, 100);
  // The peer hung up after the deletion, and no event may reach the receiver from a channel that
  // is gone.
  EXPECT_FALSE(receiver_.broken);
}

TEST_F(ChannelTest, WebSocketCarriesBinaryMessagesAndBreaksOnText) {
  testpeer::Peer peer(testpeer::Peer::kWebSocket);
  peer.SetSilent(true);
  Open(peer);
  EXPECT_FALSE(receiver_.channel->IsSecure());
  receiver_.channel->Send("header");
  receiver_.channel->Send(Hex("00ff"));
  ASSERT_TRUE(testpeer::WaitFor([&] { return peer.Tokens().size() == 1; }));
  EXPECT_EQ("header", peer.Headers().value(0));
  EXPECT_EQ(Hex("00ff"), peer.Tokens()[0]);
  peer.SendToken("one");
  peer.SendToken("");
  // Each message is one token and one event, without a length word, where TCP gave one event for
  // three frames.
  ASSERT_TRUE(testpeer::WaitFor([&] { return receiver_.reads.size() == 2; }));
  EXPECT_EQ((QList<QByteArray>{"one"}), receiver_.reads[0]);
  EXPECT_EQ((QList<QByteArray>{""}), receiver_.reads[1]);
  peer.SendText("hello");
  ASSERT_TRUE(testpeer::WaitFor([&] { return receiver_.broken; }));
  EXPECT_THAT(Warnings(), HasSubstr("WebSocket: unexpected text message received"));
}

// A standard server answers pings but never pongs on its own: the channel
// pings at every tick and stays up as long as the pongs come.
TEST_F(ChannelTest, WebSocketStaysUpWhileThePongsCome) {
  // Set before the channel is created. The wait of 400 below leaves room for about ten ticks.
  Channel_SetPingInterval(40);
  testpeer::Peer peer(testpeer::Peer::kWebSocket);
  peer.SetSilent(true);
  Open(peer);
  receiver_.channel->Send("header");
  testpeer::WaitFor([] { return false; }, 400);
  // The interval is shared by the whole process, so it is put back before the checks.
  Channel_SetPingInterval(30000);
  EXPECT_FALSE(receiver_.broken);
  EXPECT_THAT(Warnings(), testing::Not(HasSubstr("ping-pong time out")));
}

// A server that does not answer the ping: the tick after it breaks the channel.
TEST_F(ChannelTest, WebSocketBreaksWhenNoPongCameSinceThePreviousPing) {
  Channel_SetPingInterval(40);
  testpeer::Peer peer(testpeer::Peer::kSilentWebSocket);
  Open(peer);
  receiver_.channel->Send("header");
  // The result is kept, not asserted, so that a timeout here cannot skip putting the interval
  // back.
  bool broken = testpeer::WaitFor([&] { return receiver_.broken; }, 3000);
  Channel_SetPingInterval(30000);
  EXPECT_TRUE(broken);
  EXPECT_THAT(Warnings(), HasSubstr("WebSocket ping-pong time out"));
}

TEST_F(ChannelTest, SecureWebSocketWithASelfSignedCertificateFails) {
  testpeer::Peer peer(testpeer::Peer::kSecureWebSocket, ConnectTest_DataFile("peer-cert.pem"),
                      ConnectTest_DataFile("peer-key.pem"));
  peer.SetSilent(true);
  // Open is not used, as it would insist on a connection.
  ASSERT_TRUE(peer.Listen());
  receiver_.host = peer.Address().toStdString();
  receiver_.port = peer.Port();
  receiver_.channel = Channel_Create(receiver_.host.c_str(), receiver_.port, &receiver_);
  ASSERT_TRUE(testpeer::WaitFor([&] { return receiver_.broken; }));
  // The certificate fails before the WebSocket is up, so there is no moment at which a header
  // could be sent.
  EXPECT_FALSE(receiver_.connected);
  EXPECT_THAT(Warnings(), HasSubstr("WebSocket: unexpected ssl error received"));
  // A broken channel still exists and can be asked; deleting it is left to its owner.
  EXPECT_TRUE(receiver_.channel->IsSecure());
}

}  // namespace
