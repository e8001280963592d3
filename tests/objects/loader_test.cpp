// The node loader: holder nodes, the node table, named exports, the run's registry, and the refusal of
// malformed and inconsistent node tables.
#include "objects/loader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "objects/bytecode.h"
#include "objects/definitions.h"
#include "objects/interface.h"
#include "objects/loaded.h"
#include "objects/virtuaho.h"
#include "support/loading.h"
#include "support/tempdir.h"

namespace {

using testing::HasSubstr;

// Fixture that keeps reading a file apart from loading it. A test calls Read first, then either
// LoadNodes, to look into the open node table, or Loader_LoadAll, to test the whole load and its
// result.
class LoaderTest : public DataDirTest {
 protected:
  // Ends the node table only if a test left it open. The named exports are cleared before the
  // loaded objects are deleted, because they point to those objects.
  void TearDown() override {
    if (open_) Loader_End();
    Interface_Clear();
    ZuvTest_DeleteLoaded();
  }

  // Reads the bytecode file that the description builds.
  void Read(const std::string& description) {
    ASSERT_TRUE(ZuvTest_ReadTier(description, dir_.File("app.tier"), code_));
  }
  // The node loop with the node table left open; `after` runs after each node.
  void LoadNodes(const std::function<void(uint32_t)>& after = nullptr) {
    // Set before the loop starts, so that a failure in the middle of it still lets TearDown close
    // the table.
    open_ = true;
    ZuvTest_LoadNodes(code_, after);
  }
  std::string Warnings() { return ZuvTest_ReadFile(dir_.File("warnings.log")); }

  ByteCode code_;
  // True while the test itself must see to Loader_End. Tests that call Loader_LoadAll leave it
  // false.
  bool open_ = false;
};

// Builds one holder per node, 0 to 8. A product's name is put together from the names of its
// parts, so the last one contains the whole name of node 7.
TEST_F(LoaderTest, HolderNodesBuildTheirKindsUnderTheirNames) {
  Read(R"(
    g: node 16
    node 17
    node 18
    n: node 19
    s: node 20
    node 21 str "Person"
    node 22 str "Shape"
    p: node 23 ref n ref s
    node 23 ref p ref g
  )");
  // Taken before the load, because the check at the end is about the increase and not about the
  // total.
  uint32_t depletables = Depletable_Count();
  LoadNodes();
  struct Case {
    const char* name;
    std::function<bool(Holder*)> test;
  };
  const std::vector<Case> cases = {
      {"#global", [](Holder* h) { return h->IsGlobal(); }},
      {"#bool", [](Holder* h) { return h->IsBool(); }},
      {"#natural", [](Holder* h) { return h->IsConstant(); }},
      {"#number", [](Holder* h) { return h->IsNumber(); }},
      {"#string", [](Holder* h) { return h->IsString(); }},
      {"Person", [](Holder* h) { return h->IsFree(); }},
      {"Shape", [](Holder* h) { return h->IsVirtual() && h->MemberCount() == 0; }},
      {"#product(#number,#string)",
       [](Holder* h) { return h->IsBuild() && h->First() == Loader_Object(3) && h->Second() == Loader_Object(4); }},
      {"#product(#product(#number,#string),#global)",
       [](Holder* h) { return h->First() == Loader_Object(7) && h->Second() == Loader_Object(0); }},
  };
  // Fatal, since the loop uses one index for the cases, the node table and the registry. Here
  // every node builds an object, so all three run in step.
  ASSERT_EQ(cases.size(), Run_GetLoadedObjects().size());
  for (uint32_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    Object* object = Loader_Object(i);
    ASSERT_NE(nullptr, object);
    Holder* holder = object->AsHolder();
    ASSERT_NE(nullptr, holder);
    EXPECT_EQ(cases[i].name, holder->GetName());
    EXPECT_TRUE(cases[i].test(holder));
    EXPECT_EQ(holder, Run_FindHolder(cases[i].name));
    // The registry keeps the order of building. With no empty entries among the nodes, position i
    // is also node i.
    EXPECT_EQ(object, Run_GetLoadedObjects()[i]);
  }
  EXPECT_EQ(depletables + 1, Depletable_Count());   // the virtual holder
  EXPECT_FALSE(code_.Failed());
}

// An export takes up a node index without building anything: of five nodes, 2 and 4 stay empty and
// three objects are registered. An unknown name such as "NoSuchClass" is passed over without an
// error.
TEST_F(LoaderTest, ANamedExportLeavesItsEntryEmpty) {
  Read(R"(
    node 16
    n: node 19
    node 24 ref n str "Image"
    node 20
    node 24 ref n str "NoSuchClass"
  )");
  LoadNodes();
  EXPECT_EQ("#global", Loader_Object(0)->GetName());
  EXPECT_EQ(nullptr, Loader_Object(2));
  EXPECT_EQ("#string", Loader_Object(3)->GetName());
  EXPECT_EQ(nullptr, Loader_Object(4));
  EXPECT_EQ(3u, Run_GetLoadedObjects().size());
  EXPECT_EQ(Loader_Object(1), Interface_Holder("Image"));
}

// Equal names do not merge: both "Person" nodes build their own object and both are registered.
// The lookup returns the earlier one, and it distinguishes upper and lower case.
TEST_F(LoaderTest, OnlyTheFirstHolderOfANameIsFoundByName) {
  Read(R"(
    node 21 str "Person"
    node 19
    node 21 str "Person"
  )");
  LoadNodes();
  const std::vector<Object*>& loaded = Run_GetLoadedObjects();
  ASSERT_EQ(3u, loaded.size());
  EXPECT_EQ("Person", loaded[2]->GetName());
  EXPECT_NE(loaded[0], loaded[2]);
  EXPECT_EQ(loaded[0], Run_FindHolder("Person"));
  EXPECT_EQ(nullptr, Run_FindHolder("person"));
}

// Nodes 0 to 2 are placeholders filled by the test, and nodes 3 to 7 export them. This tests the
// binding of columns, bags and methods without needing node kinds that build them.
TEST_F(LoaderTest, ExportsOfEachKindBindTheirObjects) {
  // Kind 255 is no node kind: passed over, it leaves room for stand-ins.
  Read(R"(
    c: node 255
    b: node 255
    m: node 255
    node 69 ref c str "Control_Label"
    node 133 ref b str "Row_Children"
    node 196 ref m str "main"
    node 196 ref m str "Control_Label"
    node 69 ref c str "Control"
  )");
  GlobalHolder global("#global");
  TestColumn column("column", &global);
  TestBag bag("bag", &global, &global);
  TestMethod method("method", &global);
  Object* standIns[] = {&column, &bag, &method};
  // The callback runs after each node, so the three objects are in the table before node 3 is the
  // first to refer to one.
  LoadNodes([&](uint32_t index) {
    if (index < 3) Loader_StoreNode(index, standIns[index]);
  });
  EXPECT_EQ(&column, Interface_Column("Control_Label"));
  EXPECT_EQ(&bag, Interface_Bag("Row_Children"));
  EXPECT_EQ(&method, Interface_Method("main"));
  // A name binds only for its own kind. "Control_Label" is known as a column, so exporting a
  // method under it binds nothing, and "Control", a holder's name elsewhere in these tests, binds
  // no column.
  EXPECT_EQ(nullptr, Interface_Method("Control_Label"));
  EXPECT_EQ(nullptr, Interface_Column("Control"));
  // Storing an object in the node table does not register it. That matters here, as the objects
  // live on the stack and TearDown deletes what is registered.
  EXPECT_TRUE(Run_GetLoadedObjects().empty());
  EXPECT_FALSE(code_.Failed());
}

// Storing at index 3 first makes empty entries for 0 to 2. Reading an index past the end, such as
// 1000, also gives null.
TEST_F(LoaderTest, TheNodeTableGrowsWithEmptyEntries) {
  GlobalHolder a("a");
  Loader_Begin();
  // The table was opened without LoadNodes, so the flag is set by hand for TearDown to close it.
  open_ = true;
  EXPECT_EQ(&a, Loader_StoreNode(3, &a));
  for (uint32_t i : {0u, 1u, 2u, 4u, 1000u}) EXPECT_EQ(nullptr, Loader_Object(i)) << i;
  EXPECT_EQ(&a, Loader_Object(3));
  // Indexes must strictly rise: storing at 3 again stops, and so does storing at 2, even though
  // that entry is still empty.
  EXPECT_DEATH(Loader_StoreNode(3, &a), "Error #7lo60");
  EXPECT_DEATH(Loader_StoreNode(2, &a), "Error #7lo60");
}

// Nine nodes, of which three are exports, give six objects. The last export names its holder by
// the plain index 7 instead of a label, which is the virtual holder just before it.
TEST_F(LoaderTest, LoadsAWholeFile) {
  Read(R"(
    version 12
    g: node 16
    n: node 19
    s: node 20
    w: node 21 str "Window"
    node 24 ref w str "Window"
    p: node 23 ref n ref s
    node 24 ref p str "Image"
    node 22 str "Control"
    node 24 ref 7 str "Control"
  )");
  ASSERT_TRUE(Loader_LoadAll(code_));
  EXPECT_EQ(6u, Run_GetLoadedObjects().size());
  EXPECT_EQ(Run_FindHolder("Window"), Interface_Holder("Window"));
  EXPECT_EQ(Run_FindHolder("#product(#number,#string)"), Interface_Holder("Image"));
  ASSERT_NE(nullptr, Interface_Holder("Control"));
  EXPECT_TRUE(Interface_Holder("Control")->IsVirtual());
}

// A malformed table makes the load return false instead of ending the process. In each case node 0
// is built and node 1 is at fault, so one object remains, and a valid node after the fault is not
// reached.
TEST_F(LoaderTest, AMalformedNodeEndsTheLoopWithoutBuilding) {
  struct Case {
    const char* description;
    size_t loaded;   // objects built before the fault
  };
  const std::vector<Case> cases = {
      {"node 16\nnode 23 rel 0 ref 0\nnode 19", 1},     // a reference of 0
      {"node 16\nnode 23 ref 0 rel 5\nnode 19", 1},     // a reference before node 0
      {"node 16\nnode 23 ref 0", 1},                    // the second reference past the table
      {"node 16\nnode 21 str 7\nnode 19", 1},           // a string past the pool
      {"node 19\nnode 24 ref 0 str 9\nnode 16", 1},     // an export's member name past the pool
      {"node 19\nnode 22 raw FF", 1},                   // an operand cut by the table's end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    Read(c.description);
    EXPECT_FALSE(Loader_LoadAll(code_));
    EXPECT_EQ(c.loaded, Run_GetLoadedObjects().size());
    EXPECT_EQ(nullptr, Interface_Holder("Image"));
    // The objects built before the fault stay registered after a failed load. They are deleted
    // here so that the next case counts from zero.
    Run_DeleteLoadedObjects();
  }
  EXPECT_THAT(Warnings(), HasSubstr("node 1 is malformed"));
}

// A reference to an empty entry and a reference to an object of the wrong kind are told apart by
// their error codes. Both end the process, unlike a malformed table.
TEST_F(LoaderTest, AReferenceToTheWrongObjectIsAUsageError) {
  std::string products = "node 19\n";
  // Node i + 1 pairs node i with itself, so a name of length L becomes one of 2L + 11. From the 7
  // characters of "#number" this gives 25, 61, 133 and so on: 18421 at node 10 and 36853 at node
  // 11, the first above 32768.
  for (int i = 0; i < 11; ++i) products += "node 23 ref " + std::to_string(i) + " ref " + std::to_string(i) + "\n";
  struct Case {
    const char* description;
    const char* error;
    const char* warning;
  };
  // The last case points into the text of products, so that string must stay alive and unchanged
  // while the table is in use.
  const std::vector<Case> cases = {
      {"n: node 19\nx: node 24 ref n str \"Row\"\nnode 23 ref n ref x", "Error #6lo30",
       "Usage Error: node 2 refers to node 1, which built no object!"},
      {"node 255\nnode 23 ref 0 ref 0", "Error #6lo30", "Usage Error: node 1 refers to node 0, which built no object!"},
      {"node 19\nnode 24 ref 0 str \"Row\"\nnode 24 ref 1 str \"Row\"", "Error #6lo30",
       "Usage Error: node 2 refers to node 1, which built no object!"},
      {"node 19\nnode 69 ref 0 str \"Tier\"", "Error #6lo83",
       "Usage Error: node 1 refers to an object that is no column!"},
      {"node 19\nnode 133 ref 0 str \"Control_Rows\"", "Error #6lo91",
       "Usage Error: node 1 refers to an object that is no bag!"},
      {"node 19\nnode 196 ref 0 str \"main\"", "Error #6lo99",
       "Usage Error: node 1 refers to an object that is no method!"},
      // Every product of the one before doubles the name: the eleventh would pass 32768 bytes.
      {products.c_str(), "Error #6lo23", "Usage Error: node 11 builds a product name longer than any text!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    Read(c.description);
    EXPECT_DEATH(Loader_LoadAll(code_), c.error);
    EXPECT_THAT(Warnings(), HasSubstr(c.warning));
  }
}

// The column fills the entry that kind 255 left empty. Without it node 1 would stop earlier, for
// referring to a node that built no object, and the check for a holder would not be reached.
TEST_F(LoaderTest, APairOfANonHolderIsAUsageError) {
  Read("c: node 255\nnode 23 ref c ref c");
  GlobalHolder global("#global");
  TestColumn column("column", &global);
  // All of this runs in the child process, including the setting of open_, so the parent's
  // TearDown has no table to close.
  EXPECT_DEATH(LoadNodes([&](uint32_t index) {
                 if (index == 0) Loader_StoreNode(0, &column);
               }),
               "Error #6lo75");
  EXPECT_THAT(Warnings(), HasSubstr("Usage Error: node 1 refers to an object that is no holder!"));
}

// The second export offers a different holder under a name already bound. The load stops there,
// neither replacing the first binding nor ignoring the second.
TEST_F(LoaderTest, ASecondImageStops) {
  Read("n: node 19\nnode 24 ref n str \"Image\"\ns: node 20\nnode 24 ref s str \"Image\"");
  EXPECT_DEATH(Loader_LoadAll(code_), "Error #6ru98");
}

}  // namespace
