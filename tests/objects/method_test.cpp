// Method definitions: the domain each kind answers, the placeholders' completion and the servers of imported methods.
#include "objects/method.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "objects/clients.h"
#include "objects/definitions.h"
#include "objects/virtuaho.h"

namespace {

// Builds method definitions directly, without bytecode, and checks which holder each one runs on
// and how it keeps its operands. SetUp opens the placeholder registry before a test body
// constructs a forward or virtual method, and TearDown closes it once those locals are gone. The
// client server list is shared by the whole process, so it is cleared on both sides to keep server
// indexes starting at 1. The shared operands are fixture members and so outlive the methods that
// point at them.
class MethodTest : public testing::Test {
 protected:
  void SetUp() override {
    Depletable_StartRegistry();
    Client_Clear();
  }
  void TearDown() override {
    Client_Clear();
    Depletable_DeleteRegistry();
  }

  // Every operand lies in a holder of its own, so a domain taken from the wrong operand shows.
  Holder h{"h"}, d1{"d1"}, d2{"d2"}, d3{"d3"}, d4{"d4"};
  TestColumn c1{"c1", &d1}, c2{"c2", &d2}, c3{"c3", &d3};
  TestBag bag{"bag", &d4, &d1};
  TestMethod m1{"m1", &d1}, m2{"m2", &d2}, m3{"m3", &d3};
};

TEST_F(MethodTest, EachKindAnswersTheDomainOfItsOwnOperand) {
  NopMethod nop(&h, "nop");
  ForwardMethod forward(&h, "forward");
  ImportedMethod imported(&h, "FILER", "imported");
  VirtualMethod virtualMethod(&h, "virtual");
  DereferenceMethod dereference(&c2, &m1, "dereference");
  ConditionalMethod conditional(&c3, &m1, &m2, "conditional");
  // m2 leads although m1 was declared first, so the answer d2 shows that the position in the list
  // decides.
  SequenceMethod sequence({&m2, &m1, &m3}, "sequence");
  RemoveMethod remove(&bag, &c2, &c3, "remove");
  // The two columns are swapped against the removal above, so a class that took the item column
  // for the group would answer d2 here and d3 there.
  InsertMethod insert(&bag, &c3, &c2, "insert");
  AssignMethod assign(&c1, &c2, &c3, "assign");
  NewDereferenceMethod created(&h, &d2, &m1, true, "new");
  BagMethod bagMethod(&bag, &m1, "bag");
  struct Case {
    Method* method;
    Holder* domain;
    bool forward, isVirtual;
  };
  const Case cases[] = {
      {&nop, &h, false, false},
      {&forward, &h, true, false},
      {&imported, &h, false, false},
      {&virtualMethod, &h, false, true},
      {&dereference, &d2, false, false},   // R's
      {&conditional, &d3, false, false},   // the condition's
      {&sequence, &d2, false, false},      // the first method's
      {&remove, &d2, false, false},        // the group column's, not the bag's
      {&insert, &d3, false, false},
      {&assign, &d3, false, false},        // the value column's
      {&created, &h, false, false},        // D
      {&bagMethod, &d4, false, false},     // the bag's
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method->GetName());
    EXPECT_EQ(c.domain, c.method->Domain());
    EXPECT_EQ(c.domain, c.method->ImplementationHolder());   // h is no pair: its First is itself
    EXPECT_EQ(c.forward, c.method->IsForward());
    EXPECT_EQ(c.isVirtual, c.method->IsVirtual());
    EXPECT_EQ(c.method, static_cast<Object*>(c.method)->AsMethod());
  }
  EXPECT_EQ((Method_List{&m2, &m1, &m3}), sequence.Methods());
  EXPECT_EQ(2u, Depletable_Count());   // the forward and the virtual method
}

TEST_F(MethodTest, ForwardMethodTakesItsLatestTargetUntilDepleted) {
  ForwardMethod forward(&h, "forward");
  EXPECT_EQ(nullptr, forward.Target());
  forward.Define(&m1);
  // A second Define replaces the first target, the opposite of AddImplementation, where the first
  // entry stays.
  forward.Define(&m2);
  EXPECT_EQ(&m2, forward.Target());
  forward.Deplete();
  EXPECT_EQ(nullptr, forward.Target());
}

TEST_F(MethodTest, VirtualMethodKeysImplementationsByDeclarationPositionFirstOneStaying) {
  VirtualHolder shapes("shapes");
  shapes.AddMember("Square", &d1);
  shapes.AddMember("Circle", &d2);
  BuildHolder withArgument("pair", &shapes, &d3);
  // The casts give both list entries one type, which the loop needs. With the pair as domain, the
  // implementation holder must be its first component, so both rounds expect the same answers.
  for (Holder* domain : {static_cast<Holder*>(&shapes), static_cast<Holder*>(&withArgument)}) {
    SCOPED_TRACE(domain->GetName());
    VirtualMethod method(domain, "v");
    EXPECT_EQ(&shapes, method.ImplementationHolder());
    method.AddImplementation("Circle", &m1);
    method.AddImplementation("Square", &m2);
    // Circle was declared second, so its key is 1 although it was added first. This second entry
    // for key 1 is dropped and m1 stays.
    method.AddImplementation("Circle", &m3);
    EXPECT_EQ((Method_Implementations{{0, &m2}, {1, &m1}}), method.Implementations());
    method.Deplete();
    EXPECT_TRUE(method.Implementations().empty());
  }
  VirtualMethod method(&shapes, "v");
  EXPECT_DEATH(method.AddImplementation("Triangle", &m1), "Error #6vi29");
}

TEST_F(MethodTest, NewDereferenceMethodKeepsItsOperands) {
  // m1 runs on d1 and not on the created d2, yet false is kept: the class stores the flag as given
  // and does not derive it from its operands.
  NewDereferenceMethod method(&h, &d2, &m1, false, "new");
  EXPECT_EQ(&d2, method.Created());
  EXPECT_EQ(&m1, method.Dereferenced());
  EXPECT_FALSE(method.IsForeign());
}

TEST_F(MethodTest, ImportedMethodsKeepTheClientsIndexOfTheirServer) {
  // FILER takes index 1, MAIL takes 2 and the second FILER finds 1 again, so the order of
  // construction matters.
  ImportedMethod a(&h, "FILER", "a"), b(&h, "MAIL", "b"), c(&h, "FILER", "c");
  EXPECT_EQ(1u, a.ServerIndex());
  EXPECT_EQ(2u, b.ServerIndex());
  EXPECT_EQ(1u, c.ServerIndex());
  EXPECT_EQ("MAIL", b.ServerName());
  EXPECT_EQ("b", b.GetName());
  EXPECT_EQ((std::vector<std::string>{"FILER", "MAIL"}), Client_GetServers());
}

TEST_F(MethodTest, AnEmptySequenceIsRefusedForWantOfADomain) {
  EXPECT_DEATH(SequenceMethod({}, "empty"), "Error #6me22");
}

}  // namespace
