// Interface binding by member name: the names of each kind, replacement, and the one class that binds once.
#include "objects/interface.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "objects/definitions.h"
#include "support/tempdir.h"

namespace {

// Binds holders, columns, bags and methods under exported member names and reads them back through
// the lookup of the same kind. Unknown names are ignored, while a wrong signature or a forbidden
// second binding ends the process, so those cases are death tests. Such a case runs in a child
// process, and what it binds does not reach the test that goes on. The bindings are global, so the
// teardown clears them.
class InterfaceTest : public testing::Test {
 protected:
  void TearDown() override { Interface_Clear(); }

  GlobalHolder holder_{"App"};
  TestColumn column_{"column", &holder_};
  TestBag bag_{"bag", &holder_, &holder_};
  TestMethod method_{"method", &holder_};
};

// The name must match exactly, case included, and belong to the kind it is bound under.
// Control_Rows is refused as a column and accepted as a bag.
TEST_F(InterfaceTest, BindsKnownNamesWithinTheirKindOnly) {
  enum Kind { kHolder, kColumn, kBag, kMethod };
  struct Case {
    Kind kind;
    std::string name;
    bool bound;
  };
  const std::vector<Case> cases = {
      {kHolder, "Window", true},          {kHolder, "window", false},
      {kHolder, "Tier", false},           {kHolder, "Control_Label", false},
      {kColumn, "Tier", true},            {kColumn, "Application_Picturing", true},
      {kColumn, "Control_Label", true},   {kColumn, "Row_DisplayAtFor", true},
      {kColumn, "Control", false},        {kColumn, "Control_label", false},
      {kColumn, "Control_Rows", false},   {kBag, "Control_Rows", true},
      {kBag, "Row_ExpandedChildren", true}, {kBag, "Row_Children2", false},
      {kMethod, "main", true},            {kMethod, "Control_Select", true},
      {kMethod, "Main", false},           {kMethod, "Control_Label", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both are held as Object pointers so that one comparison after the switch serves the four
    // kinds.
    Object* got = nullptr;
    Object* expected = nullptr;
    switch (c.kind) {
      case kHolder:
        Run_BindInterfaceHolder(c.name, &holder_);
        got = Interface_Holder(c.name);
        expected = &holder_;
        break;
      case kColumn:
        Run_BindInterfaceColumn(c.name, &column_);
        got = Interface_Column(c.name);
        expected = &column_;
        break;
      case kBag:
        Run_BindInterfaceBag(c.name, &bag_);
        got = Interface_Bag(c.name);
        expected = &bag_;
        break;
      case kMethod:
        Run_BindInterfaceMethod(c.name, &method_);
        got = Interface_Method(c.name);
        expected = &method_;
        break;
    }
    // A name that is not known leaves the lookup at null; the binding call itself does not stop.
    EXPECT_EQ(c.bound ? expected : nullptr, got);
  }
  // A column name is nothing under the other kinds.
  EXPECT_EQ(nullptr, Interface_Method("Control_Label"));
  EXPECT_EQ(nullptr, Interface_Bag("Control_Label"));
  // Control_Label was bound as a column in the table above, so null here shows that clearing took
  // effect.
  Interface_Clear();
  EXPECT_EQ(nullptr, Interface_Column("Control_Label"));
}

// Without the class the answer is false and missing members do not matter. Once Window is bound, a
// missing member is an error.
TEST_F(InterfaceTest, AModuleStaysOffWithoutItsClassAndNeedsAllItsMembersWithIt) {
  const Interface_Required required{{"Window_Title", "Window_Flags"}, {}, {"Window_Idle", "Window_CloseRequested"}};
  EXPECT_FALSE(Interface_RequireClass("Window", required, "render/window", 12));
  Run_BindInterfaceHolder("Window", &holder_);
  Run_BindInterfaceColumn("Window_Title", &column_);
  Run_BindInterfaceMethod("Window_CloseRequested", &method_);
  // Window_Flags and Window_Idle are still unbound. The error code joins the first two letters
  // after the slash in the module name with the number passed in: "render/window" and 12 give
  // wi12.
  EXPECT_DEATH(Interface_RequireClass("Window", required, "render/window", 12), "Error #6wi12");
  Run_BindInterfaceColumn("Window_Flags", &column_);
  Run_BindInterfaceMethod("Window_Idle", &method_);
  EXPECT_TRUE(Interface_RequireClass("Window", required, "render/window", 12));
}

TEST_F(InterfaceTest, OneUsageErrorListsEveryMissingMember) {
  // Created before the failing call so that the warnings land in this directory, where the test
  // can read them after the child process has ended.
  TempDataDir dir;
  Run_BindInterfaceHolder("Control", &holder_);
  Run_BindInterfaceBag("Control_Rows", &bag_);
  // Control_Rows is bound and must not be listed. The three others appear in one message, columns
  // before methods.
  const Interface_Required required{{"Control_Type", "Control_Label"}, {"Control_Rows"}, {"Control_Consume"}};
  EXPECT_DEATH(Interface_RequireClass("Control", required, "render/control", 40), "Error #6co40");
  EXPECT_NE(std::string::npos,
            ZuvTest_ReadFile(dir.File("warnings.log"))
                .find("Usage Error: The application exports \"Control\" without \"Control_Type\", \"Control_Label\", "
                      "\"Control_Consume\"!\n"));
}

// Window_Title and Row take the later object without complaint, whereas a second holder for Image
// stops.
TEST_F(InterfaceTest, ALaterExportReplacesButImageBindsOnce) {
  TestColumn other("other", &holder_);
  Run_BindInterfaceColumn("Window_Title", &column_);
  Run_BindInterfaceColumn("Window_Title", &other);
  EXPECT_EQ(&other, Interface_Column("Window_Title"));
  GlobalHolder second("Second");
  Run_BindInterfaceHolder("Row", &holder_);
  Run_BindInterfaceHolder("Row", &second);
  EXPECT_EQ(&second, Interface_Holder("Row"));
  Run_BindInterfaceHolder("Image", &holder_);
  EXPECT_EQ(&holder_, Interface_Holder("Image"));
  EXPECT_DEATH(Run_BindInterfaceHolder("Image", &second), "Error #6ru98");
}

// A static column from one holder to another.
class StaticPair : public StaticColumn {
 public:
  // Takes both holders, so a test can get either end of the signature wrong on its own.
  StaticPair(Holder* domain, Holder* value) : StaticColumn("static"), domain_(domain), value_(value) {}
  Holder* Domain() override { return domain_; }
  Holder* ValueHolder() override { return value_; }

 private:
  Holder* domain_;
  Holder* value_;
};

// The members the run binds itself are checked against their signatures, with the class bound at that moment.
class InterfaceCheckTest : public testing::Test {
 protected:
  // Forgets the class along with its members, so a test starts with Application unbound.
  void TearDown() override { Interface_Clear(); }

  GlobalHolder app_{"App"};
  ConstantHolder natural_{"#natural"};
  StringHolder text_{"#string"};
  NumberHolder number_{"#number"};
  // The pairs spell out the domains the checks compare. The nested ones differ only in the order
  // of the inner pair, so a check that looked no deeper than App would not tell them apart.
  BuildHolder appText_{"(App,#string)", &app_, &text_};
  BuildHolder textNatural_{"(#string,#natural)", &text_, &natural_};
  BuildHolder naturalText_{"(#natural,#string)", &natural_, &text_};
  BuildHolder appTextNatural_{"(App,(#string,#natural))", &app_, &textNatural_};
  BuildHolder appNaturalText_{"(App,(#natural,#string))", &app_, &naturalText_};
};

// The expected signatures are (App,#string) to #natural for the count and (App,(#string,#natural))
// to #string for the content.
TEST_F(InterfaceCheckTest, ColumnsOfTheRunGroupAreCheckedInOrder) {
  TestColumn count("count", &appText_, &natural_);
  TestColumn content("content", &appTextNatural_, &text_);
  TestColumn swapped("swapped", &appNaturalText_, &text_);
  TestColumn textValue("text", &appText_, &text_);
  // The class must be bound before a member that names it.
  EXPECT_DEATH(Run_BindInterfaceColumn("Application_ImageSectionCount", &count), "Error #6ru");
  // The same count column that stopped a line earlier is accepted from here on, because App is now
  // known as the class.
  Run_BindInterfaceHolder("Application", &app_);
  Run_BindInterfaceColumn("Application_ImageSectionCount", &count);
  Run_BindInterfaceColumn("Application_ImageSectionContent", &content);
  EXPECT_EQ(&content, Interface_Column("Application_ImageSectionContent"));
  // swapped yields #string as required, but its inner pair is (#natural,#string).
  EXPECT_DEATH(Run_BindInterfaceColumn("Application_ImageSectionContent", &swapped), "Error #6ru");
  // Here the domain is right and the value holder is wrong: #string in place of #natural.
  EXPECT_DEATH(Run_BindInterfaceColumn("Application_ImageSectionCount", &textValue), "Error #6ru");
  // Unchecked members take any column.
  Run_BindInterfaceColumn("Application_Picturing", &swapped);
  EXPECT_EQ(&swapped, Interface_Column("Application_Picturing"));
}

// The column must be static and lead from #string to the bound class. notStatic has the right
// holders but is not static, and wrongValue is static but ends at #natural.
TEST_F(InterfaceCheckTest, TheLaunchColumnIsStaticBindsOnceAndFailsAsAnInternalError) {
  Run_BindInterfaceHolder("Application", &app_);
  StaticPair launch(&text_, &app_);
  TestColumn notStatic("dynamic", &text_, &app_);
  StaticPair wrongValue(&text_, &natural_);
  EXPECT_DEATH(Run_BindInterfaceColumn("Application", &notStatic), "Error #7ru");
  EXPECT_DEATH(Run_BindInterfaceColumn("Application", &wrongValue), "Error #7ru");
  Run_BindInterfaceColumn("Application", &launch);
  EXPECT_EQ(&launch, Interface_Column("Application"));
  // Binding the very same column again stops too, so the rule is about the name being taken and
  // not about a different object.
  EXPECT_DEATH(Run_BindInterfaceColumn("Application", &launch), "Error #7ru");
}

// onApp works on App alone, while clicked works on the pair (App,#string); each fits one of the
// two checked names.
TEST_F(InterfaceCheckTest, MethodsOfTheRunGroupAreCheckedAndTwoBindOnce) {
  Run_BindInterfaceHolder("Application", &app_);
  TestMethod clicked("clicked", &appText_);
  TestMethod onApp("onApp", &app_);
  Run_BindInterfaceMethod("Application_PositionUnavailable", &onApp);
  EXPECT_DEATH(Run_BindInterfaceMethod("Application_PositionUnavailable", &clicked), "Error #6ru");
  Run_BindInterfaceMethod("Application_SystemTrayIconMessageClicked", &clicked);
  // The signature fits, as the line before shows, so only the repetition can stop this call.
  EXPECT_DEATH(Run_BindInterfaceMethod("Application_SystemTrayIconMessageClicked", &clicked), "Error #6ru");
  // Unchecked and not once: a later export replaces.
  Run_BindInterfaceMethod("main", &clicked);
  // main accepts methods with different domains, and the lookup returns the one bound last.
  Run_BindInterfaceMethod("main", &onApp);
  EXPECT_EQ(&onApp, Interface_Method("main"));
}

}  // namespace
