// Strings in every direction between the real program and the test peer,
// after the handshake: the answers of an imported column of Strings (a text
// and a null), its local change, the String items of an imported bag and the
// argument of an imported method, a pair of a String and a natural. Every one of them is made, read or
// written in a slot of the connection's channel or in the main step.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "main/apptest.h"
#include "support/loading.h"
#include "support/tempdir.h"
#include "testpeer/protopeer.h"
#include "testpeer/testpeer.h"
#include "testpeer/textpeer.h"

using testing::HasSubstr;

namespace {

// The server "S1" serves "Name" (natural to String, settable), the bag
// "Labels" (natural groups, String items) and the method "Touch" over pairs
// of a String and a natural. The start method touches one tag; while the connection is up each
// idle call copies the names of 4 and 3 into "Copied", renames 3 once, and
// marks every label of group 1 in "Seen".
std::string Application(uint16_t port) {
  return R"(
version 13
tier "Texts"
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
steps: node 84 ref g ref nat nat 1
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

texts: node 64 ref nat ref s
name: node 67 ref texts str "S1" str "Name"
labels: node 131 ref nat ref s str "S1" str "Labels"
sn: node 23 ref s ref nat
touch: node 195 ref sn str "S1" str "Touch"
copied: node 78 ref texts str "Copied"
marks: node 64 ref s ref nat
seen: node 78 ref marks str "Seen"
flags: node 64 ref g ref b
renamed: node 78 ref flags str "Renamed"
noticks: node 64 ref g ref nat
ticks: node 78 ref noticks str "Ticks"

self: node 81 ref g
yes: node 83 ref g ref b
no: node 82 ref g ref b
nop: node 192 ref g
three: node 84 ref g ref nat nat 3
four: node 84 ref g ref nat nat 4
name3: node 76 ref three ref name
name4: node 76 ref four ref name
copy3: node 206 ref three ref copied ref name3
copy4: node 206 ref four ref copied ref name4
newname: node 86 ref g ref s str "zwei, 2 ü"
rename3: node 206 ref three ref name ref newname
setrenamed: node 206 ref self ref renamed ref yes
rename: node 203 nat 2 ref rename3 ref setrenamed
renamedyet: node 110 ref renamed ref no
renameonce: node 202 ref renamedyet ref nop ref rename
selftext: node 81 ref s
mark: node 84 ref s ref nat nat 7
marklabel: node 206 ref selftext ref seen ref mark
walklabels: node 208 ref labels ref marklabel
group: node 84 ref g ref nat nat 1
walkgroup: node 201 ref group ref walklabels
serverwork: node 203 nat 4 ref copy4 ref copy3 ref walkgroup ref renameonce
connections: node 70 ref g ref nat str "Protocol::Count"
oneconnection: node 84 ref g ref nat nat 1
online: node 99 ref b ref connections ref oneconnection
work: node 202 ref online ref serverwork ref nop

app: node 88 ref idle
call: node 89 ref idle
tick: node 206 ref app ref ticks ref call
workapp: node 201 ref app ref work
idling: node 203 nat 2 ref tick ref workapp
node 196 ref idling str "Application_Idle"

tag: node 86 ref g ref s str "tag ü 3"
tagged: node 87 ref sn ref tag ref three
touchtag: node 201 ref tagged ref touch
node 196 ref touchtag str "main"
)";
}

class ConnectStringsTest : public testing::Test {
 protected:
  void SetUp() override {
    ZuvTest_EnsureApplication();
    ASSERT_TRUE(peer_.Listen());
    protocol_.Configure(1, true, true, 0, 0, 0x0123456789ABCDEFull);
    peer_.KeepSignatures(7, 9);
    text_.values[3] = QByteArray("eins, 1 ü");
    text_.values[4] = std::nullopt;
    text_.groups[1] = {"alpha", "beta ü", "gamma 3"};
    dir_ = home_.MakeDir("texts");
    ASSERT_TRUE(ZuvTest_WriteTier(Application(peer_.Port()), dir_ + "/DEFAULT.tier"));
  }
  std::string Journal() { return ZuvTest_ReadFile(dir_ + "/backup.zbak"); }
  std::string Warnings() { return ZuvTest_ReadFile(dir_ + "/warnings.log"); }

  ZuvHome home_;
  std::string dir_;
  testpeer::Peer peer_{testpeer::Peer::kTcp};
  testpeer::ProtocolPeer protocol_{peer_};
  testpeer::TextPeer text_{protocol_, "Name", "Labels"};
};

TEST_F(ConnectStringsTest, StringsCrossTheConnectionInEveryDirection) {
  std::unique_ptr<QProcess> process =
      home_.Start(dir_, {"-current", "0", "BLIND"}, {"ZUV_CIPHER_CONSTANT=0123456789ABCDEF"});
  // The local change of 3 reaches the server, and the copy shows it from the next call.
  bool done = testpeer::WaitFor(
      [&] {
        return process->state() == QProcess::NotRunning ||
               (!text_.Sets().empty() && Journal().find("zwei") != std::string::npos);
      },
      30000);
  std::string journal = Journal();
  kill(static_cast<pid_t>(process->processId()), SIGTERM);
  ZuvRun run = ZuvHome::Finish(*process);
  ASSERT_TRUE(done) << run.err << Warnings() << journal;
  EXPECT_EQ(0, run.status) << run.err;
  EXPECT_FALSE(run.crashed) << run.err;
  EXPECT_FALSE(text_.failed);

  ASSERT_EQ(1u, text_.Invocations().size());
  EXPECT_EQ("Touch", text_.Invocations()[0].method);
  EXPECT_EQ("tag ü 3", text_.Invocations()[0].text.toStdString());
  EXPECT_EQ(3u, text_.Invocations()[0].natural);
  ASSERT_EQ(1u, text_.Sets().size());
  EXPECT_EQ(3u, text_.Sets()[0].record);
  EXPECT_EQ("zwei, 2 ü", text_.Sets()[0].value.value_or("(null)").toStdString());
  EXPECT_GE(text_.Gets(), 2);
  EXPECT_GE(text_.Parts(), 1);
  // The journal keeps texts %XX-quoted: the server's text, then the local change; the null of 4 changed nothing.
  EXPECT_THAT(journal, HasSubstr("Copied; C;          3; \"eins,%201%20%C3%BC\"\n"));
  EXPECT_THAT(journal, HasSubstr("Copied; C;          3; \"zwei,%202%20%C3%BC\"\n"));
  EXPECT_THAT(journal, testing::Not(HasSubstr("Copied; C;          4;")));
  for (const char* item : {"alpha", "\"beta%20%C3%BC\"", "\"gamma%203\""})
    EXPECT_THAT(journal, HasSubstr(std::string("Seen; C; ") + item + ";          7\n"));
}

}  // namespace
