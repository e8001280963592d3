// System nodes: the class each pair of holders builds, the refresh classes and getters the names bind, the
// seams of the owners above the model, the refusals of the loader; and the "B", "C" and "D" rows.
#include "objects/systemco.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "objects/bytecode.h"
#include "objects/clients.h"
#include "objects/holder.h"
#include "objects/importco.h"
#include "objects/loaded.h"
#include "objects/loader.h"
#include "support/loading.h"
#include "support/tempdir.h"

namespace {

// Loads system and imported column nodes from bytecode text and checks the class, holders, refresh
// class and name of what the loader builds. Each load starts with these ten holders as nodes 0 to
// 9, so a test's own first node is 10, and the tables below refer to the holders by index. Refresh
// classes and getters are also looked up directly by name. Getters reach values of other modules
// through tables of functions that are installed for the whole process, so a test that installs
// one must remove it again.
constexpr const char* kHolders = R"(
  g: node 16
  b: node 17
  u: node 18
  n: node 19
  s: node 20
  f: node 21 str "Person"
  sn: node 23 ref s ref n
  ub: node 23 ref u ref b
  fs: node 23 ref f ref s
  sf: node 23 ref s ref f
)";

template <class Kind>
bool Is(Object* object) {
  // Each instantiation of a column template is a class of its own, so a wrong result or argument
  // type fails the cast as surely as a wrong family does.
  return dynamic_cast<Kind*>(object) != nullptr;
}

class SystemNodeTest : public ZuvTest_LoadingTest {
 protected:
  void TearDown() override {
    ZuvTest_LoadingTest::TearDown();
    // The server list is process-wide; left filled, it would shift the indexes that a later test
    // expects to start at 1.
    Client_Clear();
  }
  // Putting the holders first fixes their indexes, so a new holder in the prelude shifts the node
  // numbers in the tests.
  void Load(const std::string& nodes) { ZuvTest_LoadingTest::Load(std::string(kHolders) + nodes); }
  // Works only for nodes that built a holder, since the object is dereferenced without a null
  // check.
  Holder* H(uint32_t index) { return Loader_Object(index)->AsHolder(); }
};

TEST_F(SystemNodeTest, TheHoldersChooseTheFamilyAndSignatureAndTheNameTheRefreshClass) {
  Load(R"(
    node 70 ref g ref n str "Run::Utilization"
    node 70 ref g ref f str "Run::Nothing"
    node 70 ref s ref s str "Alarm::Today"
    node 70 ref u ref b str "LowFile::RemoteSize"
    node 70 ref f ref n str "Alarm::Today"
    node 70 ref f ref u str "Control::Whatever"
    node 70 ref sn ref s str "Security::InitContext"
    node 70 ref ub ref u str "LowFile::GetRemoteLargeBlock"
    node 70 ref sn ref b str "Alarm::Today"
  )");
  ASSERT_FALSE(code_.Failed());
  struct Case {
    uint32_t node;
    // Template arguments cannot vary at run time, so each row carries the address of its own
    // instantiated check. The result type comes first: node 13 goes from u to b and is a column of
    // bool over unsigned int.
    bool (*isKind)(Object*);
    uint32_t domain, value;
    // The name is looked up in the table of the column's own family: Alarm::Today gives -4 with
    // one argument but 0 with two. An unlisted name gives 1 on the global holder and 0 on the
    // others.
    int32_t refresh;
    const char* systemName;
  };
  const std::vector<Case> cases = {
      {10, &Is<SystemColumn>, 0, 3, 10, "Run::Utilization"},
      {11, &Is<SystemColumn>, 0, 5, 1, "Run::Nothing"},   // the value holder's type does not matter
      {12, &Is<SystemUnaryColumn<String, String> >, 4, 4, -4, "Alarm::Today"},
      {13, &Is<SystemUnaryColumn<bool, unsigned int> >, 2, 1, -64, "LowFile::RemoteSize"},
      {14, &Is<SystemViewColumn<Number> >, 5, 3, 0, "Alarm::Today"},   // a view has no refresh class
      {15, &Is<SystemViewColumn<unsigned int> >, 5, 2, 0, "Control::Whatever"},
      {16, &Is<SystemBinaryColumn<String, String, Number> >, 6, 4, -32, "Security::InitContext"},
      {17, &Is<SystemBinaryColumn<unsigned int, unsigned int, bool> >, 7, 2, -64, "LowFile::GetRemoteLargeBlock"},
      {18, &Is<SystemBinaryColumn<bool, String, Number> >, 6, 1, 0, "Alarm::Today"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.node);
    Object* object = Loader_Object(c.node);
    ASSERT_NE(nullptr, object);
    EXPECT_TRUE(c.isKind(object));
    Column* column = object->AsColumn();
    EXPECT_EQ(std::to_string(c.node), column->GetName());
    EXPECT_EQ(H(c.domain), column->Domain());
    EXPECT_EQ(H(c.value), column->ValueHolder());
    EXPECT_FALSE(column->IsStatic());
    EXPECT_FALSE(column->IsCheap());
    // Columns on the global holder have a class of their own; views and columns with one or two
    // arguments all answer through SystemFunctionColumn.
    if (auto* system = dynamic_cast<SystemColumn*>(object)) {
      EXPECT_EQ(c.refresh, system->RefreshClass());
      EXPECT_EQ(c.systemName, system->SystemName());
    } else {
      auto* function = dynamic_cast<SystemFunctionColumn*>(object);
      ASSERT_NE(nullptr, function);
      EXPECT_EQ(c.refresh, function->RefreshClass());
      EXPECT_EQ(c.systemName, function->SystemName());
    }
  }
}

TEST_F(SystemNodeTest, AValueHolderOrPairComponentOfNoScalarTypeStopsTheLoad) {
  struct Case {
    const char* node;
    const char* error;
  };
  const Case cases[] = {
      {"node 70 ref s ref f str \"x\"", "Error #6lo797"},    // one argument
      {"node 70 ref f ref f str \"x\"", "Error #6lo797"},    // a view
      {"node 70 ref sn ref f str \"x\"", "Error #6lo953"},   // two arguments
      {"node 70 ref fs ref s str \"x\"", "Error #6lo893"},   // the first component, by a String result
      {"node 70 ref sf ref u str \"x\"", "Error #6lo925"},   // the second, by a natural result of a String
  };
  // Each load dies in a child process, so no row leaves loader state behind for the next. Each row
  // has just one holder at fault: with sn both components are scalar and only the value holder f
  // is refused, while with fs the value holder is fine and the first component is refused.
  for (const Case& c : cases) EXPECT_DEATH(Load(c.node), c.error) << c.node;
}

TEST_F(SystemNodeTest, RefreshClassesOfEveryTable) {
  struct Case {
    // The three lookups share one signature, so a row can choose its table; Run::Utilization is 10
    // in the first and unknown, hence 0, in the second.
    int32_t (*refreshClass)(std::string_view);
    const char* name;
    int32_t refresh;
  };
  const Case cases[] = {
      {&SystemColumn_RefreshClass, "Run::Utilization", 10},
      {&SystemColumn_RefreshClass, "Setup::ZvmClone", -999999},
      {&SystemColumn_RefreshClass, "ByteCode::MaximumSupportedVersion", -999999},
      {&SystemColumn_RefreshClass, "Protocol::PendingServers", -1},
      {&SystemColumn_RefreshClass, "Protocol::MessageCount", 1},   // counted, but without a bit of its own
      {&SystemColumn_RefreshClass, "Client::ConnectingCount", -1},
      {&SystemColumn_RefreshClass, "Screen::PreviewStatus", -2},
      {&SystemColumn_RefreshClass, "Toolkit::LastErrorCode", -8},
      {&SystemColumn_RefreshClass, "run::utilization", 1},   // names compare case-sensitively
      {&SystemColumn_RefreshClass, "Run::Utilization ", 1},
      {&SystemUnary_RefreshClass, "String::Utf8ToSystemEncoding", -999999},
      {&SystemUnary_RefreshClass, "LowFile::GetHostByName", -16},
      {&SystemUnary_RefreshClass, "Security::SourceName", -32},
      {&SystemUnary_RefreshClass, "Run::Utilization", 0},
      {&SystemBinary_RefreshClass, "Security::AcceptContext", -32},
      {&SystemBinary_RefreshClass, "Alarm::Today", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.refresh, c.refreshClass(c.name)) << c.name;
}

// Two different results tell which owner answered: only the toolkit is given Seven.
uint32_t Seven() { return 7; }
uint32_t Nine() { return 9; }

TEST_F(SystemNodeTest, GettersAnswerThroughTheirOwnersSeamsAndZeroWithoutThem) {
  const char* seamed[] = {"Run::Utilization",        "Setup::ParamCount",          "Setup::ZvmClone",
                          "Toolkit::PrinterWidth",   "Toolkit::IsClipboardFull",   "Toolkit::LastErrorCode",
                          "Screen::PrinterTopMargin", "Screen::PreviewStatus",     "Client::SoftClashCount",
                          "Protocol::PendingServerCounts", "Persistent::Size",      "Nothing::AtAll"};
  // The lookup returns something callable even for a name it does not know, so the result is
  // called without a null check.
  for (const char* name : seamed) EXPECT_EQ(0u, SystemColumn_FindGetter(name)()) << name;
  // These two names need no owner installed, unlike the list above.
  EXPECT_EQ(13u, SystemColumn_FindGetter("ByteCode::MaximumSupportedVersion")());
  EXPECT_NE(0u, SystemColumn_FindGetter("Alarm::EpochNow")());

  // A getter bound before its owner is installed sees the owner afterwards.
  SystemColumn_Getter width = SystemColumn_FindGetter("Toolkit::PrinterWidth");
  // The empty braces set every function pointer to null, which the getters answer with 0; without
  // them the unset members would be indeterminate.
  SystemValues_Toolkit toolkit{};
  toolkit.printerWidth = &Seven;
  SystemValues_InstallToolkit(&toolkit);
  SystemValues_System system{&Nine};
  SystemValues_InstallSystem(&system);
  SystemValues_Protocol protocol{};
  protocol.pendingServerCounts = &Nine;
  SystemValues_InstallProtocol(&protocol);
  EXPECT_EQ(7u, width());
  EXPECT_EQ(0u, SystemColumn_FindGetter("Toolkit::PrinterHeight")());   // left null in the seam
  // The answer is 9 although the toolkit table has no such function set, so despite its prefix
  // this name is served by another owner.
  EXPECT_EQ(9u, SystemColumn_FindGetter("Toolkit::LastErrorCode")());
  EXPECT_EQ(9u, SystemColumn_FindGetter("Protocol::PendingServerCounts")());
  // The installed tables are locals, so they must be taken out before the test returns. The checks
  // above are EXPECT and not ASSERT, so a failure still reaches these lines.
  SystemValues_InstallToolkit(nullptr);
  SystemValues_InstallSystem(nullptr);
  SystemValues_InstallProtocol(nullptr);
  // The getter bound at the start answers 0 again, so it looks for its owner at each call and
  // keeps no earlier result.
  EXPECT_EQ(0u, width());
}

TEST_F(SystemNodeTest, DroppedAndImportedColumnRows) {
  Load(R"(
    c: node 64 ref f ref n
    node 66 ref c str "whatever"
    node 67 ref c str "Stock" str "Person.Price"
    node 68 ref c str "Ledger" str "Person.Total"
    node 68 ref c str "Stock" str "Person.Count"
  )");
  ASSERT_FALSE(code_.Failed());
  EXPECT_EQ(nullptr, Loader_Object(11));   // "B" builds nothing
  // Ten holders, the column c and three imported columns make 14; the dropped node 11 uses up an
  // index but adds no object.
  EXPECT_EQ(14u, Run_GetLoadedObjects().size());
  struct Case {
    uint32_t node;
    const char* name;
    bool changeable;
    uint32_t server;
  };
  // Stock is named first and gets 1, Ledger gets 2, and node 14 finds Stock's 1 again. Kind 67
  // gives a changeable column, kind 68 one that is not.
  const Case cases[] = {{12, "Person.Price", true, 1}, {13, "Person.Total", false, 2}, {14, "Person.Count", false, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.node);
    auto* imported = dynamic_cast<ImportedColumn*>(Loader_Object(c.node));
    ASSERT_NE(nullptr, imported);
    EXPECT_EQ(c.name, imported->GetName());
    EXPECT_TRUE(imported->IsImported());
    EXPECT_EQ(c.changeable, imported->IsChangeable());
    EXPECT_EQ(c.server, imported->ServerIndex());
    // The import nodes name no holders themselves; both come from the column c they refer to,
    // which goes from f, node 5, to n, node 3.
    EXPECT_EQ(H(5), imported->Domain());
    EXPECT_EQ(H(3), imported->ValueHolder());
  }
  EXPECT_EQ((std::vector<std::string>{"Stock", "Ledger"}), Client_GetServers());
}

}  // namespace
