// Files dropped onto a box of a real application: local files, virtual files written to temporary
// folders, refusals, and the trace in "warnings.log".
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

#include <memory>
#include <string>
#include <vector>

#include "render/containerapp.h"
#include "render/control_container.h"
#include "render/control_drop.h"
#include "render/control_factory.h"
#include "render/guitest.h"

namespace {

// Sends synthetic drag and drop events to a box control and checks what the application receives
// and what the warnings log records. DropFixture holds the application and the box; a test fills a
// QMimeData, passes it to Enter and then to Drop, and reads the delivered paths with Consumed.
// Drop pumps the application, so Consumed is current once it returns. Real files come as urls,
// while virtual files come as a descriptor block built by Descriptor plus contents under a second
// format. The last test calls the descriptor parsing functions directly, without a box.
const QString kDescriptor = QStringLiteral("application/x-qt-windows-mime;value=\"FileGroupDescriptor\"");
const QString kContents = QStringLiteral("application/x-qt-windows-mime;value=\"FileContents\"");

// A file group descriptor of the names, each in its 332-byte slot after the count.
QByteArray Descriptor(const std::vector<std::string>& names) {
  // Two names give 4 + 2 * 332 = 668 bytes, zero wherever no name is written.
  QByteArray bytes(4 + 332 * static_cast<int>(names.size()), '\0');
  // Only the lowest byte of the count is written, which is enough for up to 255 names.
  bytes[0] = static_cast<char>(names.size());
  // A name starts 72 bytes into its slot, so the first is at 76 and the second at 408. That leaves
  // 260 bytes to the end of the slot; names must be shorter to keep a closing zero and stay out of
  // the next slot.
  for (size_t i = 0; i < names.size(); ++i)
    bytes.replace(static_cast<qsizetype>(76 + 332 * i), static_cast<qsizetype>(names[i].size()),
                  QByteArray::fromStdString(names[i]));
  return bytes;
}

struct DropFixture {
  // Declared before the box widget, so the application is destroyed after it.
  std::unique_ptr<GuiApp> app = StartContainers();
  Recno_Ref box = ContainerTest_Object(2, 0, 1);
  std::unique_ptr<Control_BoxInstance> instance{
      dynamic_cast<Control_BoxInstance*>(Control_Create(box, false, nullptr, true))};

  DropFixture() {
    instance->resize(100, 100);
    instance->show();
    app->Pump();
  }
  bool Enter(QMimeData& data, Qt::DropActions actions = Qt::CopyAction) {
    QDragEnterEvent enter(QPoint(5, 5), actions, &data, Qt::LeftButton, Qt::NoModifier);
    // The flag is cleared before sending, so a true result can come only from the handling of the
    // event.
    enter.setAccepted(false);
    QCoreApplication::sendEvent(instance.get(), &enter);
    return enter.isAccepted();
  }
  bool Drop(QMimeData& data, Qt::DropActions actions = Qt::CopyAction) {
    QDropEvent drop(QPointF(5, 5), actions, &data, Qt::LeftButton, Qt::NoModifier);
    drop.setAccepted(false);
    QCoreApplication::sendEvent(instance.get(), &drop);
    // The pump lets the application process the drop before the caller reads "consumed" or the
    // log.
    app->Pump();
    return drop.isAccepted();
  }
  std::string Consumed() { return ControlTest_Text(*app, "consumed", box); }
  // Counts occurrences in the whole log since the fixture started, so numbers add up over several
  // drops in one test.
  int Logged(const std::string& text) {
    std::string log = app->Warnings();
    int n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }
};

TEST(FileDropTest, TwoLocalFilesAreOneEventOfPathsJoinedByZeroBytes) {
  GuiTest_InChild([] {
    DropFixture fixture;
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a")), QUrl::fromLocalFile(QStringLiteral("/tmp/b"))});
    EXPECT_TRUE(fixture.Enter(data));
    // The repeated enter is accepted again but must not add a second log entry.
    EXPECT_TRUE(fixture.Enter(data));
    EXPECT_EQ(1, fixture.Logged("with types"));   // the highlight was on already
    EXPECT_TRUE(fixture.Drop(data));
    // The length 13 is 6 + 1 + 6. It has to be given, because a string built from the literal
    // alone would end at the zero byte.
    EXPECT_EQ(std::string("/tmp/a\0/tmp/b", 13), fixture.Consumed());
    EXPECT_EQ(1, fixture.Logged("with local file /tmp/b"));
  });
}

TEST(FileDropTest, MovesWebUrlsAndUnknownTypesAreRefusedAtEnter) {
  GuiTest_InChild([] {
    DropFixture fixture;
    QMimeData local;
    local.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a"))});
    EXPECT_FALSE(fixture.Enter(local, Qt::MoveAction));
    EXPECT_EQ(1, fixture.Logged("with proposed action != Copy"));
    QMimeData web;
    web.setUrls({QUrl(QStringLiteral("http://example.com/a b"))});
    EXPECT_FALSE(fixture.Enter(web));
    // The url is logged in its encoded form, so the space appears as %20.
    EXPECT_EQ(1, fixture.Logged("with url that is not local file http://example.com/a%20b"));
    QMimeData text;
    text.setText(QStringLiteral("words"));
    EXPECT_FALSE(fixture.Enter(text));
    EXPECT_EQ(1, fixture.Logged("with unsupported types text/plain"));
    EXPECT_EQ(0, fixture.Logged("with types"));
    // A move dropped all the same is not taken.
    EXPECT_FALSE(fixture.Drop(local, Qt::MoveAction));
    EXPECT_EQ("", fixture.Consumed());
  });
}

TEST(FileDropTest, VirtualFilesAreWrittenToTemporaryFoldersUnderTheirLastNamePart) {
  GuiTest_InChild([] {
    DropFixture fixture;
    QMimeData data;
    // The descriptor's format carries an index, which the contents format takes over.
    data.setData(kDescriptor + QStringLiteral(";index=0"), Descriptor({"dir\\sub/report.txt"}));
    // The contents are stored under the same index suffix as the descriptor; the delivered file
    // can hold "contents" only if the box looks there.
    data.setData(kContents + QStringLiteral(";index=0"), QByteArray("contents"));
    EXPECT_TRUE(fixture.Enter(data));
    EXPECT_TRUE(fixture.Drop(data));
    QString path = QString::fromStdString(fixture.Consumed());
    EXPECT_EQ(QStringLiteral("report.txt"), QFileInfo(path).fileName());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QByteArray("contents"), file.readAll());
    EXPECT_EQ(1, fixture.Logged("extracted filename dir\\sub/report.txt"));
    EXPECT_EQ(1, fixture.Logged("created temporary file"));
    // The folders go at shut-down.
    QString folder = QFileInfo(path).path();
    EXPECT_TRUE(QDir(folder).exists());
    // The box goes before the application, the same order as in the fixture's own destruction. The
    // fixture's helpers must not be called after this.
    fixture.instance.reset();
    fixture.app.reset();
    EXPECT_FALSE(QDir(folder).exists());
  });
}

TEST(FileDropTest, EveryFileOfAGroupIsDelivered) {
  GuiTest_InChild([] {
    DropFixture fixture;
    QMimeData data;
    // This descriptor format has no index, so the contents are found by the position of each name:
    // 0 for one.txt, 1 for two.txt.
    data.setData(kDescriptor, Descriptor({"one.txt", "two.txt"}));
    data.setData(kContents + QStringLiteral(";index=0"), QByteArray("1"));
    data.setData(kContents + QStringLiteral(";index=1"), QByteArray("2"));
    EXPECT_TRUE(fixture.Enter(data));
    EXPECT_TRUE(fixture.Drop(data));
    std::string consumed = fixture.Consumed();
    // A single zero byte separates the two paths, and the second runs to the end of the text.
    size_t zero = consumed.find('\0');
    ASSERT_NE(std::string::npos, zero);
    EXPECT_EQ("one.txt", QFileInfo(QString::fromStdString(consumed.substr(0, zero))).fileName().toStdString());
    EXPECT_EQ("two.txt", QFileInfo(QString::fromStdString(consumed.substr(zero + 1))).fileName().toStdString());
  });
}

TEST(FileDropTest, NamesThatCannotBeAFileGiveNoFileAndNoEvent) {
  GuiTest_InChild([] {
    struct Case {
      const char* name;
      QByteArray descriptor;
    };
    // Names start at byte 76, so an array of 76 bytes holds none. For "a/.." the last part is
    // "..", and for "a/" it is empty.
    const Case kCases[] = {
        {"short", QByteArray(76, '\1')},   // shorter than 77 bytes: an empty name
        {"dot-dot", Descriptor({"a/.."})},
        {"directory", Descriptor({"a/"})},
        {"control character", Descriptor({"bad\nname"})},
    };
    DropFixture fixture;
    int n = 0;
    for (const Case& c : kCases) {
      SCOPED_TRACE(c.name);
      ++n;
      QMimeData data;
      data.setData(kDescriptor, c.descriptor);
      data.setData(kContents, QByteArray("x"));
      // The enter is accepted because the formats are right; the bad name matters only at the
      // drop.
      EXPECT_TRUE(fixture.Enter(data));
      EXPECT_FALSE(fixture.Drop(data));
      EXPECT_EQ("", fixture.Consumed());
      // The fixture and its log are shared by the cases, so after the n-th case each message has
      // appeared n times.
      EXPECT_EQ(n, fixture.Logged("cannot create temporary file"));
      EXPECT_EQ(n, fixture.Logged("null dropEvent"));
      EXPECT_EQ(n, fixture.Logged("urls size 0"));
    }
  });
}

TEST(FileDropTest, DescriptorCountsAreCheckedAgainstTheBytes) {
  struct Case {
    QByteArray bytes;
    uint32_t count;
  };
  QByteArray lying = Descriptor({"a", "b"});
  lying[0] = 100;   // claims a hundred descriptors
  // The array that claims 100 descriptors is 668 bytes long and has room for two, so the result is
  // 2. Three bytes are too few even for the count field, yet give 1; only the empty array gives 0.
  const Case kCases[] = {{QByteArray(), 0}, {QByteArray(3, '\0'), 1}, {Descriptor({"a"}), 1},
                         {Descriptor({"a", "b"}), 2}, {lying, 2}};
  for (const Case& c : kCases) EXPECT_EQ(c.count, Control_DescriptorCount(c.bytes));
  EXPECT_EQ(QStringLiteral("b"), Control_DescriptorName(Descriptor({"a", "b"}), 1));
  // Index 1 would start at byte 408, past the end of a 336-byte array, and gives an empty name.
  EXPECT_EQ(QString(), Control_DescriptorName(Descriptor({"a"}), 1));
}

}  // namespace
