// The columns whose constructors check or complete their operands: dereference, select, inherit and seek.
#include <gtest/gtest.h>

#include <string>

#include "objects/definitions.h"
#include "objects/dercolum.h"
#include "objects/inhcolum.h"
#include "objects/skcolum.h"
#include "objects/sharing.h"
#include "objects/sltcolum.h"
#include "objects/virtuaho.h"
#include "support/tempdir.h"

namespace {

// Builds composite columns from small operands and checks the domain, value holder and operand
// closure they report, or the error that stops the constructor. The fixture's operands form a
// short chain of holders, so a test gets a mismatch by picking the wrong operand. Constructors
// that refuse end the process, so those cases run as death tests. Their warnings go to a log in
// the test's data directory, which the tests read back afterwards.
class ColumnCheckTest : public DataDirTest {
 protected:
  // The select column is Shareable: it is built only while the sharing phase is open.
  void SetUp() override { Shareable_OpenPhase(); }
  void TearDown() override { Shareable_ClosePhase(); }
  // Reads the whole log. A death test runs in a child process whose memory is lost, but the file
  // it wrote stays readable here.
  std::string Warnings() { return ZuvTest_ReadFile(dir_.File("warnings.log")); }

  GlobalHolder global{"#global"};
  ConstantHolder natural{"#natural"};
  Holder person{"Person"}, city{"City"}, text{"#string"};
  TestColumn home{"home", &person, &city};    // Person -> City
  TestColumn name{"name", &city, &text};      // City -> #string
  TestColumn age{"age", &person, &natural};   // Person -> #natural
};

// home leads from Person to City and name from City to #string, so the result takes its domain
// from home and its value holder from name.
TEST_F(ColumnCheckTest, DereferenceColumnReadsCThroughR) {
  DereferenceColumn column(&home, &name, "12");
  EXPECT_EQ(&person, column.Domain());
  EXPECT_EQ(&text, column.ValueHolder());
  EXPECT_EQ(&column, column.AsDereference());
  Column_Set closure;
  Column_AddOperandClosure(&column, closure);
  EXPECT_EQ((Column_Set{&column, &home}), closure);   // C never takes part in a context
}

// age ends at #natural while name starts at City, so the two cannot be chained.
TEST_F(ColumnCheckTest, DereferenceColumnRefusesAnRFromAnotherHolderAfterThreeWarnings) {
  EXPECT_DEATH(DereferenceColumn(&age, &name, "12"), "Error #6de21");
  EXPECT_NE(std::string::npos, Warnings().find("DereferenceColumn 12\n"));
  EXPECT_NE(std::string::npos, Warnings().find("c->holder City \n"));
  EXPECT_NE(std::string::npos, Warnings().find("r->type #natural\n"));
  // Positions in the log prove the order: the column's name first, then the holder expected, then
  // the type found.
  EXPECT_LT(Warnings().find("DereferenceColumn 12"), Warnings().find("c->holder"));
  EXPECT_LT(Warnings().find("c->holder"), Warnings().find("r->type"));
}

// Both operands start at Person; home yields City and age yields #natural, which are the two
// components of the pair in that order.
TEST_F(ColumnCheckTest, SelectColumnPairsTwoColumnsOfOneDomain) {
  BuildHolder pair("#product(City,#natural)", &city, &natural);
  SelectColumn column(&pair, &home, &age, "13");
  EXPECT_EQ(&person, column.Domain());
  EXPECT_EQ(&pair, column.ValueHolder());
  EXPECT_EQ(&column, column.AsSelect());
  EXPECT_EQ(&home, column.FirstColumn());
  EXPECT_EQ(&age, column.SecondColumn());
  Column_Set closure;
  Column_AddOperandClosure(&column, closure);
  EXPECT_EQ((Column_Set{&column, &home, &age}), closure);
}

TEST_F(ColumnCheckTest, SelectColumnRefusesOperandsThatDoNotFitThePair) {
  BuildHolder pair("#product(City,#natural)", &city, &natural);
  TestColumn elsewhere("elsewhere", &city, &natural);   // the right value holder on another domain
  struct Case {
    Holder* pair;
    Column* first;
    Column* second;
    const char* error;
  };
  // Each row passes the checks of the rows before it and fails its own. In the last one elsewhere
  // yields #natural as the pair asks, but starts at City while home starts at Person.
  const Case cases[] = {
      {&city, &home, &age, "Error #6sl18"},        // no pair holder
      {&pair, &age, &age, "Error #6sl22"},         // first component
      {&pair, &home, &home, "Error #6sl24"},       // second component
      {&pair, &home, &elsewhere, "Error #6sl25"},  // domains
  };
  for (const Case& c : cases) EXPECT_DEATH(SelectColumn(c.pair, c.first, c.second, "13"), c.error);
  // This text comes from the second row, where age stands in the place of home. The children of
  // all four rows append to the same log.
  EXPECT_NE(std::string::npos,
            Warnings().find("SelectColumn 13: i-> HeadType() (City) != h -> TypeOf() (#natural)\n"));
  std::string warnings = Warnings();
  // The first and the last occurrence coincide only if the name was written once.
  EXPECT_EQ(warnings.find("SelectColumn"), warnings.rfind("SelectColumn")) << "only the first component warns";
}

// Building the column is what adds the member, so the indexes follow the order of construction:
// Square gets 0 and Circle gets 1.
TEST_F(ColumnCheckTest, InheritColumnMakesItsDomainAMemberOfTheVirtualHolder) {
  Depletable_StartRegistry();
  VirtualHolder shapes("Shape");
  Holder square("Square"), circle("Circle");
  InheritColumn first(&shapes, &square, "Square");
  InheritColumn second(&shapes, &circle, "Circle");
  EXPECT_EQ(0u, first.MemberIndex());
  EXPECT_EQ(1u, second.MemberIndex());
  EXPECT_EQ(&circle, shapes.MemberAt(1));
  EXPECT_EQ(1u, shapes.FindMember("Circle"));
  EXPECT_EQ("Circle", second.GetName());
  EXPECT_EQ(&circle, second.Domain());
  EXPECT_EQ(&shapes, second.ValueHolder());
  EXPECT_TRUE(second.IsStatic());
  EXPECT_TRUE(second.NeverNull());
  Depletable_DeleteRegistry();
}

TEST_F(ColumnCheckTest, SeekColumnWarnsOnlyAboutSelfGroupsOverNaturals) {
  Holder item("Item");
  TestBag bag("bag", &person, &item);
  TestColumn key("key", &item, &text);
  BuildHolder sortType("57-SORTERTYPE", &text, &item);
  // #natural is the second component here and the first in reversed; only this order brings the
  // warning.
  BuildHolder counted("#product(Person,#natural)", &person, &natural);
  BuildHolder reversed("#product(#natural,Person)", &natural, &person);
  SelfTestColumn selfNatural("n", &natural), selfCounted("c", &counted), selfReversed("r", &reversed);
  // Has the same domain as selfNatural but does not answer IsSelf, which shows that the holder
  // alone is not enough to warn.
  TestColumn plainNatural("p", &natural);
  struct Case {
    Column* group;
    const char* warning;   // null: none
  };
  const Case cases[] = {
      {&selfNatural, "Suspected unoptimized SeekColumn 57 holder #natural\n"},
      {&selfCounted, "Suspected unoptimized SeekColumn 57 holder #product(Person,#natural)\n"},
      {&selfReversed, nullptr},
      {&plainNatural, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.group->GetName());
    // The log grows from row to row, so the text is cut at its former size and a row sees only
    // what its own column added.
    size_t before = Warnings().size();
    SeekColumn column(&bag, &key, true, &age, c.group, &sortType, "57");
    std::string added = Warnings().substr(before);
    if (c.warning) {
      EXPECT_NE(std::string::npos, added.find(c.warning)) << added;
    } else {
      EXPECT_EQ("", added);
    }
    EXPECT_EQ(c.group->Domain(), column.Domain());
    EXPECT_EQ(&item, column.ValueHolder());
    EXPECT_EQ(&age, column.Position());
    EXPECT_EQ(&sortType, column.SortType());
    EXPECT_TRUE(column.Order());
  }
}

}  // namespace
