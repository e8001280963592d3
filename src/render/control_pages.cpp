// render/control_pages.cpp - the pages of the tab and variant containers.
#include "render/control_pages.h"

#include <QEvent>
#include <QTabBar>
#include <QWhatsThis>

#include <algorithm>

#include "main/application.h"
#include "render/control_factory.h"
#include "render/input.h"

// --- pages ----------------------------------------------------------------------------------

Control_StackedItem::~Control_StackedItem() {
  // While the session closes the member is not disposed here.
  if (!member_ || Main_IsSessionClosing()) return;
  Control_Instance* member = member_;
  // Cleared before the disposal, so that a size query or FitChild running meanwhile finds no
  // member instead of one half destroyed.
  member_ = nullptr;
  Control_Instance::Dispose(member);
}

QSize Control_StackedItem::sizeHint() const { return member_ ? member_->GetWidget()->sizeHint() : QSize(); }
QSize Control_StackedItem::minimumSizeHint() const {
  return member_ ? member_->GetWidget()->minimumSizeHint() : QSize();
}
int Control_StackedItem::heightForWidth(int width) const {
  return member_ ? member_->GetWidget()->heightForWidth(width) : -1;
}
bool Control_StackedItem::hasHeightForWidth() const { return member_ && member_->GetWidget()->hasHeightForWidth(); }

void Control_StackedItem::FitChild() {
  if (!member_) return;
  QWidget* widget = member_->GetWidget();
  QSize size = this->size();
  QSizePolicy policy = widget->sizePolicy();
  QSize minimum = widget->minimumSizeHint();
  // The page has no layout, so it places its member itself: a Fixed direction takes the minimum
  // size hint, the others fill the page. In a page of 400 by 300, a vertically Fixed member with a
  // minimum height of 24 gets 400 by 24 at the top left.
  if (policy.horizontalPolicy() == QSizePolicy::Fixed) size.setWidth(minimum.width());
  if (policy.verticalPolicy() == QSizePolicy::Fixed) size.setHeight(minimum.height());
  widget->setGeometry(QRect(QPoint(0, 0), size));
}

bool Control_StackedItem::event(QEvent* event) {
  // Qt posts this to the parent when a child's size hints change. The member is fitted again, and
  // updateGeometry passes the change on to whatever contains the page.
  if (event->type() == QEvent::LayoutRequest) {
    FitChild();
    updateGeometry();
  }
  return QWidget::event(event);
}

void Control_StackedItem::resizeEvent(QResizeEvent* event) {
  FitChild();
  QWidget::resizeEvent(event);
}

// --- the stacked container ----------------------------------------------------------------------

Control_StackedInstance::~Control_StackedInstance() = default;

void Control_StackedInstance::DeletePages() {
  std::vector<Control_StackedItem*> pages;
  // pages_ is empty before the first delete, so code that runs during the deletions cannot reach a
  // dying page through it.
  pages.swap(pages_);
  for (Control_StackedItem* page : pages) delete page;
}

void Control_StackedInstance::Remove(int32_t k) {
  Control_StackedItem* page = pages_[k];
  // The page leaves the container and pages_ before it is deleted, so pages_ never holds a dead
  // pointer. k must be a valid index; it is not checked.
  RemovePage(k);
  pages_.erase(pages_.begin() + k);
  delete page;
}

void Control_StackedInstance::Insert(int32_t k, const Recno_Ref& object) {
  auto* page = new Control_StackedItem();
  // The page has to exist first, because the member's widget is created with it as parent.
  // AttachChild comes last, when the page already stands in pages_.
  Control_Instance* member = Control_Create(object, PagesAreTopLevel(), page, true);
  page->SetMember(member);
  InsertPage(k, page);
  pages_.insert(pages_.begin() + k, page);
  AttachChild(member);
}

void Control_StackedInstance::Fold(int32_t k) {
  QSizePolicy policy = pages_[k]->Member()->GetWidget()->sizePolicy();
  // Qt's policies are bit flags (grow 1, expand 2, shrink 4), so OR-ing them lets the container do
  // whatever some page can: Minimum (1) with Maximum (4) gives Preferred (5). The stretches take
  // the largest value instead.
  hPolicy_ |= policy.horizontalPolicy();
  vPolicy_ |= policy.verticalPolicy();
  hStretch_ = std::max(hStretch_, policy.horizontalStretch());
  vStretch_ = std::max(vStretch_, policy.verticalStretch());
}

void Control_StackedInstance::UpdateLayout() {
  bool wasEmpty = IsEmpty();
  std::vector<Recno_Ref> wanted = Control_WantedMembers(this, true, &indexes_);
  // Fold only adds flags and raises stretches, so without this reset a page that has gone would
  // still count. With nothing folded the policy stays 0, which is Fixed.
  hPolicy_ = vPolicy_ = hStretch_ = vStretch_ = 0;
  Run(wanted);
  QSizePolicy policy(static_cast<QSizePolicy::Policy>(hPolicy_), static_cast<QSizePolicy::Policy>(vPolicy_));
  policy.setHorizontalStretch(std::clamp(hStretch_, 0, 255));
  policy.setVerticalStretch(std::clamp(vStretch_, 0, 255));
  SetSizePolicy(Control_PackSizePolicy(policy));
  ApplyStyle();
  // Only the step out of the empty state selects the first page; later layouts leave the current
  // page to UpdateState and the user. That is why wasEmpty is read before Run.
  if (wasEmpty) SetCurrentPage(0);
}

void Control_StackedInstance::UpdateState() {
  Recno_Ref active = ReadMember(kControl_Active, true);
  // The program counts pages from 1, so 3 selects index 2. A null or zero value leaves the current
  // page as it is.
  if (active && active->ConstantValue() != 0) SetCurrentPage(static_cast<int32_t>(active->ConstantValue()) - 1);
}

// --- the tab -----------------------------------------------------------------------------------

Control_TabWidget::Control_TabWidget(QWidget* parent) : QTabWidget(parent) {
  connect(this, SIGNAL(currentChanged(int)), this, SLOT(CurrentChanged(int)));
}

Control_TabInstance::Control_TabInstance(const Recno_Ref& object, QWidget* parent)
    : Control_TabWidget(parent), Control_StackedInstance(object) {
  tabBar()->installEventFilter(this);
}

Control_TabInstance::~Control_TabInstance() {
  Detach();
  updating_ = true;   // removing pages changes the current tab
  // The pages are deleted in the destructor's body, while both base parts are still intact, rather
  // than left to Qt's deletion of child widgets.
  DeletePages();
}

void Control_TabInstance::ReportCurrent(int index) {
  // Page changes made by the list's own updates are not reported, since they are no choice of the
  // user.
  if (updating_) return;
  // Counted before the event is sent, so that SetCurrentPage already holds back if sending leads
  // to an update.
  ++pending_;
  Input_Event event;
  event.InitMouse(Input_Event::kMove, index, 0, false, false, false, 0);
  SendEvent(event);
}

void Control_TabInstance::SetCurrentPage(int32_t index) {
  // While a report is under way the program's value may still be the old one; applying it would
  // throw the user back to the previous tab.
  if (pending_ == 0 && index != currentIndex()) setCurrentIndex(index);
}

bool Control_TabInstance::eventFilter(QObject* watched, QEvent* event) {
  // Answering true swallows the wheel, so scrolling over the tab bar does not switch tabs.
  if (watched == tabBar() && event->type() == QEvent::Wheel) return true;
  return QObject::eventFilter(watched, event);
}

void Control_TabInstance::showEvent(QShowEvent* event) {
  ApplyDeferred();
  QTabWidget::showEvent(event);
}

void Control_TabInstance::UpdateLayout() {
  // Inserting the first tab or removing the current one makes Qt emit currentChanged; the flag
  // keeps ReportCurrent from passing that on as a user's choice. It must be cleared again at the
  // end, or real choices would go unreported.
  updating_ = true;
  Control_StackedInstance::UpdateLayout();
  // Each tab is labelled from the index that produced its member, so that a
  // repeated or null entry does not shift another member's label onto it.
  const std::vector<uint32_t>& indexes = PageIndexes();
  for (size_t page = 0; page < indexes.size(); ++page) {
    Recno_Ref label = ReadAt(kControl_LabelAt, indexes[page]);
    setTabText(static_cast<int>(page), label ? label->StringValue().ToQString() : QString());
  }
  updating_ = false;
}

void Control_TabInstance::UpdateState() {
  // The base may switch the page here, and that switch came from the program, so it must not be
  // reported back to it.
  updating_ = true;
  Control_StackedInstance::UpdateState();
  const std::vector<uint32_t>& indexes = PageIndexes();
  for (size_t page = 0; page < indexes.size(); ++page) {
    Recno_Ref help = ReadAt(kControl_HelpAt, indexes[page]);
    setTabWhatsThis(static_cast<int>(page), help ? help->StringValue().ToQString() : QString());
  }
  updating_ = false;
}

bool Control_TabInstance::HandleEvent(const Input_Event& event, bool forced) {
  // The event method runs first, because its result goes into settling the count that
  // ReportCurrent raised.
  bool result = Control_HandleTabEvent(GetObject(), event);
  Control_SettlePending(this, pending_, event, Input_Event::kMove, result, forced);
  return result;
}

bool Control_HandleTabEvent(const Recno_Ref& object, const Input_Event& event) {
  AutoUnlocker frame;
  HolderRunTime_Base* naturals = Control_BuilderOf(kControl_NaturalBuilder);
  // Widget positions count from 0 and the program's from 1: a move event for tab index 2 invokes
  // ActiveChanged with 3.
  Recno_Ref at = Control_BuilderOf(kControl_ControlNaturalBuilder)
                     ->MakePair(object, naturals->MakeNatural(static_cast<uint32_t>(event.GetX() + 1)));
  if (event.Is(Input_Event::kMove)) return Control_Invoke(kControl_ActiveChanged, at);
  if (event.Is(Input_Event::kSingle)) {
    // Here X is the old position and Y the new one, so X 0 and Y 2 invoke MovedAt with the pair of
    // (control, 1) and 3.
    Recno_Ref to = naturals->MakeNatural(static_cast<uint32_t>(event.GetY() + 1));
    return Control_Invoke(kControl_MovedAt, Control_BuilderOf(kControl_SplitterBuilder)->MakePair(at, to));
  }
  // Any event code other than the two above ends up here as a toggle of the tab at X.
  return Control_Invoke(kControl_ToggleAt, at);
}

// --- the variant --------------------------------------------------------------------------------

Control_VariantInstance::Control_VariantInstance(const Recno_Ref& object, QWidget* parent)
    : QStackedWidget(parent), Control_StackedInstance(object) {}

Control_VariantInstance::~Control_VariantInstance() {
  // The same order as in the tab: detach first, then delete the pages while both bases still
  // exist.
  Detach();
  DeletePages();
}

void Control_VariantInstance::showEvent(QShowEvent* event) {
  ApplyDeferred();
  QWidget::showEvent(event);
}
