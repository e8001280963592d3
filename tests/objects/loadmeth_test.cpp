// The method node loader: every method kind from bytecode, the kinds it leaves alone, and refused references.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "objects/bytecode.h"
#include "objects/clients.h"
#include "objects/definitions.h"
#include "objects/interface.h"
#include "objects/loaded.h"
#include "objects/loader.h"
#include "objects/method.h"
#include "objects/systemmt.h"
#include "objects/virtuaho.h"
#include "support/loading.h"
#include "support/tempdir.h"

namespace {

// Nodes 0 to 7 stand for objects of loaders still to come (their kind 0 is
// nobody's); method nodes follow from 8.
const char kPrelude[] = R"(
  h: node 0   # holder H
  d: node 0   # holder D
  g: node 0   # the global holder
  r: node 0   # column R, from D to H
  c: node 0   # column C, on H
  v: node 0   # column V, on the global holder
  b: node 0   # bag B, on H
  s: node 0   # the virtual holder Shape: Square, Circle
)";

constexpr uint32_t kNoIndex = 0xFFFFFFFF;

class MethodNodeTest : public DataDirTest {
 protected:
  void SetUp() override {
    Depletable_StartRegistry();
    shape = std::make_unique<VirtualHolder>("Shape");
    shape->AddMember("Square", &h);
    shape->AddMember("Circle", &d);
  }
  void TearDown() override {
    Interface_Clear();
    Client_Clear();
    Run_DeleteLoadedObjects();
    shape.reset();
    Depletable_DeleteRegistry();
  }

  // Runs the dispatcher over the prelude and the nodes, putting the stand-ins
  // into the node table; the node at `direct` goes to the method loader
  // alone, which records its answer in `accepted`.
  std::vector<Object*> Load(const std::string& nodes, uint32_t direct = kNoIndex) {
    ByteCode bytecode;
    EXPECT_TRUE(ZuvTest_ReadTier(kPrelude + nodes, dir_.File("app.tier"), bytecode));
    Object* const given[] = {&h, &d, &g, &r, &c, &v, &b, shape.get()};
    std::vector<Object*> loaded;
    Loader_Begin();
    uint32_t index = 0, kind = 0;
    while (bytecode.NextNode(index, kind)) {
      if (index == direct) {
        Object* out = nullptr;
        accepted = Loader_MethodNode(kind, bytecode, std::to_string(index), out);
      } else {
        Loader_LoadNode(kind, bytecode, index);
      }
      if (index < std::size(given)) Loader_StoreNode(index, given[index]);
      loaded.push_back(Loader_Object(index));
    }
    Loader_End();
    failed = bytecode.Failed();
    return loaded;
  }

  Holder h{"H"}, d{"D"};
  GlobalHolder g{"#global"};
  TestColumn r{"R", &d, &h}, c{"C", &h}, v{"V", &g};
  TestBag b{"B", &h, &d};
  std::unique_ptr<VirtualHolder> shape;
  bool failed = false;
  bool accepted = false;
};

template <typename T>
T* As(Object* object) {
  return object ? dynamic_cast<T*>(object->AsMethod()) : nullptr;
}

TEST_F(MethodNodeTest, EachKindBuildsItsMethodFromItsOperands) {
  struct Case {
    const char* nodes;   // the last node is the one checked
    std::function<void(const std::vector<Object*>&, Method*)> check;
  };
  const Case cases[] = {
      {"node 192 ref h", [&](auto&, Method* m) { ASSERT_TRUE(As<NopMethod>(m)); }},
      {"node 193 ref d",
       [&](auto&, Method* m) {
         ASSERT_TRUE(As<ForwardMethod>(m));
         EXPECT_EQ(nullptr, As<ForwardMethod>(m)->Target());
       }},
      {"node 195 ref h str \"MAIL\" str \"Remote::Archive\"",
       [&](auto&, Method* m) {
         ImportedMethod* imported = As<ImportedMethod>(m);
         ASSERT_TRUE(imported);
         EXPECT_EQ("MAIL", imported->ServerName());
         EXPECT_EQ(1u, imported->ServerIndex());
         EXPECT_EQ(std::vector<std::string>{"MAIL"}, Client_GetServers());
       }},
      {"node 197 ref g str \"Run::Reset\"",
       [&](auto&, Method* m) {
         ASSERT_TRUE(As<SystemMethod>(m));
         EXPECT_EQ("Run::Reset", As<SystemMethod>(m)->SystemName());
       }},
      {"node 198 ref h", [&](auto&, Method* m) { ASSERT_TRUE(As<VirtualMethod>(m)); }},
      {"m: node 192 ref h\n node 201 ref r ref m",
       [&](auto& n, Method* m) {
         DereferenceMethod* dereference = As<DereferenceMethod>(m);
         ASSERT_TRUE(dereference);
         EXPECT_EQ(&r, dereference->Reference());
         EXPECT_EQ(n[8], dereference->Dereferenced());
       }},
      {"t: node 192 ref h\n e: node 193 ref h\n node 202 ref c ref t ref e",
       [&](auto& n, Method* m) {
         ConditionalMethod* conditional = As<ConditionalMethod>(m);
         ASSERT_TRUE(conditional);
         EXPECT_EQ(&c, conditional->Condition());
         EXPECT_EQ(n[8], conditional->Then());
         EXPECT_EQ(n[9], conditional->Else());
       }},
      {"a: node 192 ref d\n z: node 192 ref h\n node 203 nat 2 ref z ref a",
       [&](auto& n, Method* m) {
         ASSERT_TRUE(As<SequenceMethod>(m));
         EXPECT_EQ((Method_List{n[9]->AsMethod(), n[8]->AsMethod()}), As<SequenceMethod>(m)->Methods());
       }},
      {"node 204 ref b ref r ref c",
       [&](auto&, Method* m) {
         RemoveMethod* remove = As<RemoveMethod>(m);
         ASSERT_TRUE(remove);
         EXPECT_EQ(&b, remove->ChangedBag());
         EXPECT_EQ(&r, remove->Group());
         EXPECT_EQ(&c, remove->Item());
       }},
      {"node 205 ref b ref c ref r",
       [&](auto&, Method* m) {
         InsertMethod* insert = As<InsertMethod>(m);
         ASSERT_TRUE(insert);
         EXPECT_EQ(&c, insert->Group());
         EXPECT_EQ(&r, insert->Item());
       }},
      {"node 206 ref r ref c ref r",   // R gives records of H, C takes values of H
       [&](auto&, Method* m) {
         AssignMethod* assign = As<AssignMethod>(m);
         ASSERT_TRUE(assign);
         EXPECT_EQ(&r, assign->Record());
         EXPECT_EQ(&c, assign->Target());
         EXPECT_EQ(&r, assign->Value());
       }},
      {"m: node 192 ref h\n node 207 ref d ref g ref m",
       [&](auto& n, Method* m) {
         NewDereferenceMethod* created = As<NewDereferenceMethod>(m);
         ASSERT_TRUE(created);
         EXPECT_EQ(&g, created->Created());
         EXPECT_EQ(n[8], created->Dereferenced());
         EXPECT_TRUE(created->IsForeign());
       }},
      {"m: node 192 ref g\n node 207 ref d ref g ref m",
       [&](auto&, Method* m) { EXPECT_FALSE(As<NewDereferenceMethod>(m)->IsForeign()); }},
      {"m: node 192 ref d\n node 208 ref b ref m",
       [&](auto& n, Method* m) {
         BagMethod* bagMethod = As<BagMethod>(m);
         ASSERT_TRUE(bagMethod);
         EXPECT_EQ(&b, bagMethod->WalkedBag());
         EXPECT_EQ(n[8], bagMethod->Walked());
       }},
  };
  // The domain each kind answers, named by the node's operands above.
  Holder* const domains[] = {&h, &d, &h, &g, &h, &d, &h, &h, &d, &h, &d, &d, &d, &h};
  static_assert(std::size(cases) == std::size(domains));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].nodes);
    std::vector<Object*> nodes = Load(cases[i].nodes);
    EXPECT_FALSE(failed);
    Method* method = nodes.back() ? nodes.back()->AsMethod() : nullptr;
    ASSERT_TRUE(method);
    cases[i].check(nodes, method);
    EXPECT_EQ(domains[i], method->Domain());
    std::string expectedName = As<ImportedMethod>(method) ? "Remote::Archive" : std::to_string(nodes.size() - 1);
    EXPECT_EQ(expectedName, method->GetName());
  }
}

TEST_F(MethodNodeTest, CompletingKindsChangeEarlierMethodsAndBuildNothing) {
  std::vector<Object*> nodes = Load(R"(
    f: node 193 ref h
    x: node 192 ref h
    node 200 ref x ref f                  # 10
    i: node 192 ref h
    w: node 198 ref s
    node 199 ref i ref w str "Circle"     # 13
    node 194 ref w str "dropped"          # 14
    node 192 ref d                        # 15
  )");
  ASSERT_EQ(16u, nodes.size());
  EXPECT_FALSE(failed);
  EXPECT_EQ(nodes[9], As<ForwardMethod>(nodes[8])->Target());
  EXPECT_EQ((Method_Implementations{{1, nodes[11]->AsMethod()}}), As<VirtualMethod>(nodes[12])->Implementations());
  for (size_t i : {10, 13, 14}) EXPECT_EQ(nullptr, nodes[i]) << i;
  EXPECT_EQ(&d, As<NopMethod>(nodes[15])->Domain());   // 194 read both its operands
}

TEST_F(MethodNodeTest, OtherKindsAreLeftAloneWithTheirOperandsUnread) {
  for (int kind : {0, 24, 69, 133, 191, 196, 209, 255}) {
    SCOPED_TRACE(kind);
    std::vector<Object*> nodes = Load("node " + std::to_string(kind) + "\n node 192 ref h", 8);
    EXPECT_FALSE(accepted);
    ASSERT_EQ(10u, nodes.size());
    EXPECT_EQ(nullptr, nodes[8]);
    EXPECT_EQ(&h, As<NopMethod>(nodes[9])->Domain());
  }
}

TEST_F(MethodNodeTest, AMalformedNodeBuildsNothing) {
  const char* cases[] = {
      "node 192 rel 0",                     // a reference to no node
      "node 201 ref r rel 99",              // past the first node
      "node 206 ref r ref c",               // cut short by the end of the table
      "m: node 192 ref h\n node 203 nat 4000000000 ref m",   // a count far beyond what is there
      "m: node 192 ref h\n node 202 ref c ref m",
  };
  for (const char* description : cases) {
    SCOPED_TRACE(description);
    std::vector<Object*> nodes = Load(description);
    EXPECT_TRUE(failed);
    EXPECT_EQ(nullptr, nodes.back());
  }
}

TEST_F(MethodNodeTest, AReferenceToTheWrongKindOfObjectStopsTheLoad) {
  struct Case {
    const char* nodes;
    const char* error;
  };
  const Case cases[] = {
      {"node 192 ref c", "Error #6lo75"},                               // a column for a holder
      {"x: node 194 ref h str \"\"\n node 192 ref x", "Error #6lo30"},  // a node that built nothing
      {"m: node 192 ref h\n node 201 ref h ref m", "Error #6lo83"},     // a holder for a column
      {"m: node 192 ref h\n node 208 ref c ref m", "Error #6lo91"},     // a column for a bag
      {"node 201 ref r ref h", "Error #6lo99"},                         // a holder for a method
      {"node 203 nat 0", "Error #6me22"},                               // a sequence of nothing
      {"node 197 ref h str \"Run::Reset\"", "Error #6sy221"},           // the shape check runs at load
  };
  for (const Case& k : cases) EXPECT_DEATH(Load(k.nodes), k.error) << k.nodes;
}

// Whatever a file says, its misfits are usage errors naming the node; none
// reaches a check of the program's own (an internal error, kind 7).
TEST_F(MethodNodeTest, ContentTheDefinitionsCannotTakeIsAUsageErrorNamingTheNode) {
  struct Case {
    const char* nodes;
    const char* error;
    const char* warning;
  };
  const Case cases[] = {
      // An implementation for a virtual method over a holder without members
      // once stopped in Holder::FindMember ("Error #7ho15").
      {"m: node 198 ref h\n node 199 ref m ref m str \"Square\"", "Error #6lo67",
       "Usage Error: node 9 refers to an object that is no virtual holder!"},
      {"m: node 198 ref s\n node 199 ref m ref m str \"Oval\"", "Error #6vi29",
       "Usage Error: node 9 names a member its virtual holder does not have!"},
      {"node 203 nat 0", "Error #6me22", "Usage Error: node 8 is a sequence of no methods!"},
      {"node 197 ref h str \"Run::Reset\"", "Error #6sy221",
       "Usage Error: node 8 gives a system method an argument of the wrong shape!"},
      // An assignment of a record of the wrong holder once stopped when its journal
      // line was written ("Error #7re285"), and stored the record in the wrong form.
      {"node 206 ref c ref r ref c", "Error #6lo59",
       "Usage Error: node 8 assigns to records of another holder than its target column's domain!"},
      {"node 206 ref r ref c ref v", "Error #6lo64",
       "Usage Error: node 8 assigns values of another holder than its target column's value holder!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nodes);
    EXPECT_DEATH(Load(c.nodes), c.error);
    EXPECT_NE(std::string::npos, ZuvTest_ReadFile(dir_.File("warnings.log")).find(c.warning));
  }
  // A method that is not virtual takes no implementation and ignores the node.
  std::vector<Object*> loaded = Load("m: node 192 ref h\n node 199 ref m ref m str \"Oval\"");
  EXPECT_FALSE(failed);
  EXPECT_EQ(nullptr, loaded[9]);
}

// Holder nodes, exports and method nodes through the whole node loop.
class MethodLoadAllTest : public DataDirTest {
 protected:
  void TearDown() override {
    Interface_Clear();
    Client_Clear();
    ZuvTest_DeleteLoaded();
  }
  bool LoadAll(const std::string& description) {
    ByteCode bytecode;
    EXPECT_TRUE(ZuvTest_ReadTier(description, dir_.File("app.tier"), bytecode));
    return Loader_LoadAll(bytecode);
  }
};

const char kApplication[] = R"(
  g: node 16
  s: node 20
  w: node 21 str "Window"
  node 24 ref w str "Window"               # exports the window class
  p: node 23 ref w ref s                   # #product(Window,#string)
  f: node 193 ref g
  close: node 197 ref p str "Window::Close"
  reset: node 197 ref g str "Run::Reset"
  node 200 ref close ref f                 # f's target becomes close
  seq: node 203 nat 2 ref reset ref f
  node 196 ref seq str "main"
  node 195 ref g str "FILER" str "Remote::Sync"
  node 207 ref g ref w ref close
)";

TEST_F(MethodLoadAllTest, ABytecodeLoadsIntoItsMethodDefinitions) {
  ASSERT_TRUE(LoadAll(kApplication));
  const std::vector<Object*>& loaded = Run_GetLoadedObjects();
  ASSERT_EQ(10u, loaded.size());   // the exports and the forward binding build nothing
  Holder* global = loaded[0]->AsHolder();
  Holder* window = loaded[2]->AsHolder();
  Holder* pair = loaded[3]->AsHolder();
  ForwardMethod* forward = As<ForwardMethod>(loaded[4]);
  SystemMethod* close = As<SystemMethod>(loaded[5]);
  SystemMethod* reset = As<SystemMethod>(loaded[6]);
  SequenceMethod* sequence = As<SequenceMethod>(loaded[7]);
  ImportedMethod* imported = As<ImportedMethod>(loaded[8]);
  NewDereferenceMethod* created = As<NewDereferenceMethod>(loaded[9]);
  ASSERT_TRUE(forward && close && reset && sequence && imported && created);
  EXPECT_EQ("#product(Window,#string)", pair->GetName());
  EXPECT_EQ(pair, close->Domain());
  EXPECT_EQ("6", close->GetName());
  EXPECT_EQ("Window::Close", close->SystemName());
  EXPECT_EQ(close, forward->Target());
  EXPECT_EQ((Method_List{reset, forward}), sequence->Methods());
  EXPECT_EQ(global, sequence->Domain());
  EXPECT_EQ(sequence, Interface_Method("main"));
  EXPECT_EQ("Remote::Sync", imported->GetName());
  EXPECT_EQ(std::vector<std::string>{"FILER"}, Client_GetServers());
  EXPECT_EQ(window, created->Created());
  EXPECT_TRUE(created->IsForeign());   // close runs on pairs, not on windows
  EXPECT_EQ("12", created->GetName());
}

TEST_F(MethodLoadAllTest, AShapeIsCheckedAgainstTheExportsMadeSoFar) {
  std::string late = kApplication;
  std::string export_ = "  node 24 ref w str \"Window\"               # exports the window class\n";
  late.erase(late.find(export_), export_.size());
  late += export_;
  EXPECT_DEATH(LoadAll(late), "Error #6sy109");
}

}  // namespace
