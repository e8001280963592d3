// The system method kinds loaded from bytecode: binding by exact name, the file actions, the kinds' defaults,
// the order in which nested arguments are taken apart, and the dummy kind.
#include "runtime/sysmethrt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "objects/bytecode.h"
#include "objects/loaded.h"
#include "objects/loader.h"
#include "runtime/freecols.h"
#include "runtime/methodrt.h"
#include "runtime/shareabl.h"
#include "support/loading.h"

namespace {

// Labels name the objects; PATH is the test's file. Each system method has a
// dereference method over a select column that builds its argument.
std::string Application(const std::string& path) {
  // The select columns map the global record to an argument: file gives the path, data gives
  // "abc", and filedata pairs the two. The five-part argument nests to the left, a1 being ((path,
  // "abc"), 2), a2 being (a1, 3) and a3 being (a2, 4). Tests find nodes by label, so lines may be
  // added, but a label must stand before the lines that refer to it.
  std::string text = R"(
  g: node 16
  n: node 18
  s: node 20
  ss: node 23 ref s ref s
  file: node 86 ref g ref s str "PATH"
  data: node 86 ref g ref s str "abc"
  empty: node 86 ref g ref s str ""
  create: node 197 ref s str "LowFile::Create"
  docreate: node 201 ref file ref create
  truncate: node 197 ref s str "LowFile::Truncate"
  dotruncate: node 201 ref file ref truncate
  delete: node 197 ref s str "LowFile::Delete"
  dodelete: node 201 ref file ref delete
  write: node 197 ref ss str "LowFile::Write"
  filedata: node 87 ref ss ref file ref data
  dowrite: node 201 ref filedata ref write
  fileempty: node 87 ref ss ref file ref empty
  dowriteempty: node 201 ref fileempty ref write
  lower: node 197 ref ss str "LowFile::write"
  dolower: node 201 ref filedata ref lower
  blank: node 197 ref g str "Run::Reset "
  reset: node 197 ref g str "Run::Reset"
  collect: node 197 ref g str "Run::CollectGarbage"
  close: node 197 ref g str "Server::Close"
  detail: node 197 ref g str "Screen::ShowRootDetail"
  serverwrite: node 197 ref s str "Server::Write"
  doserverwrite: node 201 ref data ref serverwrite
  sn: node 23 ref ss ref n
  snn: node 23 ref sn ref n
  snnn: node 23 ref snn ref n
  two: node 84 ref g ref n nat 2
  three: node 84 ref g ref n nat 3
  four: node 84 ref g ref n nat 4
  a1: node 87 ref sn ref filedata ref two
  a2: node 87 ref snn ref a1 ref three
  a3: node 87 ref snnn ref a2 ref four
  signature: node 197 ref snnn str "Screen::InputSignature"
  dosignature: node 201 ref a3 ref signature
)";
  // The placeholder occurs once, and 4 is its length; the replacement must come before the text is
  // read as a tier.
  text.replace(text.find("PATH"), 4, path);
  return text;
}

// The operations bound in SetUp are lambdas without captures, so they report through these
// variables, which SetUp clears for each test.
int collections = 0;
std::vector<std::string> transformed;

class SystemMethodTest : public FreeColumnTestBase {
 protected:
  void SetUp() override {
    FreeColumnTestBase::SetUp();
    // The phase is opened before the load and the columns are pooled after it, before any method's
    // run time is made. The factories also have to be registered before the first GetRunTime.
    Shareable_OpenPhase();   // the select columns
    collections = 0;
    transformed.clear();
    HolderRunTime_RegisterFactories();
    MethodRunTime_RegisterFactories();
    SystemMethod_SetCollectionRequest([] { ++collections; });
    SystemMethod_SetTransformOperation("Screen::InputSignature",
                                       [](const std::string& a, const std::string& b, uint32_t x, uint32_t y,
                                          uint32_t z) {
                                         transformed = {a, b, std::to_string(x), std::to_string(y), std::to_string(z)};
                                       });
    path_ = dir_.File("out.txt");
    text_ = Application(path_);
    ByteCode code;
    ASSERT_TRUE(ZuvTest_ReadTier(text_, dir_.File("app.tier"), code));
    ASSERT_TRUE(Loader_LoadAll(code));
    Shareable_PoolAll();
    // Every method gets its run time here, before a test body starts. An operation that a test
    // binds later therefore meets a run time that already exists, which the last test relies on.
    for (Object* object : Run_GetLoadedObjects())
      if (Method* method = object->AsMethod()) Runnable<MethodRunTime>::GetRunTime(method, {});
    Recursive_ActivateAll();
    global_ = ColumnRunTime_HolderRunTime(Named("g")->AsHolder())->GetGlobal();
  }
  void TearDown() override {
    DeleteLoadedMethodRunTimes();
    DeleteLoadedRunTimes();
    ZuvTest_DeleteLoaded();
    Shareable_ClosePhase();
    // Factories, bindings and environment outlive the fixture, so they are put back here;
    // otherwise an operation bound by one test would still run in the next.
    for (uint32_t kind = 0; kind < kMethodRunTime_KindCount; ++kind) Method_SetRunTimeFactory(kind, nullptr);
    SystemMethod_ResetBindings();
    MethodRunTime_SetEnvironment(nullptr);
    FreeColumnTestBase::TearDown();
  }

  Object* Named(const std::string& label) { return Run_GetLoadedObjects()[ZuvTest_LoadedIndexOf(text_, label)]; }
  // It asks with the same empty context as SetUp does, so that the run times made there are the
  // ones used.
  MethodRunTime* RunTime(const std::string& label) {
    return Runnable<MethodRunTime>::GetRunTime(Named(label)->AsMethod(), {});
  }
  // The result tells whether the invocation was carried through, not whether it had an effect:
  // writing to a missing file gives true as well. With callback set, the call can be refused while
  // a control is not up to date.
  bool Invoke(const std::string& label, bool callback = false) {
    MethodRunTime_Handle handle;
    handle.Init(RunTime(label), 1);
    return MethodRunTime::Invoke(handle, global_, callback);
  }
  bool Exists() { return access(path_.c_str(), F_OK) == 0; }

  AutoUnlocker frame_;
  Recno_Ref global_;
  std::string path_;
  std::string text_;
};

TEST_F(SystemMethodTest, TheFileActionsCreateAppendTruncateAndDelete) {
  EXPECT_TRUE(Invoke("dowrite"));   // a missing file is not created
  EXPECT_FALSE(Exists());
  EXPECT_TRUE(Invoke("docreate"));
  EXPECT_TRUE(Invoke("dowrite"));
  // Appending the empty text adds nothing, so the two writes of "abc" around it leave "abcabc".
  EXPECT_TRUE(Invoke("dowriteempty"));
  EXPECT_TRUE(Invoke("dowrite"));
  EXPECT_EQ("abcabc", ZuvTest_ReadFile(path_));
  EXPECT_TRUE(Invoke("docreate"));   // exists: left as it is
  EXPECT_EQ("abcabc", ZuvTest_ReadFile(path_));
  EXPECT_TRUE(Invoke("dotruncate"));
  EXPECT_EQ("", ZuvTest_ReadFile(path_));
  EXPECT_TRUE(Invoke("dodelete"));
  EXPECT_FALSE(Exists());
}

TEST_F(SystemMethodTest, ANameDifferingInCaseOrByABlankIsTheDummyKind) {
  EXPECT_TRUE(Invoke("dolower"));
  EXPECT_TRUE(Invoke("dolower"));
  EXPECT_FALSE(Exists());
  std::string warnings = Warnings();
  size_t first = warnings.find("Executing dummy action LowFile::write");
  ASSERT_NE(std::string::npos, first);
  // The search resumes one character after the first hit, so it succeeds only if the second run
  // logged its own line: the message is not limited to once per method.
  EXPECT_NE(std::string::npos, warnings.find("Executing dummy action LowFile::write", first + 1));
  // As a callback while a control still waits for its refresh, only the dummy commits.
  MethodRunTime_Environment unsettled = MethodRunTime_DefaultEnvironment();
  unsettled.isControlUpToDate = [] { return false; };
  MethodRunTime_SetEnvironment(&unsettled);
  EXPECT_TRUE(Invoke("lower", true));
  EXPECT_FALSE(Invoke("reset", true));
  EXPECT_FALSE(Invoke("collect", true));
  // The environment is a local of this test, so it is withdrawn before the test ends. The refused
  // callbacks must not have run either, hence the count of 0 that follows.
  MethodRunTime_SetEnvironment(nullptr);
  EXPECT_EQ(0, collections);
  EXPECT_TRUE(Invoke("blank"));
  EXPECT_NE(std::string::npos, Warnings().find("Executing dummy action Run::Reset \n"));
}

TEST_F(SystemMethodTest, SimpleNamesWithoutAnOperationRequestACollection) {
  EXPECT_TRUE(Invoke("reset"));
  // The name has a default of its own at this point, which neither counts nor logs. Once its
  // binding is cleared with null, as in the last test, the same name requests a collection.
  EXPECT_EQ(0, collections);
  EXPECT_EQ(std::string::npos, Warnings().find("Run::Reset\n"));   // nothing logged either
  EXPECT_TRUE(Invoke("collect"));
  EXPECT_TRUE(Invoke("close"));
  EXPECT_TRUE(Invoke("detail"));
  // One request each from collect, close and detail.
  EXPECT_EQ(3, collections);
  EXPECT_TRUE(Invoke("doserverwrite"));
  EXPECT_NE(std::string::npos, Warnings().find("System_FollowLink not implemented!"));
}

TEST_F(SystemMethodTest, AFivePartArgumentIsTakenApartFromTheInsideOut) {
  // The outermost pair holds 4 and the innermost holds the path and "abc", so the expected order
  // shows that the parts are passed from the inside out.
  EXPECT_TRUE(Invoke("dosignature"));
  EXPECT_EQ((std::vector<std::string>{path_, "abc", "2", "3", "4"}), transformed);
}

}  // namespace

// The modules above the run times install their operations after the run has
// made every method's run time: each family finds what is bound when it runs,
// and again its default once the binding is gone.
int late = 0;
// Each operation adds its own power of ten, so 1111 proves that all four ran exactly once and that
// the text operation received "abc". The transform operation replaces the one bound in SetUp,
// which is why transformed stays empty.
TEST_F(SystemMethodTest, AnOperationBoundAfterTheRunTimeWasMadeIsTheOneThatRuns) {
  SystemMethod_SetSimpleOperation("Run::Reset", [] { late += 1; });
  SystemMethod_SetTextOperation("Server::Write", [](const std::string& text) { late += 10 * (text == "abc"); });
  SystemMethod_SetTextTextOperation("LowFile::Write", [](const std::string&, const std::string&) { late += 100; });
  SystemMethod_SetTransformOperation("Screen::InputSignature",
                                     [](const std::string&, const std::string&, uint32_t, uint32_t, uint32_t) {
                                       late += 1000;
                                     });
  late = 0;
  for (const char* label : {"reset", "doserverwrite", "dowrite", "dosignature"}) EXPECT_TRUE(Invoke(label)) << label;
  EXPECT_EQ(1111, late);
  EXPECT_TRUE(transformed.empty());

  // Each name is cleared in both the simple and the text family, although it was bound in only one
  // of them.
  for (const char* name : {"Run::Reset", "Server::Write"}) {
    SystemMethod_SetSimpleOperation(name, nullptr);
    SystemMethod_SetTextOperation(name, nullptr);
  }
  SystemMethod_SetTextTextOperation("LowFile::Write", nullptr);
  EXPECT_TRUE(Invoke("reset"));
  EXPECT_EQ(1, collections) << "a simple name without an operation requests a collection";
  EXPECT_TRUE(Invoke("doserverwrite"));
  EXPECT_NE(std::string::npos, Warnings().find("System_FollowLink not implemented!"));
  // The sum is unchanged, so the calls after the clearing reached the defaults and none of the
  // operations bound above.
  EXPECT_EQ(1111, late);
}
