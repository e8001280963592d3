// One node of every column kind the loader knows, loaded through the whole node loop, each building its class.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "objects/bytecode.h"
#include "objects/agrcolum.h"
#include "objects/bagcolum.h"
#include "objects/branchco.h"
#include "objects/constcol.h"
#include "objects/dercolum.h"
#include "objects/forwcolu.h"
#include "objects/freecolu.h"
#include "objects/importco.h"
#include "objects/inhcolum.h"
#include "objects/loaded.h"
#include "objects/loader.h"
#include "objects/nestcolu.h"
#include "objects/searchco.h"
#include "objects/sharing.h"
#include "objects/skcolum.h"
#include "objects/sltcolum.h"
#include "objects/smallcol.h"
#include "objects/storedco.h"
#include "objects/systemco.h"
#include "objects/virtcolu.h"
#include "support/loading.h"
#include "support/tempdir.h"

namespace {

// Tests an object for one class. The case table stores instances such as &Is<NullColumn> as plain
// function pointers, so one loop can check unrelated classes. A null object gives false, because
// dynamic_cast of a null pointer is null, and an object of a class derived from Kind passes too.
template <class Kind>
bool Is(Object* object) {
  return dynamic_cast<Kind*>(object) != nullptr;
}
// Weaker check for kinds 70 and 71: some column must have been built, whichever class it has. Null
// is tested first because AsColumn is called through the pointer.
bool IsAnyColumn(Object* object) { return object && object->AsColumn(); }

// Holders at 0 to 8, a free bag at 9, the member Circle of Shape at 10; then one node per further column
// kind (66, 74 and 75 build nothing).
constexpr const char* kFile = R"(
  g: node 16
  b: node 17
  c: node 18
  n: node 19
  s: node 20
  f: node 21 str "Person"
  v: node 22 str "Shape"
  p: node 23 ref n ref n
  fc: node 23 ref f ref c
  t: node 142 ref g ref f str "Tags"
  node 91 ref v ref n str "Circle"
  nul: node 64 ref f ref n
  fw: node 65 ref f ref n
  node 66 ref nul str "x"
  node 67 ref nul str "Server" str "Stock"
  node 68 ref nul str "Server" str "Ledger"
  node 70 ref g ref n str "Run::Utilization"
  node 71 ref p ref n str "Number::Mult"
  area: node 72 ref v ref n
  node 73 ref v ref n
  one: node 85 ref f ref n num 1
  node 74 ref one ref area str "Circle"
  self: node 81 ref f
  node 75 ref self ref fw
  key: node 88 ref p
  two: node 85 ref n ref n num 2
  node 76 ref key ref two
  yes: node 83 ref f ref b
  node 77 ref yes ref one ref nul
  node 78 ref nul str "Amount"
  pair: node 23 ref f ref n
  node 79 ref one ref pair
  nat: node 84 ref f ref c nat 2
  node 80 nat 2 ref nat ref one ref nul
  node 82 ref f ref b
  node 86 ref f ref s str "x"
  node 87 ref pair ref self ref one
  node 89 ref p
  node 90 ref f ref g
  node 92 ref v str "Circle"
  node 93 ref b ref one
  node 94 ref b ref t
  node 95 ref t ref one str "Sum"
  node 96 ref t ref one ref one ref nul
  node 97 ref t ref one ref one ref nul
  node 98 ref b ref p
  node 99 ref b ref one ref nul
  node 100 ref b ref t ref self
  node 101 ref t ref c
  node 102 ref g ref n
  node 103 ref t
  text: node 86 ref f ref s str "y"
  node 104 ref s ref f
  node 105 ref t ref one ref nat ref nul
  node 106 ref t ref one ref nat ref nul
  node 107 ref f ref n
  node 108 ref b ref t ref self ref self
  node 109 ref f ref text
  node 110 ref one ref nul
  node 111 ref one
)";

// The conditional, equal, else and select columns are built only while the sharing phase is open.
class AllColumnKinds : public DataDirTest {
 protected:
  // The phase must be open before the test body, whose load builds kinds 77, 87, 99 and 110.
  void SetUp() override { Shareable_OpenPhase(); }
  // googletest runs this even when an ASSERT leaves the body early, so the phase does not stay
  // open for the next test in the process.
  void TearDown() override { Shareable_ClosePhase(); }
};

TEST_F(AllColumnKinds, EveryKindLoadsThroughTheNodeLoopAsItsClass) {
  ByteCode code;
  ASSERT_TRUE(ZuvTest_ReadTier(kFile, dir_.File("app.tier"), code));
  ASSERT_TRUE(Loader_LoadAll(code));
  std::map<std::string, Object*> byName;
  // The map borrows the pointers of the loaded objects. Were two objects to share a name, the
  // later one would replace the earlier without notice.
  for (Object* object : Run_GetLoadedObjects()) byName[object->GetName()] = object;
  struct Case {
    const char* name;
    // The kind is not compared with the object. It labels a failure and feeds the completeness
    // check at the end.
    uint32_t kind;
    bool (*isKind)(Object*);
  };
  // A node with a name string is found by it, such as "Stock"; the others by their position from
  // 0. Nodes that build nothing still take a position: 74 is node 21 and 75 is node 23, so the
  // nodes between and after them are "22" and "24".
  const std::vector<Case> cases = {
      {"11", 64, &Is<NullColumn>},           {"12", 65, &Is<ForwardColumn>},
      {"Stock", 67, &Is<ImportedColumn>},    {"Ledger", 68, &Is<ImportedColumn>},
      {"16", 70, &IsAnyColumn},              {"17", 71, &IsAnyColumn},
      {"18", 72, &Is<VirtualColumn>},        {"19", 73, &Is<VirtualColumn>},
      {"26", 76, &Is<DereferenceColumn>},    {"28", 77, &Is<ConditionalColumn>},
      {"Amount", 78, &Is<FreeColumn>},       {"31", 79, &Is<NestColumn>},
      {"33", 80, &Is<EnumeratedColumn>},     {"22", 81, &Is<SelfColumn>},
      {"34", 82, &Is<ConstantColumn<bool> >}, {"27", 83, &Is<ConstantColumn<bool> >},
      {"32", 84, &Is<ConstantColumn<unsigned int> >}, {"20", 85, &Is<ConstantColumn<Number> >},
      {"35", 86, &Is<ConstantColumn<String> >}, {"36", 87, &Is<SelectColumn>},
      {"24", 88, &Is<KeyColumn>},            {"37", 89, &Is<KeyColumn>},
      {"38", 90, &Is<SingletonColumn>},      {"Circle", 91, &Is<InheritColumn>},
      {"39", 92, &Is<PrivateColumn>},        {"40", 93, &Is<IsEmptyColumn>},
      {"41", 94, &Is<IsBagEmptyColumn>},     {"42", 95, &Is<AgregateColumn<Number> >},
      {"43", 96, &Is<SearchColumn>},         {"44", 97, &Is<SearchColumn>},
      {"45", 98, &Is<LessColumn>},           {"46", 99, &Is<EqualColumn>},
      {"47", 100, &Is<ContainsColumn>},      {"48", 101, &Is<CountColumn>},
      {"49", 102, &Is<RandomColumn>},        {"50", 103, &Is<UniqueColumn>},
      {"52", 104, &Is<RecnoColumn>},         {"53", 105, &Is<SeekColumn>},
      {"54", 106, &Is<SeekColumn>},          {"55", 107, &Is<ForwardColumn>},
      {"56", 108, &Is<ContainsColumn>},      {"57", 109, &Is<NewColumn>},
      {"58", 110, &Is<ElseColumn>},          {"59", 111, &Is<StoredColumn>},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + " " + c.name);
    auto found = byName.find(c.name);
    // Must stop the test when the name is missing, since the next line dereferences the iterator.
    ASSERT_NE(byName.end(), found);
    EXPECT_TRUE(c.isKind(found->second));
  }
  // 66, 74 and 75 build nothing; every other kind of 64 to 111 but 69 is in the table above.
  std::vector<uint32_t> kinds;
  for (const Case& c : cases) kinds.push_back(c.kind);
  // Guards the table rather than the loader: 48 kinds less the four skipped leave 44, one per row.
  // A kind whose row is dropped is reported by number, and EXPECT lets the loop list every gap in
  // one run.
  for (uint32_t kind = 64; kind <= 111; ++kind) {
    if (kind == 69 || kind == 66 || kind == 74 || kind == 75) continue;
    EXPECT_NE(kinds.end(), std::find(kinds.begin(), kinds.end(), kind)) << kind;
  }
  // Comes last, because byName still points at the loaded objects until here.
  ZuvTest_DeleteLoaded();
}

}  // namespace
