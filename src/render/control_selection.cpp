// render/control_selection.cpp - the selection model: whole rows, reports to the application, mirroring.
#include "render/control_selection.h"

#include <QAbstractItemView>

#include <algorithm>
#include <set>
#include <vector>

#include "render/control_delegate.h"
#include "render/control_list.h"
#include "render/control_proxy.h"
#include "render/input.h"
#include "render/model_bind.h"

namespace {

using Flags = QItemSelectionModel::SelectionFlags;

// Each range widened to whole rows (or columns) under its parent, and the widened ranges merged: one range
// per run of adjacent rows (columns) under the same parent, in the order the parents first appear.
QItemSelection Widened(const QItemSelection& selection, Flags flags) {
  // Rows wins when both flags are set. With neither, the ranges pass through unchanged.
  const bool rows = flags & QItemSelectionModel::Rows;
  if (!rows && !(flags & QItemSelectionModel::Columns)) return selection;
  // A vector searched in order keeps the parents as they first appear; the set sorts the numbers
  // and drops duplicates from overlapping ranges.
  std::vector<std::pair<QModelIndex, std::set<int>>> runs;
  const QAbstractItemModel* model = nullptr;
  for (const QItemSelectionRange& range : selection) {
    if (!range.isValid()) continue;
    model = range.model();
    QModelIndex parent = range.parent();
    auto it = std::find_if(runs.begin(), runs.end(), [&](const auto& run) { return run.first == parent; });
    if (it == runs.end()) it = runs.insert(runs.end(), {parent, {}});
    for (int i = rows ? range.top() : range.left(), last = rows ? range.bottom() : range.right(); i <= last; ++i)
      it->second.insert(i);
  }
  QItemSelection widened;
  for (const auto& [parent, numbers] : runs) {
    for (auto it = numbers.begin(); it != numbers.end();) {
      int from = *it, to = *it;
      // Extends the run while the numbers are adjacent: rows 2, 3, 4 and 7 become the ranges 2 to
      // 4 and 7 to 7.
      for (++it; it != numbers.end() && *it == to + 1; ++it) to = *it;
      QModelIndex tl = rows ? model->index(from, 0, parent) : model->index(0, from, parent);
      QModelIndex br = rows ? model->index(to, model->columnCount(parent) - 1, parent)
                            : model->index(model->rowCount(parent) - 1, to, parent);
      if (tl.isValid() && br.isValid()) widened.append(QItemSelectionRange(tl, br));
    }
  }
  return widened;
}

}  // namespace

Control_Selection::Control_Selection(QAbstractItemModel* model, QObject* parent, Control_ListInstance* list)
    : QItemSelectionModel(model, parent), list_(list) {}

Control_Selection::~Control_Selection() = default;

void Control_Selection::select(const QItemSelection& selection, Flags flags) {
  QItemSelection reported = Widened(selection, flags);
  const bool acting = flags & (QItemSelectionModel::Select | QItemSelectionModel::Deselect | QItemSelectionModel::Toggle);
  int32_t kind;
  // Clear takes precedence over the other flags. ClearAndSelect gives kind 1 with the new ranges,
  // while a plain Clear gives kind 1 with none.
  if (flags & QItemSelectionModel::Clear) {
    kind = 1;
    if ((flags & QItemSelectionModel::Deselect) || !acting) reported.clear();
  } else {
    // Select, Deselect and Toggle are kinds 2, 3 and 4, and Current raises them to 5, 6 and 7.
    kind = flags & QItemSelectionModel::Toggle ? 4 : flags & QItemSelectionModel::Deselect ? 3 : 2;
    if (flags & QItemSelectionModel::Current) kind += 3;
    if (!acting) reported.clear();
  }
  bool report = true;
  // A click on the only selected row again: Qt adds its Rows or Columns behaviour to the flags.
  const Flags command = flags & ~Flags(QItemSelectionModel::Rows | QItemSelectionModel::Columns);
  if (command == QItemSelectionModel::ClearAndSelect && selection.size() == 1) {
    const QItemSelection& now = QItemSelectionModel::selection();
    // Parent and top row must match before the bottoms are compared. Clicking row 5 when only row
    // 5 is selected reports nothing; clicking it when rows 5 to 8 are selected is a change and is
    // reported. Qt's selection and the mirror still run either way.
    if (now.size() == 1 && now.front().parent() == selection.front().parent() &&
        now.front().top() == selection.front().top())
      report = now.front().bottom() != selection.front().bottom();
  }
  if (report) Report(list_, kind, reported);
  // Qt gets the caller's own ranges and widens them itself through the Rows flag; the widened copy
  // serves only the report.
  QItemSelectionModel::select(selection, flags | QItemSelectionModel::Rows);
  if (Control_ListInstance* other = list_->GetSibling()) Mirror(list_, other, selection, flags);
}

void Control_Selection::clear() {
  // Goes through the override, so clearing is reported and mirrored too. The current index is then
  // reset with NoUpdate, which makes no second selection.
  select(QItemSelection(), QItemSelectionModel::Clear);
  setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
}

void Control_Selection::SelectQuietly(const QItemSelection& selection, Flags flags) {
  // The qualified call bypasses the override, so two linked lists cannot mirror back and forth.
  QItemSelectionModel::select(selection, flags);
}

void Control_Selection::Report(Control_ListInstance* list, int32_t kind, const QItemSelection& selection) {
  QItemSelection source = selection;
  if (Control_ProxyModel* proxy = list->GetProxy()) {
    // The proxy maps cell by cell; whole rows are reported as runs of whole rows again.
    bool wholeRows = std::all_of(selection.begin(), selection.end(), [](const QItemSelectionRange& range) {
      return range.left() == 0 && range.right() == range.model()->columnCount(range.parent()) - 1;
    });
    // Whether the ranges were whole rows is decided before mapping, since the mapped pieces no
    // longer show it.
    source = proxy->mapSelectionToSource(selection);
    if (wholeRows) source = Widened(source, QItemSelectionModel::Rows);
  }
  Model* model = list->GetModel();
  bool closing = false;
  if (Model_HasSelect2()) {
    model->SelectRowsWithoutCommand(source);
    closing = true;
  } else if (Model_HasSelect1()) {
    // A true result from SelectRows means that no closing key follows.
    closing = !model->SelectRows(source, kind);
  } else {
    // Only the first range carries the real kind; later ones go out with 8. Kind 1 over rows 2 to
    // 4 and 7 sends (2, 4, 1) and then (7, 7, 8).
    int32_t k = kind;
    for (const QItemSelectionRange& range : source) {
      // Rows under a parent are reported through the model, top-level rows as events of the list
      // itself.
      if (range.topLeft().parent().isValid()) {
        for (int i = 0; i < 3; ++i) list->BlockSelectionSync();
        model->SelectRange(range.topLeft().parent(), k, range.top(), range.bottom());
      } else {
        list->BlockSelectionSync();
        Input_Event event;
        event.InitMouse(Input_Event::kTriple, range.top(), range.bottom(), false, false, false, k);
        list->SendEvent(event);
      }
      k = 8;
    }
    // With no ranges the loop sent nothing, so the closing key is the only report of an emptied
    // selection.
    closing = source.isEmpty();
  }
  if (!closing) return;
  list->BlockSelectionSync();
  bool select2 = Model_HasSelect2();
  Input_Event key;
  // The first and last flags are set only with Select2: kind 4 then sets both and kind 3 just the
  // last. Kinds from 5 up set the middle flag in either case.
  key.InitKey(kind == 1 ? 27 : 32, kind == 4 && select2, kind >= 5, (kind == 3 || kind == 4) && select2);
  list->SendEvent(key);
}

void Control_Selection::Mirror(Control_ListInstance* from, Control_ListInstance* other, const QItemSelection& selection,
                               Flags flags) {
  QAbstractItemModel* target = other->GetView()->model();
  QItemSelection mapped;
  for (const QItemSelectionRange& range : selection) {
    // An index is valid only in its own model, so the parent is mapped and the corners are looked
    // up again by row and column.
    QModelIndex parent = Control_ListDelegate::MapIndexTo(from, other, range.parent());
    // An invalid parent stands for the top level, so a parent that failed to map must be skipped
    // or top-level rows would be selected instead.
    if (range.parent().isValid() && !parent.isValid()) continue;
    QModelIndex tl = target->index(range.top(), range.left(), parent);
    QModelIndex br = target->index(range.bottom(), range.right(), parent);
    if (tl.isValid() && br.isValid()) mapped.append(QItemSelectionRange(tl, br));
  }
  // Applied even when nothing could be mapped, so that a Clear flag still empties the other list.
  other->GetSelection()->SelectQuietly(mapped, flags | QItemSelectionModel::Rows);
}
