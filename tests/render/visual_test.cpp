// The visual binding core: foundries, instances, read scopes, dirty processing, delivery.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "events/depend.h"
#include "main/run.h"
#include "render/guitest.h"
#include "render/input.h"
#include "render/visual.h"
#include "runtime/columnrt.h"
#include "runtime/holderrt.h"
#include "type/strings_.h"
#include "util/alarm.h"
#include "util/timer.h"

namespace {

// The labels application with one foundry of labels over naturals.
struct Labels {
  explicit Labels(bool watchdog = false)
      : foundry(app.AddFoundry(std::make_unique<Visual_Foundry>("TEST", app.Holder("nat"), watchdog))) {}

  GuiApp app{kGuiTest_Labels};
  Visual_Foundry* foundry;

  Recno_Ref N(uint32_t n) { return app.Holder("nat")->MakeNatural(n); }
  bool Set(uint32_t n, const char* text) {
    AutoUnlocker frame;
    Recno_Ref pair = app.Holder("pair")->MakePair(N(n), app.Holder("s")->MakeString(String::FromCString(text)));
    return app.Invoke("setlabel", pair);
  }
  // Records without a value of their own share a primary id: each of these gets one.
  void Own(std::initializer_list<uint32_t> records) {
    for (uint32_t n : records) Set(n, "own");
    app.Pump();
  }
  std::unique_ptr<GuiTest_Label> Label(uint32_t n, bool reads = true) {
    AutoUnlocker frame;
    return std::make_unique<GuiTest_Label>(foundry, N(n), reads ? app.Column("label") : nullptr);
  }
  // The bound objects of the table, in table order, as naturals.
  std::vector<uint32_t> Order() {
    std::vector<uint32_t> order;
    for (Visual_Instance* instance : foundry->Instances()) order.push_back(instance->GetObject()->ConstantValue());
    return order;
  }
};

TEST(VisualFoundryTest, AChangeRefreshesEveryInstanceOfItsObjectOnceAndNoOther) {
  GuiTest_InChild([] {
    Labels t;
    t.Own({1, 2});
    auto a = t.Label(1), b = t.Label(1), other = t.Label(2);
    EXPECT_EQ(1, a->updates);
    ASSERT_TRUE(t.Set(1, "one"));
    t.app.Pump();
    EXPECT_EQ("one", a->text().toStdString());
    EXPECT_EQ("one", b->text().toStdString());
    EXPECT_EQ(2, a->updates);
    EXPECT_EQ(2, b->updates);
    EXPECT_EQ(1, other->updates);
    EXPECT_TRUE(t.foundry->IsUpToDate());
    // The item was spent by the change; the refresh registered a new one.
    ASSERT_TRUE(t.Set(1, "again"));
    t.app.Pump();
    EXPECT_EQ("again", b->text().toStdString());
    EXPECT_EQ(3, a->updates);
  });
}

// The primary id that the label column reads for the record.
uint32_t LabelId(Labels& t, uint32_t n) {
  AutoUnlocker frame;
  uint32_t mark = Depend_ReadMark();
  int32_t level = 1;
  t.app.Column("label")->GetValueState(t.N(n), nullptr, level);
  uint32_t id = Depend_LastRead();
  Depend_CollectReads(mark);
  return id;
}

TEST(VisualFoundryTest, RefreshesThatReadTheSameKeepTheirItemAndAddNoReaderEntries) {
  GuiTest_InChild([] {
    Labels t;
    t.Own({1, 2});
    auto label = t.Label(1);
    const uint32_t id = LabelId(t, 1);
    ASSERT_EQ(1u, Depend_ReaderEntries(id));
    // Refreshes asked for by the instance and refreshes after changes alike.
    for (int i = 0; i < 100; ++i) {
      t.foundry->MarkDirty(t.N(1));
      t.app.Pump();
      std::string text = "text " + std::to_string(i);
      ASSERT_TRUE(t.Set(1, text.c_str()));
      t.app.Pump();
      ASSERT_EQ(text, label->text().toStdString());
    }
    EXPECT_EQ(201, label->updates);
    EXPECT_EQ(1u, Depend_ReaderEntries(id));

    // A scope opened outside a refresh registers on its own and takes nothing from the refresh's item.
    {
      AutoUnlocker frame;
      label->BeginRead();
      label->ReadValueFor(t.app.Column("label"), t.N(2));
      label->EndRead();
    }
    ASSERT_TRUE(t.Set(2, "two"));
    t.app.Pump();
    EXPECT_EQ(202, label->updates);
    ASSERT_TRUE(t.Set(1, "still"));
    t.app.Pump();
    EXPECT_EQ("still", label->text().toStdString());
  });
}

TEST(VisualFoundryTest, TheTableKeepsObjectOrderAndSlotsAreNotReusedUntilReattach) {
  GuiTest_InChild([] {
    Labels t;
    auto three = t.Label(3), one = t.Label(1), two = t.Label(2);
    auto oneAgain = t.Label(1);
    EXPECT_EQ((std::vector<uint32_t>{1, 1, 2, 3}), t.Order());
    // A new instance goes in front of those bound to an equal object.
    EXPECT_EQ(oneAgain.get(), t.foundry->Instances()[0]);
    EXPECT_EQ(oneAgain.get(), t.foundry->FindInstance(t.N(1)));
    EXPECT_EQ(nullptr, t.foundry->FindInstance(t.N(7)));
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 2, 3}),
              (std::vector<uint32_t>{three->SlotIndex(), one->SlotIndex(), two->SlotIndex(), oneAgain->SlotIndex()}));
    // A change for a destroyed instance finds its slot empty and does nothing.
    two.reset();
    EXPECT_EQ(4u, t.foundry->SlotCount());
    ASSERT_TRUE(t.Set(2, "gone"));
    t.app.Pump();
    EXPECT_TRUE(t.foundry->IsUpToDate());
    auto four = t.Label(4);
    EXPECT_EQ(4u, four->SlotIndex());
    // Instances destroyed one after another leave the table in order, and one made after them (perhaps
    // at one of their addresses) is found.
    one.reset();
    three.reset();
    auto five = t.Label(5);
    EXPECT_EQ((std::vector<uint32_t>{1, 4, 5}), t.Order());
    EXPECT_EQ(oneAgain.get(), t.foundry->FindInstance(t.N(1)));
    EXPECT_EQ(five.get(), t.foundry->FindInstance(t.N(5)));
    EXPECT_EQ(nullptr, t.foundry->FindInstance(t.N(3)));
  });
}

TEST(VisualFoundryTest, AfterACollectionEveryInstanceIsRefreshedOnceAndTheSlotsAreDenseAgain) {
  GuiTest_InChild([] {
    Labels t;
    t.Own({5, 6, 7});
    auto a = t.Label(5), b = t.Label(6), c = t.Label(7);
    b.reset();
    Run_ForceGarbageCollection();
    t.app.Pump();
    EXPECT_EQ(2, a->updates);
    EXPECT_EQ(2, c->updates);
    EXPECT_EQ(2u, t.foundry->SlotCount());
    EXPECT_EQ(0u, a->SlotIndex());
    EXPECT_EQ(1u, c->SlotIndex());
    // The objects came back from their saved form, and changes reach them again.
    EXPECT_EQ((std::vector<uint32_t>{5, 7}), t.Order());
    ASSERT_TRUE(t.Set(7, "seven"));
    t.app.Pump();
    EXPECT_EQ("seven", c->text().toStdString());
    EXPECT_EQ(2, a->updates);
  });
}

TEST(VisualFoundryTest, RefreshObjectTakesNewInstancesAndSkipsDestroyedOnes) {
  GuiTest_InChild([] {
    Labels t;
    // The table holds the later instance of an object first.
    auto second = t.Label(1);
    auto first = t.Label(1);
    std::unique_ptr<GuiTest_Label> made;
    first->onUpdate = [&](GuiTest_Label&) {
      if (!made && first->updates == 2) made = t.Label(1);
    };
    t.foundry->RefreshObject(t.N(1));
    ASSERT_TRUE(made);
    // Made inside the call: refreshed at its creation and once more by the call.
    EXPECT_EQ(2, made->updates);
    EXPECT_EQ(2, first->updates);
    EXPECT_EQ(2, second->updates);

    // A refresh that destroys a sibling not yet refreshed: the sibling is skipped.
    made.reset();
    auto early = t.Label(2);
    auto late = t.Label(2);   // in front of `early`
    late->onUpdate = [&](GuiTest_Label& self) {
      if (self.updates == 2) early.reset();
    };
    t.foundry->RefreshObject(t.N(2));
    EXPECT_FALSE(early);
    EXPECT_EQ(2, late->updates);
  });
}

TEST(VisualFoundryTest, AScopeThatReadsNothingRegistersNothing) {
  GuiTest_InChild([] {
    Labels t;
    auto blank = t.Label(1, false);
    ASSERT_TRUE(t.Set(1, "unseen"));
    t.app.Pump();
    EXPECT_EQ(1, blank->updates);
    EXPECT_TRUE(t.foundry->IsUpToDate());
  });
}

TEST(VisualFoundryTest, ProcessDirtyStopsWhenTheSliceIsSpentAndKeepsTheRest) {
  GuiTest_InChild([] {
    Labels t;
    std::vector<std::unique_ptr<GuiTest_Label>> labels;
    for (uint32_t n = 1; n <= 5; ++n) labels.push_back(t.Label(n));
    static uint32_t now = 1000000;
    Alarm_SetUptimeClock([] { return now; });
    for (auto& label : labels) {
      label->onUpdate = [](GuiTest_Label&) { now += 30; };
      t.foundry->MarkDirty(label->GetObject());
    }
    Run_StartSlice();
    EXPECT_TRUE(t.foundry->ProcessDirty());
    // 30 ms after the first refresh the slice goes on, 60 ms after the second it is spent.
    EXPECT_EQ(3u, t.foundry->DirtyCount());
    EXPECT_EQ(2, labels[0]->updates);
    EXPECT_EQ(2, labels[1]->updates);
    EXPECT_EQ(1, labels[2]->updates);
    Alarm_SetUptimeClock(nullptr);
    for (auto& label : labels) label->onUpdate = nullptr;
    t.app.Pump();
    EXPECT_TRUE(t.foundry->IsUpToDate());
    EXPECT_EQ(2, labels[4]->updates);
  });
}

TEST(VisualFoundryTest, ARefreshThatOverrunsTheWatchdogRegistersNothingAndStaysDirty) {
  GuiTest_InChild([] {
    Labels t(true);
    bool overrun = true;
    auto label = t.Label(1, false);
    label->column = t.app.Column("label");
    label->onUpdate = [&](GuiTest_Label&) {
      if (overrun) Timer_FlagTooLong();
      overrun = false;
    };
    label->Refresh();
    EXPECT_EQ(1u, t.foundry->DirtyCount());
    t.app.Pump();
    EXPECT_EQ(3, label->updates);
    // That refresh read the label and registered it.
    ASSERT_TRUE(t.Set(1, "seen"));
    t.app.Pump();
    EXPECT_EQ("seen", label->text().toStdString());
  });
}

TEST(VisualFoundryTest, DeliverPrefersTheSenderThenTheLastAcceptingInstanceThenHandleUnconsumed) {
  GuiTest_InChild([] {
    Labels t;
    auto last = t.Label(1), middle = t.Label(1), first = t.Label(1);
    Input_Event key;
    key.InitKey(100005, false, false, false);
    // No sender: the first accepting instance in table order.
    EXPECT_TRUE(t.foundry->Deliver(nullptr, t.N(1), key, false));
    EXPECT_EQ(1u, first->events.size());
    // The sender, when it takes events.
    EXPECT_TRUE(t.foundry->Deliver(middle.get(), t.N(1), key, true));
    EXPECT_EQ((std::vector<std::string>{"F5!"}), middle->events);
    // A sender that no longer takes events: the last accepting instance of the object.
    middle->accepts = false;
    EXPECT_TRUE(t.foundry->Deliver(middle.get(), t.N(1), key, false));
    EXPECT_EQ(1u, last->events.size());
    // The receiver's answer is the answer.
    last->consume = false;
    EXPECT_FALSE(t.foundry->Deliver(middle.get(), t.N(1), key, false));
    // Nobody to take it: logged and consumed.
    first->accepts = last->accepts = false;
    EXPECT_TRUE(t.foundry->Deliver(nullptr, t.N(1), key, false));
    EXPECT_TRUE(t.foundry->Deliver(nullptr, t.N(9), key, false));
    std::string warnings = t.app.Warnings();
    EXPECT_NE(std::string::npos, warnings.find("Throwing out key F5 for 1\n"));
    EXPECT_NE(std::string::npos, warnings.find("Throwing out key F5 for 9\n"));
  });
}

TEST(VisualFoundryTest, TheCurrentInstanceIsSetAroundEachDeliveryAndRestoredAfterANestedOne) {
  GuiTest_InChild([] {
    Labels t;
    auto outer = t.Label(1), inner = t.Label(2);
    std::vector<Visual_Instance*> seen;
    Input_Event key;
    key.InitCode(97);
    outer->onEvent = [&](GuiTest_Label&, const Input_Event& event, bool) {
      seen.push_back(Visual_CurrentInstance());
      t.foundry->Deliver(inner.get(), t.N(2), event, false);
      seen.push_back(Visual_CurrentInstance());
      return true;
    };
    inner->onEvent = [&](GuiTest_Label&, const Input_Event&, bool) {
      seen.push_back(Visual_CurrentInstance());
      return true;
    };
    EXPECT_EQ(nullptr, Visual_CurrentTopWidget());
    t.foundry->Deliver(outer.get(), t.N(1), key, false);
    EXPECT_EQ((std::vector<Visual_Instance*>{outer.get(), inner.get(), outer.get()}), seen);
    EXPECT_EQ(nullptr, Visual_CurrentInstance());
  });
}

// The broken invariants, each in a child of its own.
struct FatalCase {
  const char* what;
  const char* code;
  void (*body)(Labels& t);
};

const FatalCase kFatalCases[] = {
    {"Detach twice", "Error #7vi152", [](Labels& t) {
       t.foundry->Detach();
       t.foundry->Detach();
     }},
    {"Reattach without Detach", "Error #7vi173", [](Labels& t) { t.foundry->Reattach(); }},
    {"a read outside a scope", "Error #7vi318", [](Labels& t) {
       auto label = t.Label(1);
       label->Read(t.app.Column("label"));
     }},
    {"ReadAt without an argument", "Error #7vi330", [](Labels& t) {
       auto label = t.Label(1);
       label->BeginRead();
       label->ReadAt(t.app.Column("label"), t.app.Holder("pair"), nullptr);
     }},
    {"an instance made while detached", "Error #7vi91", [](Labels& t) {
       t.foundry->Detach();
       t.Label(1);
     }},
    {"an instance destroyed while detached", "Error #7vi100", [](Labels& t) {
       auto label = t.Label(1);
       t.foundry->Detach();
       label.reset();
     }},
    {"an instance destroyed inside its scope", "Error #7vi297", [](Labels& t) {
       auto label = t.Label(1);
       label->BeginRead();
       label.reset();
     }},
    {"a foundry deleted while attached", "Error #7vi87",
     [](Labels& t) { delete new Visual_Foundry("OTHER", t.app.Holder("nat"), false); }},
    {"a key outside the slot table", "Error #7vi245", [](Labels& t) {
       Depend_Key key{0, nullptr};
       t.foundry->Changed(key);
     }},
    {"AsRow of a label", "Error #7vi364", [](Labels& t) { t.Label(1)->AsRow(); }},
    {"AsWindow of a label", "Error #7vi369", [](Labels& t) { t.Label(1)->AsWindow(); }},
};

TEST(VisualFoundryTest, BrokenInvariantsStopTheProcessWithTheirLine) {
  for (const FatalCase& fatal : kFatalCases) {
    SCOPED_TRACE(fatal.what);
    EXPECT_DEATH(
        {
          Labels t;
          fatal.body(t);
        },
        fatal.code);
  }
}

}  // namespace
