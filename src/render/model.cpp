// render/model.cpp - the node tree and its synchronisation, rows, cells and the QAbstractItemModel.
#include "render/model.h"

#include <QAbstractItemView>
#include <QMimeData>
#include <QPersistentModelIndex>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <set>

#include "error/errors.h"
#include "events/depend.h"
#include "render/input.h"
#include "render/model_bind.h"
#include "render/model_variant.h"
#include "render/toolkit.h"
#include "runtime/bagrt.h"
#include "type/strings_.h"
#include "util/timer.h"

namespace {

// The format alone marks a drag as one of these rows: mimeData stores no bytes under it, and
// dropMimeData checks only that it is present.
constexpr const char* kMimeType = "application/x-current-selection";
constexpr int32_t kDeepest = 256;   // deeper nodes get no children
// Chooses which item Qt::DisplayRole reads in ItemFor: 1 gives item 1, 2 gives item 11, another
// value item 12.
int displayKind = 1;
// True while SetCurrentEcho moves the view's current index, so that the view's answer to that move
// is not sent back to the application as a user's action.
bool echo = false;
// Every live model, so that a collection never finds a root slot holding a value of the emptied pool.
std::set<Model*> models;
// Counts the changes of any node's slots (a mark, an instance, a rebuild), so that a synchronisation
// can tell whether reading the children changed the slots it looked at before.
uint64_t slotChanges = 0;
// The input event codes of rows.

bool Same(const Recno_Ref& a, const Recno_Ref& b) {
  // Two nulls count as the same, a null and an object do not; IsEqual is therefore called only
  // with two objects.
  if (!a || !b) return !a && !b;
  return a.Get() == b.Get() || a->IsEqual(*b);
}

// Both corners belong to the rectangle, x counting columns and y rows: Cells(0, 5, 999, 5) is row
// 5 with columns 0 to 999. EmitChanges cuts it to the columns that exist.
QRect Cells(int32_t x1, int32_t y1, int32_t x2, int32_t y2) { return QRect(QPoint(x1, y1), QPoint(x2, y2)); }

// Whether the node is one of the roots or lies below one; every node but the model's root is a row.
bool InSubtree(const Model_Node* node, const std::set<const Model_Node*>& roots) {
  // The roots are tested before the step upwards, so a node that is itself a root counts. The cast
  // is good because the model's own node has already ended the walk.
  while (!roots.count(node)) {
    if (node == node->GetModel()) return false;
    node = static_cast<const Model_RowInstance*>(node)->Parent();
  }
  return true;
}

// The coordinates carry positions, not pixels, and their meaning depends on the code: for kPress x
// is a column and y a row or a negative marker, for kTriple x and y are the first and last row,
// for kDepress and kDragMove x is the drop position and y the column.
Input_Event Mouse(int32_t code, int32_t x, int32_t y, int32_t button) {
  Input_Event event;
  event.InitMouse(code, x, y, false, false, false, button);
  return event;
}

}  // namespace

// --- nodes -------------------------------------------------------------------------------

void Model_Object::DelayedCellChange() { node_->FlushChanges(); }

// The notifier is the receiver of the delayed flush. As a member it dies with the node, and Qt
// then drops a timer shot still on its way, so FlushChanges does not run on a freed node.
Model_Node::Model_Node(Model* model, int32_t depth, bool painted)
    : model_(model), depth_(depth), painted_(painted), notifier_(this) {}

Model_Node::~Model_Node() = default;

Model_RowInstance* Model_Node::NewRow(int32_t row, const Recno_Ref& object) {
  return new Model_RowInstance(model_, this, row, depth_ + 1, object);
}

// The depth must follow when a subtree moves to another parent, because SyncChildren compares it
// with kDeepest before it reads children.
void Model_Node::SetDepth(int32_t depth) {
  depth_ = depth;
  for (Model_Slot& slot : children_)
    if (slot.instance) slot.instance->SetDepth(depth + 1);
}

// Gives the row at position i and makes its instance on first demand. The result is null past the
// end, for a null object and for a repeated object whose instance sits in another slot, so callers
// have to test it. A negative i is fatal.
Model_RowInstance* Model_Node::GetChild(int32_t i) {
  if (i < 0) Error_Raise(7, "render/model", __LINE__);
  if (i >= SlotCount()) return nullptr;
  Model_Slot& slot = children_[static_cast<size_t>(i)];
  // Asking marks the position, and SyncChildren keeps an instance at marked positions. The count
  // goes up only on the first request, so repeated painting does not force the slow path there.
  if (!slot.used) ++slotChanges;
  slot.used = true;
  if (slot.instance) return slot.instance.get();
  if (!slot.object) return nullptr;
  // A second slot of the same object never gets an instance.
  if (Model_RowFoundry()->FindInstance(slot.object))
    for (const Model_Slot& other : children_)
      if (other.instance && Same(other.instance->GetObject(), slot.object)) return nullptr;
  slot.instance.reset(NewRow(i, slot.object));
  ++slotChanges;
  // The new row has read nothing yet: marking it dirty gets its state read by a later Update, and
  // the pending change makes the view ask for the whole row again.
  Model_RowFoundry()->MarkDirty(slot.object);
  AddPending(Cells(0, i, 999, i));
  return slot.instance.get();
}

// Looks without creating an instance or marking the slot, unlike GetChild. A row that was not yet
// asked for therefore reports no children.
bool Model_Node::ChildHasChildren(int32_t i) const {
  if (i < 0 || i >= SlotCount()) return false;
  const Model_Slot& slot = children_[static_cast<size_t>(i)];
  return slot.instance && slot.instance->SlotCount() > 0;
}

// Drops only the references; slots, marks and instances stay. At the next synchronisation a
// cleared slot no longer equals its child, so the objects are filled in again.
void Model_Node::ReleaseChildObjects() {
  for (Model_Slot& slot : children_) {
    slot.object.Clear();
    slot.element.Clear();
  }
}

// Reads the wanted children, decides which of them need an instance, and, if anything differs,
// rebuilds the slots inside one layout change that carries instances and persistent indexes along.
// Returns the position of `current`, or -1. `currentRow` is the view's current position under this
// node, whose index may stay there even if the row changes.
int32_t Model_Node::SyncChildren(int32_t currentRow, const Recno_Ref& current) {
  const size_t oldCount = children_.size();
  std::vector<std::pair<size_t, Recno_Ref>> oldShown;           // the old instances' objects, by position
  std::map<Recno_Ref, int32_t, Visual_ObjectLess> positions;   // where each old instance goes; -1 gone
  std::vector<size_t> usedAt;                                   // the slots the view asked for
  const uint64_t changesBefore = slotChanges;
  for (size_t p = 0; p < oldCount; ++p) {
    const Model_Slot& slot = children_[p];
    if (slot.used) usedAt.push_back(p);
    if (slot.instance)
      if (const Recno_Ref& object = slot.instance->GetObject()) {
        oldShown.emplace_back(p, object);
        // Each old instance starts as gone; `consider` below replaces the -1 by the new position
        // once the object turns up among the children.
        positions.emplace(object, -1);
      }
  }

  std::set<Recno_Ref, Visual_ObjectLess> keep;
  bool expandedSet = HasExpandedSet();
  if (expandedSet)
    for (Recno_Ref& object : ExpandedSet()) keep.insert(std::move(object));
  // The current row needs an instance even if the view never asked for its slot.
  if (current) keep.insert(current);

  // In a tree a collapsed row that was never painted lists nothing; once painted it shows its expander.
  // The leading children that equal the old slots' objects are not kept
  // (`same` of them): a synchronisation that finds nothing changed then
  // drops each child while it is still in the cache, instead of holding all
  // of them to the end.
  size_t same = 0;
  std::vector<Recno_Ref> objects;    // the children from `same` on
  std::vector<Recno_Ref> elements;   // their bag elements where they are a row's sort keys, else nulls
  // Extends the matching beginning as long as nothing has differed. With old slots A B C and new
  // children A X C, `same` stops at 1 and `objects` becomes X C: C is listed again though it did
  // not move. The size is tested again each time because reading a child may have changed the
  // slots.
  auto take = [&](const Recno_Ref& child, const Recno_Ref& element) {
    if (objects.empty() && same < oldCount && same < children_.size() && Same(child, children_[same].object)) {
      // The slot keeps its object; it remembers the element whose sort key that is now.
      Recno_Ref& known = children_[same].element;
      if (known.Get() != element.Get()) known = element;
      ++same;
    } else {
      objects.push_back(child);
      elements.push_back(element);
    }
  };
  // A node at depth 256 still lists its children, but those, at 257, list none. When nothing is
  // read the wanted list is empty, and existing children are removed below.
  bool read = depth_ <= kDeepest && (!model_->IsTree() || painted_ || IsExpanded());
  // Without a set of expanded children, an expanded node gives an instance to each child that is
  // not null or repeated, asked for or not.
  bool all = !expandedSet && IsExpanded();
  if (read) {
    bool descending = HasChildrenBag() && model_->List()->ReadSortDescending();
    // Only the row's own bag in its order keeps the sort keys as the row's cache.
    if (this != model_ && (descending || !HasChildrenBag())) static_cast<Model_RowInstance*>(this)->InvalidateCache();
    if (HasChildrenBag() && this != model_ && !descending) {
      // A row's own bag in its order: each element is taken as the cursor
      // gives it, so that it is dropped while still in the cache. The sort
      // keys are the row's cache: while it is valid nothing they read has
      // changed, so an element that its old slot (or, past one that left the
      // bag, the next) remembers keeps that slot's key without reading it.
      auto* row = static_cast<Model_RowInstance*>(this);
      Visual_ReadScope scope(*row);
      const bool cached = row->IsCacheValid();
      bool computed = false;
      // With remembered elements a b c and a bag now holding a c, a matches slot 0, then c matches
      // slot 2 through the look one ahead, and `old` becomes 3. An inserted element matches
      // neither place and leaves `old` alone, so the next known one is still found.
      size_t old = 0;   // the old slot the next element is looked for at
      BagRunTime_Triple first = Model_BagOf(kRow_Children)->NewCursor(row->GetObject(), nullptr);
      ColumnRunTime* sortKey = Model_Column(kRow_SortKeyFor);
      int32_t state = 1;
      for (const Recno_Ref* element = first.item ? &first.item : nullptr; element;) {
        const Model_Slot* known = nullptr;
        if (cached) {
          if (old < children_.size() && Same(*element, children_[old].element)) {
            known = &children_[old++];
          } else if (old + 1 < children_.size() && Same(*element, children_[old + 1].element)) {
            known = &children_[old + 1];
            old += 2;
          }
        }
        // The pointer comparison is enough to know that neither object nor element changed, so
        // `take` and its comparison of objects can be skipped.
        if (known && objects.empty() && same < oldCount && known == &children_[same]) {
          // The slot itself again: it keeps its object and its element.
          ++same;
        } else if (known) {
          take(known->object, *element);
        } else {
          // Inside the scope already: only what one sort key makes needs a frame of its own.
          AutoUnlocker frame;
          const uint32_t mark = Depend_ReadMark();
          Recno_Ref key = row->ReadValueFor(sortKey, Model_SortKeyArgument(row->GetObject(), *element));
          row->TakeCacheReads(mark);
          take(key, *element);
          computed = true;
        }
        // Without a cursor the first triple was the whole answer.
        if (!first.cursor) break;
        element = first.cursor->Step(state);
      }
      // If the cache was valid and each element was recognised, no key was read and the row's
      // cache stands as it is.
      if (computed || !cached) row->CommitCacheReads();
    } else if (HasChildrenBag()) {
      std::vector<Recno_Ref> bag = ChildrenBag();
      size_t count = bag.size();
      for (size_t j = 0; j < count; ++j) {
        // Descending order walks the same vector from its end: for three elements the positions
        // are 2, 1, 0. Each element is cleared after use, so the vector does not hold them all
        // until the loop ends.
        Recno_Ref& element = bag[descending ? count - 1 - j : j];
        // The null element also wipes one remembered from an earlier ascending pass, so a later
        // pass cannot match a slot by an outdated element.
        take(SortKeyFor(element), Recno_Ref());
        element.Clear();
      }
    } else {
      // Without a bag the children come by number. The index starts at 0 here; both kinds of
      // ChildAt add the 1 the application counts from.
      int32_t count = ChildCount();
      for (int32_t j = 0; j < count; ++j) take(ChildAt(j), Recno_Ref());
    }
  }
  // Joins the two parts of the list: the first `same` children are still in the old slots, the
  // rest in `objects`. It is valid only until children_ is swapped.
  auto objectAt = [&](size_t j) -> const Recno_Ref& { return j < same ? children_[j].object : objects[j - same]; };

  const size_t n = same + objects.size();
  std::vector<std::pair<size_t, Recno_Ref>> shown;   // the children that get instances, by position
  int32_t result = -1;
  auto consider = [&](size_t j) {
    const Recno_Ref& child = objectAt(j);
    // A null child keeps its position in the list but gets no row instance.
    if (!child) return;
    bool kept = !keep.empty() && keep.count(child) != 0;
    // A child earns an instance by being kept, by `all`, or by sitting at a position the view has
    // asked for; the others stay bare slots until GetChild.
    if (!kept && !all && !(j < oldCount && children_[j].used)) return;
    if (kept && Same(child, current)) result = static_cast<int32_t>(j);
    // Three cases: an object without an old instance is entered here, an old one marked -1 gets
    // its new place, and a position already set means a repetition.
    auto found = positions.find(child);
    if (found == positions.end()) positions.emplace(child, static_cast<int32_t>(j));
    else if (found->second == -1) found->second = static_cast<int32_t>(j);
    else return;   // shown twice: only the first occurrence has an instance
    shown.emplace_back(j, child);
  };
  if (!all && keep.empty() && slotChanges == changesBefore) {
    // Only the slots the view asked for can have instances, and reading the children changed no slot.
    for (size_t j : usedAt)
      if (j < n) consider(j);
  } else {
    for (size_t j = 0; j < n; ++j) consider(j);
  }

  // Unchanged: the same instances on the same objects at the same positions, and the same objects.
  bool unchanged = n == oldCount && shown.size() == oldShown.size();
  for (size_t s = 0; unchanged && s < shown.size(); ++s)
    unchanged = shown[s].first == oldShown[s].first && Same(shown[s].second, oldShown[s].second);
  for (size_t j = same; unchanged && j < n; ++j) unchanged = Same(objects[j - same], children_[j].object);
  // Leaving before BeginLayout spares the view a relayout for a synchronisation that changed
  // nothing.
  if (unchanged) return result;

  std::vector<Recno_Ref> oldInstances(oldCount);
  // The lists are turned into arrays by position, old and new, with null where there is no
  // instance; the remapping of indexes below needs this direct lookup.
  for (auto& [p, object] : oldShown) oldInstances[p] = std::move(object);
  oldShown.clear();
  std::vector<Recno_Ref> instances(n);
  for (auto& [j, object] : shown) instances[j] = std::move(object);
  shown.clear();

  QModelIndex parent = MakeIndex(0);
  // The announcement comes before persistentIndexList is read, because views and proxy models may
  // create persistent indexes in answer to it, and those have to be remapped too.
  model_->BeginLayout(parent);
  QModelIndexList from, gone;
  // An index carries its parent's node as internal pointer, so this picks the indexes of the
  // direct children.
  for (const QModelIndex& index : model_->persistentIndexList())
    if (index.internalPointer() == this && static_cast<size_t>(index.row()) < oldCount) from.push_back(index);

  std::vector<Model_Slot> slots(n);
  std::vector<std::unique_ptr<Model_RowInstance>> doomed;
  for (size_t p = 0; p < oldCount; ++p) {
    // Marks describe what the view looks at, not objects: if a row is inserted above, position 3
    // stays marked and shows another object. Marks past the new end are lost.
    if (p < n) slots[p].used = children_[p].used;   // the mark stays with the position
    if (!oldInstances[p]) continue;
    int32_t q = positions[oldInstances[p]];
    if (q < 0) {
      for (auto it = from.begin(); it != from.end();)
        if (static_cast<size_t>(it->row()) == p) {
          gone.push_back(*it);
          it = from.erase(it);
        } else {
          ++it;
        }
      // Removed rows are only set aside. They have to live until the layout change is over, since
      // indexes naming them or their subtrees are still around until then.
      doomed.push_back(std::move(children_[p].instance));
    } else {
      slots[static_cast<size_t>(q)].instance = std::move(children_[p].instance);
      // An instance keeps its address when it moves, so only its row number needs correcting;
      // indexes of its own children go on naming the right node.
      slots[static_cast<size_t>(q)].instance->row_ = q;
    }
  }
  std::vector<Model_RowInstance*> created;
  for (size_t j = 0; j < n; ++j) {
    slots[j].object = objectAt(j);
    // The first `same` elements come from the old slots, where `take` or the bag loop has already
    // brought them up to date. This has to happen before the swap.
    slots[j].element = j < same ? children_[j].element : elements[j - same];
    if (!slots[j].instance && instances[j]) {
      slots[j].instance.reset(NewRow(static_cast<int32_t>(j), objectAt(j)));
      created.push_back(slots[j].instance.get());
    }
  }
  children_.swap(slots);
  ++slotChanges;

  QModelIndexList to;
  to.reserve(from.size() + gone.size());
  for (const QModelIndex& index : from) {
    size_t r = static_cast<size_t>(index.row());
    // A row that had an instance is followed by its object to the new position. One without is
    // known only by position: its index stays if that position still exists and either is the
    // current one or has no instance now, and otherwise becomes invalid.
    if (oldInstances[r]) {
      int32_t q = positions[oldInstances[r]];
      to.push_back(q >= 0 ? model_->IndexUnder(q, index.column(), this) : QModelIndex());
    } else if (r < n && (static_cast<int32_t>(r) == currentRow || !instances[r])) {
      to.push_back(index);
    } else {
      to.push_back(QModelIndex());
    }
  }
  for (const QModelIndex& index : gone) {
    from.push_back(index);
    to.push_back(QModelIndex());
  }
  // The subtrees of the doomed rows go with them: an index under one (the
  // current index in an expanded child, say) would go on naming a freed node.
  if (!doomed.empty()) {
    std::set<const Model_Node*> roots;
    for (const auto& row : doomed) roots.insert(row.get());
    for (const QModelIndex& index : model_->persistentIndexList())
      if (index.internalPointer() != this && InSubtree(static_cast<const Model_Node*>(index.internalPointer()), roots)) {
        from.push_back(index);
        to.push_back(QModelIndex());
      }
  }
  // Both lists have the same length, pair by pair, and the call must stand between the two layout
  // signals.
  model_->changePersistentIndexList(from, to);
  model_->EndLayout(parent);
  model_->List()->UpdateHiddenColumns(model_->ColumnCount());
  if (scroll_) model_->List()->ScrollToCurrent();

  // No persistent index names these rows any more, so they can be freed. The new rows are
  // refreshed last, when children_ and the view's layout are settled again.
  doomed.clear();
  for (Model_RowInstance* row : created) row->Refresh();
  return result;
}

// Synchronises the children and settles the current row. If the application names one, it is
// looked for here and made current in the view. Otherwise only the model's root goes on, and tries
// to hold on to the row the view has as current.
int32_t Model_Node::UpdateChildren() {
  Model_ListServices* list = model_->List();
  Recno_Ref current = list->ReadCurrentRow(model_->IsInitial());
  if (current) {
    int32_t b = SyncChildren(-1, current);
    if (b >= 0) {
      // The application's column is forced into the existing ones: with 4 columns, 9 becomes 3 and
      // -1 becomes 0. Without columns this gives 0, which IndexUnder turns into an invalid index.
      int32_t column = std::max(0, std::min(list->ReadCurrentColumn(), model_->ColumnCount() - 1));
      model_->SetCurrentEcho(model_->IndexUnder(b, column, this), true);
    }
    return b;
  }
  if (this != model_) return SyncChildren(-1, nullptr);

  QModelIndex index = list->CurrentSourceIndex();
  if (!index.isValid() || index.internalPointer() != this) return SyncChildren(-1, nullptr);
  int32_t r = index.row();
  // Only a current row in the last position, with an instance, goes on to the parent check;
  // otherwise its position is handed on so that the index can stay there.
  if (r != SlotCount() - 1 || !children_[static_cast<size_t>(r)].instance) return SyncChildren(r, nullptr);

  Model_RowInstance* last = children_[static_cast<size_t>(r)].instance.get();
  Recno_Ref object = last->GetObject();
  ColumnRunTime* parentColumn = Model_Column(kRow_Parent);
  Recno_Ref parentObject;
  if (parentColumn) {
    Visual_ReadScope scope(*last);
    parentObject = last->Read(parentColumn);
  }
  // The row still belongs under this node, so its object is passed as the current one and is
  // followed if it moved within the list.
  if (!parentColumn || IsSameObject(parentObject)) return SyncChildren(r, object);

  // The application put its new last row under a parent: move the instance there first.
  Log_Warning("current changing parent %p %d", static_cast<void*>(this), r);
  Model_Node* target = this;
  Visual_Instance* found = Model_RowFoundry()->FindInstance(parentObject);
  Model_RowInstance* row = found ? found->AsRow() : nullptr;
  // Only a row of this model outside the moved one can take it.
  if (row && row != last && row->GetModel() == model_ && !row->IsBelow(last)) target = row;
  else Log_Warning("new parent does not exist");

  QModelIndex rootIndex;
  // An invalid parent gives an empty parent list, which in Qt means the whole model: the move
  // touches two branches at once.
  model_->BeginLayout(rootIndex);
  QModelIndexList from, to;
  // The instance is taken out before the slot is erased, since erasing would destroy it together
  // with its subtree and cells.
  std::unique_ptr<Model_RowInstance> moved = std::move(children_[static_cast<size_t>(r)].instance);
  children_.erase(children_.begin() + r);
  ++slotChanges;
  for (int32_t i = r; i < SlotCount(); ++i)
    if (children_[static_cast<size_t>(i)].instance) children_[static_cast<size_t>(i)].instance->row_ = i;
  int32_t newRow = target->SlotCount();
  moved->parent_ = target;
  moved->row_ = newRow;
  moved->SetDepth(target->depth_ + 1);
  Model_Slot slot;
  slot.object = object;
  slot.instance = std::move(moved);
  target->children_.push_back(std::move(slot));
  Log_Warning("new parent %p %d", static_cast<void*>(target), newRow);
  // Only indexes of the moved row itself change. Those of its children name the row's node, which
  // kept its address.
  for (const QModelIndex& index : model_->persistentIndexList())
    if (index.internalPointer() == this && index.row() == r) {
      from.push_back(index);
      to.push_back(model_->IndexUnder(newRow, index.column(), target));
    }
  model_->changePersistentIndexList(from, to);
  model_->EndLayout(rootIndex);
  list->UpdateHiddenColumns(model_->ColumnCount());
  // The move followed the parent column alone; this pass compares the remaining slots with what
  // the application really lists.
  return SyncChildren(-1, nullptr);
}

// `column` counts from 1. If the object is not among the children, the current row stays and only
// the column changes; without a current index the selection of a current one is cleared.
void Model_Node::MakeCurrent(const Recno_Ref& object, int32_t column) {
  QModelIndex current = model_->List()->CurrentSourceIndex();
  bool under = current.isValid() && current.internalPointer() == this;
  int32_t b = SyncChildren(under ? current.row() : -1, object);
  QModelIndex target;
  if (b >= 0) target = model_->IndexUnder(b, column - 1, this);
  else if (!current.isValid()) target = QModelIndex();
  else if (column == current.column() + 1) target = current;
  else target = current.sibling(current.row(), column - 1);
  model_->SetCurrentEcho(target, false);
}

void Model_Node::AddPending(const QRect& rect) {
  // Negative positions are valid here: rows -1 and -2 stand for the header and the empty row,
  // negative columns for row cells. Only a rectangle whose right or bottom edge lies before its
  // start is dropped.
  if (!rect.isValid()) return;
  // Kept apart rather than joined into one rectangle: a first and a last page must not become every row
  // between them (a view without uniform row heights measures each row of a change).
  if (pending_.isEmpty()) QTimer::singleShot(100, &notifier_, SLOT(DelayedCellChange()));
  pending_ += rect;
}

void Model_Node::FlushChanges() {
  if (pending_.isEmpty()) return;
  QRegion region = pending_;
  pending_ = QRegion();   // before the signals: a view's answer may add to it again
  const QModelIndex parent = MakeIndex(0);
  for (const QRect& rect : region) model_->EmitChanges(rect, parent);
}

// --- rows --------------------------------------------------------------------------------

Model_RowInstance::Model_RowInstance(Model* model, Model_Node* parent, int32_t row, int32_t depth,
                                     const Recno_Ref& object)
    : Model_Node(model, depth, false), Visual_Instance(Model_RowFoundry(), object), parent_(parent), row_(row) {}

Model_RowInstance::~Model_RowInstance() {
  // The cells point back to this row, so they are destroyed while it is still whole.
  cells_.clear();
  for (auto& cell : rowCells_) cell.reset();
}

QModelIndex Model_RowInstance::MakeIndex(int32_t column) { return model_->IndexUnder(row_, column, parent_); }
QModelIndex Model_RowInstance::OwnIndex() { return MakeIndex(model_->ColumnCount() > 0 ? 0 : -1); }

// A direct child counts as below, the row itself does not. The walk ends at the model, which is
// not a row.
bool Model_RowInstance::IsBelow(const Model_Node* node) const {
  if (parent_ == node) return true;
  return parent_ != model_ && static_cast<const Model_RowInstance*>(parent_)->IsBelow(node);
}

int32_t Model_RowInstance::ChildCount() {
  Visual_ReadScope scope(*this);
  Recno_Ref count = Read(Model_Column(kRow_ChildrenCount));
  // A null count means no children, and one beyond the signed range is cut: 4294967295 becomes
  // 2147483647.
  return count ? static_cast<int32_t>(std::min<uint32_t>(count->ConstantValue(), INT32_MAX)) : 0;
}

Recno_Ref Model_RowInstance::ChildAt(int32_t i) {
  Visual_ReadScope scope(*this);
  return ReadValueFor(Model_Column(kRow_ChildAt),
                      Model_ColumnArgument(kRow_ChildAt, GetObject(), {static_cast<uint32_t>(i) + 1}));
}

Recno_Ref Model_RowInstance::SortKeyFor(const Recno_Ref& element) {
  Visual_ReadScope scope(*this);
  return ReadValueFor(Model_Column(kRow_SortKeyFor), Model_SortKeyArgument(GetObject(), element));
}

bool Model_RowInstance::HasExpandedSet() { return Model_BagOf(kRow_ExpandedChildren) != nullptr; }
std::vector<Recno_Ref> Model_RowInstance::ExpandedSet() {
  Visual_ReadScope scope(*this);
  return Model_Elements(Model_BagOf(kRow_ExpandedChildren), GetObject());
}
bool Model_RowInstance::HasChildrenBag() { return Model_BagOf(kRow_Children) != nullptr; }
std::vector<Recno_Ref> Model_RowInstance::ChildrenBag() {
  Visual_ReadScope scope(*this);
  return Model_Elements(Model_BagOf(kRow_Children), GetObject());
}
bool Model_RowInstance::IsSameObject(const Recno_Ref& object) { return Same(object, GetObject()); }

void Model_RowInstance::TrackSelection() {
  // -1 means the selection is not followed. The first request for the row's data turns it to 0 and
  // has Update read the real state, so rows that are not shown cost no reading.
  if (selection_ != -1) return;
  selection_ = 0;
  Model_RowFoundry()->MarkDirty(GetObject());
}

void Model_RowInstance::Update() {
  Model_ListServices* list = model_->List();
  if (selection_ != -1) {
    Recno_Ref value = Read(Model_Column(kRow_Selected));
    int32_t selected = value && value->BoolValue() ? 1 : 0;
    if (selected != selection_) {
      selection_ = selected;
      // The header and the empty row have the row numbers -1 and -2 and no place in the view,
      // hence the test here and at the expansion below.
      if (row_ >= 0) list->SetRowSelected(OwnIndex(), selected != 0);
    }
  }
  Recno_Ref value = Read(Model_Column(kRow_Expanded));
  bool expanded = value && value->BoolValue();
  if (expanded != expanded_) {
    expanded_ = expanded;
    if (row_ >= 0) list->SetExpanded(OwnIndex(), expanded);
  }
  // Comes after the expansion was brought up to date, because SyncChildren decides by it whether
  // to read children and which get instances.
  UpdateChildren();
}

// Turns a view's event into a call of the application. Positions go up by 1 on the way, since the
// application counts from 1, and negative coordinates choose a variant of the call. The row's
// object is the first argument throughout.
bool Model_RowInstance::HandleEvent(const Input_Event& event, bool forced) {
  const Recno_Ref& row = GetObject();
  int32_t x = event.GetX(), y = event.GetY();
  uint32_t x1 = static_cast<uint32_t>(x) + 1;
  switch (event.GetCode()) {
    case 43:
    case 45: return Model_InvokeSetExpanded(row, event.Is(43));
    case Input_Event::kPress:
      if (y == -2) return Model_Invoke(kRow_MakeCurrent1, row, {x1});
      // Row -1 is passed as 1000000; any other row as its number plus 1, so row 4 becomes 5.
      return Model_Invoke(kRow_MakeCurrent, row, {x1, y == -1 ? 1000000u : static_cast<uint32_t>(y) + 1});
    case Input_Event::kDepress:
      if (Model_DropTakesColumn()) return Model_Invoke(kRow_Drop, row, {x1, Model_Counted(y)});
      return Model_Invoke(kRow_Drop, row, {x1});
    case Input_Event::kDragMove: return Model_Invoke(kRow_DragMoveBefore, row, {x1, Model_Counted(y)});
    case Input_Event::kTriple: {
      uint32_t command = static_cast<uint32_t>(event.GetButton());
      bool done;
      // x chooses the form: -3 selects without a command, -2 a single row with one, and otherwise
      // x and y are the first and last row of a range.
      if (x == -3) done = Model_Invoke(kRow_Select2, row, {});
      else if (x == -2) done = Model_Invoke(kRow_Select1, row, {command});
      else done = Model_Invoke(kRow_Select, row, {command, x1, static_cast<uint32_t>(y) + 1});
      if (!done && !forced) return false;   // the queue offers it again
      // Only range events were sent with a selection block left to lift, by SelectRange. It is
      // lifted once the event is finished, not when it is about to be offered again.
      if (x != -2 && x != -3) model_->List()->UnblockSelectionSync();
      return done;
    }
    default: break;
  }
  Error_Raise(7, "render/model", __LINE__);
}

void Model_RowInstance::SaveObject() {
  Visual_Instance::SaveObject();
  // The slots hold references of their own besides the row's object, and these have to be given up
  // as well.
  ReleaseChildObjects();
}

Model_ItemInstance* Model_RowInstance::GetCell(int32_t viewColumn) {
  // Cells are kept by the application's column, not the view's: with a first column of 2, view
  // column 3 has key 5 and is the application's column 6. Scrolling the first column thus does not
  // mix up cells.
  int32_t key = viewColumn + model_->FirstColumn();
  std::unique_ptr<Model_ItemInstance>& cell = cells_[key];
  if (!cell)
    cell = std::make_unique<Model_ItemInstance>(this, key, Model_CellObject(GetObject(), static_cast<uint32_t>(key) + 1));
  return cell.get();
}

Model_ItemInstance* Model_RowInstance::RowCell(std::unique_ptr<Model_ItemInstance>& cell, int32_t key) {
  // Keys -1, -2, -3 are the application columns 1000000, 1000001, 1000002.
  if (!cell) cell = std::make_unique<Model_ItemInstance>(this, key, Model_CellObject(GetObject(), 999999u - key));
  return cell.get();
}
Model_ItemInstance* Model_RowInstance::GetRowCell() { return RowCell(rowCells_[0], -1); }
Model_ItemInstance* Model_RowInstance::GetSecondRowCell() { return RowCell(rowCells_[1], -2); }
Model_ItemInstance* Model_RowInstance::GetThirdRowCell() { return RowCell(rowCells_[2], -3); }

// Each pane has its own width but shares the height: one for the cell, one from the second row
// cell, one from the third.
Model_Panes Model_RowInstance::PanesAt(int32_t viewColumn, int32_t height, int32_t cellWidth, int32_t rowWidth,
                                       int32_t allWidth) {
  Model_Panes panes;
  panes.cell = GetCell(viewColumn)->Pane(cellWidth, height);
  panes.row = GetSecondRowCell()->Pane(rowWidth, height);
  panes.all = GetThirdRowCell()->Pane(allWidth, height);
  return panes;
}

void Model_RowInstance::DropCellsFrom(int32_t viewColumn) {
  int32_t first = model_->FirstColumn();
  auto from = cells_.lower_bound(std::max(viewColumn + first, 0));
  if (from == cells_.end()) return;
  // Taken before the cells go, as it bounds the announcement. With first column 2, keys up to 6
  // and viewColumn 3, keys 5 and 6 are erased and view columns 3 to 4 announced.
  int32_t last = std::prev(cells_.end())->first;
  cells_.erase(from, cells_.end());
  parent_->AddPending(Cells(viewColumn, row_, last - first, row_));
}

void Model_RowInstance::DropCellsLeftOf(int32_t first) {
  // The lower bound 0 spares the negative keys. The cells from `first` on stay valid, but all of
  // them now appear in other view columns, so the whole row is announced.
  cells_.erase(cells_.lower_bound(0), cells_.lower_bound(std::max(first, 0)));
  parent_->AddPending(Cells(0, row_, 999, row_));
}

// --- cells -------------------------------------------------------------------------------

namespace {

// The item a role asks for; 0 for none.
int ItemFor(int role) {
  // The numbers are the items the application's value column is asked for, and also the bits and
  // places of a cell's cache.
  switch (role) {
    case Qt::DisplayRole: return displayKind == 1 ? 1 : displayKind == 2 ? 11 : 12;
    case Qt::DecorationRole: return 8;
    case Qt::ToolTipRole: return 7;
    case Qt::FontRole: return 3;
    case Qt::TextAlignmentRole: return 4;
    case Qt::BackgroundRole: return 9;
    case Qt::ForegroundRole: return 6;
    case Qt::CheckStateRole: return 5;
    case Qt::UserRole: return 2;
    case Qt::UserRole + 1: return 11;
    case Qt::UserRole + 2: return 12;
    default: return 0;
  }
}

}  // namespace

Model_ItemInstance::Model_ItemInstance(Model_RowInstance* row, int32_t key, const Recno_Ref& object)
    : Visual_Instance(Model_ItemFoundry(), object), row_(row), key_(key) {}

Model_ItemInstance::~Model_ItemInstance() = default;

QVariant Model_ItemInstance::Data(int role) {
  int item = ItemFor(role);
  if (item == 0) return QVariant();
  // The cache goes by item, not by role, so a change of the display kind needs no clearing: the
  // values of items 1, 11 and 12 lie side by side.
  if (cached_ & (1u << item)) return items_[item];
  Visual_ReadScope scope(*this);
  Recno_Ref variant = ReadValueFor(Model_Column(kRow_ValueAtFor),
                                   Model_ColumnArgument(kRow_ValueAtFor, GetObject(), {static_cast<uint32_t>(item)}));
  QVariant value = Model_VariantToQVariant(*this, variant, item == 1 || item == 7, item == 2);
  // A value computed while the work is overdue is not kept: the next request computes it again.
  if (!Timer_IsTooLong()) {
    items_[item] = value;
    cached_ |= 1u << item;
  }
  return value;
}

// The cell owns the pane; the pointer is good until a pane of another size replaces it or the
// object is saved. A size of 0 or less reads nothing and gives what is there.
Toolkit_Pane* Model_ItemInstance::Pane(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0 || (width == paneWidth_ && height == paneHeight_)) return pane_.get();
  Visual_ReadScope scope(*this);
  Recno_Ref value = ReadValueFor(Model_Column(kRow_DisplayAtFor),
                                 Model_DisplayArgument(GetObject(), static_cast<uint32_t>(width),
                                                       static_cast<uint32_t>(height)));
  if (value) {
    std::unique_ptr<Toolkit_Pane> pane(Toolkit_Pane::CreateForValue(value));
    // When the work is overdue the old pane is shown and the new size is not recorded, so the next
    // request tries again.
    if (Timer_IsTooLong()) return pane_.get();
    pane_ = std::move(pane);
  } else {
    if (Timer_IsTooLong()) return pane_.get();
    // A null value removes the pane, and the size is recorded as well, so the missing pane is not
    // asked for again at the same size.
    pane_.reset();
  }
  paneWidth_ = width;
  paneHeight_ = height;
  return pane_.get();
}

void Model_ItemInstance::Update() {
  cached_ = 0;
  paneWidth_ = paneHeight_ = -1;   // the pane stays until one of a new size replaces it
  // The key is turned back into a view column. Row cells have negative keys and end up left of
  // column 0, which EmitChanges reports as a change of the vertical header.
  row_->Parent()->AddPending(Cells(key_ - row_->GetModel()->FirstColumn(), row_->Row(),
                                   key_ - row_->GetModel()->FirstColumn(), row_->Row()));
}

void Model_ItemInstance::SaveObject() {
  Visual_Instance::SaveObject();
  pane_.reset();
  paneWidth_ = paneHeight_ = -1;
}

// --- the model ---------------------------------------------------------------------------

Model::Model(Model_ListServices* list, const Recno_Ref& header, const Recno_Ref& empty, bool wrapHeaders,
             QObject* parent)
    : Model_Node(this, 0, true),
      QAbstractItemModel(parent),
      list_(list),
      wrapHeaders_(wrapHeaders),
      notTree_(!qobject_cast<QTreeView*>(list->GetView())) {
  // Header and empty row are rows outside children_, told apart by the row numbers -1 and -2. With
  // the model as parent, their changes run through the same pending region, and EmitChanges
  // recognises them by the negative row.
  if (header) header_ = std::make_unique<Model_RowInstance>(this, this, -1, 0, header);
  if (empty) empty_ = std::make_unique<Model_RowInstance>(this, this, -2, 0, empty);
  models.insert(this);
}

Model::~Model() {
  // Unregistered first, so ReleaseAllRoots cannot reach a model that is being taken apart.
  models.erase(this);
  header_.reset();
  empty_.reset();
}

// An index holds the node of its parent, not its own: the row an index stands for is
// NodeOf(index)->GetChild(index.row()). The pointer is stored as a Model_Node and must be read
// back as one, because rows have several base classes.
Model_Node* Model::NodeOf(const QModelIndex& index) const {
  if (!index.isValid()) return const_cast<Model*>(this);
  return static_cast<Model_Node*>(index.internalPointer());
}

QModelIndex Model::IndexUnder(int32_t row, int32_t column, Model_Node* parent) const {
  // Compared unsigned, so a negative column is clamped too; without columns the index gets column -1 and is invalid.
  if (columns_ <= 0) column = -1;
  else if (static_cast<uint32_t>(column) > static_cast<uint32_t>(columns_ - 1)) column = columns_ - 1;
  return createIndex(row, column, parent);
}

QModelIndex Model::index(int row, int column, const QModelIndex& parent) const {
  if (!hasIndex(row, column, parent)) return QModelIndex();
  Model_Node* node = NodeOf(parent);
  // The children hang on the parent's own row, which this may create. It is null for a repeated or
  // null object, and then there is no index.
  if (parent.isValid()) node = node->GetChild(parent.row());
  if (!node) return QModelIndex();
  return IndexUnder(row, column, node);
}

QModelIndex Model::parent(const QModelIndex& index) const {
  if (!index.isValid() || !index.internalPointer()) return QModelIndex();
  // The parent index lies in column 0, since by Qt's convention only the first column has
  // children.
  return NodeOf(index)->MakeIndex(0);
}

int Model::rowCount(const QModelIndex& parent) const {
  if (parent.column() > 0) return 0;
  if (!parent.isValid()) return const_cast<Model*>(this)->SlotCount();
  // Counting the rows of a child creates its instance; hasChildren avoids that.
  Model_RowInstance* row = NodeOf(parent)->GetChild(parent.row());
  return row ? row->SlotCount() : 0;
}

bool Model::hasChildren(const QModelIndex& parent) const {
  if (parent.column() > 0) return false;
  if (!parent.isValid()) return SlotCount() > 0;
  return NodeOf(parent)->ChildHasChildren(parent.row());
}

int Model::columnCount(const QModelIndex&) const { return columns_; }

QVariant Model::data(const QModelIndex& index, int role) const {
  // The test for a negative row matters: GetChild treats one as a fatal error.
  if (!index.isValid() || index.column() >= columns_ || index.row() < 0) return QVariant();
  Model_RowInstance* row = NodeOf(index)->GetChild(index.row());
  if (!row) return QVariant();
  row->TrackSelection();
  return row->GetCell(index.column())->Data(role);
}

bool Model::setData(const QModelIndex& index, const QVariant&, int role) {
  if (role != Qt::CheckStateRole) return false;
  // The new state comes back from the application like any other value.
  list_->SendToolTipEvent(index.column());
  return true;
}

QVariant Model::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || !header_ || section < 0 || section >= columns_) return QVariant();
  header_->TrackSelection();
  QVariant value = header_->GetCell(section)->Data(role);
  if (role == Qt::TextAlignmentRole && wrapHeaders_ && value.isValid())
    return QVariant(value.toInt() + int(Qt::TextWordWrap));
  return value;
}

Qt::ItemFlags Model::flags(const QModelIndex& index) const {
  Qt::ItemFlags flags = QAbstractItemModel::flags(index);
  Model_RowInstance* row = nullptr;
  if (index.isValid()) {
    if (list_->ReadCanToggle(index.column())) flags |= Qt::ItemIsUserCheckable;
    if (list_->ReadCanEdit(index.column())) flags |= Qt::ItemIsEditable;
    // The row is fetched only during a drag; otherwise asking for flags would create instances for
    // rows nobody shows.
    if (list_->IsDraggingRows() || list_->IsDragOver()) row = NodeOf(index)->GetChild(index.row());
  }
  // The drag and drop flags are worked out only in the middle of a drag.
  if (list_->IsDraggingRows() && row) {
    Visual_ReadScope scope(*row);
    Recno_Ref draggable = row->Read(Model_Column(kRow_Draggable));
    if (draggable && draggable->BoolValue()) flags |= Qt::ItemIsDragEnabled;
  }
  if (list_->IsDragOver()) {
    if (row && const_cast<Model*>(this)->ReadCanDrop(9999999, 100, index)) flags |= Qt::ItemIsDropEnabled;
    if (!index.isValid() && list_->ReadCanDrop(999999, 100)) flags |= Qt::ItemIsDropEnabled;
  }
  return flags;
}

Qt::DropActions Model::supportedDropActions() const { return Qt::MoveAction; }

QStringList Model::mimeTypes() const { return {QString::fromLatin1(kMimeType)}; }

QMimeData* Model::mimeData(const QModelIndexList& indexes) const {
  if (indexes.isEmpty()) return nullptr;
  // The dragged rows are the application's current selection: nothing is encoded.
  auto* data = new QMimeData;
  data->setData(QString::fromLatin1(kMimeType), QByteArray());
  return data;
}

bool Model::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) {
  if (!data || action != Qt::MoveAction || !data->hasFormat(QString::fromLatin1(kMimeType))) return false;
  // A row of -1 is Qt's way of saying that the drop fell on the item itself or on free space. It
  // becomes 999999, and a target row passes it on as 1000000.
  int32_t position = row == -1 ? 999999 : row;
  if (!parent.isValid()) {
    list_->SendDrop(position, column);
    return true;
  }
  Model_RowInstance* target = RowForIndex(parent);
  if (!target) return false;   // nobody to tell: the drop did not happen
  target->SendEvent(Mouse(Input_Event::kDepress, position, column, 1));
  return true;
}

int32_t Model::ChildCount() { return list_->ReadCount(); }
Recno_Ref Model::ChildAt(int32_t i) { return list_->ReadRowAt(i + 1); }
Recno_Ref Model::SortKeyFor(const Recno_Ref& element) { return list_->ReadSortKey(element); }
bool Model::HasExpandedSet() { return list_->HasExpandedRows(); }
std::vector<Recno_Ref> Model::ExpandedSet() { return list_->ReadExpandedRows(); }
bool Model::HasChildrenBag() { return list_->HasRows(); }
std::vector<Recno_Ref> Model::ChildrenBag() { return list_->ReadRows(); }

// A negative count removes: at 2 with -3 takes away columns 2 to 4. The number of columns changes
// between the begin and end calls, as Qt demands.
void Model::ChangeColumns(int32_t at, int32_t count) {
  if (count == 0) return;
  if (count > 0) beginInsertColumns(QModelIndex(), at, at + count - 1);
  else beginRemoveColumns(QModelIndex(), at, at - count - 1);
  columns_ += count;
  for (Model_Slot& slot : children_)
    if (slot.instance) slot.instance->DropCellsFrom(at);
  if (header_) header_->DropCellsFrom(at);
  if (empty_) empty_->DropCellsFrom(at);
  if (count > 0) endInsertColumns();
  else endRemoveColumns();
}

void Model::SetFirstColumn(int32_t first) {
  if (first != first_) {
    first_ = first;
    for (Model_Slot& slot : children_)
      if (slot.instance) slot.instance->DropCellsLeftOf(first);
    if (header_) header_->DropCellsLeftOf(first);
    if (empty_) empty_->DropCellsLeftOf(first);
  }
  list_->UpdateHiddenColumns(columns_);
  // Runs even if the first column stayed the same. The first call is the one in which
  // ReadCurrentRow is told that the model is new; afterwards initial_ is false.
  UpdateChildren();
  initial_ = false;
}

void Model::GoTo(const Recno_Ref& row, const Recno_Ref& child, uint32_t column) {
  Visual_Foundry* rows = Model_RowFoundry();
  Visual_Instance* instance = rows ? rows->FindInstance(row) : nullptr;
  // A row without an instance is passed over in silence. The column counts from 1, as MakeCurrent
  // expects.
  if (instance) instance->AsRow()->MakeCurrent(child, static_cast<int32_t>(column));
}

// `otherwise` is returned only for an invalid index; a valid one can still give null, when its
// slot has no instance to offer.
Model_RowInstance* Model::RowForIndex(const QModelIndex& index, Model_RowInstance* otherwise) {
  if (!index.isValid()) return otherwise;
  return NodeOf(index)->GetChild(index.row());
}

// Sections and columns outside the model have no panes: a cell made for them would never be announced.
Model_Panes Model::PanesForCell(const QModelIndex& index, int32_t height, int32_t cellWidth, int32_t rowWidth,
                                int32_t allWidth) {
  if (!index.isValid() || index.model() != this || index.column() >= columns_) return {};
  Model_RowInstance* row = RowForIndex(index);
  if (!row) return {};
  return row->PanesAt(index.column(), height, cellWidth, rowWidth, allWidth);
}

Model_Panes Model::PanesForHeader(bool vertical, int32_t section, int32_t height, int32_t cellWidth,
                                  int32_t rowWidth, int32_t allWidth) {
  if (section < 0) return {};
  if (vertical) {
    // The bound is tested first, as a view may ask for sections that are already gone. A vertical
    // section fills only the cell pane, from the first of the row cells.
    Model_RowInstance* row = section < SlotCount() ? GetChild(section) : nullptr;
    Model_Panes panes;
    if (row) panes.cell = row->GetRowCell()->Pane(cellWidth, height);
    return panes;
  }
  if (!header_ || section >= columns_) return {};
  return header_->PanesAt(section, height, cellWidth, rowWidth, allWidth);
}

Model_Panes Model::PanesForEmpty(int32_t column, int32_t height, int32_t cellWidth, int32_t rowWidth,
                                 int32_t allWidth) {
  if (!empty_ || column < 0 || column >= columns_) return {};
  return empty_->PanesAt(column, height, cellWidth, rowWidth, allWidth);
}

void Model::SelectRange(const QModelIndex& parent, int32_t command, int32_t first, int32_t last) {
  // The caller added 3 to the sync block; the row's handling of the event takes the third off.
  Model_RowInstance* row = RowForIndex(parent);
  // Two of the three blocks end before the event is sent. Without a row no event will lift the
  // last one, so it is lifted here too.
  list_->UnblockSelectionSync();
  list_->UnblockSelectionSync();
  if (!row) {
    list_->UnblockSelectionSync();
    return;
  }
  row->SendEvent(Mouse(Input_Event::kTriple, first, last, command));
}

// Sends one event for each row of the ranges, with `x` choosing the call in HandleEvent. Returns
// whether a row was reached at all.
bool Model::SendSelection(const QItemSelection& ranges, int32_t x, int32_t command, bool fixed) {
  int32_t button = command;
  bool sent = false;
  for (const QItemSelectionRange& range : ranges) {
    if (!range.isValid()) continue;   // its rows went away since the view made it
    Model_Node* node = this;
    if (range.parent().isValid()) node = RowForIndex(range.parent());
    if (!node) continue;
    // The range may be older than the rows: what lies past the present end is cut off.
    int32_t bottom = std::min(range.bottom(), node->SlotCount() - 1);
    for (int32_t r = range.top(); r <= bottom; ++r) {
      Model_RowInstance* row = node->GetChild(r);
      if (!row) continue;
      row->SendEvent(Mouse(Input_Event::kTriple, x, -2, button));
      // For three rows and command 3 the events carry 3, 8 and 8.
      if (!fixed) button = 8;   // only the first row sent gets the caller's command
      sent = true;
    }
  }
  return sent;
}

bool Model::SelectRows(const QItemSelection& ranges, int32_t command) {
  return SendSelection(ranges, -2, command, false);
}

void Model::SelectRowsWithoutCommand(const QItemSelection& ranges) { SendSelection(ranges, -3, 0, true); }

void Model::SetCurrentFromView(const QModelIndex& current) {
  if (echo || !current.isValid()) return;
  Model_RowInstance* row = RowForIndex(current);
  // The row -2 marks that the row itself became current, so HandleEvent passes only the column.
  // Adding first_ turns the view's column into the application's.
  if (row) row->SendEvent(Mouse(Input_Event::kPress, current.column() + first_, -2, 0));
}

void Model::SetChildCurrentFromView(const QModelIndex& parent, int32_t column, int32_t row) {
  if (echo || !parent.isValid()) return;
  Model_RowInstance* parentRow = RowForIndex(parent);
  // Here the event goes to the parent row, with the child's row number in y; -1 reaches the
  // application as 1000000.
  if (parentRow) parentRow->SendEvent(Mouse(Input_Event::kPress, column + first_, row, 0));
}

void Model::ExpandFromView(const QModelIndex& index, bool expanded) {
  Model_RowInstance* row = RowForIndex(index);
  if (!row) return;
  Input_Event event;
  // The key codes 43 and 45 are plus and minus, which the row's HandleEvent takes as expand and
  // collapse.
  event.InitKey(expanded ? 43 : 45, false, false, false);
  row->SendEvent(event);
}

void Model::DragMove(int32_t position, int32_t column, const QModelIndex& index) {
  if (position == -1) position = 999999;
  if (!index.isValid()) {
    list_->SendDragMove(position, column);
    return;
  }
  if (Model_RowInstance* row = RowForIndex(index)) row->SendEvent(Mouse(Input_Event::kDragMove, position, column, 1));
}

bool Model::ReadCanDrop(int32_t position, int32_t column, const QModelIndex& index) {
  if (position == -1) position = 999999;
  if (!index.isValid()) return list_->ReadCanDrop(position, column);
  Model_RowInstance* row = RowForIndex(index);
  if (!row) return false;
  Visual_ReadScope scope(*row);
  // Counts from 1 like a drop itself, so asking and dropping name the same position; the end
  // becomes 1000000.
  uint32_t at = static_cast<uint32_t>(position) + 1;
  Recno_Ref argument = Model_CanDropTakesColumn()
                           ? Model_ColumnArgument(kRow_CanDrop, row->GetObject(), {at, Model_Counted(column)})
                           : Model_ColumnArgument(kRow_CanDrop, row->GetObject(), {at});
  return Model_IsTrue(kRow_CanDrop, row->ReadValueFor(Model_Column(kRow_CanDrop), argument));
}

void Model::MarkPainted(const QModelIndex& index) {
  Model_RowInstance* row = RowForIndex(index);
  if (!row || row->painted_) return;
  // Rows start unpainted, and in a tree an unpainted collapsed row does not read its children. The
  // first painting lifts that, and the update that follows finds out whether an expander is
  // needed.
  row->painted_ = true;
  Model_RowFoundry()->MarkDirty(row->GetObject());
}

void Model::ReleaseAllRoots() {
  // Rows give up their slots' objects in their own SaveObject. The model is no Visual_Instance, so
  // its root slots have to be cleared from here.
  for (Model* model : models) model->ReleaseChildObjects();
}

void Model::SetDisplayKind(int kind) { displayKind = kind; }
int Model::DisplayKind() { return displayKind; }
bool Model::IsEcho() { return echo; }

void Model::SetCurrentEcho(const QModelIndex& source, bool noScroll) {
  // The flag covers just this call, so changes the user makes afterwards are passed on again.
  echo = true;
  list_->SetCurrentIndex(source, noScroll);
  echo = false;
}

void Model::BeginLayout(const QModelIndex& parent) {
  QList<QPersistentModelIndex> parents;
  if (parent.isValid()) parents.push_back(QPersistentModelIndex(parent));
  Q_EMIT layoutAboutToBeChanged(parents, QAbstractItemModel::VerticalSortHint);
}

void Model::EndLayout(const QModelIndex& parent) {
  QList<QPersistentModelIndex> parents;
  if (parent.isValid()) parents.push_back(QPersistentModelIndex(parent));
  Q_EMIT layoutChanged(parents, QAbstractItemModel::VerticalSortHint);
}

// Translates one pending rectangle into Qt's signals: negative rows mean the header or the empty
// row, negative columns the vertical header, and the rest is cut to existing cells. With 4 columns
// and 10 rows, columns 0 to 999 of row 5 become cells 0 to 3 of row 5.
void Model::EmitChanges(const QRect& rect, const QModelIndex& parent) {
  const int32_t k = columns_;
  int32_t x1 = rect.left(), y1 = rect.top(), x2 = rect.right(), y2 = rect.bottom();
  int32_t firstColumn = x1, lastColumn = x2;
  if (x2 >= k) {
    lastColumn = k - 1;
    firstColumn = std::min(x1, k - 1);
  }
  int32_t firstRow = y1;
  if (y1 <= -2) {
    // The empty row is no part of the model, so no signal can name it; the view is repainted as a
    // whole instead.
    if (QAbstractItemView* view = list_->GetView()) view->viewport()->update();
  }
  if (y1 < 0) {
    firstRow = 0;
    int32_t from = std::max(firstColumn, 0);
    if (lastColumn >= from) Q_EMIT headerDataChanged(Qt::Horizontal, from, lastColumn);
  }
  // Only sections that exist are announced: a view takes the signal's range as given.
  int32_t rows = rowCount(parent);
  if (firstColumn < 0) {
    if (!parent.isValid() && y2 >= firstRow && firstRow < rows)
      Q_EMIT headerDataChanged(Qt::Vertical, firstRow, std::min(y2, rows - 1));
    firstColumn = 0;
  }
  y2 = std::min(y2, rows - 1);
  // A change of the header alone has y2 = -1 and stops here. So does a row that has gone since the
  // change was noted, because firstRow then lies past y2.
  if (y2 >= 0 && lastColumn >= 0 && firstRow <= y2 && firstColumn <= lastColumn)
    Q_EMIT dataChanged(index(firstRow, firstColumn, parent), index(y2, lastColumn, parent), {});
}
