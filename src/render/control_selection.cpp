// render/control_selection.cpp - the selection model: whole rows, reports to the application, mirroring.
#include "render/control_selection.h"

#include <QAbstractItemView>

#include "render/control_delegate.h"
#include "render/control_list.h"
#include "render/control_proxy.h"
#include "render/input.h"
#include "render/model_bind.h"

namespace {

constexpr int32_t kTriple = 200003;

using Flags = QItemSelectionModel::SelectionFlags;

// Each range widened to whole rows (or columns) under its parent; the widened ranges merged.
QItemSelection Widened(const QItemSelection& selection, Flags flags) {
  if (!(flags & (QItemSelectionModel::Rows | QItemSelectionModel::Columns))) return selection;
  QItemSelection widened;
  for (const QItemSelectionRange& range : selection) {
    if (!range.isValid()) continue;
    const QAbstractItemModel* model = range.model();
    QModelIndex parent = range.parent();
    QModelIndex tl, br;
    if (flags & QItemSelectionModel::Rows) {
      tl = model->index(range.top(), 0, parent);
      br = model->index(range.bottom(), model->columnCount(parent) - 1, parent);
    } else {
      tl = model->index(0, range.left(), parent);
      br = model->index(model->rowCount(parent) - 1, range.right(), parent);
    }
    widened.merge(QItemSelection(tl, br), QItemSelectionModel::Select);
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
  if (flags & QItemSelectionModel::Clear) {
    kind = 1;
    if ((flags & QItemSelectionModel::Deselect) || !acting) reported.clear();
  } else {
    kind = flags & QItemSelectionModel::Toggle ? 4 : flags & QItemSelectionModel::Deselect ? 3 : 2;
    if (flags & QItemSelectionModel::Current) kind += 3;
    if (!acting) reported.clear();
  }
  bool report = true;
  if (flags == QItemSelectionModel::ClearAndSelect && selection.size() == 1) {
    const QItemSelection& now = QItemSelectionModel::selection();
    if (now.size() == 1 && now.front().parent() == selection.front().parent() &&
        now.front().top() == selection.front().top())
      report = now.front().bottom() != selection.front().bottom();
  }
  if (report) Report(list_, kind, reported);
  QItemSelectionModel::select(selection, flags | QItemSelectionModel::Rows);
  if (Control_ListInstance* other = list_->GetSibling()) Mirror(list_, other, selection, flags);
}

void Control_Selection::clear() {
  select(QItemSelection(), QItemSelectionModel::Clear);
  setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
}

void Control_Selection::SelectQuietly(const QItemSelection& selection, Flags flags) {
  QItemSelectionModel::select(selection, flags);
}

void Control_Selection::Report(Control_ListInstance* list, int32_t kind, const QItemSelection& selection) {
  QItemSelection source = selection;
  if (Control_ProxyModel* proxy = list->GetProxy())
    source = proxy->mapSelectionToSource(selection);
  Model* model = list->GetModel();
  bool closing = false;
  if (Model_HasSelect2()) {
    model->SelectRowsWithoutCommand(source);
    closing = true;
  } else if (Model_HasSelect1()) {
    closing = !model->SelectRows(source, kind);
  } else {
    int32_t k = kind;
    for (const QItemSelectionRange& range : source) {
      if (range.topLeft().parent().isValid()) {
        for (int i = 0; i < 3; ++i) list->BlockSelectionSync();
        model->SelectRange(range.topLeft().parent(), k, range.top(), range.bottom());
      } else {
        list->BlockSelectionSync();
        Input_Event event;
        event.InitMouse(kTriple, range.top(), range.bottom(), false, false, false, k);
        list->SendEvent(event);
      }
      k = 8;
    }
    closing = source.isEmpty();
  }
  if (!closing) return;
  list->BlockSelectionSync();
  bool select2 = Model_HasSelect2();
  Input_Event key;
  key.InitKey(kind == 1 ? 27 : 32, kind == 4 && select2, kind >= 5, (kind == 3 || kind == 4) && select2);
  list->SendEvent(key);
}

void Control_Selection::Mirror(Control_ListInstance* from, Control_ListInstance* other, const QItemSelection& selection,
                               Flags flags) {
  QAbstractItemModel* target = other->GetView()->model();
  QItemSelection mapped;
  for (const QItemSelectionRange& range : selection) {
    QModelIndex parent = Control_ListDelegate::MapIndexTo(from, other, range.parent());
    if (range.parent().isValid() && !parent.isValid()) continue;
    QModelIndex tl = target->index(range.top(), range.left(), parent);
    QModelIndex br = target->index(range.bottom(), range.right(), parent);
    if (tl.isValid() && br.isValid()) mapped.append(QItemSelectionRange(tl, br));
  }
  other->GetSelection()->SelectQuietly(mapped, flags | QItemSelectionModel::Rows);
}
