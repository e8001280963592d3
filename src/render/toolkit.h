// render/toolkit.h - the pane widget tree built from the application's Pane records.
//
// An application describes free-form content as a record of its Pane
// class; the members say what widget the pane shows (Pane_WidgetType) and
// what it holds, and nested content is again Pane records. The toolkit
// reads them and builds a Toolkit_Pane whose tree is made of its own
// subclasses of the widget kinds, each adding Update (copy the
// application's values in). Every read happens inside the caller's read
// scope, so the caller's instance depends on every member read.
//
// Builds are bounded: 150 table columns, 4000 rows, 3000 overlay layers,
// 999 points a layer, 150 pages, 200 image parts and 10,000,000 bytes of
// joined image parts; larger counts are cut to the limit (an image whose
// parts pass the byte limit is dropped). A pane is rebuilt, never patched.
//
// Root widget by Pane_WidgetType: 1 indirect, 2 text, 3 table, 4 image,
// 5 scroller, 6 overlay, 7 pages, 8 wrapping text, 9 centred text,
// 10 wrapping and centred text; 0 and above 10 none.
#pragma once

#include <cstdint>

#include "render/frame.h"
#include "type/recno.h"

class Toolkit_Pane final : public Pane {
 public:
  // A pane that keeps the record (the mouse hooks need it); the caller owns it.
  static Toolkit_Pane* CreateForValue(const Recno_Ref& record);
  // A snapshot for printing: keeps no record; `pending` tells whether a value read was still owed.
  static Toolkit_Pane* CreateForPrint(const Recno_Ref& record, bool& pending);

  ~Toolkit_Pane() override;
  // Invokes Pane_ConsumeMouse / Pane_ConsumeMouse2 with (pane, (event, (x + 1, y + 1))): 1 when it ran.
  uint8_t OnConsumeMouse(const String& event, int32_t x, int32_t y) override;
  uint8_t OnConsumeMouse2(const String& event, int32_t x, int32_t y) override;
  void Update(const Recno_Ref& record) override;

  uint32_t WidgetType() const { return widgetType_; }

 private:
  Toolkit_Pane() = default;
  uint8_t Hook(bool second, const String& event, int32_t x, int32_t y);

  Recno_Ref value_;           // empty for a snapshot
  uint32_t widgetType_ = 0;   // the type of the current root
};

// The colour of an RGB record: unset for null; each component cut to 100.
Gui_Rgb Toolkit_ReadColour(const Recno_Ref& rgb);

// The module's hooks: the run times of the members (the toolkit stays off
// when the application exports no Pane class), the two invokers, the stop.
void Toolkit_Start();
void Toolkit_StartInvokers();
void Toolkit_Stop();
// Whether the start hook found the Pane members.
bool Toolkit_IsOn();
