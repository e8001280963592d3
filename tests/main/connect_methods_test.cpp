// The client's system methods in a run of the real program loaded from
// bytecode, against the test peer: "Client::ConnectAll" reaches a server that
// stopped and came back (and the change that was cut on its way is sent again
// under its number and applied once), "Client::DisconnectAll" and
// "Client::ConnectAll" take turns, and "Client::GoOffline" and
// "Client::GoOnline" decide whether an invocation waits for a value owed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "main/apptest.h"
#include "support/loading.h"
#include "support/tempdir.h"
#include "testpeer/datapeer.h"
#include "testpeer/protopeer.h"
#include "testpeer/testpeer.h"

using testing::HasSubstr;
using testing::Not;

namespace {

// The first start word picks what the idle method does at each idle step:
//   RECONNECT  "Client::ConnectAll"; while connected Counted of 3 := Stock of
//              3, and once Stock of 3 := 40
//   CYCLE      connected: "Client::DisconnectAll", else "Client::ConnectAll"
//   OFFLINE    call 1: Ticks := the time; "Client::GoOffline" until Done,
//              "Client::GoOnline" after; call 2: Counted of 5 := Other of 5
//              (which the server never answers) with Done := yes and Stock
//              of 5 := 50, or once Done with Stock of 6 := 60
std::string Application(uint16_t port) {
  return R"(
version 13
tier "Reach"
tierentry "S1" 1
g: node 16
b: node 17
nat: node 18
s: node 20
idle: node 23 ref g ref nat
node 24 ref g str "Application"
launch: node 90 ref s ref g
node 69 ref launch str "Application"
tiercol: node 64 ref g ref s
node 69 ref tiercol str "Tier"
steps: node 84 ref g ref nat nat 2
node 69 ref steps str "Application_IdleSteps"
none: node 64 ref g ref nat
node 69 ref none str "Application_PrintRoot"
node 69 ref none str "Application_Importing"
node 69 ref none str "Application_Exporting"
node 69 ref none str "Application_LeftMargin"
node 69 ref none str "Application_RightMargin"
node 69 ref none str "Application_TopMargin"
node 69 ref none str "Application_BottomMargin"
picturing: node 82 ref g ref b
node 69 ref picturing str "Application_Picturing"
connectivity: node 84 ref g ref nat nat 1
node 69 ref connectivity str "Application_Connectivity"
servers: node 23 ref nat ref s
serveraddress: node 86 ref servers ref s str "127.0.0.1"
node 69 ref serveraddress str "Connectivity_Address"
serverport: node 84 ref servers ref nat nat )" +
         std::to_string(port) + R"(
node 69 ref serverport str "Connectivity_Port"

naturals: node 64 ref nat ref nat
stock: node 67 ref naturals str "S1" str "Stock"
other: node 68 ref naturals str "S1" str "Other"
counted: node 78 ref naturals str "Counted"
flags: node 64 ref g ref b
restocked: node 78 ref flags str "Restocked"
done: node 78 ref flags str "Done"
noticks: node 64 ref g ref nat
ticks: node 78 ref noticks str "Ticks"
clock: node 70 ref g ref nat str "Alarm::EpochNow"

self: node 81 ref g
yes: node 83 ref g ref b
no: node 82 ref g ref b
nop: node 192 ref g
node 196 ref nop str "main"
three: node 84 ref g ref nat nat 3
five: node 84 ref g ref nat nat 5
forty: node 84 ref g ref nat nat 40
six: node 84 ref g ref nat nat 6
fifty: node 84 ref g ref nat nat 50
sixty: node 84 ref g ref nat nat 60
connectall: node 197 ref g str "Client::ConnectAll"
disconnectall: node 197 ref g str "Client::DisconnectAll"
gooffline: node 197 ref g str "Client::GoOffline"
goonline: node 197 ref g str "Client::GoOnline"
connections: node 70 ref g ref nat str "Protocol::Count"
oneconnection: node 84 ref g ref nat nat 1
online: node 99 ref b ref connections ref oneconnection

stock3: node 76 ref three ref stock
count3: node 206 ref three ref counted ref stock3
setstock3: node 206 ref three ref stock ref forty
setrestocked: node 206 ref self ref restocked ref yes
restock: node 203 nat 2 ref setstock3 ref setrestocked
restockedyet: node 110 ref restocked ref no
restockonce: node 202 ref restockedyet ref nop ref restock
stockwork: node 203 nat 2 ref count3 ref restockonce
onlinework: node 202 ref online ref stockwork ref nop
reconnect: node 203 nat 2 ref connectall ref onlinework

cycle: node 202 ref online ref disconnectall ref connectall

doneyet: node 110 ref done ref no
switch: node 202 ref doneyet ref goonline ref gooffline
settick: node 206 ref self ref ticks ref clock
callone: node 203 nat 2 ref settick ref switch
other5: node 76 ref five ref other
wait5: node 206 ref five ref counted ref other5
setdone: node 206 ref self ref done ref yes
setstock5: node 206 ref five ref stock ref fifty
setstock6: node 206 ref six ref stock ref sixty
firstread: node 203 nat 3 ref setdone ref setstock5 ref wait5
laterread: node 203 nat 2 ref setstock6 ref wait5
calltwo: node 202 ref doneyet ref laterread ref firstread

paramtext: node 70 ref nat ref s str "Setup::ParamString"
paramone: node 84 ref g ref nat nat 1
word: node 76 ref paramone ref paramtext
reconnectword: node 86 ref g ref s str "RECONNECT"
cycleword: node 86 ref g ref s str "CYCLE"
offlineword: node 86 ref g ref s str "OFFLINE"
isreconnect: node 99 ref b ref word ref reconnectword
iscycle: node 99 ref b ref word ref cycleword
isoffline: node 99 ref b ref word ref offlineword

app: node 88 ref idle
call: node 89 ref idle
idlenop: node 192 ref idle
firstcall: node 84 ref idle ref nat nat 1
iscallone: node 99 ref b ref call ref firstcall
callonenow: node 201 ref app ref callone
calltwonow: node 201 ref app ref calltwo
offlinecalls: node 202 ref iscallone ref callonenow ref calltwonow
reconnectnow: node 76 ref app ref isreconnect
cyclenow: node 76 ref app ref iscycle
offlinenow: node 76 ref app ref isoffline
reconnectapp: node 201 ref app ref reconnect
cycleapp: node 201 ref app ref cycle
mode3: node 202 ref offlinenow ref offlinecalls ref idlenop
mode2: node 202 ref cyclenow ref cycleapp ref mode3
mode1: node 202 ref reconnectnow ref reconnectapp ref mode2
node 196 ref mode1 str "Application_Idle"
)";
}

class ConnectMethodsTest : public testing::Test {
 protected:
  void SetUp() override {
    ZuvTest_EnsureApplication();
    ASSERT_TRUE(peer_.Listen());
    port_ = peer_.Port();
    protocol_.Configure(1, true, true, 0, 0, 0x0123456789ABCDEFull);
    peer_.KeepSignatures(7, 9);
    data_.Serve("Stock", true);
    data_.SetValue("Stock", 3, 30);
    dir_ = home_.MakeDir("reach");
    ASSERT_TRUE(ZuvTest_WriteTier(Application(port_), dir_ + "/DEFAULT.tier"));
  }
  std::unique_ptr<QProcess> Start(const std::string& word) {
    return home_.Start(dir_, {"-current", "0", word, "BLIND"}, {"ZUV_CIPHER_CONSTANT=0123456789ABCDEF"});
  }
  void Stop(QProcess& process) {
    kill(static_cast<pid_t>(process.processId()), SIGTERM);
    ZuvRun run = ZuvHome::Finish(process);
    EXPECT_EQ(0, run.status) << run.err;
  }
  // Until `done` or the run ended.
  bool WaitFor(QProcess& process, const std::function<bool()>& done, int milliseconds = 30000) {
    return testpeer::WaitFor([&] { return process.state() == QProcess::NotRunning || done(); }, milliseconds) &&
           done();
  }
  std::string Journal() { return ZuvTest_ReadFile(dir_ + "/backup.zbak"); }
  std::string Warnings() { return ZuvTest_ReadFile(dir_ + "/warnings.log"); }
  static size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }
  // The time of the journal's last Ticks line, 0 without one.
  uint32_t LastTick() {
    std::string journal = Journal();
    size_t at = journal.rfind("Ticks; C; ");
    return at == std::string::npos ? 0 : static_cast<uint32_t>(std::stoul(journal.substr(at + 10)));
  }
  std::vector<uint32_t> SetNumbers() {
    std::vector<uint32_t> numbers;
    for (const testpeer::ClientToken& message : protocol_.Messages())
      if (message.endpoint == "Stock-CONNECT-SET-QUESTION") numbers.push_back(message.number);
    return numbers;
  }

  ZuvHome home_;
  std::string dir_;
  uint16_t port_ = 0;
  testpeer::Peer peer_{testpeer::Peer::kTcp};
  testpeer::ProtocolPeer protocol_{peer_};
  testpeer::DataPeer data_{protocol_};
};

// The server takes the change and stops before it answers; the run keeps
// trying while it is away and, once it is back, sends the change again
// under its number, which the server answers and applies no second time.
TEST_F(ConnectMethodsTest, ConnectAllReachesAServerThatCameBackAndTheCutChangeIsAppliedOnce) {
  data_.holdSets = true;
  std::unique_ptr<QProcess> run = Start("RECONNECT");
  ASSERT_TRUE(WaitFor(*run, [&] { return data_.SetMessages("Stock") == 1; })) << Warnings();
  peer_.Stop();
  size_t attempts = Count(Warnings(), "Attempting connection at ");
  ASSERT_TRUE(WaitFor(*run, [&] { return Count(Warnings(), "Attempting connection at ") >= attempts + 2; }))
      << "the run gave up on the server: " << Warnings();

  data_.holdSets = false;
  ASSERT_TRUE(peer_.Listen(port_));
  ASSERT_TRUE(WaitFor(*run, [&] { return data_.SetMessages("Stock") == 2 && peer_.Connections() == 2; }))
      << Warnings();
  ASSERT_TRUE(WaitFor(*run, [&] { return Journal().find("Counted; C;          3;         40") != std::string::npos; }))
      << Journal();
  Stop(*run);
  std::vector<uint32_t> numbers = SetNumbers();
  ASSERT_EQ(2u, numbers.size());
  EXPECT_EQ(numbers[0], numbers[1]) << "sent again, not made again";
  EXPECT_EQ(1, data_.Sets("Stock"));
  EXPECT_EQ(40u, data_.Value("Stock", 3));
  EXPECT_TRUE(protocol_.Reused().empty());
  EXPECT_EQ(1u, Count(Warnings(), "Handshake completed for 1 - reply 1")) << "the server knew the run again";
}

TEST_F(ConnectMethodsTest, AfterDisconnectAllConnectAllConnectsAgain) {
  std::unique_ptr<QProcess> run = Start("CYCLE");
  ASSERT_TRUE(WaitFor(*run, [&] { return peer_.Connections() >= 3; })) << Warnings();
  Stop(*run);
  EXPECT_GE(Count(Warnings(), "Handshake completed for 1"), 2u);
  EXPECT_THAT(Warnings(), Not(HasSubstr("Handshake completed for 1 - reply 3")));
}

// Offline, an invocation that reads a value still owed runs at once (its
// change reaches the server); online again, it waits for the value, which
// never comes, and changes nothing.
TEST_F(ConnectMethodsTest, OfflineAnInvocationDoesNotWaitForAValueOwedAndOnlineItDoes) {
  std::unique_ptr<QProcess> run = Start("OFFLINE");
  ASSERT_TRUE(WaitFor(*run, [&] { return data_.Value("Stock", 5) == 50; })) << Warnings();
  // Three seconds of idle steps later (the journal is begun again after each write-back: its last tick).
  ASSERT_TRUE(WaitFor(*run, [&] { return LastTick() != 0; })) << Journal();
  uint32_t since = LastTick();
  ASSERT_TRUE(WaitFor(*run, [&] { return LastTick() >= since + 3; })) << Journal();
  Stop(*run);
  EXPECT_EQ(0u, data_.Value("Stock", 6));
  EXPECT_EQ(1, data_.Sets("Stock"));
}

}  // namespace
