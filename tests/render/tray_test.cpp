// The run's tray icon: made at the set-up with a visual interface, its menu from the application's
// row, its images with the count, the notifications shown through it and their clicks.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <QPointer>

#include <algorithm>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "main/run.h"
#include "platform/setup.h"
#include "render/guitest.h"
#include "render/menu.h"
#include "render/native.h"
#include "render/windowapp.h"
#include "runtime/columnrt.h"
#include "runtime/holderrt.h"
#include "type/change.h"

namespace {

// What the run set on its tray icon.
struct FakeTray final : Run_TrayIcon {
  ~FakeTray() override;
  void SetIcon(const QIcon& i) override {
    icon = i;
    ++icons;
  }
  void SetContextMenu(QMenu* m) override {
    menu = m;
    if (m && menus++ == 0) firstMenuInSetUp = !Logged("Setting critical memory limit");
  }
  // Whether the run's log holds the line yet.
  static bool Logged(const char* line) {
    std::ifstream in(Setup_GetDataDirectory() + "/warnings.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str().find(line) != std::string::npos;
  }
  void SetVisible(bool v) override { visible = v; }
  void ShowMessage(const QString& title, const QString& text) override {
    messages.emplace_back(title.toStdString(), text.toStdString());
  }
  QIcon icon;
  int icons = 0;
  QPointer<QMenu> menu;
  int menus = 0;
  bool firstMenuInSetUp = false;   // the first menu came before the set-up's last log line
  bool visible = false;
  std::vector<std::pair<std::string, std::string>> messages;
};
FakeTray* fake = nullptr;
bool fakeDeleted = false;
FakeTray::~FakeTray() {
  fake = nullptr;
  fakeDeleted = true;
}
Run_TrayIcon* MakeFake() { return fake = new FakeTray; }

// The window tests' application (menus are naturals of "menu"; the application record is a
// natural, the launch row) with the tray's members as free columns of the application, their
// setters, the click method and the notification.
std::string TrayApplication(bool picturing = true, bool menuAtStart = false) {
  std::string text = WindowTest_Application() + R"(
  gNullM: node 64 ref nat ref menu
  trayMenu: node 78 ref gNullM str "TrayMenu"
  node 69 ref trayMenu str "Application_SystemTrayMenu"
  gNullN: node 64 ref nat ref nat
  trayCount: node 78 ref gNullN str "TrayCount"
  node 69 ref trayCount str "Application_SystemTrayCount"
  gm: node 23 ref nat ref menu
  gmK: node 88 ref gm
  gmV: node 89 ref gm
  setTrayMenu: node 206 ref gmK ref trayMenu ref gmV
  gn: node 23 ref nat ref nat
  gnK: node 88 ref gn
  gnV: node 89 ref gn
  setTrayCount: node 206 ref gnK ref trayCount ref gnV
  carg: node 23 ref nat ref s
  cfirst: node 88 ref carg
  csecond: node 89 ref carg
  noclicked: node 64 ref nat ref s
  clicked: node 78 ref noclicked str "Clicked"
  click: node 206 ref cfirst ref clicked ref csecond
  node 196 ref click str "Application_SystemTrayIconMessageClicked"
  tss: node 23 ref s ref s
  notify: node 197 ref tss str "Run::ShowSystemTrayIconMessage"
)";
  if (menuAtStart) {
    const std::string none = "gNullM: node 64 ref nat ref menu";
    text.replace(text.find(none), none.size(), "gNullM: node 84 ref nat ref menu nat 1");
  }
  if (!picturing) {
    const std::string on = "picturing: node 83 ref nat ref b";
    text.replace(text.find(on), on.size(), "picturing: node 82 ref nat ref b");
  }
  return text;
}

Recno_Ref MenuObject(GuiApp& app, uint32_t n) { return app.Holder("menu")->MakeNatural(n); }
// The free column's value at the launch row becomes null (an assignment method leaves a null alone).
bool SetNull(GuiApp& app, const char* column) {
  AutoUnlocker frame;
  int32_t state = -1;
  Change change = Change::MakeReplace(Change::REPLACE, Recno_Ref());
  app.Column(column)->Changed(app.LaunchRow(), state, change);
  return true;
}
// 0 makes the values null.
bool SetTrayMenu(GuiApp& app, uint32_t menu) {
  if (!menu) return SetNull(app, "trayMenu");
  AutoUnlocker frame;
  return app.Invoke("setTrayMenu", app.Holder("gm")->MakePair(app.LaunchRow(), MenuObject(app, menu)));
}
bool SetTrayCount(GuiApp& app, uint32_t count) {
  if (!count) return SetNull(app, "trayCount");
  AutoUnlocker frame;
  return app.Invoke("setTrayCount",
                    app.Holder("gn")->MakePair(app.LaunchRow(), app.Holder("nat")->MakeNatural(count)));
}
bool SetMenu(GuiApp& app, uint32_t menu, const std::vector<std::pair<uint32_t, const char*>>& items) {
  AutoUnlocker frame;
  Recno_Ref object = MenuObject(app, menu);
  if (!app.Invoke("setItemCount", app.Holder("mn")->MakePair(object, app.Holder("nat")->MakeNatural(items.size()))))
    return false;
  for (uint32_t i = 0; i < items.size(); ++i) {
    Recno_Ref item = MenuObject(app, items[i].first);
    Recno_Ref at = app.Holder("mn")->MakePair(object, app.Holder("nat")->MakeNatural(i + 1));
    if (!app.Invoke("setItemAt", app.Holder("mnm")->MakePair(at, item))) return false;
    if (!app.Invoke("setMenuText", app.Holder("ms")->MakePair(item, app.Holder("s")->MakeString(String::FromCString(items[i].second)))))
      return false;
  }
  return true;
}
// The texts of the items as the opened menu shows them.
std::vector<std::string> Texts(QMenu* menu) {
  Q_EMIT menu->aboutToShow();
  Q_EMIT menu->aboutToHide();
  std::vector<std::string> texts;
  for (QAction* action : menu->actions()) texts.push_back(action->text().toStdString());
  return texts;
}
std::string Clicked(GuiApp& app) {
  AutoUnlocker frame;
  int32_t state = 0;
  const Recno_Ref value = app.Column("clicked")->GetValueState(app.LaunchRow(), nullptr, state);
  return value ? value->StringValue().ToStd() : std::string();
}

TEST(TrayTest, TheIconShowsTheMenuOfItsRowHidesWithoutOneAndGoesAtTheShutDown) {
  GuiTest_InChild([] {
    Run_SetTrayIconFactory(MakeFake);
    {
      GuiApp app(TrayApplication());
      ASSERT_TRUE(fake);
      EXPECT_TRUE(Run_HasTrayIcon());
      EXPECT_FALSE(fake->visible);   // no menu row yet
      EXPECT_FALSE(fake->menu);

      ASSERT_TRUE(SetMenu(app, 1, {{2, "Open"}, {3, "Quit"}}));
      ASSERT_TRUE(SetTrayMenu(app, 1));
      app.Pump();
      EXPECT_TRUE(fake->visible);
      ASSERT_TRUE(fake->menu);
      EXPECT_EQ(nullptr, fake->menu->parentWidget());
      EXPECT_EQ((std::vector<std::string>{"Open", "Quit"}), Texts(fake->menu));

      // The kept row survives a collection as bytes: the same menu instance, still bound to its row.
      QPointer<QMenu> first = fake->menu;
      Run_ForceGarbageCollection();
      app.Pump();
      EXPECT_EQ(first, fake->menu);
      ASSERT_TRUE(SetMenu(app, 1, {{2, "Open"}, {4, "Close"}, {3, "Quit"}}));
      app.Pump();
      EXPECT_EQ((std::vector<std::string>{"Open", "Close", "Quit"}), Texts(fake->menu));

      // Null hides the icon; another row shows it again with that row's menu; the old menu is gone.
      ASSERT_TRUE(SetTrayMenu(app, 0));
      app.Pump();
      EXPECT_FALSE(fake->visible);
      EXPECT_FALSE(fake->menu);
      EXPECT_TRUE(first.isNull());
      ASSERT_TRUE(SetMenu(app, 5, {{6, "Other"}}));
      ASSERT_TRUE(SetTrayMenu(app, 5));
      app.Pump();
      EXPECT_TRUE(fake->visible);
      ASSERT_TRUE(fake->menu);
      EXPECT_EQ((std::vector<std::string>{"Other"}), Texts(fake->menu));
    }
    EXPECT_TRUE(fakeDeleted);
    EXPECT_FALSE(Run_HasTrayIcon());
  });
}

// The set-up makes the icon before its first configuration pass, so that pass already shows the menu
// (and reads it: a change of the row is seen without waiting for a collection).
TEST(TrayTest, AMenuRowThereAtTheStartIsShownByTheSetUpItself) {
  GuiTest_InChild([] {
    Run_SetTrayIconFactory(MakeFake);
    GuiApp app(TrayApplication(true, true));
    ASSERT_TRUE(fake);
    EXPECT_TRUE(fake->firstMenuInSetUp);
    EXPECT_TRUE(fake->visible);
    EXPECT_EQ(1, fake->menus);
  });
}

// The pixels where the built image differs from its resource: the drawn count's box.
QRect Drawn(const QImage& built, const QImage& source) {
  QRect box;
  for (int y = 0; y < built.height(); ++y)
    for (int x = 0; x < built.width(); ++x)
      if (built.pixel(x, y) != source.pixel(x, y)) box |= QRect(x, y, 1, 1);
  return box;
}
QImage Built(const QIcon& icon, int size) {
  return icon.pixmap(QSize(size, size)).toImage().convertToFormat(QImage::Format_ARGB32);
}
// The resource as the icon holds an image without a count: through a pixmap, as the built ones.
QImage Resource(int size) {
  const QImage image = QImage(QString(":/icon%1.png").arg(size)).convertToFormat(QImage::Format_ARGB32);
  return QPixmap::fromImage(image).toImage().convertToFormat(QImage::Format_ARGB32);
}

TEST(TrayTest, TheCountIsDrawnTwoThirdsOfTheImageHighAndTheIconIsGreyExactlyAtZero) {
  GuiTest_InChild([] {
    Run_SetTrayIconFactory(MakeFake);
    GuiApp app(TrayApplication());
    ASSERT_TRUE(fake);
    // A null count is 0: grey, no number, every pixel (r + g + b) / 3 with its alpha.
    QList<QSize> sizes = fake->icon.availableSizes();
    EXPECT_EQ((QList<QSize>{{16, 16}, {32, 32}, {48, 48}, {256, 256}}), sizes);
    QImage grey = Built(fake->icon, 32), source = Resource(32);
    for (QPoint p : {QPoint(16, 16), QPoint(3, 16), QPoint(0, 0)}) {
      const QRgb s = source.pixel(p), g = grey.pixel(p);
      const int v = (qRed(s) + qGreen(s) + qBlue(s)) / 3;
      EXPECT_EQ(qRgba(v, v, v, qAlpha(s)), g) << p.x() << "," << p.y();
    }

    ASSERT_TRUE(SetTrayCount(app, 3));
    app.Pump();
    // 21 px type on the 32 px image and 10 px on the 16 px one, centred, in the palette's text colour,
    // over the coloured image.
    for (const auto& [size, pixels] : {std::pair{32, 21}, std::pair{16, 10}}) {
      const QImage built = Built(fake->icon, size), plain = Resource(size);
      const QRect box = Drawn(built, plain);
      QFont font = QApplication::font();
      font.setPixelSize(pixels);
      const QRect ink = QFontMetrics(font).tightBoundingRect("3");
      EXPECT_NEAR(ink.height(), box.height(), 1) << size;
      EXPECT_NEAR(ink.width(), box.width(), 1) << size;
      EXPECT_NEAR(size / 2.0, box.center().x() + 0.5, 1.5) << size;
      EXPECT_EQ(plain.pixel(1, size / 2), built.pixel(1, size / 2)) << size;   // not grey
      // The palette's text colour (black) over the light image: the strokes are dark.
      EXPECT_EQ(QColor(Qt::black), QApplication::palette().color(QPalette::Text));
      int darkest = 255;
      for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) darkest = std::min(darkest, qGray(built.pixel(x, y)));
      EXPECT_LT(darkest, 120) << size;
    }
    const int icons = fake->icons;
    ASSERT_TRUE(SetTrayCount(app, 3));   // no change: nothing rebuilt
    app.Pump();
    EXPECT_EQ(icons, fake->icons);

    ASSERT_TRUE(SetTrayCount(app, 0));
    app.Pump();
    const QImage again = Built(fake->icon, 32);
    EXPECT_EQ(QRect(), Drawn(again, grey));
  });
}

TEST(TrayTest, NotificationsGoThroughTheIconAndTheirClicksWaitUntilTheApplicationTakesThem) {
  GuiTest_InChild([] {
    Run_SetTrayIconFactory(MakeFake);
    GuiApp app(TrayApplication());
    {
      AutoUnlocker frame;
      auto text = [&](const char* t) { return app.Holder("s")->MakeString(String::FromCString(t)); };
      EXPECT_TRUE(app.Invoke("notify", app.Holder("tss")->MakePair(text(" Saved | all of it "), text("n1"))));
      EXPECT_TRUE(app.Invoke("notify", app.Holder("tss")->MakePair(text("Done"), text("n2"))));
    }
    app.Pump();
    ASSERT_TRUE(fake);
    EXPECT_EQ((std::vector<std::pair<std::string, std::string>>{{"Saved", "all of it"}, {"Done", ""}}),
              fake->messages);
    // The icon's message click names the last message.
    QMetaObject::invokeMethod(QCoreApplication::instance(), "SystemTrayIconMessageClicked");
    app.Pump();
    EXPECT_EQ("n2", Clicked(app));

    // A click the application cannot take now (a foundry is reading) waits for a later step.
    Visual_Foundry* foundry = app.AddFoundry(std::make_unique<Visual_Foundry>("TEST", app.Holder("nat"), false));
    std::unique_ptr<GuiTest_Label> label;
    {
      AutoUnlocker frame;
      label = std::make_unique<GuiTest_Label>(foundry, app.Holder("nat")->MakeNatural(1), nullptr);
    }
    Notify_Deliver("Later", "", "n3");
    label->onUpdate = [](GuiTest_Label&) { Notify_Clicked(); };
    {
      AutoUnlocker frame;
      foundry->RefreshObject(app.Holder("nat")->MakeNatural(1));
    }
    label->onUpdate = nullptr;
    EXPECT_EQ((std::vector<std::string>{"n3"}), Run_PendingTrayClicks());
    EXPECT_EQ("n2", Clicked(app));
    app.Pump();
    EXPECT_TRUE(Run_PendingTrayClicks().empty());
    EXPECT_EQ("n3", Clicked(app));
  });
}

TEST(TrayTest, WithoutAVisualInterfaceThereIsNoIconAndNotificationsAreDropped) {
  GuiTest_InChild([] {
    Run_SetTrayIconFactory(MakeFake);
    GuiApp app(TrayApplication(false));
    EXPECT_FALSE(fake);
    EXPECT_FALSE(Run_HasTrayIcon());
    {
      AutoUnlocker frame;
      auto text = [&](const char* t) { return app.Holder("s")->MakeString(String::FromCString(t)); };
      EXPECT_TRUE(app.Invoke("notify", app.Holder("tss")->MakePair(text("Saved"), text("n1"))));
    }
    app.Pump();
    QMetaObject::invokeMethod(QCoreApplication::instance(), "SystemTrayIconMessageClicked");
    app.Pump();
    EXPECT_EQ("", Clicked(app));
    EXPECT_TRUE(Run_PendingTrayClicks().empty());
  });
}

}  // namespace
