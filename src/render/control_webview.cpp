// render/control_webview.cpp - the web view's seam.
#include "render/control_webview.h"

#include "render/control_custom.h"

namespace {
// Null until a maker is installed. A later call replaces it, and only web views created from then
// on come from the new one.
Control_WebViewMaker webViewMaker = nullptr;
}  // namespace

void Control_SetWebViewMaker(Control_WebViewMaker maker) { webViewMaker = maker; }

Control_Instance* Control_CreateWebView(const Recno_Ref& object, QWidget* parent) {
  if (webViewMaker) return webViewMaker(object, parent);
  return new Control_CustomInstance(object, parent, true);
}
