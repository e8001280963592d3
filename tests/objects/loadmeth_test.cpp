// The method node loader: every method kind from bytecode, the kinds it leaves alone, and refused references.
#include "objects/loadmeth.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "main/bytecode.h"
#include "objects/definitions.h"
#include "objects/fakenodes.h"
#include "objects/method.h"
#include "objects/systemmt.h"
#include "support/tempdir.h"
#include "tierwrite/tierwrite.h"

namespace {

uint32_t OneServer(const std::string& name) { return name == "FILER" ? 1 : 2; }

// Nodes 0 to 7 stand for objects of other loaders; method nodes follow from 8.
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

class MethodNodeTest : public DataDirTest {
 protected:
  void SetUp() override {
    Depletable_StartRegistry();
    FakeNodes_Clear();
    Objects_SetServerRegistry(OneServer);
    shape.AddMember("Square", &h);
    shape.AddMember("Circle", &d);
  }
  void TearDown() override {
    built_.clear();
    Objects_SetServerRegistry(nullptr);
    FakeNodes_Clear();
    Depletable_DeleteRegistry();
  }

  // Loads every node after the prelude; a node the method loader does not
  // take gets the prelude's object or none.
  std::vector<Object*> Load(const std::string& nodes) {
    std::string path = dir_.File("app.tier");
    std::string error;
    EXPECT_TRUE(TierWrite_WriteFile(kPrelude + nodes, path, error)) << error;
    ByteCode bytecode;
    EXPECT_TRUE(bytecode.Read(path));
    const std::map<uint32_t, Object*> given = {{0, &h}, {1, &d}, {2, &g}, {3, &r},
                                               {4, &c}, {5, &v}, {6, &b}, {7, &shape}};
    std::vector<Object*> loaded;
    uint32_t index = 0, kind = 0;
    while (bytecode.NextNode(index, kind)) {
      Object* out = nullptr;
      if (Loader_MethodNode(kind, bytecode, std::to_string(index), out)) {
        if (out) built_.emplace_back(out);
      } else if (given.count(index)) {
        out = given.at(index);
      }
      FakeNodes_Set(index, out);
      loaded.push_back(out);
    }
    failed = bytecode.Failed();
    return loaded;
  }

  Holder h{"H"}, d{"D"};
  TypedTestHolder g{"#global", TestType::kGlobal};
  TestColumn r{"R", &d, &h}, c{"C", &h}, v{"V", &g};
  TestBag b{"B", &h, &d};
  VirtualTestHolder shape{"Shape"};
  bool failed = false;

 private:
  std::vector<std::unique_ptr<Object>> built_;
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
         EXPECT_EQ(2u, imported->ServerIndex());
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
      {"node 206 ref r ref c ref v",
       [&](auto&, Method* m) {
         AssignMethod* assign = As<AssignMethod>(m);
         ASSERT_TRUE(assign);
         EXPECT_EQ(&r, assign->Record());
         EXPECT_EQ(&c, assign->Target());
         EXPECT_EQ(&v, assign->Value());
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
  Holder* const domains[] = {&h, &d, &h, &g, &h, &d, &h, &h, &d, &h, &g, &d, &d, &h};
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
    std::vector<Object*> nodes = Load("node " + std::to_string(kind) + "\n node 192 ref h");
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
      {"node 192 ref c", "Error #6lo26"},                               // a column for a holder
      {"x: node 194 ref h str \"\"\n node 192 ref x", "Error #6lo26"},  // a node that built nothing
      {"m: node 192 ref h\n node 201 ref h ref m", "Error #6lo34"},     // a holder for a column
      {"m: node 192 ref h\n node 208 ref c ref m", "Error #6lo42"},     // a column for a bag
      {"node 201 ref r ref h", "Error #6lo50"},                         // a holder for a method
      {"node 203 nat 0", "Error #6me35"},                               // a sequence of nothing
      {"node 197 ref h str \"Run::Reset\"", "Error #6sy221"},           // the shape check runs at load
  };
  for (const Case& k : cases) EXPECT_DEATH(Load(k.nodes), k.error) << k.nodes;
}

}  // namespace
