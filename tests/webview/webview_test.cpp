// The web view on the test's own X server: clicked links go to the desktop (caught by a URL handler)
// or are refused, a failed load shows the fallback HTML, and addresses are checked before they load.
// Qt WebEngine starts slowly: one application serves every case.
#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QElapsedTimer>
#include <QTest>
#include <QUrl>
#include <QWebEnginePage>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "render/control_factory.h"
#include "render/guitest.h"
#include "render/leafapp.h"
#include "webview/webview.h"

#if defined(__SANITIZE_ADDRESS__)
// Qt WebEngine's own code frees with a mismatched size, which the sanitizer would stop at.
extern "C" const char* __asan_default_options() { return "abort_on_error=0:new_delete_type_mismatch=0"; }
#endif

namespace {

// Catches what the view hands to the desktop.
class Desktop : public QObject {
  Q_OBJECT

 public:
  std::vector<std::string> opened;

 public Q_SLOTS:
  void Open(const QUrl& url) { opened.push_back(url.toString().toStdString()); }
};

bool WaitFor(const std::function<bool()>& done, int ms = 20000) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < ms) QTest::qWait(20);
  return done();
}

// The page's HTML, read through the page's own callback.
std::string PageHtml(QWebEnginePage* page) {
  std::string html;
  bool done = false;
  page->toHtml([&](const QString& text) {
    html = text.toStdString();
    done = true;
  });
  WaitFor([&] { return done; });
  return html;
}

TEST(WebViewTest, LinksAddressesAndFailedLoads) {
  GuiTest_Xvfb server;
  ASSERT_TRUE(server.IsRunning());
  GuiTest_InChild([] {
    // The sandbox is off in this test's process only; the program keeps it.
    setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu", 1);
    WebView_Install();
    auto app = StartLeaves();
    Desktop desktop;
    for (const char* scheme : {"http", "https", "mailto", "file", "zuvapp"})
      QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &desktop, "Open");

    Recno_Ref object = ContainerTest_Object(25, 0, 1);
    ContainerTest_SetLabelAt(*app, object, 1,
                             "<a id=web href=\"http://example.invalid/page\">web</a>"
                             "<a id=mail href=\"mailto:someone@example.invalid\">mail</a>"
                             "<a id=file href=\"file:///etc/hostname\">file</a>"
                             "<a id=custom href=\"zuvapp:do-something\">custom</a><p>start page</p>");
    ContainerTest_SetLabelAt(*app, object, 2, "<p>could not load</p>");
    ControlTest_SetText(*app, "setLabel", object, "");
    std::unique_ptr<Control_WebViewInstance> view(
        dynamic_cast<Control_WebViewInstance*>(Control_Create(object, false, nullptr, true)));
    ASSERT_NE(nullptr, view);
    view->resize(300, 200);
    view->show();
    app->Pump();
    ASSERT_TRUE(WaitFor([&] { return PageHtml(view->page()).find("start page") != std::string::npos; }));

    auto click = [&](const char* id) {
      view->page()->runJavaScript(QStringLiteral("document.getElementById('%1').click()").arg(QLatin1String(id)));
      QTest::qWait(300);
    };
    click("web");
    ASSERT_TRUE(WaitFor([&] { return !desktop.opened.empty(); }));
    EXPECT_EQ("http://example.invalid/page", desktop.opened.at(0));
    // The filter itself, as the engine asks it: links never navigate; the view goes only to the web.
    auto* page = dynamic_cast<Control_WebEnginePage*>(view->page());
    ASSERT_NE(nullptr, page);
    struct Case {
      const char* url;
      QWebEnginePage::NavigationType type;
      bool accepted;
      size_t opened;   // what the desktop has been handed by then
    };
    const Case kCases[] = {
        {"mailto:someone@example.invalid", QWebEnginePage::NavigationTypeLinkClicked, false, 2},
        {"file:///etc/hostname", QWebEnginePage::NavigationTypeLinkClicked, false, 2},
        {"zuvapp:do-something", QWebEnginePage::NavigationTypeLinkClicked, false, 2},
        {"https://example.invalid/", QWebEnginePage::NavigationTypeFormSubmitted, true, 2},
        {"http://example.invalid/", QWebEnginePage::NavigationTypeRedirect, true, 2},
        {"file:///etc/hostname", QWebEnginePage::NavigationTypeOther, false, 2},
        {"qrc:/search", QWebEnginePage::NavigationTypeTyped, false, 2},
        {"zuvapp:x", QWebEnginePage::NavigationTypeOther, false, 2},
    };
    for (const Case& c : kCases) {
      SCOPED_TRACE(c.url);
      EXPECT_EQ(c.accepted, page->acceptNavigationRequest(QUrl(QString::fromLatin1(c.url)), c.type, false));
      EXPECT_EQ(c.opened, desktop.opened.size());
    }
    EXPECT_EQ("mailto:someone@example.invalid", desktop.opened.at(1));
    EXPECT_NE(std::string::npos, app->Warnings().find("refused to open the link file:///etc/hostname"));
    EXPECT_NE(std::string::npos, app->Warnings().find("refused to open the link zuvapp:do-something"));
    EXPECT_NE(std::string::npos, app->Warnings().find("refused to navigate to qrc:/search"));
    // Clicks on such links in the page open nothing.
    click("file");
    click("custom");
    QTest::qWait(300);
    EXPECT_EQ(2u, desktop.opened.size());
    // The view stayed on its page.
    EXPECT_NE(std::string::npos, PageHtml(view->page()).find("start page"));

    // An address that cannot be reached shows Control_LabelAt(2).
    ControlTest_SetText(*app, "setLabel", object, "http://127.0.0.1:9/");
    app->Pump();
    EXPECT_TRUE(WaitFor([&] { return PageHtml(view->page()).find("could not load") != std::string::npos; }));
    // A local address is refused before it loads.
    ContainerTest_SetLabelAt(*app, object, 2, "<p>refused address</p>");
    ControlTest_SetText(*app, "setLabel", object, "file:///etc/hostname");
    app->Pump();
    EXPECT_TRUE(WaitFor([&] { return PageHtml(view->page()).find("refused address") != std::string::npos; }));
    EXPECT_NE(std::string::npos, app->Warnings().find("refused the address file:///etc/hostname"));
    view.reset();
    for (const char* scheme : {"http", "https", "mailto", "file", "zuvapp"})
      QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
  });
}

TEST(WebViewTest, OnlyWebAddressesAreFollowedAndOnlyWebAndMailLinksOpened) {
  struct Case {
    const char* url;
    bool navigate, open;
  };
  const Case kCases[] = {
      {"http://example.com/", true, true},   {"HTTPS://example.com/", true, true},
      {"mailto:a@example.com", false, true}, {"file:///etc/passwd", false, false},
      {"qrc:/search", false, false},         {"zuvapp:x", false, false},
      {"javascript:alert(1)", false, false}, {"", false, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.url);
    QUrl url(QString::fromLatin1(c.url));
    EXPECT_EQ(c.navigate, WebView_MayNavigate(url));
    EXPECT_EQ(c.open, WebView_MayOpen(url));
  }
}

}  // namespace

#include "webview_test.moc"
