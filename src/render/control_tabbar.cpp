// render/control_tabbar.cpp - the tab bar.
#include "render/control_tabbar.h"

#include <QWheelEvent>

#include "render/control_container.h"
#include "render/control_pages.h"
#include "render/input.h"
#include "runtime/holderrt.h"

namespace {

constexpr uint32_t kTabCap = 150;

}  // namespace

Control_TabBarInstance::Control_TabBarInstance(const Recno_Ref& object, QWidget* parent)
    : Control_TabBar(parent), Control_Instance(object) {
  connect(this, &QTabBar::currentChanged, this, &Control_TabBar::CurrentChanged);
  connect(this, &QTabBar::tabCloseRequested, this, &Control_TabBar::TabCloseRequested);
  connect(this, &QTabBar::tabMoved, this, &Control_TabBar::TabMoved);
  setTabsClosable(true);
  setMovable(true);
  setDocumentMode(true);
  // Expanding, but without a stretch factor: a box owes a stretched member only its minimum size,
  // which for a bar with scroll arrows is the arrows, so beside another stretched control its last
  // tabs went behind the arrows while the row had room for them all. Unstretched, the bar gets the
  // width of its tabs first and still takes spare width when no member stretches.
  SetSizePolicy(Control_PackSizePolicy(QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed)));
}

Control_TabBarInstance::~Control_TabBarInstance() { Detach(); }

void Control_TabBarInstance::CurrentChanged(int index) {
  if (settingTabs_) return;
  Input_Event event;
  event.InitMouse(Input_Event::kMove, index, 0, false, false, false, 0);
  SendEvent(event);
}

void Control_TabBarInstance::TabCloseRequested(int index) {
  if (settingTabs_) return;
  Input_Event event;
  event.InitMouse(Input_Event::kPress, index, 0, false, false, false, 0);
  SendEvent(event);
}

void Control_TabBarInstance::TabMoved(int from, int to) {
  if (settingTabs_) return;
  ++pendingEvents_;
  Input_Event event;
  event.InitMouse(Input_Event::kSingle, from, to, false, false, true, 1);
  SendEvent(event);
}

bool Control_TabBarInstance::HandleEvent(const Input_Event& event, bool forced) {
  bool result = Control_HandleTabEvent(GetObject(), event);
  Control_SettlePending(this, pendingEvents_, event, Input_Event::kSingle, result, forced);
  return result;
}

void Control_TabBarInstance::UpdateLayout() {
  if (pendingEvents_ != 0) return;
  ApplyStyle();
  settingTabs_ = true;
  int before = count();
  uint32_t n = ReadCount(kTabCap, true);
  for (uint32_t i = 0; i < n; ++i) {
    Recno_Ref label = ReadAt(kControl_LabelAt, i + 1);
    QString text = label ? label->StringValue().ToQString() : QString();
    if (static_cast<int>(i) < before) setTabText(static_cast<int>(i), text);
    else addTab(text);
  }
  while (count() > static_cast<int>(n)) removeTab(static_cast<int>(n));
  if (before == 0) setCurrentIndex(0);
  settingTabs_ = false;
}

void Control_TabBarInstance::UpdateState() {
  if (pendingEvents_ != 0) return;
  settingTabs_ = true;
  for (int i = 0; i < count(); ++i) {
    Recno_Ref help = ReadAt(kControl_HelpAt, static_cast<uint32_t>(i + 1));
    setTabWhatsThis(i, help ? help->StringValue().ToQString() : QString());
  }
  Recno_Ref active = ReadMember(kControl_Active, true);
  uint32_t a = active ? active->ConstantValue() : 0;
  if (a != 0 && a != static_cast<uint32_t>(currentIndex() + 1)) setCurrentIndex(static_cast<int>(a - 1));
  settingTabs_ = false;
}

void Control_TabBarInstance::wheelEvent(QWheelEvent* event) { event->ignore(); }

void Control_TabBarInstance::showEvent(QShowEvent* event) {
  ApplyDeferred();
  QTabBar::showEvent(event);
}
