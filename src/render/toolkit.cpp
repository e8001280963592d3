// render/toolkit.cpp - reading the Pane members into the widget tree, and the panes' mouse hooks.
#include "render/toolkit.h"

#include <algorithm>
#include <memory>
#include <string>

#include "error/errors.h"
#include "objects/column.h"
#include "objects/interface.h"
#include "objects/method.h"
#include "objects/runnable.h"
#include "render/pixmaps.h"
#include "render/widgets.h"
#include "runtime/columnrt.h"
#include "runtime/holderrt.h"
#include "runtime/methodrt.h"
#include "util/timer.h"

namespace {

// Each of these counts comes from application data and is cut with std::min before it reaches a
// setter or a loop, so a Pane_RowCount of 5000 builds 4000 rows.
constexpr uint32_t kMaxColumns = 150;
constexpr uint32_t kMaxRows = 4000;
constexpr uint32_t kMaxLayers = 3000;
constexpr uint32_t kMaxPoints = 999;
constexpr uint32_t kMaxPages = 150;
constexpr uint32_t kMaxImageParts = 200;
// Passed to Stamp_Add once per pane built, nested panes included: a table with ten text cells adds
// 20 for itself and 200 for its cells.
constexpr uint32_t kPaneWorkUnits = 20;

// The members, in the order of the member table.
enum Member {
  kWidgetType, kForeground, kBackground, kRed, kGreen, kBlue, kStyle, kInputEnabled, kIndirectContent,
  kTextContent, kColumnCount, kRowCount, kWidth, kHeight, kColumnSpace, kRowSpace, kLine, kCell, kCell2,
  kXOffset, kYOffset, kXPos, kYPos, kThickness, kOverlayType, kPointCount, kXPos2, kYPos2, kFile, kImagePart,
  kMemberCount,
};
// The required members in the order of the enumeration; Pane_ImagePart, last, is optional.
#define ZUV_TOOLKIT_REQUIRED_MEMBERS                                                                              \
  "Pane_WidgetType", "Pane_Foreground", "Pane_Background", "RGB_Red", "RGB_Green", "RGB_Blue", "Pane_Style",       \
      "Pane_InputEnabled", "Pane_IndirectContent", "Pane_TextContent", "Pane_ColumnCount", "Pane_RowCount",       \
      "Pane_Width", "Pane_Height", "Pane_ColumnSpace", "Pane_RowSpace", "Pane_Line", "Pane_Cell", "Pane_Cell2",   \
      "Pane_XOffset", "Pane_YOffset", "Pane_XPos", "Pane_YPos", "Pane_Thickness", "Pane_OverlayType",             \
      "Pane_PointCount", "Pane_XPos2", "Pane_YPos2", "Pane_File"
// Names and enumerators are paired by position alone, so a new member must take the same place in
// both lists. A name left out of the macro would shift the later ones onto the wrong enumerators
// and leave a null name at the end.
constexpr const char* kMemberNames[kMemberCount] = {ZUV_TOOLKIT_REQUIRED_MEMBERS, "Pane_ImagePart"};

// The module's single shared state. Toolkit_Start fills it, Toolkit_StartInvokers adds the
// invokers, and assigning a fresh Toolkit resets it. The run times are plain pointers that it does
// not delete; only the invokers are owned here.
struct Toolkit {
  bool on = false;
  // Indexed by Member. The entry of kImagePart stays null when the application lacks that member,
  // which Read and the image widget both allow for.
  ColumnRunTime* members[kMemberCount] = {};
  HolderRunTime_Base* indexKey = nullptr;     // (pane, i): the domain of Pane_Width
  HolderRunTime_Base* index = nullptr;        // its second component
  HolderRunTime_Base* cellKey = nullptr;      // (pane, (a, b)): the domain of Pane_Cell
  HolderRunTime_Base* cellPair = nullptr;     // (a, b)
  HolderRunTime_Base* mouseArgument = nullptr;   // (pane, (event, (x, y)))
  HolderRunTime_Base* mouseEvent = nullptr;      // (event, (x, y))
  HolderRunTime_Base* mousePoint = nullptr;      // (x, y)
  MethodRunTime_Base* hooks[2] = {};
  std::unique_ptr<MethodRunTime_Handle> invokers[2];
  // Sticky: Read only ever sets it, so whoever wants an answer for one build must clear it first,
  // as CreateForPrint does.
  bool pending = false;    // a member read during the build was still owed
  bool snapshot = false;   // CreateForPrint builds: no pane keeps its record
} toolkit;

// --- reading members ----------------------------------------------------------

Recno_Ref Read(Member member, const Recno_Ref& key) {
  ColumnRunTime* column = toolkit.members[member];
  // A null key gives a null value, so reads can be chained through an absent record without a
  // check at each step.
  if (!column || !key) return nullptr;
  int32_t state = 0;
  Recno_Ref value = column->GetValueState(key, nullptr, state);
  // A negative state marks the whole build as pending, but the value at hand is still returned and
  // used.
  if (state < 0) toolkit.pending = true;
  return value;
}

// A null value counts as 0, so an absent count builds nothing and an absent type gives no root
// widget.
uint32_t Natural(Member member, const Recno_Ref& key) {
  Recno_Ref value = Read(member, key);
  return value ? value->ConstantValue() : 0;
}

// Reinterprets the 32 bits as signed, which is how offsets and positions can be negative:
// 4294967295 becomes -1.
int32_t Signed(Member member, const Recno_Ref& key) { return static_cast<int32_t>(Natural(member, key)); }

String MemberText(Member member, const Recno_Ref& key) {
  Recno_Ref value = Read(member, key);
  return value ? value->StringValue() : String::FromBytes("", 0);
}

// Positions in keys start at 1, while the widget setters count from 0; callers pass the 1-based
// number here.
Recno_Ref IndexKey(const Recno_Ref& pane, uint32_t i) {
  return toolkit.indexKey->MakePair(pane, toolkit.index->MakeNatural(i));
}

// Used for table cells as (column, row) and for overlay points as (layer, point), both 1-based:
// the third point of layer 2 is (pane, (2, 3)).
Recno_Ref CellKey(const Recno_Ref& pane, uint32_t a, uint32_t b) {
  HolderRunTime_Base* pair = toolkit.cellPair;
  return toolkit.cellKey->MakePair(
      pane, pair->MakePair(pair->GetFirstHolder()->MakeNatural(a), pair->GetSecondHolder()->MakeNatural(b)));
}

// 1, 2 and 3 are border styles; anything else is none.
int32_t LineStyle(const Recno_Ref& pane) {
  uint32_t line = Natural(kLine, pane);
  return line >= 1 && line <= 3 ? static_cast<int32_t>(line) : 0;
}

// The nested pane of a member's record: installed by `install` first, then updated.
template <class Install>
void Nested(const Recno_Ref& record, Install install) {
  if (!record) {
    // A null record still calls install, so the place is explicitly set to hold no pane.
    install(nullptr);
    return;
  }
  // CreateForValue runs the new pane's Update, so the whole subtree below the record is read and
  // built, depth first, before install attaches it.
  Toolkit_Pane* pane = Toolkit_Pane::CreateForValue(record);
  install(pane);
}

// --- the toolkit's widget classes ---------------------------------------------------

class Toolkit_IndirectWidget final : public IndirectWidget {
 public:
  void Update(const Recno_Ref& pane) override {
    Nested(Read(kIndirectContent, pane), [this](Pane* child) { SetPane(child); });
    // Pane_Line is read only when one of the two margin calls turns HasMargins from false to true.
    // Setting `had` after the first margin keeps the second from applying the border again, and a
    // widget without margins never reads the member.
    bool had = HasMargins();
    SetMarginX(Signed(kColumnSpace, pane));
    if (!had && HasMargins()) {
      SetBorderStyle(LineStyle(pane));
      had = true;
    }
    SetMarginY(Signed(kRowSpace, pane));
    if (!had && HasMargins()) SetBorderStyle(LineStyle(pane));
  }
};

class Toolkit_ScrollWidget final : public ScrollWidget {
 public:
  void Update(const Recno_Ref& pane) override {
    Nested(Read(kIndirectContent, pane), [this](Pane* child) { SetPane(child); });
    SetXOffset(Signed(kXOffset, pane));
    SetYOffset(Signed(kYOffset, pane));
  }
};

class Toolkit_TextWidget final : public TextWidget {
 public:
  using TextWidget::TextWidget;
  void Update(const Recno_Ref& pane) override { SetText(MemberText(kTextContent, pane)); }
};

class Toolkit_TableWidget final : public TableWidget {
 public:
  // Columns first, then rows: in a new table every width, then every height with its row's cells.
  void Update(const Recno_Ref& pane) override {
    // For a new table of 3 columns and 2 rows, the first pass reads three widths and no cells,
    // since no row is read yet; the second reads two heights with three cells each. Growing later
    // to 4 by 3, the first pass adds column 4 in rows 1 and 2, the second adds row 3 in all four
    // columns, so each new cell is read once.
    Grow(pane, true);
    Grow(pane, false);
  }

 private:
  // Columns and rows grow alike; a new column reads its cells of the rows read, a new row those of the columns.
  void Grow(const Recno_Ref& pane, bool columns) {
    // A reference, so progress is written back to the member; `across` is a copy of the other
    // direction's counter, which this pass does not change.
    uint32_t& read = columns ? columnsRead_ : rowsRead_;
    uint32_t across = columns ? rowsRead_ : columnsRead_;
    uint32_t count = std::min(Natural(columns ? kColumnCount : kRowCount, pane), columns ? kMaxColumns : kMaxRows);
    // An unchanged count ends the pass: sizes and cells already read are not read again.
    if (count == read) return;
    columns ? SetColumnCount(count) : SetRowCount(count);
    // Spacing is read only when the count passes from below 2 to 2 or more: going from 1 to 3
    // reads it, going from 3 to 5 does not.
    if (read < 2 && count >= 2) {
      bool had = HasSpacing();
      uint32_t spacing = Natural(columns ? kColumnSpace : kRowSpace, pane);
      columns ? SetColumnSpacing(spacing) : SetRowSpacing(spacing);
      if (!had && HasSpacing()) SetLineStyle(LineStyle(pane));
    }
    // After shrinking, the loop below has nothing to do, and the lowered counter makes a later
    // growth read the dropped columns or rows afresh.
    if (count < read) read = count;
    for (uint32_t k = read + 1; k <= count; ++k) {
      uint32_t size = Natural(columns ? kWidth : kHeight, IndexKey(pane, k));
      columns ? SetColumnWidth(k - 1, size) : SetRowHeight(k - 1, size);
      for (uint32_t other = 1; other <= across; ++other) {
        uint32_t column = columns ? k : other, row = columns ? other : k;
        Nested(Read(kCell, CellKey(pane, column, row)), [&](Pane* cell) { SetCell(column - 1, row - 1, cell); });
      }
      // Advanced only after the size and every cell of this column or row are installed, so the
      // counter never covers a partly read one.
      read = k;
    }
  }

  uint32_t columnsRead_ = 0;
  uint32_t rowsRead_ = 0;
};

class Toolkit_OverlayWidget final : public OverlayWidget {
 public:
  void Update(const Recno_Ref& pane) override {
    uint32_t layers = std::min(Natural(kColumnCount, pane), kMaxLayers);
    if (layers == layersRead_) return;
    SetLayerCount(layers);
    // Shrinking drops the point counters along with the layers, keeping pointsRead_ as long as
    // layersRead_; layers added later are read from scratch.
    if (layers < layersRead_) {
      layersRead_ = layers;
      pointsRead_.resize(layers);
      return;
    }
    for (uint32_t i = layersRead_ + 1; i <= layers; ++i) {
      uint32_t layer = i - 1;
      Recno_Ref key = IndexKey(pane, i);
      // The new layer's counter must exist before pointsRead_[layer] is taken by reference below;
      // it starts at 0, so all of the layer's points are read.
      pointsRead_.push_back(0);
      SetLayerWidth(layer, Natural(kWidth, key));
      SetLayerHeight(layer, Natural(kHeight, key));
      SetLayerX(layer, Signed(kXPos, key));
      SetLayerY(layer, Signed(kYPos, key));
      SetThickness(layer, Signed(kThickness, key));
      SetShapeType(layer, Signed(kOverlayType, key));
      uint32_t points = std::min(Natural(kPointCount, key), kMaxPoints);
      SetPointCount(layer, points);
      uint32_t& read = pointsRead_[layer];
      if (points < read) read = points;
      while (read < points) {
        // `read` counts finished points and doubles as the 0-based index for the setters, while
        // the key needs the 1-based number, hence the + 1.
        Recno_Ref point = CellKey(pane, i, read + 1);
        SetPointX(layer, read, Signed(kXPos2, point));
        SetPointY(layer, read, Signed(kYPos2, point));
        ++read;
      }
      Nested(Read(kCell2, key), [&](Pane* child) { SetLayerPane(layer, child); });
      layersRead_ = i;
    }
  }

 private:
  uint32_t layersRead_ = 0;
  std::vector<uint32_t> pointsRead_;   // per layer
};

class Toolkit_PageWidget final : public PageWidget {
 public:
  void Update(const Recno_Ref& pane) override {
    uint32_t pages = std::min(Natural(kColumnCount, pane), kMaxPages);
    // The count is set before the loop so that each SetPage index lies below it. Pages already
    // read are kept, and only those past pagesRead_ are built.
    SetPageCount(pages);
    if (pages < pagesRead_) {
      pagesRead_ = pages;
      return;
    }
    for (uint32_t i = pagesRead_ + 1; i <= pages; ++i) {
      Nested(Read(kCell2, IndexKey(pane, i)), [&](Pane* child) { SetPage(i - 1, child); });
      pagesRead_ = i;
    }
  }

 private:
  uint32_t pagesRead_ = 0;
};

class Toolkit_ImageWidget final : public ImageWidget {
 public:
  void Update(const Recno_Ref& pane) override {
    // The number of parts decides what Pane_File means: with none it holds the image data itself,
    // with one it is the name that goes with that part's data, and with two or more it is not
    // read. Without the Pane_ImagePart member the row count is not consulted either.
    uint32_t parts = toolkit.members[kImagePart] ? std::min(Natural(kRowCount, pane), kMaxImageParts) : 0;
    if (parts >= 2) {
      std::string joined;
      for (uint32_t i = 1; i <= parts; ++i) {
        String part = MemberText(kImagePart, IndexKey(pane, i));
        if (!Screen_AppendImagePart(joined, part.Data(), part.ByteCount())) {
          // Past the joined buffer's bound: the image is unreadable.
          Log_Warning("Pane image parts exceed %u bytes", static_cast<unsigned>(kScreen_ImagePartLimit));
          // Dropping what was joined so far makes SetData below receive no bytes instead of a
          // truncated image.
          joined.clear();
          break;
        }
      }
      SetData(std::move(joined));
    } else if (parts == 1) {
      String name = MemberText(kFile, pane);
      SetNameAndData(name.ToQString(), MemberText(kImagePart, IndexKey(pane, 1)).ToStd());
    } else {
      SetData(MemberText(kFile, pane).ToStd());
    }
  }
};

Widget* MakeRoot(uint32_t type) {
  switch (type) {
    case 1: return new Toolkit_IndirectWidget();
    // The two flags are wrapping and centring, in that order, as types 8, 9 and 10 show.
    case 2: return new Toolkit_TextWidget(false, false);
    case 3: return new Toolkit_TableWidget();
    case 4: return new Toolkit_ImageWidget();
    case 5: return new Toolkit_ScrollWidget();
    case 6: return new Toolkit_OverlayWidget();
    case 7: return new Toolkit_PageWidget();
    case 8: return new Toolkit_TextWidget(true, false);
    case 9: return new Toolkit_TextWidget(false, true);
    case 10: return new Toolkit_TextWidget(true, true);
    default: return nullptr;
  }
}

}  // namespace

// --- the pane ---------------------------------------------------------------

Toolkit_Pane* Toolkit_Pane::CreateForValue(const Recno_Ref& record) {
  auto* pane = new Toolkit_Pane();
  // Nested panes are created through here too, so during a print build no pane in the tree keeps
  // its record.
  if (!toolkit.snapshot) pane->value_ = record;
  Stamp_Add(kPaneWorkUnits);
  pane->Update(record);
  return pane;
}

Toolkit_Pane* Toolkit_Pane::CreateForPrint(const Recno_Ref& record, bool& pending) {
  // Both flags are module-wide because nested panes are built far below this call. An ordinary
  // build may have left `pending` set, so it is cleared first; `snapshot` is put back before
  // returning so that later panes keep their records.
  toolkit.pending = false;
  toolkit.snapshot = true;
  Toolkit_Pane* pane = CreateForValue(record);
  toolkit.snapshot = false;
  pending = toolkit.pending;
  return pane;
}

Toolkit_Pane::~Toolkit_Pane() = default;

void Toolkit_Pane::Update(const Recno_Ref& record) {
  if (!toolkit.on) return;
  SetForeground(Toolkit_ReadColour(Read(kForeground, record)));
  SetBackground(Toolkit_ReadColour(Read(kBackground, record)));
  Gui_FontSpec font;
  Recno_Ref style = Read(kStyle, record);
  // Without a style the default font specification is set.
  if (style) font.Parse(style->StringValue());
  SetFont(font);
  SetHookFlags(static_cast<int32_t>(Natural(kInputEnabled, record)));
  uint32_t type = Natural(kWidgetType, record);
  // With an unchanged type the root is left alone and its contents are not read. A new pane starts
  // at type 0, so a record of type 0 ends here with no root.
  if (type == widgetType_) return;
  widgetType_ = type;
  Widget* root = MakeRoot(type);
  // The root is attached before its Update fills it; for an unknown type SetRoot receives null.
  SetRoot(root);
  if (root) root->Update(record);
}

uint8_t Toolkit_Pane::Hook(bool second, const String& event, int32_t x, int32_t y) {
  // A pane from CreateForPrint has no record to pass to the method, so calling a mouse hook on one
  // raises an error.
  if (!value_) Error_Raise(7, "runtime/toolkit", 436);
  MethodRunTime_Handle* invoker = toolkit.invokers[second ? 1 : 0].get();
  // Until Toolkit_StartInvokers has run there is no invoker, and the event is reported as not
  // consumed.
  if (!invoker) return 0;
  HolderRunTime_Base* point = toolkit.mousePoint;
  // The argument is built from the inside out with the holders found at start. Coordinates become
  // 1-based in unsigned arithmetic: (0, 0) is passed as (1, 1), and an x of -1 as 0.
  Recno_Ref argument = toolkit.mouseArgument->MakePair(
      value_, toolkit.mouseEvent->MakePair(
                  toolkit.mouseEvent->GetFirstHolder()->MakeString(event),
                  point->MakePair(point->GetFirstHolder()->MakeNatural(static_cast<uint32_t>(x) + 1),
                                  point->GetSecondHolder()->MakeNatural(static_cast<uint32_t>(y) + 1))));
  return MethodRunTime::Invoke(*invoker, argument, true) ? 1 : 0;
}

uint8_t Toolkit_Pane::OnConsumeMouse(const String& event, int32_t x, int32_t y) { return Hook(false, event, x, y); }
uint8_t Toolkit_Pane::OnConsumeMouse2(const String& event, int32_t x, int32_t y) { return Hook(true, event, x, y); }

Gui_Rgb Toolkit_ReadColour(const Recno_Ref& rgb) {
  Gui_Rgb colour;
  if (!rgb) return colour;
  // Their state is not looked at: colours never make a print wait.
  auto component = [&](Member member) -> int32_t {
    // Goes to the column directly because Read would set `pending`. A missing component counts as
    // 0 and one of 250 becomes 100, so an RGB record with no components gives a set colour of
    // zeros, unlike a null record.
    ColumnRunTime* column = toolkit.members[member];
    int32_t state = 0;
    Recno_Ref value = column ? column->GetValueState(rgb, nullptr, state) : nullptr;
    return static_cast<int32_t>(std::min<uint32_t>(value ? value->ConstantValue() : 0, 100));
  };
  int32_t red = component(kRed), green = component(kGreen), blue = component(kBlue);
  colour.Set(red, green, blue);
  return colour;
}

// --- module hooks -----------------------------------------------------------------

void Toolkit_Start() {
  // Starting from a fresh state discards pointers and invokers of an earlier start, and leaves the
  // toolkit off if the class check below fails.
  toolkit = Toolkit();
  // Off without a Pane class; with one, every member but Pane_ImagePart is required (one usage error lists
  // the missing ones).
  Interface_Required required{{ZUV_TOOLKIT_REQUIRED_MEMBERS}, {}, {"Pane_ConsumeMouse", "Pane_ConsumeMouse2"}};
  if (!Interface_RequireClass("Pane", required, "runtime/toolkit", __LINE__)) return;
  for (int member = 0; member < kMemberCount; ++member)
    if (Column* column = Interface_Column(kMemberNames[member])) toolkit.members[member] = ColumnRunTime_Of(column, {});
  Method* hooks[2] = {Interface_Method("Pane_ConsumeMouse"), Interface_Method("Pane_ConsumeMouse2")};
  // The key holders come from the domains of two representative members; the other members read
  // through IndexKey and CellKey are given keys of these same shapes.
  toolkit.indexKey = ColumnRunTime_HolderRunTime(Interface_Column("Pane_Width")->Domain());
  toolkit.index = toolkit.indexKey->GetSecondHolder();
  toolkit.cellKey = ColumnRunTime_HolderRunTime(Interface_Column("Pane_Cell")->Domain());
  toolkit.cellPair = toolkit.cellKey->GetSecondHolder();
  toolkit.mouseArgument = ColumnRunTime_HolderRunTime(hooks[0]->Domain());
  toolkit.mouseEvent = toolkit.mouseArgument->GetSecondHolder();
  toolkit.mousePoint = toolkit.mouseEvent->GetSecondHolder();
  for (int i = 0; i < 2; ++i) toolkit.hooks[i] = Runnable<MethodRunTime>::GetRunTime(hooks[i], {});
  // Set last, once every run time and holder above is in place, since Update and
  // Toolkit_StartInvokers rely on them when it is true.
  toolkit.on = true;
}

// Must follow Toolkit_Start, which supplies the method run times that the invokers are initialised
// with; when the toolkit is off it does nothing.
void Toolkit_StartInvokers() {
  if (!toolkit.on) return;
  const uint32_t bits[2] = {2, 0x10};
  for (int i = 0; i < 2; ++i) {
    toolkit.invokers[i] = std::make_unique<MethodRunTime_Handle>();
    toolkit.invokers[i]->Init(toolkit.hooks[i], bits[i]);
  }
}

// Destroys the invokers and clears `on`: a pane that is still alive then ignores Update, and its
// mouse hooks return 0 if it holds a record.
void Toolkit_Stop() { toolkit = Toolkit(); }

bool Toolkit_IsOn() { return toolkit.on; }
