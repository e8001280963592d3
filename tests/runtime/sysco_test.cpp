// System columns and system function columns loaded from "F" nodes: their kinds and flavours, the value
// column's memo, segments and refreshes, the alarm subscriptions, the getters' seams and the refusals.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "objects/bytecode.h"
#include "objects/clients.h"
#include "objects/loaded.h"
#include "objects/loader.h"
#include "objects/systemco.h"
#include "runtime/columns.h"
#include "runtime/sysbinco_e.h"
#include "runtime/systemco_e.h"
#include "runtime/sysunaco_e.h"
#include "runtime/sysvieco_e.h"
#include "support/loading.h"
#include "type/recnocache.h"
#include "util/alarm.h"

namespace {

// Loads a small bytecode tier and checks columns whose values come from installed getters or
// built-in functions. A test calls Load, reaches a column's run time through At, and either reads
// it with Read or attaches a ColumnReader that counts recalculations. The getters answer from
// variables at file level, which SetUp puts back to known values, so a test can change an answer
// between two reads. Refreshes are driven by StartPass, or by Tick with a hand-set uptime clock;
// both then flush the dependencies and recalculate until nothing is queued.
constexpr const char* kNodes = R"(
  g: node 16
  b: node 17
  u: node 18
  n: node 19
  s: node 20
  f: node 21 str "Person"
  ss: node 23 ref s ref s
  nn: node 23 ref n ref n
  node 70 ref g ref u str "Run::Utilization"
  node 70 ref g ref u str "Run::Nothing"
  node 70 ref g ref u str "Setup::ParamCount"
  node 70 ref g ref u str "Client::ClashCount"
  node 70 ref ss ref s str "LowFile::DirectoryExtend"
  node 70 ref nn ref n str "Security::InitContext"
  node 70 ref s ref s str "LowFile::Resolve"
  node 70 ref s ref b str "LowFile::Exists"
  node 70 ref s ref n str "LowFile::Resolve"
  node 70 ref f ref n str "Alarm::Today"
  node 70 ref f ref s str "Alarm::Today"
  node 70 ref ss ref s str "LowFile::GetRemoteLargeBlock"
  price: node 64 ref f ref n
  node 67 ref price str "Stock" str "Person.Price"
)";

// The values are positions in kNodes, counted from 0: the eight holders g to nn take 0 to 7, so
// the first node 70 is 8. The price column at 20 has no name here, hence the jump from 19 to 21. A
// line inserted in kNodes shifts those after it, here and in the bare indexes that the fixture and
// the tests pass to H and Node.
enum Node : size_t {
  kUtilization = 8,
  kUnknown = 9,
  kParamCount = 10,
  kClashes = 11,
  kJoin = 12,
  kNullPair = 13,
  kResolve = 14,
  kExists = 15,
  kNullUnary = 16,
  kNumberView = 17,
  kTextView = 18,
  kJoinRemote = 19,
  kImported = 21,
};

// The getters' answers and how often each was asked.
uint32_t utilization = 0;
uint32_t utilizationCalls = 0;
uint32_t Utilization() {
  ++utilizationCalls;
  return utilization;
}
uint32_t ParamCount() { return 3; }
uint32_t clashes = 0;
uint32_t Clashes() { return clashes; }

uint32_t uptimeMs = 0;
uint32_t Uptime() { return uptimeMs; }

// The fold tries a dynamic_cast to each listed kind and keeps the number of the one that fits.
// Without a match the result stays 0, which is no listed kind and so fails the comparison with an
// expected one.
template <template <int> class Flavour, int... Kinds>
int KindIn(ColumnRunTime* runTime) {
  int kind = 0;
  ((dynamic_cast<ColumnRunTime_Adaptor<Flavour<Kinds> >*>(runTime) ? (kind = Kinds) : 0), ...);
  return kind;
}
// A kind absent from this list comes back as 0 even when the run time has the asked flavour, so a
// new kind must be added here before a test can expect it.
template <template <int> class Flavour>
int KindOf(ColumnRunTime* runTime) {
  return KindIn<Flavour, -3, -4, -5, -6, -7, -8, -9, -10, -11, -32, -33, -69, -74, -75, -76, -77>(runTime);
}

class SystemColumnTest : public EngineColumnTest {
 protected:
  void SetUp() override {
    EngineColumnTest::SetUp();
    // The clock starts at second 1, before Load makes any column; the alarm test's ten-second
    // column is therefore first due at second 11.
    uptimeMs = 1000;
    Alarm_SetUptimeClock(&Uptime);
    utilization = 40;
    utilizationCalls = 0;
    clashes = 0;
    SystemValues_Run run{&Utilization};
    SystemValues_InstallRun(&run);
    SystemValues_Setup setup{&ParamCount, nullptr};
    SystemValues_InstallSetup(&setup);
    SystemValues_Client client{&Clashes, nullptr, nullptr, nullptr};
    SystemValues_InstallClient(&client);
  }
  void TearDown() override {
    // The subscriptions are never withdrawn: the list goes before the run times.
    Alarm_Clear();
    Preparable_PrepareAll();
    // The readers were built on the run times, so they go before DeleteLoadedRunTimes.
    readers_.clear();
    DeleteLoadedRunTimes();
    ZuvTest_DeleteLoaded();
    SystemValues_InstallRun(nullptr);
    SystemValues_InstallSetup(nullptr);
    SystemValues_InstallClient(nullptr);
    Client_Clear();
    EngineColumnTest::TearDown();
  }
  void Load(uint32_t version) {
    // The version is set on both sides of the load: it has to hold while the nodes are loaded and
    // again when At asks for a run time, because the flavour of that run time depends on it.
    Setup_SetByteCodeVersion(version);
    ByteCode code;
    ASSERT_TRUE(ZuvTest_ReadTier(kNodes, dir_.File("app.tier"), code));
    ASSERT_TRUE(Loader_LoadAll(code));
    Setup_SetByteCodeVersion(version);
  }
  Object* Node(size_t index) { return Run_GetLoadedObjects().at(index); }
  ColumnRunTime* At(size_t index) { return RunTime(Node(index)->AsColumn()); }
  HolderRunTime_Base* H(size_t index) { return HolderOf(Node(index)->AsHolder()); }
  Recno_Ref Global() { return H(0)->GetGlobal(); }
  Recno_Ref Text(const char* text) { return H(4)->MakeString(String::FromCString(text)); }
  Recno_Ref TextPair(const char* a, const char* b) { return H(6)->MakePair(Text(a), Text(b)); }
  // The state is handed out before the null check, so a test can also check the state of a null
  // value. The marker "<null>" keeps null apart from the empty text, which comes back as "".
  std::string Read(size_t index, const Recno_Ref& record, int32_t* stateOut = nullptr) {
    int32_t state = 0;
    Recno_Ref value = At(index)->GetValueState(record, nullptr, state);
    if (stateOut) *stateOut = state;
    if (!value) return "<null>";
    HolderRunTime_Base* holder = At(index)->GetValueHolder();
    return HolderRunTime::RecnoText(holder, value, true).ToStd();
  }
  // The vector owns the readers through pointers, so a returned reference stays valid when later
  // calls make the vector grow.
  ColumnReader& ReadFrom(size_t index, const Recno_Ref& record) {
    readers_.push_back(std::make_unique<ColumnReader>(At(index), record));
    return *readers_.back();
  }
  // A start pass, the propagation and the recalculation of what it queued.
  static void StartPass() {
    Startable_RequestStart();
    Depend_Flush();
    while (Depend_Recalculate()) {
    }
  }
  // The argument is the absolute uptime, not a step: Tick(11) after Tick(2) lets nine seconds
  // pass. Repeating the same second leaves the clock still, so that only signalled events can
  // cause a refresh.
  static void Tick(uint32_t seconds) {
    uptimeMs = seconds * 1000;
    Alarm_Tick();
    Depend_Flush();
    while (Depend_Recalculate()) {
    }
  }

  std::vector<std::unique_ptr<ColumnReader> > readers_;
};

TEST_F(SystemColumnTest, EachSignatureHasItsKindSimpleFromVersion13AndComplexBelowWithEqualValues) {
  struct Case {
    size_t node;
    int kind;
    uint32_t level;
  };
  const Case cases[] = {
      {kUtilization, -3, 1}, {kJoin, -9, 1},       {kNullPair, -75, 0},   {kResolve, -5, 1},
      {kExists, -8, 1},      {kNullUnary, -74, 0}, {kNumberView, -76, 0}, {kTextView, -77, 1},
  };
  // The first entry collects the version 13 results and the second those of version 12, in the
  // same order, so that one comparison covers both flavours.
  std::vector<std::string> values[2];
  for (uint32_t version : {13u, 12u}) {
    SCOPED_TRACE(version);
    Load(version);
    Recno_Ref person = HolderOf(Node(5)->AsHolder())->MakeFree(1, 1);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.node);
      ColumnRunTime* runTime = At(c.node);
      EXPECT_EQ(c.kind, version == 13 ? KindOf<SecondaryColumn_Simple>(runTime) : KindOf<SecondaryColumn_Complex>(runTime));
      EXPECT_EQ(c.level, runTime->GetLevel());
    }
    std::vector<std::string>& got = values[version == 13 ? 0 : 1];
    got.push_back(Read(kUtilization, Global()));
    got.push_back(Read(kJoin, TextPair("/data", "a.txt")));
    got.push_back(Read(kNullPair, H(7)->MakePair(H(3)->MakeNumber(Number{1}), H(3)->MakeNumber(Number{2}))));
    got.push_back(Read(kResolve, Text("x")));
    got.push_back(Read(kExists, Text("x")));
    got.push_back(Read(kNullUnary, Text("x")));
    got.push_back(Read(kNumberView, person));
    got.push_back(Read(kTextView, person));
    if (version == 12) {
      // The Complex flavour computes directly at level 1: its "-F" store stays empty.
      auto* complex = dynamic_cast<ColumnRunTime_Adaptor<SecondaryColumn_Complex<-9> >*>(At(kJoin));
      ASSERT_NE(nullptr, complex);
      EXPECT_EQ(0u, complex->Implementation().SegmentCount());
      EXPECT_EQ("12-F", complex->Implementation().StoreName());
    }
    // Each version needs a fresh load, so the steps of TearDown are repeated here. The loaded
    // objects must go for the node positions to count from 0 again, and the cache is cleared so
    // that the second round does not meet the memo of the first.
    Alarm_Clear();
    Preparable_PrepareAll();
    DeleteLoadedRunTimes();
    ZuvTest_DeleteLoaded();
    RecnoCache_Clear();
  }
  EXPECT_EQ(values[0], values[1]);
  // A path that does not resolve is the empty text; a boolean function is never null; the functions without
  // implementation are null.
  EXPECT_EQ((std::vector<std::string>{"40", "/data/a.txt", "<null>", "", "N", "<null>", "<null>", "<null>"}),
            values[0]);
}

TEST_F(SystemColumnTest, DirectoryExtendJoinsWithOneSeparatorUnderEveryName) {
  Load(13);
  struct Case {
    const char* directory;
    const char* name;
    const char* joined;
  };
  // The separator is added only where the directory is not empty and does not already end in one.
  // An empty name still gets it, so "/data" and "" give "/data/", while an empty directory adds
  // nothing in front of the name.
  const Case cases[] = {
      {"/data", "a.txt", "/data/a.txt"}, {"/data/", "a.txt", "/data/a.txt"}, {"", "a.txt", "a.txt"},
      {"/data", "", "/data/"},           {"", "", ""},
  };
  for (const Case& c : cases)
    for (size_t node : {kJoin, kJoinRemote}) {
      SCOPED_TRACE(std::string(c.directory) + " + " + c.name);
      int32_t state = 0;
      Recno_Ref value = At(node)->GetValueState(TextPair(c.directory, c.name), nullptr, state);
      ASSERT_TRUE(value);   // two empty texts give the empty text, not null
      EXPECT_EQ(c.joined, value->StringValue().ToStd());
      EXPECT_EQ(1, state);
    }
}

TEST_F(SystemColumnTest, ARecordIsComputedOncePerPropagationUnderOneSegment) {
  Load(13);
  auto& values = static_cast<ColumnRunTime_Adaptor<SecondaryColumn_Simple<-3> >*>(At(kUtilization))
                     ->Implementation()
                     .Basic();
  // The name starts with 8, the position kUtilization. The segment itself appears with the first
  // read, hence the count of 0 before it and 1 after.
  EXPECT_EQ("8-SEGMENT", values.SegmentStoreName());
  EXPECT_EQ(0u, values.SegmentCount());
  int32_t state = 0;
  EXPECT_EQ("40", Read(kUtilization, Global(), &state));
  EXPECT_EQ("40", Read(kUtilization, Global()));
  EXPECT_EQ(1, state);
  EXPECT_EQ(1u, utilizationCalls);   // the second read is a memo hit
  EXPECT_EQ(1u, values.SegmentCount());
  // A getter answering 0 is null with state 1; an unknown name's getter always answers 0.
  utilization = 0;
  // Without this the memo would still answer 40 and the getter's new answer of 0 would not be
  // seen.
  RecnoCache_Clear();
  EXPECT_EQ("<null>", Read(kUtilization, Global(), &state));
  EXPECT_EQ(1, state);
  EXPECT_EQ("<null>", Read(kUnknown, Global()));
  // The reverse lookup is the domain's single record.
  uint8_t flag = 0;
  // The text "x" is no possible value of this natural column, yet the global record comes back:
  // the lookup does not depend on the value it is given.
  EXPECT_TRUE(SameValue(Global(), At(kUtilization)->FindRecord(Text("x"), flag)));
}

TEST_F(SystemColumnTest, RefreshModesOnceAndEveryStartPass) {
  Load(13);
  auto& once = static_cast<ColumnRunTime_Adaptor<SecondaryColumn_Simple<-3> >*>(At(kParamCount))
                   ->Implementation()
                   .Basic();
  auto& every = static_cast<ColumnRunTime_Adaptor<SecondaryColumn_Simple<-3> >*>(At(kUnknown))
                    ->Implementation()
                    .Basic();
  // Mode 2 is a refresh still owed: the first start pass reports the segment and moves the mode to
  // 3, after which later passes skip it. Mode 1 is reported by every pass.
  EXPECT_EQ(2u, once.Mode());
  EXPECT_EQ(1u, every.Mode());
  ColumnReader& onceReader = ReadFrom(kParamCount, Global());
  ColumnReader& everyReader = ReadFrom(kUnknown, Global());
  ColumnReader& functionReader = ReadFrom(kResolve, Text("x"));
  StartPass();   // the first refresh reports every segment id
  EXPECT_EQ(1, onceReader.recalculated);
  EXPECT_EQ(1, everyReader.recalculated);
  EXPECT_EQ(1, functionReader.recalculated);
  EXPECT_EQ(3u, once.Mode());
  StartPass();   // the second reports none of the once-only column's
  EXPECT_EQ(1, onceReader.recalculated);
  EXPECT_EQ(2, everyReader.recalculated);
  EXPECT_EQ(2, functionReader.recalculated);
}

TEST_F(SystemColumnTest, AlarmRefreshesByPeriodAndByEventBits) {
  Load(13);
  ColumnReader& tenSeconds = ReadFrom(kUtilization, Global());
  ColumnReader& everySecond = ReadFrom(kUnknown, Global());
  ColumnReader& eventBit1 = ReadFrom(kClashes, Global());
  ColumnReader& onceOnly = ReadFrom(kParamCount, Global());
  ColumnReader& remote = ReadFrom(kJoinRemote, TextPair("a", "b"));   // bit 0x40
  ColumnReader& none = ReadFrom(kJoin, TextPair("a", "b"));           // refresh class 0
  // The ten-second column counts from its last refresh: second 2 is one second after the start, 11
  // is ten, 15 is only four after 11, and 22 is eleven after it. The one-second column is
  // recalculated once per tick however much time went by, so the jump from 2 to 11 adds one, not
  // nine.
  Tick(2);
  EXPECT_EQ(0, tenSeconds.recalculated);
  EXPECT_EQ(1, everySecond.recalculated);
  Tick(11);
  EXPECT_EQ(1, tenSeconds.recalculated);
  EXPECT_EQ(2, everySecond.recalculated);
  Tick(15);
  EXPECT_EQ(1, tenSeconds.recalculated);
  Tick(22);
  EXPECT_EQ(2, tenSeconds.recalculated);
  EXPECT_EQ(0, eventBit1.recalculated);
  // A signal carries its event bit as a negative number and reaches the columns with the next
  // Tick. Bit 2 leaves the clash column alone; bit 1, signalled next, refreshes it.
  Alarm_Signal(-2);
  Tick(22);
  EXPECT_EQ(0, eventBit1.recalculated);
  Alarm_Signal(-1);
  Tick(22);
  EXPECT_EQ(1, eventBit1.recalculated);
  EXPECT_EQ(1, onceOnly.recalculated);   // -999999 answers every bit, once
  Alarm_Signal(-1);
  Tick(22);
  EXPECT_EQ(2, eventBit1.recalculated);
  EXPECT_EQ(1, onceOnly.recalculated);
  // The number 64 is the bit 0x40 noted at the remote reader. The plain join computes the same
  // text but has no refresh class, so neither time nor signals have touched it by the end.
  Alarm_Signal(-64);
  Tick(22);
  EXPECT_EQ(1, remote.recalculated);
  EXPECT_EQ(0, none.recalculated);
}

TEST_F(SystemColumnTest, ValueOnlyReadsAndUnsupportedLookupsStopTheProcess) {
  Load(13);
  Recno_Ref person = HolderOf(Node(5)->AsHolder())->MakeFree(1, 1);
  uint8_t flag = 0;
  // A death test runs its statement in a child process, so the fixture survives each stop and the
  // next line can use the same columns. The number in the message tells which refusal was met,
  // which a mere stop would not.
  EXPECT_DEATH(At(kUtilization)->GetValue(Global(), nullptr), "Error #7sy38");
  EXPECT_DEATH(At(kJoin)->GetValue(TextPair("a", "b"), nullptr), "Error #7sy207");
  EXPECT_DEATH(At(kJoin)->FindRecord(Text("a"), flag), "Error #7sy210");
  EXPECT_DEATH(At(kNullPair)->FindRecord(Text("a"), flag), "Error #7sy175");
  EXPECT_DEATH(At(kResolve)->GetValue(Text("a"), nullptr), "Error #7sy243");
  EXPECT_DEATH(At(kResolve)->FindRecord(Text("a"), flag), "Error #7sy247");
  EXPECT_DEATH(At(kNullUnary)->FindRecord(Text("a"), flag), "Error #7sy220");
  EXPECT_DEATH(At(kTextView)->GetValue(person, nullptr), "Error #7sy167");
  // The kinds without implementation answer null to value-only reads.
  EXPECT_FALSE(At(kNullPair)->GetValue(TextPair("a", "b"), nullptr));
  EXPECT_FALSE(At(kNumberView)->GetValue(person, nullptr));
}

TEST_F(SystemColumnTest, AnImportedColumnIsNullUntilTheConnectionSuppliesItsRunTime) {
  Load(13);
  Recno_Ref person = HolderOf(Node(5)->AsHolder())->MakeFree(1, 1);
  int32_t state = 0;
  // The null is a computed answer, with state 1, and not a refusal: reading the column before a
  // connection exists must not stop the process.
  EXPECT_EQ("<null>", Read(kImported, person, &state));
  EXPECT_EQ(1, state);
  EXPECT_EQ(0u, At(kImported)->GetLevel());
}

}  // namespace
