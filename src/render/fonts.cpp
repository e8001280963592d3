// render/fonts.cpp - font caches, the rich text markup, application images and text measurement.
#include "render/fonts.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QPrinter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextFrame>
#include <QTextOption>
#include <QTextTable>
#include <QUrl>

#include <cctype>
#include <cmath>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "main/run.h"
#include "render/pixmaps.h"
#include "render/screen_q.h"

namespace {

// Screen and print fonts are kept apart because the same specification gives different point sizes
// for the two.
std::map<Gui_FontSpec, QFont>& Cache(bool screen) {
  static std::map<Gui_FontSpec, QFont> screenFonts, printFonts;
  return screen ? screenFonts : printFonts;
}

QFont MakeFont(bool screen, const Gui_FontSpec& fontSpec) {
  QFont font = QApplication::font("QAbstractItemView");
  if (fontSpec.family != 0) {
    // Saved before the family is replaced, because a newly made QFont starts with its own default
    // size and not that of the item view font.
    double points = font.pointSizeF();
    if (fontSpec.family == 2) {
      font.setStyleHint(QFont::SansSerif, QFont::PreferDefault);
    } else if (fontSpec.family == 3) {
      font = QFont("Times");
      font.setStyleHint(QFont::Serif, QFont::PreferDefault);
    } else {
      font = QFont("Courier");
      font.setStyleHint(QFont::TypeWriter, QFont::PreferDefault);
    }
    font.setPointSizeF(points);
  }
  if (fontSpec.size > 0) {
    // A positive size is in points for print and is enlarged by a third for the screen: 12 gives
    // 16 on the screen and 12 in print.
    font.setPointSizeF(screen ? fontSpec.size * 4.0 / 3.0 : fontSpec.size);
  } else {
    double points = font.pointSizeF();
    // A negative size is a percentage of the base font: -150 turns 12 points into 18 on the screen
    // and, after the factor below, 13.5 in print. A size of 0 keeps the base.
    if (fontSpec.size < 0) points *= -fontSpec.size / 100.0;
    if (!screen) points *= 3.0 / 4.0;
    // Qt reports -1 points for a font sized in pixels; such a font keeps the size it has.
    if (points > 0) font.setPointSizeF(points);
  }
  if (fontSpec.bold) font.setWeight(QFont::Bold);
  if (fontSpec.underline) font.setUnderline(true);
  if (fontSpec.italic) font.setItalic(true);
  if (fontSpec.strikeOut) font.setStrikeOut(true);
  return font;
}

// The point size rich text is laid out at: that of the default screen font.
double DefaultScreenPoints() { return Screen_GetFont(true, Screen_FontCode("")).pointSizeF(); }

// "code NUL text": false without a NUL.
bool SplitCode(const String& value, Gui_FontSpec& fontSpec, String& text) {
  const char* bytes = value.Data();
  if (!bytes) return false;
  // Only the first NUL splits. Later ones stay in the text, and it is by them that Screen_IsRich
  // then recognises markup.
  const void* nul = std::memchr(bytes, 0, value.ByteCount());
  if (!nul) return false;
  uint32_t at = static_cast<uint32_t>(static_cast<const char*>(nul) - bytes);
  fontSpec.Parse(std::string_view(bytes, at));
  text = String::FromBytes(bytes + at + 1, value.ByteCount() - at - 1);
  return true;
}

QString Markup(const String& value) {
  std::string html = Screen_BuildMarkup(value, 0);
  return QString::fromUtf8(html.data(), static_cast<qsizetype>(html.size()));
}

// A document laid out for measuring: margin 0, the font at the default screen size.
void Prepare(Screen_TextDocument& document, const QFont& font, QPaintDevice* device, double q) {
  // The device is set before the callers add any text, so the layout uses its resolution from the
  // start.
  if (device) document.documentLayout()->setPaintDevice(device);
  document.setDocumentMargin(0);
  QFont base = font;
  if (q > 0) base.setPointSizeF(q);
  document.setDefaultFont(base);
}

QPrinter* CurrentPrinter() { return Screen_GetPrinter(false); }

}  // namespace

Gui_FontSpec Screen_FontCode(std::string_view code) {
  Gui_FontSpec fontSpec;
  fontSpec.Parse(code);
  return fontSpec;
}

const QFont& Screen_GetFont(bool screen, const Gui_FontSpec& fontSpec) {
  auto& cache = Cache(screen);
  auto found = cache.find(fontSpec);
  // Entries of a std::map do not move and none is removed here, so the returned reference stays
  // valid as others are added. Screen_TextHeight relies on this: it holds one font while
  // DefaultScreenPoints may add another.
  if (found == cache.end()) found = cache.emplace(fontSpec, MakeFont(screen, fontSpec)).first;
  return found->second;
}

bool Screen_IsRich(const String& value, uint32_t offset) {
  // This covers an empty value and an offset past the end, where the unsigned subtraction below
  // would wrap round.
  if (!value.Data() || offset >= value.ByteCount()) return false;
  return std::memchr(value.Data() + offset, 0, value.ByteCount() - offset) != nullptr;
}

std::string Screen_BuildMarkup(const String& value, uint32_t offset) {
  std::string_view bytes;
  if (value.Data() && offset < value.ByteCount()) bytes = std::string_view(value.Data() + offset, value.ByteCount() - offset);
  // The value is a tag, a NUL and its content; anything after a second NUL is dropped. "p
  // align=right" with "Hi" becomes "<p align=right>Hi</p>", and "br" without content becomes
  // "<br/>". Tag and content go in as they are, so the content can hold markup of its own.
  size_t nul = bytes.find('\0');
  std::string_view tag = bytes.substr(0, nul);
  std::string_view content;
  if (nul != std::string_view::npos) {
    content = bytes.substr(nul + 1);
    content = content.substr(0, content.find('\0'));
  }
  std::string html = "<";
  html += tag;
  if (content.empty()) {
    html += "/>\n";
    return html;
  }
  // The closing tag takes only the leading letters and digits, which leaves the attributes out.
  // The cast matters because isalnum is undefined for negative char values.
  size_t name = 0;
  while (name < tag.size() && std::isalnum(static_cast<unsigned char>(tag[name]))) ++name;
  html += ">";
  html += content;
  html += "</";
  html += tag.substr(0, name);
  html += ">\n";
  return html;
}

QVariant Screen_LoadResource(const QUrl& url) {
  AutoUnlocker frame;
  QByteArray name = url.toString().toLatin1();
  std::string key(name.constData(), static_cast<size_t>(name.size()));
  uint32_t sections = Run_GetImageSectionCount(key);
  if (sections == 0) return QVariant();
  std::string joined;
  // Sections count from 1 and are joined in order. One that is null or cannot be appended gives up
  // the whole image, so a partial one is never decoded.
  for (uint32_t section = 1; section <= sections; ++section) {
    String part = Run_GetImageSectionContent(key, section);
    if (part.IsNull() || !Screen_AppendImagePart(joined, part.Data(), part.ByteCount())) return QVariant();
  }
  // The application's bytes are outside input: decoded here, under the pixel limit.
  QImage image = Screen_DecodeImage(joined);
  return image.isNull() ? QVariant() : QVariant(image);
}

QVariant Screen_TextDocument::loadResource(int type, const QUrl& name) {
  if (type == QTextDocument::ImageResource) {
    QVariant image = Screen_LoadResource(name);
    if (image.isValid()) return image;
    // One transparent pixel: without an image Qt's image handler reads the name as a local file.
    QImage pixel(1, 1, QImage::Format_ARGB32);
    // A new QImage has undefined pixels until it is filled.
    pixel.fill(Qt::transparent);
    return QVariant(pixel);
  }
  // Valid and empty, so that the document does not go on to read a file.
  return QVariant(QByteArray());
}

namespace {

bool IsApplicationImage(const QString& name) {
  QByteArray key = name.toLatin1();
  AutoUnlocker frame;
  // Only the presence of sections is tested. A name whose bytes later fail to decode still counts,
  // and loadResource then supplies the transparent pixel for it.
  return Run_GetImageSectionCount(std::string(key.constData(), static_cast<size_t>(key.size()))) > 0;
}

template <typename Format>
bool DropBackgroundImage(Format& format) {
  // The result tells the callers whether to write the format back, so untouched parts of the
  // document are not set again.
  if (!format.hasProperty(QTextFormat::BackgroundImageUrl)) return false;
  format.clearProperty(QTextFormat::BackgroundImageUrl);
  return true;
}

void CleanFrames(QTextFrame* frame) {
  QTextFrameFormat format = frame->frameFormat();
  if (DropBackgroundImage(format)) frame->setFrameFormat(format);
  // Cell formats are not part of the table's frame format and need their own pass. A cell spanning
  // several places comes up once for each, but after the first its property is gone.
  if (auto* table = qobject_cast<QTextTable*>(frame)) {
    for (int row = 0; row < table->rows(); ++row)
      for (int column = 0; column < table->columns(); ++column) {
        QTextTableCell cell = table->cellAt(row, column);
        QTextCharFormat cellFormat = cell.format();
        if (DropBackgroundImage(cellFormat)) cell.setFormat(cellFormat);
      }
  }
  for (QTextFrame* child : frame->childFrames()) CleanFrames(child);
}

}  // namespace

QString Screen_SafeRichText(const QString& html) {
  Screen_TextDocument document;
  document.setHtml(html);
  // Frames and tables are done before the walk below, which sees only blocks and the fragments in
  // them.
  CleanFrames(document.rootFrame());
  // Formats are collected first and set after the walk: setting one merges
  // fragments of the block being walked, and the walk's iterator would go on
  // over freed ones.
  struct Span {
    int position, length;
    QTextCharFormat format;
  };
  std::vector<Span> spans;
  // Positions are enough to find the blocks again, because setting formats does not change the
  // length of the text.
  std::vector<std::pair<int, QTextBlockFormat>> blocks;   // by position
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    QTextBlockFormat blockFormat = block.blockFormat();
    if (DropBackgroundImage(blockFormat)) blocks.emplace_back(block.position(), blockFormat);
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      QTextFragment fragment = it.fragment();
      QTextCharFormat format = fragment.charFormat();
      bool changed = DropBackgroundImage(format);
      if (format.isImageFormat()) {
        QTextImageFormat image = format.toImageFormat();
        // A name that is no local path and that no loader reads.
        if (!IsApplicationImage(image.name())) image.setName(QStringLiteral("about:blank")), changed = true;
        format = image;
      }
      if (changed) spans.push_back({fragment.position(), fragment.length(), format});
    }
  }
  for (const auto& [position, format] : blocks) QTextCursor(document.findBlock(position)).setBlockFormat(format);
  for (const Span& span : spans) {
    QTextCursor cursor(&document);
    cursor.setPosition(span.position);
    cursor.setPosition(span.position + span.length, QTextCursor::KeepAnchor);
    // This replaces the whole character format, which is why each span carries a full copy and not
    // just the change. The selection runs up to but not including position + length: 5 and 3 cover
    // characters 5 to 7.
    cursor.setCharFormat(span.format);
  }
  return document.toHtml();
}

namespace {

// A measure in pixels as the unsigned result: a huge font can lay a document
// out taller than 2^32 pixels, and a negative or NaN measure is none.
uint32_t ToMeasure(double pixels) {
  // Written as a negation because every comparison with NaN is false, so NaN lands here too. The
  // limit below is tested before the cast, as converting a double out of range is undefined.
  if (!(pixels > 0)) return 0;
  if (pixels >= static_cast<double>(UINT32_MAX)) return UINT32_MAX;
  return static_cast<uint32_t>(pixels);
}

}  // namespace

uint32_t Screen_TextWidth(const QFont& font, const String& value, QPaintDevice* device) {
  if (Screen_IsRich(value, 0)) {
    double q = DefaultScreenPoints(), p = font.pointSizeF();
    Screen_TextDocument document;
    Prepare(document, font, device, q);
    document.setHtml(Markup(value));
    // The document is laid out at the default size q and the result scaled to the font's size p:
    // an ideal width of 90 at 12 points gives 120 for a font of 16.
    return ToMeasure(document.idealWidth() * p / q);
  }
  QString text = value.ToQString();
  QFontMetrics metrics = device ? QFontMetrics(font, device) : QFontMetrics(font);
  // Glyphs can reach beyond their advance, as slanted ones do, so the larger of the two widths
  // counts. The extra pixel makes an empty text 1 wide.
  return static_cast<uint32_t>(std::max(metrics.horizontalAdvance(text) + 1, metrics.boundingRect(text).width() + 1));
}

uint32_t Screen_TextHeight(bool screen, const String& value, uint32_t width, QPaintDevice* device) {
  Gui_FontSpec fontSpec;
  String text;
  // A value without a font code has no height, not even that of an empty line.
  if (!SplitCode(value, fontSpec, text)) return 0;
  const QFont& font = Screen_GetFont(screen, fontSpec);
  if (Screen_IsRich(text, 0)) {
    double q = DefaultScreenPoints(), p = font.pointSizeF();
    Screen_TextDocument document;
    Prepare(document, font, device, q);
    document.setTextWidth(width);
    document.setHtml(Markup(text));
    return ToMeasure(document.size().height() * p / q);
  }
  QFontMetrics metrics = device ? QFontMetrics(font, device) : QFontMetrics(font);
  // The height of ten million only keeps the box from limiting the text; the width alone decides
  // where words wrap.
  QRect box = metrics.boundingRect(QRect(0, 0, static_cast<int>(width), 10000000), Qt::TextWordWrap, text.ToQString());
  return static_cast<uint32_t>(std::max(0, box.height()));
}

namespace {

uint32_t LineHeight(const QFont& font, QPaintDevice* device) {
  QFontMetrics metrics = device ? QFontMetrics(font, device) : QFontMetrics(font);
  return static_cast<uint32_t>(std::max(0, metrics.height() + metrics.leading()));
}

uint32_t CharWidth(const QFont& font, QPaintDevice* device) {
  QFontMetricsF metrics = device ? QFontMetricsF(font, device) : QFontMetricsF(font);
  // The result is in thousandths of a pixel but is cut to whole pixels first: an advance of 7.8
  // gives 7000.
  return ToMeasure(std::floor(metrics.horizontalAdvance(QChar('x'))) * 1000);
}

}  // namespace

uint32_t Screen_LineHeight(const Gui_FontSpec& fontSpec) { return LineHeight(Screen_GetFont(true, fontSpec), nullptr); }
uint32_t Screen_CharWidth(const Gui_FontSpec& fontSpec) { return CharWidth(Screen_GetFont(true, fontSpec), nullptr); }
uint32_t Screen_MeasureWidth(const Gui_FontSpec& fontSpec, const String& value) {
  return Screen_TextWidth(Screen_GetFont(true, fontSpec), value, nullptr);
}
uint32_t Screen_MeasureHeight(const String& value, uint32_t width) {
  return Screen_TextHeight(true, value, width, nullptr);
}
// The printer functions take their fonts from the print cache and measure on the current printer;
// a null printer would fall back to metrics without a device.
uint32_t Printer_LineHeight(const Gui_FontSpec& fontSpec) { return LineHeight(Screen_GetFont(false, fontSpec), CurrentPrinter()); }
uint32_t Printer_CharWidth(const Gui_FontSpec& fontSpec) { return CharWidth(Screen_GetFont(false, fontSpec), CurrentPrinter()); }
uint32_t Printer_MeasureWidth(const Gui_FontSpec& fontSpec, const String& value) {
  return Screen_TextWidth(Screen_GetFont(false, fontSpec), value, CurrentPrinter());
}
uint32_t Printer_MeasureHeight(const String& value, uint32_t width) {
  return Screen_TextHeight(false, value, width, CurrentPrinter());
}

String Screen_ElideText(const String& value, uint32_t width) {
  Gui_FontSpec fontSpec;
  String text;
  if (!SplitCode(value, fontSpec, text)) return String();
  QFontMetrics metrics(Screen_GetFont(true, fontSpec));
  // The text comes back without its font code and is shortened as plain text, even if it holds
  // markup. A text that fits the width in pixels is returned whole.
  return String::FromQString(metrics.elidedText(text.ToQString(), Qt::ElideRight, static_cast<int>(width)));
}
