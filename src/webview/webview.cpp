// webview/webview.cpp - the web view on Qt WebEngine.
#include "webview/webview.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFocusEvent>
#include <QWebEngineCertificateError>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

#include <algorithm>

#include "error/errors.h"
#include "render/control_webview.h"
#include "render/input.h"

namespace {

// Shows a page by its address, or HTML it is given, in a control, and decides for a navigation
// whether to follow it, hand it to the desktop or refuse it. UpdateState starts a load; the engine
// then asks acceptNavigationRequest, which leaves its verdict in refusedLast_, and LoadFinished
// reads that to tell a refusal from a page that really failed. Focus changes go the other way, as
// key events sent to the control. WebView_Install has to run before the application object is
// created.
constexpr int32_t kFocusIn = 200013;
constexpr int32_t kFocusOut = 200014;

void SendCode(Control_Instance* control, int32_t code) {
  Input_Event event;
  event.InitKey(code, false, false, false);
  control->SendEvent(event);
}

std::string Text(const QUrl& url) { return url.toString(QUrl::FullyEncoded).toStdString(); }

// Downloads of every view's profile are cancelled: connected once.
void RefuseDownloads(QWebEngineProfile* profile) {
  // Pages built without a profile share Qt's default one, so a second view finds it connected.
  // Without the check each view would add a connection, and one download would be logged several
  // times.
  static QWebEngineProfile* connected = nullptr;
  if (connected == profile) return;
  connected = profile;
  QObject::connect(profile, &QWebEngineProfile::downloadRequested, [](QWebEngineDownloadRequest* download) {
    Log_Warning("Web view refused a download of %s", Text(download->url()).c_str());
    download->cancel();
  });
}

Control_Instance* MakeWebView(const Recno_Ref& object, QWidget* parent) {
  return new Control_WebViewInstance(object, parent);
}

}  // namespace

bool WebView_MayNavigate(const QUrl& url) {
  QString scheme = url.scheme().toLower();
  return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

bool WebView_MayOpen(const QUrl& url) {
  return WebView_MayNavigate(url) || (url.isValid() && url.scheme().toLower() == QLatin1String("mailto"));
}

// --- the page ----------------------------------------------------------------------------

Control_WebEnginePage::Control_WebEnginePage(Control_WebView* view) : QWebEnginePage(view), view_(view) {
  // These are the page's own settings, which take precedence over the profile's.
  QWebEngineSettings* s = settings();
  s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
  s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
  s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
  s->setAttribute(QWebEngineSettings::AllowWindowActivationFromJavaScript, false);
  s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
  connect(this, &QWebEnginePage::featurePermissionRequested, this,
          [this](const QUrl& origin, QWebEnginePage::Feature feature) {
            setFeaturePermission(origin, feature, QWebEnginePage::PermissionDeniedByUser);
          });
  // The signal hands over a const error and rejecting is not const. Copies share one state, so
  // rejecting the copy rejects the original.
  connect(this, &QWebEnginePage::certificateError, this, [](const QWebEngineCertificateError& error) {
    QWebEngineCertificateError refused = error;
    refused.rejectCertificate();
  });
  RefuseDownloads(profile());
}

// False leaves the current page standing. Only a main-frame verdict is kept in refusedLast_, as a
// refused subframe says nothing about the page's own load.
bool Control_WebEnginePage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
  if (type == NavigationTypeLinkClicked) {
    if (isMainFrame) refusedLast_ = true;
    view_->LinkClicked(url);
    return false;
  }
  // The HTML the view was given arrives as a data URL that the view itself loads.
  bool given = url.scheme() == QLatin1String("data") && type == NavigationTypeTyped;
  if (!given && !WebView_MayNavigate(url)) {
    Log_Warning("Web view refused to navigate to %s", Text(url).c_str());
    if (isMainFrame) refusedLast_ = true;
    return false;
  }
  // Cleared so that a later real failure, such as an unknown host, shows the failure HTML again.
  if (isMainFrame) refusedLast_ = false;
  return true;
}

QWebEnginePage* Control_WebEnginePage::createWindow(WebWindowType) { return nullptr; }

// --- the view ----------------------------------------------------------------------------

Control_WebViewInstance::Control_WebViewInstance(const Recno_Ref& object, QWidget* parent)
    : Control_WebView(parent), Control_Instance(object), page_(new Control_WebEnginePage(this)) {
  connect(this, &QWebEngineView::loadFinished, this, &Control_WebView::LoadFinished);
  // Without this the view would use a default page, which does not have this navigation filter.
  setPage(page_);
}

Control_WebViewInstance::~Control_WebViewInstance() { Detach(); }

void Control_WebViewInstance::LinkClicked(const QUrl& url) {
  if (!WebView_MayOpen(url)) {
    Log_Warning("Web view refused to open the link %s", Text(url).c_str());
    return;
  }
  QDesktopServices::openUrl(url);
}

void Control_WebViewInstance::LoadFinished(bool ok) {
  if (ok || page_->RefusedLast()) return;
  ShowFailure();
}

// Runs from the engine's loadFinished signal as well as from UpdateState. A missing text gives an
// empty page.
void Control_WebViewInstance::ShowFailure() {
  AutoUnlocker frame;
  BeginRead();
  Recno_Ref html = ReadAt(kControl_LabelAt, 2);
  EndRead();
  setHtml(html ? html->StringValue().ToQString() : QString(), QUrl());
}

void Control_WebViewInstance::UpdateLayout() {
  ApplyStyle();
  auto stretch = [this](Control_ColumnMember member) {
    Recno_Ref weight = ReadMember(member, true);
    // Each weight gets one byte: an x weight of 300 would spill into the y byte, and a negative
    // one would set all the higher bits.
    return static_cast<uint32_t>(std::clamp(weight ? static_cast<int32_t>(weight->ConstantValue()) : 0, 0, 255));
  };
  uint32_t policy = Control_PackSizePolicy(sizePolicy()) & ~0xFFFFu;
  // The upper 16 bits are kept. Weights 3 and 300 give 3 | 255 << 8 = 0xFF03 in the lower ones.
  SetSizePolicy(policy | stretch(kControl_XWeight) | stretch(kControl_YWeight) << 8);
}

void Control_WebViewInstance::UpdateState() {
  QString address = ReadText(kControl_Label);
  if (address == shownLabel_) return;
  // Recorded before the address is checked, so a refused one is logged once and not at each
  // update.
  shownLabel_ = address;
  if (address.isEmpty()) {
    Recno_Ref html = ReadAt(kControl_LabelAt, 1);
    setHtml(html ? html->StringValue().ToQString() : QString(), QUrl());
    return;
  }
  QUrl url = QUrl::fromUserInput(address, QString());
  if (!WebView_MayNavigate(url)) {
    Log_Warning("Web view refused the address %s", Text(url).c_str());
    // No load starts for a refused address, so LoadFinished would not be called to show this.
    ShowFailure();
    return;
  }
  setUrl(url);
}

void Control_WebViewInstance::focusInEvent(QFocusEvent* event) {
  SendCode(this, kFocusIn);
  QWidget::focusInEvent(event);
}

void Control_WebViewInstance::focusOutEvent(QFocusEvent* event) {
  SendCode(this, kFocusOut);
  QWidget::focusOutEvent(event);
}

void Control_WebViewInstance::showEvent(QShowEvent* event) {
  ApplyDeferred();
  QWebEngineView::showEvent(event);
}

void WebView_Install() {
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  Control_SetWebViewMaker(MakeWebView);
}
