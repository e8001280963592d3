// render/control_selection.h - the selection model of list controls.
//
// Every selection Qt or the list makes passes its select: the view always
// selects whole rows, the change is reported to the application (to the
// rows through the model when they bind Row_Select1 or Row_Select2, else as
// select events or a closing key of the control), and the selection is
// mirrored into the list's master or slave without a second report. The
// application owns which rows are selected; the model puts its selection
// back through the list while no report is outstanding.
#pragma once

#include <QItemSelectionModel>

#include <cstdint>

class Control_ListInstance;

class Control_Selection : public QItemSelectionModel {
 public:
  Control_Selection(QAbstractItemModel* model, QObject* parent, Control_ListInstance* list);
  ~Control_Selection() override;

  using QItemSelectionModel::select;
  void select(const QItemSelection& selection, QItemSelectionModel::SelectionFlags flags) override;
  void clear() override;

  // Reports a change of the kind (1 to 8) with its ranges (view indexes) to the application.
  static void Report(Control_ListInstance* list, int32_t kind, const QItemSelection& selection);
  // Applies the selection (indexes of `from`'s view model) to the other list without a report.
  static void Mirror(Control_ListInstance* from, Control_ListInstance* other, const QItemSelection& selection,
                     QItemSelectionModel::SelectionFlags flags);
  // Qt's select, with no report and no mirror.
  void SelectQuietly(const QItemSelection& selection, QItemSelectionModel::SelectionFlags flags);

 private:
  Control_ListInstance* list_;
};
