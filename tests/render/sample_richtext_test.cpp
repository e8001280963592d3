// The sample's rich text edit: its three notes shown from the application's elements, drawn in the
// main window, and an edit written back through Control_ChangeText.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMainWindow>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <fstream>
#include <sstream>
#include <string>

#include "render/control_richtext.h"
#include "render/guitest.h"

namespace {

std::string Sample() {
  std::ifstream in(std::string(ZUV_SOURCE_DIR) + "/samples/sample.txt");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

QMainWindow* TheMainWindow() {
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* window = qobject_cast<QMainWindow*>(widget)) return window;
  return nullptr;
}

TEST(SampleRichTextTest, TheNotesAreShownDrawnAndEditedThroughTheApplication) {
  GuiTest_InChild([] {
    GuiApp app(Sample(), {"WINDOW"});
    app.Pump();
    QMainWindow* window = TheMainWindow();
    ASSERT_NE(nullptr, window);
    auto* rich = window->findChild<Control_RichTextEditInstance*>();
    ASSERT_NE(nullptr, rich);
    QTextDocument* document = rich->document();
    ASSERT_EQ(3, document->blockCount());
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(QStringLiteral("A rich note, number %1").arg(i + 1), document->findBlockByNumber(i).text());
    // "rich" is bold: its fragment's weight.
    QTextCursor cursor(document);
    cursor.setPosition(4);
    EXPECT_GE(cursor.charFormat().fontWeight(), QFont::Bold);
    EXPECT_FALSE(rich->isReadOnly());

    // Drawn in the window: the first note's text makes dark pixels inside the control.
    QImage image = window->grab(QRect(rich->mapTo(window, QPoint(0, 0)), rich->size())).toImage();
    int dark = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) dark += qGray(image.pixel(x, y)) < 96;
    EXPECT_GT(dark, 50) << GuiTest_SaveImage(image, "sample_richtext");

    // A character typed into the second note comes back as that note's element; the document stays.
    cursor.setPosition(document->findBlockByNumber(1).position() + 1);
    rich->setTextCursor(cursor);
    QTest::keyClick(rich, Qt::Key_X);
    int typed = rich->textCursor().position();
    app.Pump();
    EXPECT_EQ(0, rich->Pending());
    EXPECT_EQ(QStringLiteral("Ax rich note, number 2"), document->findBlockByNumber(1).text());
    EXPECT_EQ(typed, rich->textCursor().position());
  });
}

}  // namespace
