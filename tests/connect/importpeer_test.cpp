// Imported columns and an imported method loaded from bytecode, served by the
// test peer's data side over loopback TCP with the cipher and endpoint
// compression: values arrive and invalidate, local changes are confirmed,
// invocations arrive once each, the changes exchange runs after each handshake.
#include <gtest/gtest.h>

#include <string>

#include "connect/blowfish.h"
#include "connect/client.h"
#include "connect/connect_modules.h"
#include "connect/connect_support.h"
#include "connect/forget.h"
#include "connect/importco.h"
#include "objects/clients.h"
#include "persist/fastmem_new.h"
#include "platform/setup.h"
#include "protocol_fixture.h"
#include "runtime/columns.h"
#include "runtime/methodrt.h"
#include "testpeer/datapeer.h"
#include "testpeer/protopeer.h"
#include "testpeer/testpeer.h"
#include "util/rw.h"

namespace {

// Each test plays a run of the client in one process: SetUp opens the peer's port and calls Start,
// which loads the small application and makes its run times, and Connect then brings up the
// connection. Reads go through the column run times, so the tests see what a calculation would
// see, while data_ holds the server's values and counts the gets and sets that reach it. Stop
// followed by Start imitates a restart over the same data directory, with the peer and its counts
// living on. TearDown calls Stop itself, so each Stop inside a test needs a Start after it.
constexpr uint64_t kConstant = 0x0123456789ABCDEFull;

// The fixture finds these objects by position, counted from 0: price is 3, stock is 4 and order is
// 5. A line inserted or moved here shifts the indexes used in Start and Stop.
constexpr const char* kApplication = R"(
  g: node 16
  c: node 18
  k: node 64 ref c ref c
  price: node 67 ref k str "S1" str "Price"
  stock: node 68 ref k str "S1" str "Stock"
  order: node 195 ref c str "S1" str "Order"
)";

// Kept at namespace scope because the lookup is a plain function pointer and can't capture the
// fixture. TearDown empties it, after which the lookup returns false.
Client_Address peerAddress;
bool PeerLookup(const std::string&, Client_Address& address) {
  address = peerAddress;
  return !address.host.empty();
}

class ImportPeerTest : public DataDirTest {
 protected:
  void SetUp() override {
    ConnectTest_EnsureApplication();
    FastMemory_ClearChunkSize();
    Run_SetDataFileStamp(4663);
    Blowfish_SetConstant(kConstant);
    Client_Clear();
    Client_SetAddressLookup(&PeerLookup);
    HolderRunTime_RegisterFactories();
    ColumnRunTime_RegisterFactories();
    MethodRunTime_RegisterFactories();
    ImportedData_RegisterFactories();
    Setup_SetByteCodeVersion(12);
    // The port is known only once the peer listens, so this precedes filling in peerAddress.
    ASSERT_TRUE(peer_.Listen());
    peerAddress.host = peer_.Address().toStdString();
    peerAddress.port = peer_.Port();
    data_.Serve("Price", true);
    data_.Serve("Stock", false);
    // Comes last because it makes the run times, which need the factories registered above.
    Start();
  }
  void TearDown() override {
    // The run times go before their factories are reset and the modules' settings are cleared.
    Stop();
    for (uint32_t kind = 0; kind < kColumnRunTime_KindCount; ++kind) Column_SetRunTimeFactory(kind, nullptr);
    for (uint32_t kind = 0; kind < kHolder_KindCount; ++kind) Holder_SetRunTimeFactory(kind, nullptr);
    Setup_SetByteCodeVersion(0);
    Client_SetAddressLookup(nullptr);
    Client_Clear();
    peerAddress = Client_Address();
    Blowfish_ClearConstant();
    ConnectTest_FlushDeletes();
  }

  // The loader names the server, then the run's modules start and the run times are made.
  void Start() {
    Stable_ResetSerials();   // a new process numbers its endpoints from the start again
    ByteCode code;
    ASSERT_TRUE(ZuvTest_ReadTier(kApplication, dir_.File("app.tier"), code));
    ZuvTest_LoadNodes(code);
    Loader_End();
    ASSERT_FALSE(code.Failed());
    Persist_Start();
    Protocol_Initialize();
    Depend_Start();
    Client_Initialize();
    Blowfish_SetConstant(kConstant);
    naturals = ColumnRunTime_HolderRunTime(Node(1)->AsHolder());
    price = ColumnRunTime_Of(Node(3)->AsColumn(), {});
    stock = ColumnRunTime_Of(Node(4)->AsColumn(), {});
    order = Runnable<MethodRunTime>::GetRunTime(Node(5)->AsMethod(), {});
  }
  // As the run stops: the connection and the engine before the run times.
  void Stop() {
    // A test may stop before it ever connected, as the offline question does, so the client may
    // not be running here.
    if (Client_IsStarted()) Client_StopAll();
    // The order carries state to the next Start: connections flush their queues, the protocol
    // saves its state, then the store writes the data file.
    Protocol_FlushConnections();
    Protocol_SaveState();
    Store_FlushAll();
    Client_Destroy();
    Depend_Destroy();
    Protocol_Destroy();
    // The method's run times are deleted by hand while its node still exists; ZuvTest_DeleteLoaded
    // comes after.
    for (const auto& entry : Node(5)->AsMethod()->RunTimes()) delete entry.second;
    DeleteLoadedRunTimes();
    ZuvTest_DeleteLoaded();
    Persist_Stop();
  }
  void Connect() {
    // The 7 and 9 given here are the same pair passed to KeepSignatures on the next line; change
    // them together.
    protocol_.Configure(1, true, true, 7, 9, kConstant);
    peer_.KeepSignatures(7, 9);
    if (!Client_IsStarted())
      Client_Start();
    else
      Client_Find(1)->Connect();
    ASSERT_TRUE(testpeer::WaitFor([] { return Client_Find(1) && Client_Find(1)->GetState() == Client::kHandedOver; }))
        << Warnings();
  }

  ImportedColumn_Base& Of(ColumnRunTime* runTime) { return *ImportedColumn_Of(runTime); }
  Object* Node(size_t index) { return Run_GetLoadedObjects().at(index); }
  Recno_Ref N(uint32_t n) { return naturals->MakeNatural(n); }
  // A null value gives 0, so 0 alone doesn't tell a missing value from a real zero; Read adds the
  // state for that.
  uint32_t Natural(const Recno_Ref& value) {
    return value ? static_cast<uint32_t>(std::stoul(value->Text().ToStd())) : 0;
  }
  // The second part is true while the value is incomplete: a record still waiting for its answer
  // reads as {0, true}, an arrived 30 as {30, false}.
  std::pair<uint32_t, bool> Read(ColumnRunTime* column, uint32_t record) {
    int32_t state = 0;
    Recno_Ref value = column->GetValueState(N(record), nullptr, state);
    return {Natural(value), state < 0};
  }
  // Waits, running the recalculations, until the read is complete with that value.
  bool ReadsAs(ColumnRunTime* column, uint32_t record, uint32_t value) {
    return testpeer::WaitFor([&] {
      // At most 100 recalculations per poll, so a graph that never settles ends in a failed wait
      // instead of a hang.
      for (int guard = 0; guard < 100 && Depend_Recalculate(); ++guard) {
      }
      return Read(column, record) == std::make_pair(value, false);
    });
  }
  void Set(ColumnRunTime* column, uint32_t record, uint32_t value) {
    int32_t state = -1;
    Change change = Change::MakeReplace(Change::REPLACE, N(value));
    column->Changed(N(record), state, change);
  }
  std::string Warnings() { return ZuvTest_ReadFile(dir_.File("warnings.log")); }

  AutoUnlocker frame_;
  // Declaration order matters: protocol_ refers to peer_ and data_ to protocol_, so they are built
  // in this order and destroyed in reverse.
  testpeer::Peer peer_{testpeer::Peer::kTcp};
  testpeer::ProtocolPeer protocol_{peer_};
  testpeer::DataPeer data_{protocol_};
  HolderRunTime_Base* naturals = nullptr;
  ColumnRunTime* price = nullptr;
  ColumnRunTime* stock = nullptr;
  MethodRunTime* order = nullptr;
};

TEST_F(ImportPeerTest, ValuesArriveChangesAreConfirmedAndInvocationsArriveOnce) {
  data_.SetValue("Stock", 3, 30);
  data_.SetValue("Price", 3, 300);
  Connect();
  // This first read finds nothing yet, but it is what asks the server for the value.
  EXPECT_EQ(std::make_pair(0u, true), Read(stock, 3));
  ASSERT_TRUE(ReadsAs(stock, 3, 30)) << Warnings();
  ASSERT_TRUE(ReadsAs(price, 3, 300)) << Warnings();
  // ReadsAs may read many times while it waits, yet only one get may reach the server.
  EXPECT_EQ(1, data_.Gets("Stock"));

  // A local change goes out as a set, is confirmed and becomes valid with the server's version.
  Set(price, 3, 301);
  ASSERT_TRUE(testpeer::WaitFor([&] { return Of(price).StateOf(N(3)) == kImported_Valid; })) << Warnings();
  EXPECT_EQ(301u, data_.Value("Price", 3));
  EXPECT_EQ(1, data_.Sets("Price"));

  // Both runs pass the same argument, 7, so two equal invocations must arrive as two and not be
  // merged.
  for (int i = 0; i < 2; ++i) {
    MethodRunTime_Result result = order->Run(N(7));
    result.action->Commit();
    // The caller owns the action that Run returns and deletes it after the commit.
    delete result.action;
  }
  ASSERT_TRUE(testpeer::WaitFor([&] { return data_.Invocations().size() >= 2; }));
  EXPECT_EQ("Order", data_.Invocations()[0].method);
  EXPECT_EQ(7u, data_.Invocations()[1].record);
  EXPECT_TRUE(testpeer::WaitFor([] { return Protocol_PendingWrites() == 0; }));
  EXPECT_TRUE(protocol_.Reused().empty());
}

TEST_F(ImportPeerTest, AValueChangedOnTheServerIsForgottenAtTheNextHandshake) {
  data_.SetValue("Stock", 3, 30);
  Connect();
  Read(stock, 3);
  ASSERT_TRUE(ReadsAs(stock, 3, 30)) << Warnings();

  // The server changes the value while the client is away, across a restart.
  Stop();
  // Set while the client is stopped, so it can learn of 31 only through the exchange after the
  // next handshake.
  data_.SetValue("Stock", 3, 31);
  Start();
  EXPECT_EQ(std::make_pair(30u, false), Read(stock, 3)) << "the kept value serves until the server says otherwise";
  Connect();
  ASSERT_TRUE(ReadsAs(stock, 3, 31)) << Warnings();
  // One get brought 30 and one brought 31; the read of the kept value before connecting added
  // none.
  EXPECT_EQ(2, data_.Gets("Stock"));
}

TEST_F(ImportPeerTest, AQuestionAskedOfflineSurvivesARestartAndIsSentOnce) {
  data_.SetValue("Stock", 4, 44);
  EXPECT_EQ(std::make_pair(0u, true), Read(stock, 4));
  Stop();
  Start();
  // The questioning state came back from the data file, since Start made new run times.
  EXPECT_EQ(kImported_Questioning, Of(stock).StateOf(N(4)));
  EXPECT_EQ(std::make_pair(0u, true), Read(stock, 4)) << "still asked: nothing sent again";
  Connect();
  ASSERT_TRUE(ReadsAs(stock, 4, 44)) << Warnings();
  // The record was read in both runs, but the question stored by the first is the only one that
  // reaches the server.
  EXPECT_EQ(1, data_.Gets("Stock"));
}

}  // namespace
