// tests/render/modelapp.h - an application with the interface classes "Row" and "Variant", and a stand-in
// for the list control's services, as the item model tests run them.
//
// Rows are free records of "Item" ("row" builds them). A Variant is the
// pair ((type, natural), (string, (bool, number))), so the five Variant
// members are static compositions of key columns. The members the tests
// change are free columns with a setter each: "setCell" (((row, column),
// item), variant) writes Row_ValueAtFor; "setCount" (row, n), "setChild"
// ((row, position), row), "setSelected" and "setExpanded" (row, bool)
// write Row_ChildrenCount, Row_ChildAt, Row_Selected and Row_Expanded.
// Row_SetExpanded writes Row_Expanded itself; Row_MakeCurrent writes its
// last argument into "MadeCurrent" at (row, column); Row_Select does
// nothing (a test that needs Row_Select1 adds it to its own variant);
// Row_DropSelectionBefore writes "Dropped" at the row.
// Row_DisplayAtFor is a free column too: "setPane" (((row, column), (width,
// height)), pane) gives the pane of a cell at exactly that size.
#pragma once

#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QTreeView>

#include <string>
#include <vector>

#include "render/controlapp.h"
#include "render/guiapp.h"
#include "render/model.h"
#include "runtime/columnrt.h"
#include "runtime/holderrt.h"

inline const std::string kModelApplication = ControlTest_WithPanes(R"(
  tier "Main"
  g: node 16
  b: node 17
  nat: node 18
  num: node 19
  s: node 20
  row: node 21 str "Item"
  node 24 ref row str "Row"
  tn: node 23 ref nat ref nat
  bu: node 23 ref b ref num
  sbu: node 23 ref s ref bu
  var: node 23 ref tn ref sbu
  node 24 ref var str "Variant"
  pane: node 23 ref nat ref g
  node 24 ref pane str "Pane"

)" + std::string(kControlTest_RunMembers) + R"(

  # the Variant members
  vtn: node 88 ref var
  vsbu: node 89 ref var
  tnT: node 88 ref tn
  tnN: node 89 ref tn
  sbuS: node 88 ref sbu
  sbuBU: node 89 ref sbu
  buB: node 88 ref bu
  buU: node 89 ref bu
  vType: node 76 ref vtn ref tnT
  node 69 ref vType str "Variant_Type"
  vNat: node 76 ref vtn ref tnN
  node 69 ref vNat str "Variant_Natural"
  vStr: node 76 ref vsbu ref sbuS
  node 69 ref vStr str "Variant_String"
  vbu: node 76 ref vsbu ref sbuBU
  vBool: node 76 ref vbu ref buB
  node 69 ref vBool str "Variant_Bool"
  vNum: node 76 ref vbu ref buU
  node 69 ref vNum str "Variant_Number"

  # the Row members
  rn: node 23 ref row ref nat
  rnn: node 23 ref rn ref nat
  nn: node 23 ref nat ref nat
  rnsize: node 23 ref rn ref nn
  rr: node 23 ref row ref row
  rb: node 23 ref row ref b
  rnnn: node 23 ref rnn ref nat
  rnv: node 23 ref rnn ref var
  rnr: node 23 ref rn ref row
  noVar: node 64 ref rnn ref var
  cells: node 78 ref noVar str "Cells"
  node 69 ref cells str "Row_ValueAtFor"
  noN: node 64 ref row ref nat
  count: node 78 ref noN str "ChildCount"
  node 69 ref count str "Row_ChildrenCount"
  noRow: node 64 ref rn ref row
  childAt: node 78 ref noRow str "ChildAt"
  node 69 ref childAt str "Row_ChildAt"
  noB: node 64 ref row ref b
  selected: node 78 ref noB str "Selected"
  node 69 ref selected str "Row_Selected"
  node 69 ref noB str "Row_Draggable"
  rnB: node 64 ref rn ref b
  node 69 ref rnB str "Row_CanDropSelectionBefore"
  noPane: node 64 ref rnsize ref pane
  panes: node 78 ref noPane str "Panes"
  node 69 ref panes str "Row_DisplayAtFor"
  expanded: node 78 ref noB str "Expanded"
  node 69 ref expanded str "Row_Expanded"
  sortKey: node 89 ref rr
  node 69 ref sortKey str "Row_SortKeyFor"

  # the row events
  rnnK: node 88 ref rnn
  rnnV: node 89 ref rnn
  rnK: node 88 ref rn
  rnV: node 89 ref rn
  rbK: node 88 ref rb
  rbV: node 89 ref rb
  noRN: node 64 ref rn ref nat
  madeCurrent: node 78 ref noRN str "MadeCurrent"
  makeCurrent: node 206 ref rnnK ref madeCurrent ref rnnV
  node 196 ref makeCurrent str "Row_MakeCurrent"
  setExpanded: node 206 ref rbK ref expanded ref rbV
  node 196 ref setExpanded str "Row_SetExpanded"
  dropped: node 78 ref noN str "Dropped"
  drop: node 206 ref rnK ref dropped ref rnV
  node 196 ref drop str "Row_DropSelectionBefore"
  select: node 192 ref rnnn
  node 196 ref select str "Row_Select"

  # the setters of the tests
  rnvK: node 88 ref rnv
  rnvV: node 89 ref rnv
  setCell: node 206 ref rnvK ref cells ref rnvV
  setCount: node 206 ref rnK ref count ref rnV
  rnrK: node 88 ref rnr
  rnrV: node 89 ref rnr
  setChild: node 206 ref rnrK ref childAt ref rnrV
  setSelected: node 206 ref rbK ref selected ref rbV
  rsp: node 23 ref rnsize ref pane
  rspK: node 88 ref rsp
  rspV: node 89 ref rsp
  setPane: node 206 ref rspK ref panes ref rspV
)");

// The application with one line replaced (the first occurrence of `line`, which must be there).
std::string ModelTest_Variant(const std::string& line, const std::string& replacement);

// A stand-in of the list control's services over a view: the top-level rows
// are a vector the test sets; current index, selection and expansion go to
// the view; reports are counted.
class ModelTest_List : public Model_ListServices {
 public:
  explicit ModelTest_List(QAbstractItemView* view) : view(view) {}

  QAbstractItemView* GetView() override { return view; }
  int32_t ReadCount() override { return static_cast<int32_t>(rows.size()); }
  Recno_Ref ReadRowAt(int32_t i) override {
    return i >= 1 && static_cast<size_t>(i) <= rows.size() ? rows[static_cast<size_t>(i) - 1] : nullptr;
  }
  bool HasExpandedRows() override { return hasExpandedRows; }
  std::vector<Recno_Ref> ReadExpandedRows() override { return expandedRows; }
  bool HasRows() override { return hasRows; }
  std::vector<Recno_Ref> ReadRows() override { return rows; }
  Recno_Ref ReadCurrentRow(bool initial) override {
    if (!initial && view->selectionModel()->currentIndex().isValid()) return nullptr;
    return currentRow;
  }
  int32_t ReadCurrentColumn() override { return currentColumn; }
  Recno_Ref ReadSortKey(const Recno_Ref& element) override {
    sortKeysAsked.push_back(element);
    return element;
  }
  bool ReadSortDescending() override { return descending; }
  bool ReadCanToggle(int32_t) override { return false; }
  bool ReadCanEdit(int32_t) override { return false; }
  bool ReadCanDrop(int32_t, int32_t) override { return false; }
  QModelIndex CurrentSourceIndex() override { return view->selectionModel()->currentIndex(); }
  void SetCurrentIndex(const QModelIndex& source, bool) override {
    view->selectionModel()->setCurrentIndex(source, QItemSelectionModel::NoUpdate);
  }
  void SetRowSelected(const QModelIndex& source, bool selected) override {
    view->selectionModel()->select(source, (selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
                                               QItemSelectionModel::Rows);
  }
  void SetExpanded(const QModelIndex& source, bool expanded) override {
    if (auto* tree = qobject_cast<QTreeView*>(view)) tree->setExpanded(source, expanded);
  }
  void UpdateHiddenColumns(int32_t) override { ++hiddenUpdates; }
  void ScrollToCurrent() override {}
  void UnblockSelectionSync() override { ++unblocks; }
  void SendDrop(int32_t row, int32_t position) override { drops.push_back({row, position}); }
  void SendDragMove(int32_t row, int32_t position) override { dragMoves.push_back({row, position}); }
  void SendToolTipEvent(int32_t column) override { toggles.push_back(column); }
  bool IsDragOver() override { return false; }
  bool IsDraggingRows() override { return false; }

  QAbstractItemView* view;
  std::vector<Recno_Ref> rows;
  bool hasRows = false;               // rows read as Control_Rows (through the sort key) instead of by position
  bool descending = false;
  bool hasExpandedRows = false;
  std::vector<Recno_Ref> expandedRows;
  Recno_Ref currentRow;
  int32_t currentColumn = 0;
  std::vector<Recno_Ref> sortKeysAsked;
  int hiddenUpdates = 0;
  int unblocks = 0;
  std::vector<std::pair<int32_t, int32_t>> drops, dragMoves;
  std::vector<int32_t> toggles;
};

// Values and changes of the application above.
class ModelTest_App {
 public:
  explicit ModelTest_App(GuiApp& app) : app(app) {}

  Recno_Ref Row(uint32_t n) const;
  // The Variant ((type, natural), (text, (flag, number))).
  Recno_Ref Variant(uint32_t type, uint32_t natural, const std::string& text = "x", bool flag = false,
                    int64_t millionths = 1) const;
  bool SetCell(const Recno_Ref& row, uint32_t column, uint32_t item, const Recno_Ref& variant);
  bool SetText(const Recno_Ref& row, uint32_t column, const std::string& text) {
    return SetCell(row, column, 1, Variant(1, 1, text));
  }
  bool SetCount(const Recno_Ref& row, uint32_t count);
  bool SetChild(const Recno_Ref& row, uint32_t position, const Recno_Ref& child);
  bool SetFlag(const char* setter, const Recno_Ref& row, bool flag);
  // A Pane object (type, global) and the pane of a cell at one size.
  Recno_Ref Pane(uint32_t type) const;
  bool SetPane(const Recno_Ref& row, uint32_t column, uint32_t width, uint32_t height, const Recno_Ref& pane);
  // A natural free column at (row, n), 0 for null ("MadeCurrent").
  uint32_t NaturalAt(const char* column, const Recno_Ref& row, uint32_t n) const;
  uint32_t NaturalOf(const char* column, const Recno_Ref& row) const;

  GuiApp& app;
};
