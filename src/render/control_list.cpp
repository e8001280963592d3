// render/control_list.cpp - the list control base: construction, columns and state, services, input.
#include "render/control_list.h"

#include <QAbstractItemView>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextDocument>
#include <QToolTip>
#include <QWhatsThis>

#include <algorithm>
#include <set>

#include "error/errors.h"
#include "events/depend.h"
#include "main/application.h"
#include "render/control_delegate.h"
#include "render/control_events.h"
#include "render/control_header.h"
#include "render/control_proxy.h"
#include "render/control_selection.h"
#include "render/gui.h"
#include "render/input.h"
#include "render/model_bind.h"
#include "runtime/bagrt.h"
#include "runtime/holderrt.h"
#include "runtime/methodrt.h"
#include "type/strings_.h"

namespace {

constexpr int32_t kWindow = 200;          // model columns shown at most
constexpr int32_t kMostColumns = 900000;  // Control_Count2 is capped here
// Input event codes.

int32_t IntegerOf(const Recno_Ref& value) { return value ? static_cast<int32_t>(value->ConstantValue()) : 0; }
// A null value reads as false, just as IntegerOf reads it as 0, so the callers below need no null
// checks. Where null must differ from 0, as for the size hints in UpdateState, the object itself
// is tested first.
bool BoolOf(const Recno_Ref& value) { return value && value->BoolValue(); }

HolderRunTime_Base* Naturals() { return Control_BuilderOf(kControl_NaturalBuilder); }
// The argument of a member indexed by one number: the pair of the control and n. The callers pass
// numbers counted from 1, so they add 1 to Qt's indexes first.
Recno_Ref At(const Recno_Ref& object, uint32_t n) {
  return Control_BuilderOf(kControl_ControlNaturalBuilder)->MakePair(object, Naturals()->MakeNatural(n));
}
// The argument of a member with two indexes, nested as ((object, a), b). The order of a and b
// matters: the bound member takes the pair apart in the same order.
Recno_Ref AtAt(const Recno_Ref& object, uint32_t a, uint32_t b) {
  return Control_BuilderOf(kControl_SplitterBuilder)->MakePair(At(object, a), Naturals()->MakeNatural(b));
}

}  // namespace

// --- construction --------------------------------------------------------------------------

Control_ListInstance::Control_ListInstance(const Recno_Ref& object) : Control_Instance(object) {}

Control_ListInstance::~Control_ListInstance() {
  // While the session closes, neither the sibling nor the selection is touched, as they may be
  // torn down in any order. Otherwise the link is cut from the other side too, so that the partner
  // is not left pointing at a destroyed list.
  if (!Main_IsSessionClosing()) {
    if (sibling_) {
      if (sibling_->sibling_ == this) sibling_->sibling_ = nullptr;
      else Log_Warning("Cannot detach sibling");
      sibling_ = nullptr;
    }
    if (selection_) selection_->reset();
  }
}

QWidget* Control_ListInstance::GetWidget() { return GetView(); }

// Builds the parts in the order they depend on each other: model, optional proxy, selection on
// whichever model the view sees, then header and delegate. The flags are evaluated once here and
// kept in flags_, so later refreshes work with the value from construction.
void Control_ListInstance::Init(bool withoutDelegate) {
  QAbstractItemView* view = GetView();
  const Recno_Ref& object = GetObject();
  flags_ = static_cast<uint32_t>(IntegerOf(Control_Evaluate(kControl_Flags, object)));
  selectItems_ = flags_ & 0x800000;
  twoLineRows_ = flags_ & 0x20000;
  view->setTabKeyNavigation(selectItems_);
  view->setSelectionBehavior(selectItems_ ? QAbstractItemView::SelectItems : QAbstractItemView::SelectRows);

  model_ = new Model(this, Control_Evaluate(kControl_Header, object), Control_Evaluate(kControl_Empty, object),
                     flags_ & 0x10, view);
  QAbstractItemModel* viewModel = model_;
  // Without bit 0x800 a sorting proxy stands between the view and model_. View indexes and source
  // indexes then differ, and each index that crosses that border has to go through ToView or
  // ToSource.
  if (!(flags_ & 0x800)) {
    proxy_ = new Control_ProxyModel(view);
    proxy_->setSourceModel(model_);
    proxy_->setDynamicSortFilter(true);
    proxy_->setSortRole(Qt::UserRole);
    viewModel = proxy_;
  }
  view->setModel(viewModel);

  // setModel has just given the view a selection model of its own, and setSelectionModel does not
  // delete the one it replaces. It is therefore released here, deferred to the event loop.
  if (QItemSelectionModel* old = view->selectionModel()) old->deleteLater();
  selection_ = new Control_Selection(viewModel, GetWidget(), this);
  view->setSelectionModel(selection_);

  header_ = new Control_Header(Qt::Horizontal, this);
  header_->setCascadingSectionResizes(false);
  header_->setStretchLastSection(false);
  Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
  // Word wrap is a text flag and not an alignment, but the header hands the alignment's integer on
  // to the text drawing, so the bit can travel inside it.
  if (flags_ & 0x10) alignment = Qt::Alignment(alignment.toInt() | Qt::TextWordWrap);
  header_->setDefaultAlignment(alignment);
  header_->setContextMenuPolicy(Qt::CustomContextMenu);
  if (flags_ & 0x1000) header_->setSortIndicatorShown(true);

  view->setDropIndicatorShown(true);
  view->setDragDropMode(QAbstractItemView::InternalMove);
  view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  // 30 is 2 + 4 + 8 + 16: double click, click on a selected item, edit key and any key. The
  // trigger with value 1, a change of the current item, is left out, so moving through the list
  // does not open editors.
  view->setEditTriggers(QAbstractItemView::EditTriggers(30));

  if (!withoutDelegate) {
    // The view does not own its delegate and setItemDelegate leaves the old one alive. It is
    // fetched before the swap and deleted after it, so the view never holds a deleted delegate.
    // With withoutDelegate set, delegate_ is not made here, and the methods that test it do
    // nothing.
    QAbstractItemDelegate* previous = view->itemDelegate();
    delegate_ = new Control_ListDelegate(this);
    view->setItemDelegate(delegate_);
    delete previous;
  }
  if (flags_ & 0x80000) view->setAttribute(Qt::WA_MacShowFocusRect, false);
  if (flags_ & 0x1000000) view->setFrameStyle(0);

  if (Recno_Ref master = Control_Evaluate(kControl_Master, object)) {
    // Set before the lookup, so it stays true when the master is not found or cannot be coupled.
    // Such a list still neither applies nor reports a vertical offset, and SetRowSelected ignores
    // it.
    hasMaster_ = true;
    Visual_Instance* found = GetFoundry()->FindInstance(master);
    if (!found) {
      AutoUnlocker frame;
      Log_Warning("Master %s not found", master->Text().ToStd().c_str());
    } else {
      Control_Instance* control = found->AsControl();
      sibling_ = control ? control->AsList() : nullptr;
      if (!sibling_) Log_Warning("Master not a list");
      else if (sibling_->sibling_) {
        // Uncoupled: a master that does not know this list could go first and leave the pointer dangling.
        Log_Warning("Cannot attach sibling");
        sibling_ = nullptr;
      } else {
        // The link is kept in both directions: either list can mirror its selection to the other,
        // and whichever is destroyed first can clear the pointer of the survivor.
        sibling_->sibling_ = this;
      }
    }
  }
  hideSelectedState_ = flags_ & 0x40000;
  rowPaintingOnly_ = flags_ & 0x80;
  showHorizontalGrid_ = BoolOf(Control_Evaluate(kControl_ShowHorizontalGrid, object));
}

// The base has no answer for the height of a row and raises an error, so a list whose rows are
// measured through this method has to override it.
int32_t Control_ListInstance::IndexRowSizeHint(const QModelIndex&) { Error_Raise(7, "render/control", __LINE__); }

void Control_ListInstance::SaveObject() {
  Control_Instance::SaveObject();
  if (model_) model_->ReleaseChildObjects();
}

void Control_ListInstance::ShowToolTip(int32_t x, int32_t y, const QString& text) {
  // HandleViewportEvent clears this flag before it asks the delegate and reads it afterwards to
  // learn whether a tip was set. An empty text counts as an answer too: it hides the current tip.
  toolTipShown_ = true;
  if (text.isEmpty()) {
    QToolTip::showText(QPoint(), QString(), nullptr, QRect(), -1);
    return;
  }
  QPoint global = GetView()->viewport()->mapToGlobal(QPoint(x + toolTipAnchor_.x(), y + toolTipAnchor_.y()));
  // Qt wraps only rich text in a tool tip, so plain text is converted first; otherwise a long tip
  // would run across the screen in a single line.
  QString shown = Qt::mightBeRichText(text) ? text : Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
  QToolTip::showText(global, shown, GetWidget(), QRect(), -1);
}

void Control_ListInstance::SelectAll() { GetView()->selectAll(); }

int32_t Control_ListInstance::FirstColumn() const { return model_ ? model_->FirstColumn() : 0; }

QModelIndex Control_ListInstance::ToView(const QModelIndex& source) const {
  return proxy_ ? proxy_->mapFromSource(source) : source;
}
QModelIndex Control_ListInstance::ToSource(const QModelIndex& view) const {
  // Only an index of the proxy is mapped. One that already belongs to the source model is returned
  // unchanged, since mapToSource does not accept indexes of another model.
  return proxy_ && view.model() == proxy_ ? proxy_->mapToSource(view) : view;
}

void Control_ListInstance::Send(int32_t code, int32_t x, int32_t y, int32_t button, bool alt) {
  Input_Event event;
  event.InitMouse(code, x, y, false, false, alt, button);
  SendEvent(event);
}

void Control_ListInstance::SendKey(int32_t code, bool shift, bool ctrl, bool alt) {
  Input_Event event;
  event.InitKey(code, shift, ctrl, alt);
  SendEvent(event);
}

int32_t Control_ListInstance::ViewportWidth() { return GetView()->viewport()->width(); }

// --- layout and state ----------------------------------------------------------------------

void Control_ListInstance::UpdateLayout() {
  ApplyStyle();
  int32_t x = IntegerOf(ReadMember(kControl_XWeight, true));
  int32_t y = IntegerOf(ReadMember(kControl_YWeight, true));
  fixedVertical_ = y == 0;
  // Packs both weights and policies into one word: bits 0-7 the horizontal weight, 8-15 the
  // vertical one, 16-19 and 20-23 the policies, 7 for a weight other than 0 and 0 otherwise.
  // Weights x = 1, y = 0 give 0x70001; a weight of 300 is cut to 255 so that it cannot spill into
  // the next field.
  uint32_t policy = static_cast<uint32_t>(std::clamp(x, 0, 255)) | static_cast<uint32_t>(std::clamp(y, 0, 255)) << 8 |
                    (x != 0 ? 7u : 0u) << 16 | (y != 0 ? 7u : 0u) << 20;
  SetSizePolicy(policy);
  int32_t rows = IntegerOf(ReadMember(kControl_MaxRows, true));
  // Only a list with a row limit updates its columns here; UpdateState does it while maxRows_ is
  // 0. As maxRows_ takes the new value below, a limit that is dropped in this refresh is picked up
  // there.
  if (rows != 0) UpdateColumns();
  if (rows != maxRows_) {
    ApplyRowLimit(rows, GetView()->hasFocus());
    maxRows_ = rows;
  }
}

Qt::ScrollBarPolicy Control_ListInstance::VerticalPolicy(uint32_t f) const {
  // The bit for hiding wins over the bit for showing: both set, f = 3, gives a bar that is always
  // off.
  if (f & 0x2) return Qt::ScrollBarAlwaysOff;
  return f & 0x1 ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded;
}

void Control_ListInstance::ApplyRowLimit(int32_t rows, bool hasFocus) {
  QAbstractScrollArea* area = GetScrollArea();
  // A row-limited list without the focus has no vertical bar and does not take the focus from the
  // wheel, which StrongFocus leaves out. Once it is focused, or when there is no limit, the bar
  // follows Control_ScrollBarPolicy again.
  if (rows != 0 && !hasFocus) {
    area->verticalScrollBar()->setEnabled(false);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    SetFocusPolicy(Qt::StrongFocus);
  } else {
    SetFocusPolicy(Qt::WheelFocus);
    area->verticalScrollBar()->setEnabled(true);
    Visual_ReadScope scope(*this);   // also from a focus change, outside any refresh
    area->setVerticalScrollBarPolicy(
        VerticalPolicy(static_cast<uint32_t>(IntegerOf(ReadMember(kControl_ScrollBarPolicy, false)))));
  }
}

// The order matters: the columns come first because the header's count drives the loops below,
// then widths and positions, and the scroll offsets last, because they are computed from the
// finished sections.
void Control_ListInstance::UpdateState() {
  QAbstractItemView* view = GetView();
  if (maxRows_ == 0) UpdateColumns();
  view->setEnabled(ReadBool(kControl_Enabled));
  if (QWhatsThis::inWhatsThisMode()) view->setWhatsThis(ReadText(kControl_Help));
  int32_t h = header_->count();
  view->setAlternatingRowColors(!(flags_ & 0x2000) && !twoLineRows_ && h >= 2);
  if (!ReadBool(kControl_Selectable)) view->setSelectionMode(QAbstractItemView::NoSelection);
  else
    view->setSelectionMode(flags_ & 0x100 ? QAbstractItemView::ExtendedSelection
                                          : QAbstractItemView::SingleSelection);
  maxColumns_ = IntegerOf(ReadMember(kControl_MaxColumns, false));
  int32_t perPage = IntegerOf(ReadMember(kControl_YMinSize, false));
  bool perPageChanged = perPage != columnsPerPage_;
  // The window of columns depends on columnsPerPage_, so a new value needs UpdateColumns once more
  // and a fresh count. The final FitColumns waits until the sections have their modes and order.
  if (perPageChanged) {
    columnsPerPage_ = perPage;
    UpdateColumns();
    h = header_->count();
  }
  // Turns a section into the application's column number, which counts from 1 over all columns.
  // With FirstColumn() at 120, base is 121 and section 0 asks for column 121.
  const int32_t base = FirstColumn() + 1;   // UpdateColumns may have moved the window
  QSet<int32_t> shaded;
  for (int32_t c = 0; c < h; ++c)
    if (BoolOf(ReadAt(kControl_IsHolidayAt, static_cast<uint32_t>(c + base)))) shaded.insert(c);
  shadedColumns_ = shaded;

  if (twoLineRows_ || h == 1) {
    header_->setStretchLastSection(true);
  } else {
    header_->setStretchLastSection(false);
    QHeaderView::ResizeMode mode = ReadBool(kControl_IsDefault) ? QHeaderView::Fixed : QHeaderView::Interactive;
    // While this is set, CurrentChanged, SendXOffset and SendYOffset report nothing, so changes
    // made by the refresh do not return to the application as actions of the user.
    layoutChanging_ = true;
    header_->setSectionsMovable(ReadBool(kControl_CanReorderColumns));
    header_->setFirstSectionMovable(true);
    bool disturbed = false;
    for (int32_t c = 0; c < h; ++c) {
      bool hidden = header_->isSectionHidden(c);
      // The hint is not applied with a fixed number per page, where FitColumns sets the widths,
      // nor to a section whose width from a drag is still to be reported, which it would
      // overwrite.
      if (columnsPerPage_ == 0 && !pendingSectionSizes_.contains(c) && !hidden) {
        // No hint (an unbound member or a null value) keeps the section's width rather than hiding it at 0.
        if (Recno_Ref hint = ReadAt(kControl_SizeHintAt, static_cast<uint32_t>(c + base)))
          header_->resizeSection(c, IntegerOf(hint));
      }
      if (!hidden) header_->setSectionResizeMode(c, mode);
      int32_t q = IntegerOf(ReadAt(kControl_PositionAt, static_cast<uint32_t>(c + base)));
      if (header_->visualIndex(c) != q - base) disturbed = true;
    }
    if (disturbed) {
      // slots[i] holds the column, counted from 1, that wants visual place i; 0 means that none
      // does. The first column to claim a place keeps it, and one whose position is base - 1, such
      // as 0 without a window, has no wish.
      std::vector<int32_t> slots(static_cast<size_t>(h), 0);
      for (int32_t k = 1; k <= h; ++k) {
        int32_t t = IntegerOf(ReadAt(kControl_PositionAt, static_cast<uint32_t>(k + base - 1)));
        if (t == base - 1) continue;
        int32_t s = t - base;
        if (s >= 0 && s < h) {
          if (slots[static_cast<size_t>(s)] == 0) slots[static_cast<size_t>(s)] = k;
        } else {
          Log_Warning("Strange position of column %u - %u", static_cast<unsigned>(k), static_cast<unsigned>(s));
        }
      }
      // Places are filled from left to right, and moveSection shifts the sections in between to
      // the right. With base 1 and wanted positions 3, 1, 2 the slots are 2, 3, 1: moving 1 to 0
      // gives the order 2, 1, 3, then moving 2 to 1 gives 2, 3, 1. A column can lie left of its
      // place only when an earlier slot was unclaimed; it is then left where it is.
      for (int32_t i = 0; i < h; ++i) {
        int32_t k = slots[static_cast<size_t>(i)];
        if (k == 0) continue;
        int32_t v = header_->visualIndex(k - 1);
        if (v > i) header_->moveSection(v, i);
        else if (v < i) Log_Warning("Skipping moveSection %d -> %d", v, i);
      }
    }
    layoutChanging_ = false;
  }

  bool g = ReadBool(kControl_ShowHorizontalGrid);
  // The test uses columnCount_, the whole count, and not the sections shown. A list with a single
  // column or with two-line rows has no vertical grid whatever the member says.
  bool v = !twoLineRows_ && columnCount_ != 1 && ReadBool(kControl_ShowVerticalGrid);
  if (g != showHorizontalGrid_ || v != showVerticalGrid_) {
    showHorizontalGrid_ = g;
    showVerticalGrid_ = v;
    view->viewport()->update();
    RelayoutItems();
  }
  if (perPageChanged) FitColumns();
  SyncXOffset();
  SyncYOffset();

  uint32_t f = static_cast<uint32_t>(IntegerOf(ReadMember(kControl_ScrollBarPolicy, false)));
  QAbstractScrollArea* area = GetScrollArea();
  // The same rule as in ApplyRowLimit; without it each refresh would bring the vertical bar back
  // on a row-limited list that lacks the focus.
  Qt::ScrollBarPolicy vertical = maxRows_ != 0 && !view->hasFocus() ? Qt::ScrollBarAlwaysOff : VerticalPolicy(f);
  Qt::ScrollBarPolicy horizontal =
      f & 0x8 ? Qt::ScrollBarAlwaysOff : f & 0x4 ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded;
  if (area->verticalScrollBarPolicy() != vertical) area->setVerticalScrollBarPolicy(vertical);
  if (area->horizontalScrollBarPolicy() != horizontal) area->setHorizontalScrollBarPolicy(horizontal);
}

void Control_ListInstance::UpdateColumns() {
  Recno_Ref count2 = ReadMember(kControl_Count2, true);
  uint32_t raw = count2 ? count2->ConstantValue() : 0;
  // The cap is applied to the unsigned value, before the cast, so a huge count becomes
  // kMostColumns and not a negative number.
  int32_t n = static_cast<int32_t>(std::min<uint32_t>(raw, kMostColumns));
  columnCount_ = n;
  int32_t first = 0;
  int32_t shown = n;
  // Larger lists show a window of kWindow columns. It moves only when the offset leaves the range
  // 40 to 160 inside it, and then puts the offset at 100, so small scrolls do not rebuild columns.
  // With n = 1000, 10 per page, window at 0 and offset 500 it starts at 400 and stays for offsets
  // 440 to 560. Without a number per page it always starts at 0.
  if (n > kWindow) {
    if (columnsPerPage_ != 0) {
      int32_t x = IntegerOf(ReadMember(kControl_XOffset, true));
      int32_t c = FirstColumn();
      if (x < c + 40 || x > c + 160) c = x - 100;
      if (c < 0) first = 0;
      else first = c + columnsPerPage_ <= n ? c : n - columnsPerPage_;
      first = std::max(first, 0);
    }
    // Only the columns that exist: never past Control_Count2.
    shown = std::min(kWindow, n - first);
  }
  const int32_t h = model_->ColumnCount();

  QList<QString> labels;
  // The labels serve to recognise columns: the comparison below turns a new list into local
  // insertions and removals, so sections that remain are not rebuilt. Without this bit both lists
  // are empty and only the number of columns counts.
  if (flags_ & 0x8) {
    labels.reserve(shown);
    for (int32_t e = 1; e <= shown; ++e) {
      Recno_Ref label = ReadAt(kControl_LabelAt, static_cast<uint32_t>(e));
      labels.push_back(label ? label->StringValue().ToQString() : QString());
    }
  }

  layoutChanging_ = true;
  bool changed = false;
  auto change = [&](int32_t at, int32_t d) {
    if (d == 0) return;
    model_->ChangeColumns(at, d);
    changed = true;
  };
  if (labels == columnLabels_) {
    // Columns are added or removed at the end: from 5 to 3 removes 2 at index 3, from 3 to 5
    // inserts 2 at index 3.
    if (shown != h) change(std::min(shown, h), shown - h);
  } else if (h == 0) {
    change(0, shown);
  } else {
    // i walks the old labels and j the new ones; j is also the index in the model as changed so
    // far. Old A B C D and new A X C D: A matches, X is not among the old ones but C is, at k = 2
    // with m = 1. So B is removed at 1, X is inserted at 1, and both go on behind C.
    int32_t i = 0, j = 0;
    bool stopped = false;
    while (i < h && j < shown) {
      if (i < columnLabels_.size() && labels[j] == columnLabels_[i]) {
        ++i, ++j;
        continue;
      }
      int32_t m = 0, k = -1;
      for (; j + m < shown; ++m) {
        k = static_cast<int32_t>(columnLabels_.indexOf(labels[j + m], i));
        if (k >= 0) break;
      }
      // None of the remaining new labels occurs among the remaining old ones, so the whole tail is
      // exchanged and the final step below must not run again.
      if (k < 0) {
        change(j, -(h - i));
        change(j, shown - j);
        stopped = true;
        break;
      }
      change(j, -(k - i));
      change(j, m);
      j += m;
      i = k;
      ++i, ++j;
    }
    // One list is used up here: leftover new labels are inserted, or leftover old columns removed.
    // If both ended together the difference is 0 and change ignores it.
    if (!stopped) {
      if (i >= h) change(j, shown - j);
      else if (j >= shown) change(j, -(h - i));
    }
  }
  columnLabels_ = labels;
  model_->SetFirstColumn(first);
  layoutChanging_ = false;

  bool showHeader = !twoLineRows_ && !(flags_ & 0x20) && shown > 1;
  header_->setVisible(showHeader || (flags_ & 0x200000));
  if (changed) FitColumns();
}

void Control_ListInstance::FitColumns() {
  // A width from a drag that is not yet reported must not be overwritten, so the fit waits until
  // FlushSectionSizes has emptied the map.
  if (columnsPerPage_ == 0 || !pendingSectionSizes_.isEmpty()) return;
  fixingColumns_ = true;
  // The leftmost visible section is noted before the widths change and scrolled back to the edge
  // afterwards, so the view keeps its column although the pixel offset differs.
  int32_t left = header_->logicalIndexAt(0);
  int32_t w = ViewportWidth();
  int32_t count = header_->count();
  // Each width is the difference of two rounded edges, so a page adds up to exactly the viewport:
  // 100 pixels for 3 columns give 33, 33 and 34. The product is taken in 64 bits because the
  // column index times the width can be large.
  for (int32_t i = 0; i < count; ++i)
    header_->resizeSection(i, static_cast<int32_t>((static_cast<int64_t>(i + 1) * w) / columnsPerPage_ -
                                                   (static_cast<int64_t>(i) * w) / columnsPerPage_));
  int32_t position = left >= 0 ? header_->sectionPosition(left) : 0;
  GetScrollArea()->horizontalScrollBar()->setValue(position);
  header_->setOffset(position);
  fixingColumns_ = false;
  UpdateGeometries();
}

namespace {
// Columns of a width that fit the viewport; at least 1, at most the bound (0: none).
int32_t PerPage(int32_t width, int32_t viewport, int32_t most) {
  // Adding half the width rounds to the nearest count: in a viewport of 400 a width of 90 gives
  // 445 / 90 = 4 and a width of 85 gives 442 / 85 = 5. A width of 0 or less counts as one column
  // and avoids the division.
  int32_t t = width > 0 ? (width / 2 + viewport) / width : 1;
  t = std::max(t, 1);
  return most > 0 ? std::min(t, most) : t;
}
}  // namespace

void Control_ListInstance::ColumnResized(int32_t logical, int32_t newSize) {
  // Only a drag by the user is collected here; resizes made by the code pass by. The sizes wait in
  // pendingSectionSizes_ for FlushSectionSizes, so the application is not told of each
  // intermediate width.
  if (!header_->IsMoving()) return;
  pendingSectionSizes_[logical] = newSize;
  if (columnsPerPage_ == 0) return;
  int32_t t = PerPage(newSize, ViewportWidth(), maxColumns_);
  if (t == columnsPerPage_ || ((flags_ & 0x10000) && (QGuiApplication::keyboardModifiers() & Qt::AltModifier))) {
    HideToolTip();
  } else {
    QString label;
    {
      Visual_ReadScope scope(*this);
      label = ReadText(kControl_Label);
    }
    label.replace(QLatin1Char('@'), QString::number(t));
    QPoint at(header_->sectionViewportPosition(logical), header_->height() / 2);
    QToolTip::showText(header_->mapToGlobal(at), label, header_, QRect(), -1);
    // The sign carries the meaning: a negative size asks for a new number of columns per page, a
    // positive one is a plain width. The plain one stored above stays when the count would not
    // change or Alt suppresses it under bit 0x10000.
    pendingSectionSizes_[logical] = -newSize;
  }
  // Cleared before the sections to the right are resized, so that a call for one of them ends at
  // the guard above and is not taken for another drag.
  header_->ClearMoving();
  int32_t offset = header_->offset();
  for (int32_t i = logical + 1, n = header_->count(); i < n; ++i) header_->resizeSection(i, newSize);
  header_->setOffset(offset);
}

void Control_ListInstance::FlushSectionSizes() {
  if (pendingSectionSizes_.isEmpty()) return;
  // Plain widths first, then the per-page ones, whose report re-fits the columns.
  std::vector<std::pair<int32_t, int32_t>> entries;
  for (auto it = pendingSectionSizes_.cbegin(); it != pendingSectionSizes_.cend(); ++it)
    entries.emplace_back(it.key(), it.value());
  // Emptied before anything is sent, because FitColumns in the loop below does nothing while sizes
  // are pending.
  pendingSectionSizes_.clear();
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    // Sizes of 0 or more sort before negative ones, and by column within each group: column 0 with
    // -80 and column 1 with 50 are sent as 1, then 0.
    return (a.second >= 0) != (b.second >= 0) ? a.second >= 0 : a.first < b.first;
  });
  const int32_t first = FirstColumn();
  for (const auto& [k, size] : entries) {
    Send(Input_Event::kMove, k + first, size, 1);
    if (size < 0) {
      // The new count is taken over at once, by the same formula that filled the tool tip during
      // the drag, so the columns snap to it without waiting for the application's answer.
      columnsPerPage_ = PerPage(-size, ViewportWidth(), maxColumns_);
      FitColumns();
    }
  }
}

// Scales the visible sections so that together they fill the viewport, then reports them like a
// finished drag. Nothing changes when a visible section is fixed or the widths add up to 0, which
// would divide by zero.
void Control_ListInstance::StretchColumns() {
  if (columnsPerPage_ != 0) return;
  int64_t sum = 0;
  const int32_t n = header_->count();
  for (int32_t i = 0; i < n; ++i) {
    if (header_->isSectionHidden(i)) continue;
    if (header_->sectionResizeMode(i) == QHeaderView::Fixed) return;
    sum += header_->sectionSize(i);
  }
  if (sum == 0) return;
  const int64_t w = ViewportWidth();
  int64_t running = 0, before = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (header_->isSectionHidden(i)) continue;
    running += header_->sectionSize(i);
    // Rounding the running edge and not each width keeps the total exact: widths 100, 200, 100 in
    // a viewport of 200 get edges 50, 150, 200 and so become 50, 100, 50.
    int64_t edge = w * running / sum;
    pendingSectionSizes_[i] = static_cast<int32_t>(edge - before);
    before = edge;
  }
  for (auto it = pendingSectionSizes_.cbegin(); it != pendingSectionSizes_.cend(); ++it)
    header_->resizeSection(it.key(), it.value());
  FlushSectionSizes();
}

void Control_ListInstance::SyncXOffset() {
  if (columnsPerPage_ != 0 && !pendingSectionSizes_.isEmpty()) return;
  int32_t a = IntegerOf(ReadMember(kControl_XOffset, false)) - FirstColumn();
  int32_t target = a, tolerance = 0;
  // With a number per page the offset is a column and not pixels, and the bar may rest up to half
  // a column away from it. At width 80 and target 240 a bar at 210 stays and one at 190 is moved.
  // SendXOffset rounds the same way, so its own report does not make the view jump.
  if (columnsPerPage_ != 0) {
    target = a >= 0 && a < header_->count() ? header_->sectionPosition(a) : 0;
    tolerance = header_->count() > 0 ? header_->sectionSize(0) / 2 : 0;
  }
  QScrollBar* bar = GetScrollArea()->horizontalScrollBar();
  if (bar->value() < target - tolerance || bar->value() > target + tolerance) {
    layoutChanging_ = true;
    bar->setValue(target);
    layoutChanging_ = false;
  }
}

void Control_ListInstance::SyncYOffset() {
  // The offset is applied once and then belongs to the user's scrolling. While a report of that
  // scrolling is pending the member may still hold an older value, so it is not applied then
  // either.
  if (hasMaster_ || pendingYOffsetReports_ > 0 || yOffsetApplied_) return;
  int32_t a = IntegerOf(ReadMember(kControl_YOffset, false));
  int32_t tolerance = RowToOffset(a);
  // Applied once, so against the rows as they are laid out now, not a range still to come.
  UpdateGeometries();
  QScrollBar* bar = GetScrollArea()->verticalScrollBar();
  if (bar->value() < a - tolerance || bar->value() > a + tolerance) {
    layoutChanging_ = true;
    bar->setValue(a);
    layoutChanging_ = false;
  }
  yOffsetApplied_ = true;
}

// --- services for the model ----------------------------------------------------------------

int32_t Control_ListInstance::ReadCount() {
  Visual_ReadScope scope(*this);
  return IntegerOf(ReadMember(kControl_Count, false));
}

Recno_Ref Control_ListInstance::ReadRowAt(int32_t i) {
  Visual_ReadScope scope(*this);
  return ReadAt(kControl_RowAt, static_cast<uint32_t>(i));
}

bool Control_ListInstance::HasExpandedRows() { return Control_BagOf(kControl_ExpandedRows) != nullptr; }
bool Control_ListInstance::HasRows() { return Control_BagOf(kControl_Rows) != nullptr; }

std::vector<Recno_Ref> Control_ListInstance::ReadExpandedRows() {
  BagRunTime* bag = Control_BagOf(kControl_ExpandedRows);
  if (!bag) return {};
  Visual_ReadScope scope(*this);
  std::vector<Recno_Ref> rows = Model_Elements(bag, GetObject());
  // The set removes rows that the bag yields more than once and puts them in the order of
  // Visual_ObjectLess, so the result does not keep the bag's order. ReadRows returns its elements
  // as they come.
  std::set<Recno_Ref, Visual_ObjectLess> unique(rows.begin(), rows.end());
  return std::vector<Recno_Ref>(unique.begin(), unique.end());
}

std::vector<Recno_Ref> Control_ListInstance::ReadRows() {
  BagRunTime* bag = Control_BagOf(kControl_Rows);
  if (!bag) return {};
  Visual_ReadScope scope(*this);
  return Model_Elements(bag, GetObject());
}

Recno_Ref Control_ListInstance::ReadCurrentRow(bool initial) {
  // Once the view has a current index the list does not come to depend on Control_CurrentRow here.
  if (!initial && selection_->currentIndex().isValid()) return nullptr;
  Visual_ReadScope scope(*this);
  return ReadMember(kControl_CurrentRow, false);
}

int32_t Control_ListInstance::ReadCurrentColumn() {
  Visual_ReadScope scope(*this);
  // From the application's column, counted from 1, to a section: column 125 with a window starting
  // at 120 is section 4. Without a current column and with the window at 0 the result is -1.
  return IntegerOf(ReadMember(kControl_CurrentColumn, false)) - FirstColumn() - 1;
}

Recno_Ref Control_ListInstance::ReadSortKey(const Recno_Ref& element) {
  Visual_ReadScope scope(*this);
  return ReadFor(Control_Column(kControl_SortKeyFor), kControl_SortKeyBuilder, element);
}

bool Control_ListInstance::ReadSortDescending() {
  return BoolOf(Control_Evaluate(kControl_IsSortKeyDescending, GetObject()));
}

bool Control_ListInstance::ReadCanToggle(int32_t column) {
  // The member is consulted only during an editor event; at other times the answer is no, without
  // a read. ReadCanEdit does the same with editDepth_.
  if (column < 0 || !inEditorEvent_) return false;
  Visual_ReadScope scope(*this);
  return BoolOf(ReadAt(kControl_CanToggleAt, static_cast<uint32_t>(column + FirstColumn() + 1)));
}

bool Control_ListInstance::ReadCanEdit(int32_t column) {
  if (editDepth_ == 0 || column < 0) return false;
  Visual_ReadScope scope(*this);
  return BoolOf(ReadAt(kControl_CanEditAt, static_cast<uint32_t>(column + FirstColumn() + 1)));
}

bool Control_ListInstance::ReadCanDrop(int32_t row, int32_t position) {
  Visual_ReadScope scope(*this);
  // The member that knows the position between rows comes first; only when it is not bound does
  // the row alone decide. Control_HandleListEvent chooses between the two forms of the drop in a
  // similar way.
  if (ColumnRunTime* before = Control_Column(kControl_CanDropBefore)) {
    Value value;
    Visual_Instance::ReadFor(before, AtAt(GetObject(), static_cast<uint32_t>(row) + 1, Model_Counted(position)), value);
    return BoolOf(value.value);
  }
  return BoolOf(ReadAt(kControl_CanDropSelectionBefore, static_cast<uint32_t>(row) + 1));
}

QModelIndex Control_ListInstance::CurrentSourceIndex() { return ToSource(selection_->currentIndex()); }

void Control_ListInstance::SetCurrentIndex(const QModelIndex& source, bool noAutoScroll) {
  if (!delegate_) return;
  QAbstractItemView* view = GetView();
  // Makes CurrentChanged ignore the change, so a current row set on the application's behalf is
  // not reported back to it. NoUpdate moves the current index and leaves the selection alone.
  settingCurrent_ = true;
  bool autoScroll = view->hasAutoScroll();
  // The view scrolls to a new current item while auto scroll is on. It is switched off around the
  // change and restored only if it was on before.
  if (noAutoScroll && autoScroll) view->setAutoScroll(false);
  selection_->setCurrentIndex(ToView(source), QItemSelectionModel::NoUpdate);
  if (noAutoScroll && autoScroll) view->setAutoScroll(true);
  settingCurrent_ = false;
}

void Control_ListInstance::SetRowSelected(const QModelIndex& source, bool selected) {
  // A list with a master is not selected from here, and while selectionSyncBlock_ is above 0 the
  // application's value may be older than what the user sees.
  if (hasMaster_ || selectionSyncBlock_ > 0) return;
  QModelIndex index = ToView(source);
  if (!index.isValid() || selection_->isSelected(index) == selected) return;
  QModelIndex end = index.column() == 999 ? index : index.sibling(index.row(), 999);
  QItemSelection range(index, end.isValid() ? end : index);
  QItemSelectionModel::SelectionFlags flags = selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect;
  selection_->select(range, flags | QItemSelectionModel::Rows);
  if (sibling_) Control_Selection::Mirror(this, sibling_, range, flags);
}

void Control_ListInstance::ScrollToCurrent() {
  QModelIndex current = selection_->currentIndex();
  if (!current.isValid()) return;
  QScrollBar* bar = GetScrollArea()->verticalScrollBar();
  int32_t before = bar->value();
  GetView()->scrollTo(current, QAbstractItemView::EnsureVisible);
  // The offset is reported only when scrollTo really moved the bar, so a current row that was
  // already visible causes no event.
  if (bar->value() != before) SendYOffset(bar->value());
}

void Control_ListInstance::HideToolTip() { QToolTip::showText(QPoint(), QString()); }

// The event codes are reused here: kDepress carries a drop, and Control_HandleListEvent turns it
// back into Control_Drop. Row and position are sent as they are; the conversion takes place there.
void Control_ListInstance::SendDrop(int32_t row, int32_t position) { Send(Input_Event::kDepress, row, position, 1); }
void Control_ListInstance::SendDragMove(int32_t row, int32_t position) {
  Send(Input_Event::kDragMove, row, position, 1);
}
void Control_ListInstance::SendToolTipEvent(int32_t column) {
  // Alt marks this as a toggle. HandleEvent would take the same code without it for a tool tip to
  // be looked up by the delegate.
  Send(Input_Event::kToolTip, column + FirstColumn(), 0, 1, true);
}

// --- input -----------------------------------------------------------------------------------

bool Control_ListInstance::HandleViewportEvent(QEvent* event, bool& result) {
  QAbstractItemView* view = GetView();
  switch (event->type()) {
    case QEvent::ToolTip: {
      if (QWhatsThis::inWhatsThisMode()) return false;
      auto* help = static_cast<QHelpEvent*>(event);
      toolTipShown_ = false;
      if (DelegateHit(help->pos(), false, false)) {
        // A hit without a tip means that the delegate has none or that the lookup was queued. The
        // old tip is hidden meanwhile, and a queued lookup can show its own later through
        // ShowToolTip.
        if (toolTipShown_) event->accept();
        else {
          event->ignore();
          HideToolTip();
        }
        result = true;
        return true;
      }
      QModelIndex index = view->indexAt(help->pos());
      if (!index.isValid()) return false;
      QVariant tip = index.data(Qt::ToolTipRole);
      // A tip that only repeats the cell's text is useful when the text is cut off. If the cell is
      // at least as wide as its size hint the event ends here without a tip.
      if (tip.isValid() && tip == index.data(Qt::DisplayRole)) {
        QStyleOptionViewItem option = GetViewOptions();
        option.rect = view->visualRect(index);
        if (view->visualRect(index).width() >= view->itemDelegateForIndex(index)->sizeHint(option, index).width()) {
          result = false;
          return true;
        }
      }
      return false;
    }
    case QEvent::MouseButtonRelease: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->modifiers() != Qt::NoModifier || mouse->button() != Qt::LeftButton) return false;
      if (!DelegateHit(mouse->position().toPoint(), true, false)) return false;
      result = false;
      return true;
    }
    case QEvent::MouseButtonPress: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      // The delegate is told of a plain right click, but its answer is not used: the press goes on
      // to the view, so the usual handling still takes place.
      if (mouse->modifiers() == Qt::NoModifier && mouse->button() == Qt::RightButton)
        DelegateHit(mouse->position().toPoint(), true, true);
      return false;
    }
    default: return false;
  }
}

bool Control_ListInstance::DelegateHit(const QPoint& position, bool isClick, bool isRight) {
  if (!delegate_) return false;
  QModelIndex index = GetView()->indexAt(position);
  if (!index.isValid()) return false;
  // The answer has three cases: -1 is no hit, another value except 0 is a hit already dealt with,
  // and 0 is a hit that could not be finished now. For 0 an event is queued with the same
  // position, and HandleEvent repeats the test from it: kSingle or kToolTip stands for isClick and
  // button 2 for isRight.
  int32_t hit = delegate_->HitTest(position, index, isClick, isRight);
  if (hit == -1) return false;
  if (hit != 0) return true;
  Input_Event event;
  event.InitMouse(isClick ? Input_Event::kSingle : Input_Event::kToolTip, position.x(), position.y(), false, false,
                  false, isRight ? 2 : 1);
  AutoUnlocker frame;
  Gui_EnqueueAction(GetFoundry(), this, GetObject(), event, MethodRunTime_RecalculateTooLong());
  return true;
}

bool Control_ListInstance::HandleEvent(const Input_Event& event, bool forced) {
  if ((event.Is(Input_Event::kSingle) || event.Is(Input_Event::kToolTip)) && !event.GetAlt()) {
    if (!delegate_) return true;
    QPoint position(event.GetX(), event.GetY());
    QModelIndex index = GetView()->indexAt(position);
    // The row may have gone since the event was queued; the event then counts as done. Only
    // another 0 from HitTest leaves it unfinished.
    if (!index.isValid()) return true;
    return delegate_->HitTest(position, index, event.Is(Input_Event::kSingle), event.GetButton() == 2) != 0;
  }
  bool r = Control_HandleListEvent(GetObject(), event);
  if (event.Is(Input_Event::kDown)) {
    // The move needs a settled list, since the rows it walks over may still change. Until the
    // dependencies, the controls and the models are all up to date the event is answered with
    // false.
    if (Depend_Flush() && Control_IsUpToDate() && Model_IsUpToDate()) {
      MoveDown();
      return true;
    }
    return false;
  }
  // An event that is neither consumed nor forced leaves the counters below alone, so a report is
  // counted down only when it is finished.
  if (!forced && !r) return false;
  switch (event.GetCode()) {
    case Input_Event::kDouble:
      // Only vertical offsets are counted: SendYOffset sends button 2 and increments, while
      // SendXOffset sends button 1 and does not.
      if (event.GetButton() != 1) --pendingYOffsetReports_;
      return r;
    case Input_Event::kMove:
      if (columnsPerPage_ != 0) FitColumns();
      return r;
    case Input_Event::kTriple:
    case Input_Event::kEscape:
    case 32: --selectionSyncBlock_; return r;
    default: return r;
  }
}

void Control_ListInstance::CurrentChanged(const QModelIndex& current, const QModelIndex& previous) {
  (void)previous;
  // Changes made by SetCurrentIndex or by a rebuild of the columns are not the user's and are not
  // reported.
  if (settingCurrent_ || layoutChanging_) return;
  QModelIndex source = ToSource(current);
  if (source.isValid()) {
    if (Model_HasMakeCurrent1()) {
      model_->SetCurrentFromView(source);
    } else if (source.parent().isValid()) {
      model_->SetChildCurrentFromView(source.parent(), source.column(), source.row());
    } else {
      Send(Input_Event::kContextMenu, source.column() + FirstColumn(), source.row(), 0);
    }
  } else {
    // A column of -1 stands for no current row, and Control_HandleListEvent calls
    // Control_ClearCurrent for it.
    Send(Input_Event::kContextMenu, -1, -1, 0);
  }
}

void Control_ListInstance::FocusChanged(bool focusIn) {
  // The new state is passed on and not asked from the view, so the row limit is lifted or restored
  // according to this very change.
  if (maxRows_ != 0) ApplyRowLimit(maxRows_, focusIn);
  SendKey(focusIn ? Input_Event::kFocusIn : Input_Event::kFocusOut);
}

bool Control_ListInstance::DoubleClickTrigger(QMouseEvent* event) {
  if (GetView()->indexAt(event->position().toPoint()).isValid()) return false;
  if (!(flags_ & 0x400)) return false;
  SendKey(Input_Event::kTrigger);
  return true;
}

void Control_ListInstance::ShowContextMenu(QContextMenuEvent* event) {
  event->accept();
  QAbstractItemView* view = GetView();
  QPoint position = view->viewport()->mapFromGlobal(event->globalPos());
  // Menu 1 belongs to the rows and menu 2 to the empty area; ShowHeaderMenu continues with 3 for
  // section 0, 4 for section 1 and so on.
  QMenu* menu = MenuAt(view->indexAt(position).isValid() ? 1 : 2);
  if (menu) menu->popup(event->globalPos());
}

void Control_ListInstance::ShowHeaderMenu(Control_Header* header, const QPoint& position) {
  int32_t section = header->logicalIndexAt(position);
  if (section < 0) return;
  if (QMenu* menu = MenuAt(static_cast<uint32_t>(section) + 3)) menu->popup(header->mapToGlobal(position));
}

void Control_ListInstance::SendXOffset(int32_t value) {
  if (layoutChanging_) return;
  if (columnsPerPage_ != 0) {
    if (!pendingSectionSizes_.isEmpty()) return;
    // Turns pixels into the nearest column by looking half a column further. At value and offset
    // 210 and width 80 it asks for viewport position 40, which is content position 250 and so
    // section 3, from 240 to 320.
    value = header_->logicalIndexAt(value + header_->sectionSize(0) / 2 - header_->offset());
  }
  Send(Input_Event::kDouble, value + FirstColumn(), 0, 1);
}

void Control_ListInstance::SendYOffset(int32_t value) {
  if (hasMaster_ || layoutChanging_) return;
  // Counted before the event is sent and taken back in HandleEvent; in between SyncYOffset leaves
  // the bar alone.
  ++pendingYOffsetReports_;
  OffsetToRow(value);
  Send(Input_Event::kDouble, 0, value, 2);
}

// --- the event table ---------------------------------------------------------------------------

bool Control_HandleListEvent(const Recno_Ref& object, const Input_Event& event) {
  AutoUnlocker frame;
  const int32_t x = event.GetX(), y = event.GetY();
  // Senders count from 0 and the application from 1, so the shift is made here. Senders therefore
  // must not add 1 themselves.
  const uint32_t x1 = static_cast<uint32_t>(x) + 1;
  switch (event.GetCode()) {
    case Input_Event::kEnd: return Control_Invoke(kControl_LeaveDrag, object);
    case Input_Event::kDepress:
      if (Control_HasDropBefore()) return Control_Invoke(kControl_Drop, AtAt(object, x1, Model_Counted(y)));
      return Control_Invoke(kControl_Drop, At(object, x1));
    case Input_Event::kDragMove: return Control_Invoke(kControl_DragMoveBefore, AtAt(object, x1, Model_Counted(y)));
    case Input_Event::kPress: return Control_Invoke(kControl_ActiveChanged, At(object, x1));
    case Input_Event::kDouble:
      if (event.GetButton() == 1) return Control_Invoke(kControl_XOffsetChanged, At(object, x1));
      return Control_Invoke(kControl_YOffsetChanged, At(object, static_cast<uint32_t>(y) + 1));
    case Input_Event::kSingle:
      if (event.GetAlt()) return Control_Invoke(kControl_MovedAt, AtAt(object, x1, static_cast<uint32_t>(y) + 1));
      break;
    case Input_Event::kMove:
      return Control_Invoke(kControl_SplitterMoved,
                            AtAt(object, x1, y >= 0 ? static_cast<uint32_t>(y) : static_cast<uint32_t>(1000000 - y)));
    case Input_Event::kToolTip:
      if (event.GetAlt()) return Control_Invoke(kControl_ToggleAt, At(object, x1));
      break;
    case Input_Event::kContextMenu:
      if (x == -1) return Control_Invoke(kControl_ClearCurrent, object);
      // A row of -1 is passed as 1000000, since adding 1 would make it 0; other rows are counted
      // from 1.
      return Control_Invoke(kControl_MakeCurrent, AtAt(object, x1, y == -1 ? 1000000u : static_cast<uint32_t>(y) + 1));
    case Input_Event::kTriple: {
      // Here the button field is no mouse button but the first index of the argument, followed by
      // x and y, both counted from 1.
      Recno_Ref at = AtAt(object, static_cast<uint32_t>(event.GetButton()), x1);
      return Control_Invoke(kControl_Select,
                            Control_BuilderOf(kControl_SelectBuilder)->MakePair(at, Naturals()->MakeNatural(static_cast<uint32_t>(y) + 1)));
    }
    // Consumed without a call to the application: the movement itself happens in HandleEvent once
    // everything is up to date.
    case Input_Event::kDown: return true;
    default: break;
  }
  return Control_HandleOtherEvent(object, event);
}
