// Fonts from font codes, the rich text markup and text measurement.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QTextBlock>
#include <QTextDocument>
#include <QUrl>

#include <cmath>
#include <cstdint>

#include "render/fonts.h"
#include "render/panetest.h"

namespace {

class FontsTest : public testing::Test {
 protected:
  void SetUp() override { PaneTest_EnsureApplication(); }
  AutoUnlocker frame_;
};

String Bytes(const char* text, size_t length) { return String::FromBytes(text, static_cast<uint32_t>(length)); }

TEST_F(FontsTest, ExplicitSizesArePrinterPointsAndRelativeSizesFollowTheScreenDefault) {
  double base = QApplication::font("QAbstractItemView").pointSizeF();
  struct Case {
    const char* code;
    double screen, print;
  } cases[] = {
      {"12", 16, 12},
      {"", base, base * 0.75},
      {"150%", base * 1.5, base * 1.125},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(c.screen, Screen_GetFont(true, Screen_FontCode(c.code)).pointSizeF()) << c.code;
    EXPECT_DOUBLE_EQ(c.print, Screen_GetFont(false, Screen_FontCode(c.code)).pointSizeF()) << c.code;
  }
  // Built once: the same font object each time.
  EXPECT_EQ(&Screen_GetFont(true, Screen_FontCode("12")), &Screen_GetFont(true, Screen_FontCode("12")));
}

TEST_F(FontsTest, FamilyCodesAndLettersSetTheFontsFamilyHintAndStyle) {
  QFont serif = Screen_GetFont(true, Screen_FontCode("SE"));
  EXPECT_EQ("Times", serif.family());
  EXPECT_EQ(QFont::Serif, serif.styleHint());
  QFont fixed = Screen_GetFont(true, Screen_FontCode("NP"));
  EXPECT_EQ("Courier", fixed.family());
  EXPECT_EQ(QFont::TypeWriter, fixed.styleHint());
  QFont sans = Screen_GetFont(true, Screen_FontCode("SS"));
  EXPECT_EQ(QApplication::font("QAbstractItemView").family(), sans.family());
  EXPECT_EQ(QFont::SansSerif, sans.styleHint());
  EXPECT_DOUBLE_EQ(QApplication::font("QAbstractItemView").pointSizeF(), sans.pointSizeF());
  QFont styled = Screen_GetFont(true, Screen_FontCode("BUIC"));
  EXPECT_EQ(QFont::Bold, styled.weight());
  EXPECT_TRUE(styled.underline() && styled.italic() && styled.strikeOut());
}

TEST_F(FontsTest, TheRichFormBecomesOneElementAndALineFeed) {
  struct Case {
    std::string value, html;
  } cases[] = {
      {std::string("b\0bold", 6), "<b>bold</b>\n"},
      {std::string("br\0", 3), "<br/>\n"},
      {std::string("p style=\"color:red\"\0text", 24), "<p style=\"color:red\">text</p>\n"},
      {std::string("i\0one\0two", 9), "<i>one</i>\n"},   // the content ends at the next NUL
  };
  for (const Case& c : cases) {
    String value = Bytes(c.value.data(), c.value.size());
    EXPECT_TRUE(Screen_IsRich(value, 0));
    EXPECT_EQ(c.html, Screen_BuildMarkup(value, 0));
  }
  EXPECT_FALSE(Screen_IsRich(String::FromCString("plain"), 0));
  // From an offset: the measured form's text after the font code.
  EXPECT_FALSE(Screen_IsRich(Bytes("12\0x", 4), 3));
}

TEST_F(FontsTest, MeasuringFollowsTheFontsMetricsAndNeedsTheCodeSeparator) {
  Gui_FontSpec fontSpec = Screen_FontCode("12");
  QFontMetrics metrics(Screen_GetFont(true, fontSpec));
  EXPECT_EQ(static_cast<uint32_t>(metrics.height() + metrics.leading()), Screen_LineHeight(fontSpec));
  EXPECT_EQ(static_cast<uint32_t>(QFontMetricsF(Screen_GetFont(true, fontSpec)).horizontalAdvance('x')) * 1000,
            Screen_CharWidth(fontSpec));
  String text = String::FromCString("Hello");
  EXPECT_EQ(static_cast<uint32_t>(std::max(metrics.horizontalAdvance("Hello"), metrics.boundingRect("Hello").width()) + 1),
            Screen_MeasureWidth(fontSpec, text));
  EXPECT_EQ(0u, Screen_MeasureHeight(text, 100));
  EXPECT_TRUE(Screen_ElideText(text, 100).IsNull());
  // Wrapped to a narrow width, plain text grows by lines.
  String measured = Bytes("12\0one two three four", 21);
  uint32_t oneLine = Screen_MeasureHeight(measured, 10000), narrow = Screen_MeasureHeight(measured, 30);
  EXPECT_EQ(static_cast<uint32_t>(metrics.height()), oneLine);
  EXPECT_GT(narrow, 2 * oneLine);
  String elided = Screen_ElideText(measured, 40);
  EXPECT_LT(elided.ByteCount(), 18u);
  // Rich text measures its laid-out document: bold is wider than nothing.
  EXPECT_GT(Screen_MeasureWidth(fontSpec, Bytes("b\0bold", 6)), 5u);
}

// A font code of the largest size lays rich text out billions of pixels
// tall and wide: the measures saturate instead of wrapping to a small number.
TEST_F(FontsTest, MeasuresBeyondTheUnsignedRangeSaturate) {
  Gui_FontSpec huge = Screen_FontCode("2147483647");
  EXPECT_EQ(UINT32_MAX, Screen_MeasureHeight(Bytes("2147483647\0b\0x", 14), 100));
  EXPECT_EQ(UINT32_MAX, Printer_MeasureHeight(Bytes("2147483647\0b\0x", 14), 100));
  EXPECT_EQ(UINT32_MAX, Screen_MeasureWidth(huge, Bytes("b\0wide", 7)));
  QFontMetricsF metrics(Screen_GetFont(true, huge));
  double charWidth = std::floor(metrics.horizontalAdvance(QChar('x'))) * 1000;
  EXPECT_EQ(charWidth >= UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(charWidth), Screen_CharWidth(huge));
}

}  // namespace

// Rich text from outside names no file a widget could read: a QLabel given
// the cleaned markup loads neither the image nor the background, and the
// markup it keeps still shows.
TEST_F(FontsTest, SafeRichTextTakesOutEveryResourceTheApplicationDoesNotHold) {
  std::string image = "safe-rich-text.png";  // in the test's own data directory
  QImage red(200, 150, QImage::Format_RGB32);
  red.fill(Qt::red);
  ASSERT_TRUE(red.save(QString::fromStdString(image)));
  QString absolute = QUrl::fromLocalFile(QFileInfo(QString::fromStdString(image)).absoluteFilePath()).toString();
  const QString cases[] = {
      "<html><img src=\"" + absolute + "\"></html>",
      "<html><img src=\"safe-rich-text.png\"></html>",
      "<html><table><tr><td background=\"safe-rich-text.png\">x</td></tr></table></html>",
      "<html><p style=\"background-image:url(safe-rich-text.png)\">x</p></html>",
      // A span that changes format inside its block: its fragment merges with the one before once cleaned.
      "a<span style=\"background-image:url(safe-rich-text.png)\">t</span>",
      "a<span style=\"background-image:url(safe-rich-text.png)\">t</span><span "
      "style=\"background-image:url(safe-rich-text.png)\">u</span>b<img src=\"safe-rich-text.png\">c",
  };
  for (const QString& html : cases) {
    QLabel safe;
    safe.setTextFormat(Qt::RichText);
    QString cleaned = Screen_SafeRichText(html);
    safe.setText(cleaned);
    EXPECT_FALSE(cleaned.contains("safe-rich-text")) << cleaned.toStdString();
    EXPECT_LT(safe.sizeHint().height(), 100) << html.toStdString();
  }
  EXPECT_GE(QLabel(cases[0]).sizeHint().height(), 150);  // the fixture would show
  QTextDocument merged;
  merged.setHtml(Screen_SafeRichText(cases[5]));
  EXPECT_EQ("atub\xEF\xBF\xBC" "c", merged.toPlainText().toStdString());  // the image stays, named about:blank
  QString bold = Screen_SafeRichText("<html><b>bold</b> text</html>");
  QTextDocument document;
  document.setHtml(bold);
  EXPECT_EQ("bold text", document.toPlainText().toStdString());
  EXPECT_EQ(QFont::Bold, document.begin().begin().fragment().charFormat().fontWeight());
}
