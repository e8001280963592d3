// render/fonts.h - fonts from font codes, the rich text form, and text measurement.
//
// Font codes (Gui_FontSpec) become Qt fonts in two variants: an explicit
// size is taken in printer points and enlarged by 4/3 on screen, while the
// default and relative sizes follow the screen's default font and shrink by
// 3/4 on paper. Each font and variant is built once and kept for the run.
//
// The rich text form: a String is rich when its bytes hold a NUL; the bytes
// before the first NUL are an element tag (attributes allowed), the bytes
// after it, to the next NUL or the end, the element's HTML content:
//   "b" NUL "bold"            ->  <b>bold</b> LF
//   "br" NUL                   ->  <br/> LF
//   "p style=x" NUL "text"     ->  <p style=x>text</p> LF
// Measured values carry a font code in front: code, NUL, then the text.
#pragma once

#include <QFont>
#include <QTextDocument>
#include <QVariant>

#include <cstdint>
#include <string>
#include <string_view>

#include "render/gui.h"
#include "type/strings_.h"

class QPaintDevice;

// The font settings of a font code.
Gui_FontSpec Screen_FontCode(std::string_view code);
// The cached font of the variant; made on first use.
const QFont& Screen_GetFont(bool screen, const Gui_FontSpec& fontSpec);
// Whether the value's bytes from `offset` on hold a NUL.
bool Screen_IsRich(const String& value, uint32_t offset);
// The HTML of a rich value from `offset` on.
std::string Screen_BuildMarkup(const String& value, uint32_t offset);
// The image the application holds under the URL's text, decoded; invalid when it has none.
QVariant Screen_LoadResource(const QUrl& url);

// A text document whose image resources come from the application; it
// loads nothing else (no local file, no style sheet).
class Screen_TextDocument : public QTextDocument {
 public:
  using QTextDocument::QTextDocument;

 protected:
  QVariant loadResource(int type, const QUrl& name) override;
};

// The rich text with every reference to a resource the application does not
// hold taken out (image names, background images), rewritten by Qt's own
// serialiser: widgets that load resources by themselves (a QLabel reads
// local files) get nothing to load from outside text.
QString Screen_SafeRichText(const QString& html);

// Width of plain or rich text in pixels; device null: the screen.
uint32_t Screen_TextWidth(const QFont& font, const String& value, QPaintDevice* device);
// Height of "code NUL text" wrapped to the width; 0 without a NUL.
uint32_t Screen_TextHeight(bool screen, const String& value, uint32_t width, QPaintDevice* device);

// The measurements behind the toolkit's functions (the GUI answers for runs without windows).
uint32_t Screen_LineHeight(const Gui_FontSpec& fontSpec);
uint32_t Screen_CharWidth(const Gui_FontSpec& fontSpec);
uint32_t Screen_MeasureWidth(const Gui_FontSpec& fontSpec, const String& value);
uint32_t Screen_MeasureHeight(const String& value, uint32_t width);
uint32_t Printer_LineHeight(const Gui_FontSpec& fontSpec);
uint32_t Printer_CharWidth(const Gui_FontSpec& fontSpec);
uint32_t Printer_MeasureWidth(const Gui_FontSpec& fontSpec, const String& value);
uint32_t Printer_MeasureHeight(const String& value, uint32_t width);
// "code NUL text" shortened at its right end to fit the width in the screen font; null without a NUL.
String Screen_ElideText(const String& value, uint32_t width);
