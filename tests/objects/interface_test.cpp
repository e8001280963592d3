// Interface binding by member name: the names of each kind, replacement, and the one class that binds once.
#include "objects/interface.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "objects/definitions.h"

namespace {

class InterfaceTest : public testing::Test {
 protected:
  void TearDown() override { Interface_Clear(); }

  GlobalHolder holder_{"App"};
  TestColumn column_{"column", &holder_};
  TestBag bag_{"bag", &holder_, &holder_};
  TestMethod method_{"method", &holder_};
};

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
      {kColumn, "Tier", true},            {kColumn, "Application", true},
      {kColumn, "Control_Label", true},   {kColumn, "Row_DisplayAtFor", true},
      {kColumn, "Control", false},        {kColumn, "Control_label", false},
      {kColumn, "Control_Rows", false},   {kBag, "Control_Rows", true},
      {kBag, "Row_ExpandedChildren", true}, {kBag, "Row_Children2", false},
      {kMethod, "main", true},            {kMethod, "Control_Select", true},
      {kMethod, "Main", false},           {kMethod, "Control_Label", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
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
    EXPECT_EQ(c.bound ? expected : nullptr, got);
  }
  // A column name is nothing under the other kinds.
  EXPECT_EQ(nullptr, Interface_Method("Control_Label"));
  EXPECT_EQ(nullptr, Interface_Bag("Control_Label"));
  Interface_Clear();
  EXPECT_EQ(nullptr, Interface_Column("Control_Label"));
}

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

}  // namespace
