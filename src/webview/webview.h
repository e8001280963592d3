// webview/webview.h - the web view (Control_Type 25) on Qt WebEngine, in a library of its own.
//
// Control_Label is the address (completed by QUrl::fromUserInput);
// without one, Control_LabelAt 1 is shown as HTML; a page that fails to
// load shows Control_LabelAt 2. The page is loaded again only when the
// address changes. Nothing inside the page reaches the application but
// focus changes. The page is held on a short leash:
//   - a clicked link is not followed: an http, https or mailto link goes
//     to the desktop (QDesktopServices::openUrl), any other is logged and
//     refused;
//   - the view itself navigates only to http and https (and to the HTML it
//     was given); file:, qrc: and other schemes are refused, an address
//     from the application included;
//   - local content reads no file or remote URL, scripts open no window,
//     permission requests are denied, certificate errors stay rejected and
//     downloads are cancelled.
// The page is a Qt child of its view, which deletes it.
#pragma once

#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "render/control.h"

class Control_WebView : public QWebEngineView {
  Q_OBJECT

 public:
  using QWebEngineView::QWebEngineView;

 public Q_SLOTS:
  virtual void LinkClicked(const QUrl& url) = 0;
  virtual void LoadFinished(bool ok) = 0;
};

class Control_WebEnginePage : public QWebEnginePage {
 public:
  explicit Control_WebEnginePage(Control_WebView* view);

  // The navigation last refused here, whose failed load is not the page's.
  bool RefusedLast() const { return refusedLast_; }
  // The navigation filter (public: the engine asks it, and so may a test).
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;

 protected:
  QWebEnginePage* createWindow(WebWindowType type) override;

 private:
  Control_WebView* view_;
  bool refusedLast_ = false;
};

class Control_WebViewInstance : public Control_WebView, public Control_Instance {
 public:
  Control_WebViewInstance(const Recno_Ref& object, QWidget* parent);
  ~Control_WebViewInstance() override;

  void LinkClicked(const QUrl& url) override;
  void LoadFinished(bool ok) override;
  QWidget* GetWidget() override { return this; }
  int32_t GetChildCount() override { return 0; }
  Control_Instance* GetChild(int32_t) override { return nullptr; }
  void UpdateLayout() override;
  void UpdateState() override;

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  // Control_LabelAt 2 as HTML.
  void ShowFailure();

  QString shownLabel_ = QStringLiteral("NOTSET");   // the Control_Label last applied
  Control_WebEnginePage* page_;
};

// Whether the view may navigate to the URL itself (http, https).
bool WebView_MayNavigate(const QUrl& url);
// Whether a clicked link may go to the desktop (http, https, mailto).
bool WebView_MayOpen(const QUrl& url);

// Installs the web view as the control factory's kind 25. Before the
// application object exists (Qt WebEngine shares OpenGL contexts).
void WebView_Install();
