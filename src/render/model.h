// render/model.h - the item model of a list control: the node tree, rows, cells and the QAbstractItemModel.
//
// The model is a tree of nodes. The root is the Model itself and stands for
// the list control; every other node is a row instance bound to one object
// of the class "Row" in the ROW foundry. Each node keeps an array of child
// slots that mirrors the children the application declares for it; row
// instances are made only where needed (rows the view asked for, rows kept
// by an expanded set or the current row, all children of an expanded node
// without one). A change of the children is one layout change with the
// persistent indexes remapped by object, never a row insertion or removal,
// so selection and the current index follow the objects. A row's cells are
// instances of the ITEM foundry bound to (row object, application column);
// each caches its twelve items, and a refreshed cell reports itself to its
// row's parent, which collects the changed rectangles (kept apart, so that
// distant rows are not announced with every row between them) and announces
// them 100 ms after the first.
//
// A model index carries the row, the view column and, as internal pointer,
// the node of the row's PARENT. View column c shows application column
// c + first + 1. Fatal internal errors (kind 7) of "render/model": a
// negative child position, an event a row does not know. Main thread only.
#pragma once

#include <QAbstractItemModel>
#include <QItemSelection>
#include <QObject>
#include <QRect>
#include <QRegion>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "render/visual.h"
#include "type/recno.h"

class QAbstractItemView;
class QWidget;
class Toolkit_Pane;
class Model;
class Model_Node;
class Model_RowInstance;

// What the model needs of its list control: reads of the list's members
// and pushes into its view. The list control implements it; a read opens
// the control's own read scope, so the control depends on what it read.
class Model_ListServices {
 public:
  virtual ~Model_ListServices() = default;
  virtual QAbstractItemView* GetView() = 0;
  virtual int32_t ReadCount() = 0;                          // Control_Count
  virtual Recno_Ref ReadRowAt(int32_t i) = 0;               // Control_RowAt of i as it stands
  virtual bool HasExpandedRows() = 0;
  virtual std::vector<Recno_Ref> ReadExpandedRows() = 0;
  virtual bool HasRows() = 0;
  virtual std::vector<Recno_Ref> ReadRows() = 0;            // Control_Rows in bag order
  virtual Recno_Ref ReadCurrentRow(bool initial) = 0;       // none without reading when !initial and a current index exists
  virtual int32_t ReadCurrentColumn() = 0;                  // the view column
  virtual Recno_Ref ReadSortKey(const Recno_Ref& element) = 0;
  virtual bool ReadSortDescending() = 0;
  virtual bool ReadCanToggle(int32_t column) = 0;
  virtual bool ReadCanEdit(int32_t column) = 0;
  virtual bool ReadCanDrop(int32_t row, int32_t position) = 0;
  virtual QModelIndex CurrentSourceIndex() = 0;
  virtual void SetCurrentIndex(const QModelIndex& source, bool noAutoScroll) = 0;
  virtual void SetRowSelected(const QModelIndex& source, bool selected) = 0;
  virtual void SetExpanded(const QModelIndex& source, bool expanded) = 0;
  virtual void UpdateHiddenColumns(int32_t count) = 0;
  virtual void ScrollToCurrent() = 0;
  virtual void UnblockSelectionSync() = 0;
  virtual void SendDrop(int32_t row, int32_t position) = 0;        // DEPRESS to the list control
  virtual void SendDragMove(int32_t row, int32_t position) = 0;    // DRAGMOVE to the list control
  virtual void SendToolTipEvent(int32_t column) = 0;               // TOOLTIP with Alt: Control_ToggleAt
  virtual bool IsDragOver() = 0;
  virtual bool IsDraggingRows() = 0;
};

// The receiver of a node's 100 ms single shot; a member of its node, so a timer dies with the node.
class Model_Object : public QObject {
  Q_OBJECT
 public:
  explicit Model_Object(Model_Node* node) : node_(node) {}
 public Q_SLOTS:
  void DelayedCellChange();

 private:
  Model_Node* node_;
};

// One child slot: the row instance (owned, null while none), whether the view asked for the row, the child object.
struct Model_Slot {
  std::unique_ptr<Model_RowInstance> instance;
  bool used = false;
  Recno_Ref object;
  Recno_Ref element;   // a row's bag element whose sort key the object is; null when the object came otherwise
};

class Model_Node {
 public:
  Model_Node(Model* model, int32_t depth, bool painted);
  virtual ~Model_Node();
  Model_Node(const Model_Node&) = delete;
  Model_Node& operator=(const Model_Node&) = delete;

  // The instance of child i, made on first use; null when there is no slot, no object, or a twin has it.
  Model_RowInstance* GetChild(int32_t i);
  // Rebuilds the slots from the application; the last position of the current object, or -1.
  int32_t SyncChildren(int32_t currentRow, const Recno_Ref& currentObject);
  int32_t UpdateChildren();
  // Makes the child showing the object current at an application column counted from 1.
  void MakeCurrent(const Recno_Ref& object, int32_t column);
  void AddPending(const QRect& rect);
  void FlushChanges();
  void ReleaseChildObjects();
  bool ChildHasChildren(int32_t i) const;
  int32_t SlotCount() const { return static_cast<int32_t>(children_.size()); }
  const Model_Slot& SlotAt(int32_t i) const { return children_[static_cast<size_t>(i)]; }
  Model* GetModel() const { return model_; }
  int32_t Depth() const { return depth_; }
  bool IsPainted() const { return painted_; }
  QRect Pending() const { return pending_.boundingRect(); }
  const QRegion& PendingRegion() const { return pending_; }

  virtual int32_t ChildCount() = 0;
  virtual Recno_Ref ChildAt(int32_t i) = 0;
  virtual bool IsExpanded() = 0;
  virtual QModelIndex MakeIndex(int32_t column) = 0;
  virtual bool IsBelow(const Model_Node* node) const = 0;
  virtual Recno_Ref SortKeyFor(const Recno_Ref& element) = 0;
  virtual bool HasExpandedSet() = 0;
  virtual std::vector<Recno_Ref> ExpandedSet() = 0;
  virtual bool HasChildrenBag() = 0;
  virtual std::vector<Recno_Ref> ChildrenBag() = 0;
  virtual bool IsSameObject(const Recno_Ref& object) = 0;

 protected:
  friend class Model;
  friend class Model_RowInstance;
  Model_RowInstance* NewRow(int32_t row, const Recno_Ref& object);
  // The node's depth and its subtree's below it, after a move.
  void SetDepth(int32_t depth);

  Model* model_;                       // the owner of the tree; the root points to itself
  std::vector<Model_Slot> children_;   // one slot per child, in display order
  QRegion pending_;                    // changed (view column x, row y) cells not yet announced
  bool scroll_ = false;                // nothing sets it: no scroll after a layout change
  int32_t depth_;                      // 0 for the root, the header and the empty row
  bool painted_;                       // set for good once the view painted the row
  Model_Object notifier_;
};

class Model_ItemInstance;

// The panes of one cell, null where there is none: the cell's own, the one as wide as the viewport, the one
// across all columns (a row's second and third row cells).
struct Model_Panes {
  Toolkit_Pane* cell = nullptr;
  Toolkit_Pane* row = nullptr;
  Toolkit_Pane* all = nullptr;
};

class Model_RowInstance : public Model_Node, public Visual_Instance {
 public:
  Model_RowInstance(Model* model, Model_Node* parent, int32_t row, int32_t depth, const Recno_Ref& object);
  ~Model_RowInstance() override;

  bool HandleEvent(const Input_Event& event, bool forced) override;
  void SaveObject() override;
  Model_RowInstance* AsRow() override { return this; }
  QWidget* GetTopWidget() override { return nullptr; }
  void Update() override;

  int32_t ChildCount() override;
  Recno_Ref ChildAt(int32_t i) override;
  bool IsExpanded() override { return expanded_; }
  QModelIndex MakeIndex(int32_t column) override;
  bool IsBelow(const Model_Node* node) const override;
  Recno_Ref SortKeyFor(const Recno_Ref& element) override;
  bool HasExpandedSet() override;
  std::vector<Recno_Ref> ExpandedSet() override;
  bool HasChildrenBag() override;
  std::vector<Recno_Ref> ChildrenBag() override;
  bool IsSameObject(const Recno_Ref& object) override;

  Model_ItemInstance* GetCell(int32_t viewColumn);
  Model_ItemInstance* GetRowCell();
  Model_ItemInstance* GetSecondRowCell();
  Model_ItemInstance* GetThirdRowCell();
  // The panes of the row at a view column, each built for its width and the height.
  Model_Panes PanesAt(int32_t viewColumn, int32_t height, int32_t cellWidth, int32_t rowWidth, int32_t allWidth);
  void DropCellsFrom(int32_t viewColumn);
  void DropCellsLeftOf(int32_t first);
  // The first call makes the row read Row_Selected from its next refresh on.
  void TrackSelection();
  Model_Node* Parent() const { return parent_; }
  int32_t Row() const { return row_; }
  int32_t SelectionState() const { return selection_; }
  size_t CellCount() const { return cells_.size(); }

 private:
  friend class Model_Node;
  friend class Model;
  Model_ItemInstance* RowCell(std::unique_ptr<Model_ItemInstance>& cell, int32_t key);
  // The row's index at column 0 (-1 without columns) under its parent.
  QModelIndex OwnIndex();

  Model_Node* parent_;                                        // whose slot holds this row
  int32_t row_;                                               // position there; -1 header, -2 empty row
  std::map<int32_t, std::unique_ptr<Model_ItemInstance>> cells_;   // by application column - 1
  std::unique_ptr<Model_ItemInstance> rowCells_[3];           // keys -1, -2, -3
  int32_t selection_ = -1;                                    // -1 not tracked, else Row_Selected last read
  bool expanded_ = false;                                     // Row_Expanded last read
};

class Model_ItemInstance : public Visual_Instance {
 public:
  Model_ItemInstance(Model_RowInstance* row, int32_t key, const Recno_Ref& object);
  ~Model_ItemInstance() override;

  QVariant Data(int role);
  // The cell's pane at the size, rebuilt when the size changes or the cell was refreshed.
  Toolkit_Pane* Pane(int32_t width, int32_t height);

  bool HandleEvent(const Input_Event&, bool) override { return true; }
  void SaveObject() override;
  QWidget* GetTopWidget() override { return nullptr; }
  void Update() override;
  bool AcceptsEvents() override { return false; }
  int32_t Key() const { return key_; }

 private:
  Model_RowInstance* row_;                  // not owned
  int32_t key_;                             // application column - 1; -1 .. -3 the row cells
  uint32_t cached_ = 0;                     // bit n: item n is in the cache
  QVariant items_[13];                      // by item number, 1 to 12
  std::unique_ptr<Toolkit_Pane> pane_;
  int32_t paneWidth_ = -1, paneHeight_ = -1;
};

class Model : public Model_Node, public QAbstractItemModel {
 public:
  Model(Model_ListServices* list, const Recno_Ref& header, const Recno_Ref& empty, bool wrapHeaders,
        QObject* parent);
  ~Model() override;

  QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
  QModelIndex parent(const QModelIndex& index) const override;
  bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  Qt::DropActions supportedDropActions() const override;
  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QModelIndexList& indexes) const override;
  bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                    const QModelIndex& parent) override;

  int32_t ChildCount() override;
  Recno_Ref ChildAt(int32_t i) override;
  bool IsExpanded() override { return true; }
  QModelIndex MakeIndex(int32_t) override { return QModelIndex(); }
  bool IsBelow(const Model_Node*) const override { return false; }
  Recno_Ref SortKeyFor(const Recno_Ref& element) override;
  bool HasExpandedSet() override;
  std::vector<Recno_Ref> ExpandedSet() override;
  bool HasChildrenBag() override;
  std::vector<Recno_Ref> ChildrenBag() override;
  bool IsSameObject(const Recno_Ref& object) override { return !object; }

  void ChangeColumns(int32_t at, int32_t count);
  void SetFirstColumn(int32_t first);
  // The built-in "Model::GoTo": the row object's instance makes its child current.
  static void GoTo(const Recno_Ref& row, const Recno_Ref& child, uint32_t column);
  Model_RowInstance* RowForIndex(const QModelIndex& index, Model_RowInstance* otherwise = nullptr);

  // The panes of a cell (a source index), of a header section and of the empty row at a view column, for
  // the painters; a width or height of 0 answers the panes built last without reading. A vertical
  // section is a top-level row and has only its row cell's pane, as the cell pane.
  Model_Panes PanesForCell(const QModelIndex& index, int32_t height, int32_t cellWidth, int32_t rowWidth,
                           int32_t allWidth);
  Model_Panes PanesForHeader(bool vertical, int32_t section, int32_t height, int32_t cellWidth, int32_t rowWidth,
                             int32_t allWidth);
  Model_Panes PanesForEmpty(int32_t column, int32_t height, int32_t cellWidth, int32_t rowWidth, int32_t allWidth);

  // The view's services (source indexes); they end in events to rows or the list.
  void SelectRange(const QModelIndex& parent, int32_t command, int32_t first, int32_t last);
  bool SelectRows(const QItemSelection& ranges, int32_t command);
  void SelectRowsWithoutCommand(const QItemSelection& ranges);
  void SetCurrentFromView(const QModelIndex& current);
  void SetChildCurrentFromView(const QModelIndex& parent, int32_t column, int32_t row);
  void ExpandFromView(const QModelIndex& index, bool expanded);
  void DragMove(int32_t position, int32_t column, const QModelIndex& index);
  bool ReadCanDrop(int32_t position, int32_t column, const QModelIndex& index);
  void MarkPainted(const QModelIndex& index);

  // Before a collection: every model's root drops its slots' objects, whether or not its list did.
  static void ReleaseAllRoots();
  // The program-wide display kind (1, or 2 for item 11, else item 12), set around the painters' calls.
  static void SetDisplayKind(int kind);
  static int DisplayKind();
  // Set while the model itself changes a list's current index: the current-change services send nothing.
  static bool IsEcho();

  Model_ListServices* List() const { return list_; }
  int32_t ColumnCount() const { return columns_; }
  int32_t FirstColumn() const { return first_; }
  bool IsInitial() const { return initial_; }
  bool IsTree() const { return !notTree_; }
  Model_RowInstance* HeaderRow() const { return header_.get(); }
  Model_RowInstance* EmptyRow() const { return empty_.get(); }
  // The model's index of (row, column clamped, parent node) for the nodes.
  QModelIndex IndexUnder(int32_t row, int32_t column, Model_Node* parent) const;
  // Qt's persistent index calls for the node code.
  using QAbstractItemModel::changePersistentIndexList;
  using QAbstractItemModel::persistentIndexList;
  // Makes (source) current with the echo flag set; auto-scroll off when `noScroll`.
  void SetCurrentEcho(const QModelIndex& source, bool noScroll);
  // Announces the pending rectangle of a node.
  void EmitChanges(const QRect& rect, const QModelIndex& parent);
  // The layout change of one parent, for the node code.
  void BeginLayout(const QModelIndex& parent);
  void EndLayout(const QModelIndex& parent);

 private:
  Model_Node* NodeOf(const QModelIndex& index) const;
  // Sends each row of the ranges a selection event; whether one was sent.
  bool SendSelection(const QItemSelection& ranges, int32_t x, int32_t command, bool fixed);

  Model_ListServices* list_;
  int32_t columns_ = 0;
  std::unique_ptr<Model_RowInstance> header_;   // row -1
  std::unique_ptr<Model_RowInstance> empty_;    // row -2
  bool initial_ = true;                         // until the first SetFirstColumn
  int32_t first_ = 0;
  bool wrapHeaders_;
  bool notTree_;
};
