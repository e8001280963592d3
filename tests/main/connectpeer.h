// Test support for runs of the real program against the protocol peer: the
// head of an application with one server "S1" on the peer's port, and the
// fixture that starts the peer and BLIND runs with the test's cipher.
#pragma once

#include <gtest/gtest.h>

#include <QProcess>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "main/apptest.h"
#include "support/loading.h"
#include "support/tempdir.h"
#include "testpeer/protopeer.h"
#include "testpeer/testpeer.h"

// The head of an application over the global record: the holders g, b, nat,
// s and idle (g, nat), every setting null but `idleSteps` idle calls per idle
// step and the connectivity 1, under which "S1" is at 127.0.0.1 and `port`.
// The application adds its columns and methods ("main" and
// "Application_Idle" among them).
inline std::string ZuvTest_ConnectedHead(const std::string& tier, int idleSteps, uint16_t port) {
  return R"(
version 13
tier ")" + tier + R"("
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
steps: node 84 ref g ref nat nat )" +
         std::to_string(idleSteps) + R"(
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
)";
}

// The peer listens and speaks the protocol with the cipher constant the runs
// get (its cipher values `value1` and `value2` until it keys it by a kept
// signature), and assigns the signature (7, 9); the application goes in `dir_`.
class ZuvConnectTest : public testing::Test {
 protected:
  explicit ZuvConnectTest(uint32_t value1 = 0, uint32_t value2 = 0) : value1_(value1), value2_(value2) {}
  void SetUp() override {
    ZuvTest_EnsureApplication();
    ASSERT_TRUE(peer_.Listen());
    protocol_.Configure(1, true, true, value1_, value2_, 0x0123456789ABCDEFull);
    peer_.KeepSignatures(7, 9);
  }
  // A BLIND run in `dir_` with the start words `words`.
  std::unique_ptr<QProcess> StartBlind(const std::vector<std::string>& words) {
    std::vector<std::string> all = {"-current", "0"};
    all.insert(all.end(), words.begin(), words.end());
    all.push_back("BLIND");
    return home_.Start(dir_, all, {"ZUV_CIPHER_CONSTANT=0123456789ABCDEF"});
  }
  std::string Journal() { return ZuvTest_ReadFile(dir_ + "/backup.zbak"); }
  std::string Warnings() { return ZuvTest_ReadFile(dir_ + "/warnings.log"); }
  static size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }
  // The numbers of the client's set questions for the imported column, in the order they came.
  std::vector<uint32_t> SetNumbers(const std::string& column) {
    std::vector<uint32_t> numbers;
    for (const testpeer::ClientToken& message : protocol_.Messages())
      if (message.endpoint.toStdString() == column + "-CONNECT-SET-QUESTION") numbers.push_back(message.number);
    return numbers;
  }

  ZuvHome home_;
  std::string dir_;
  testpeer::Peer peer_{testpeer::Peer::kTcp};
  testpeer::ProtocolPeer protocol_{peer_};

 private:
  uint32_t value1_, value2_;
};
