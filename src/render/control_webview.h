// render/control_webview.h - the web view's seam (Control_Type 25).
//
// The web view needs Qt WebEngine, which only the program links (the
// library src/webview); the GUI reaches it through this one maker, which
// the program installs at start-up. Without one the kind answers as a run
// without a web engine does: it has no control class of its own, so it is
// the custom control (which paints Control_Content and nothing else).
#pragma once

#include "type/recno.h"

class QWidget;
class Control_Instance;

using Control_WebViewMaker = Control_Instance* (*)(const Recno_Ref& object, QWidget* parent);
void Control_SetWebViewMaker(Control_WebViewMaker maker);
// The web view of the installed maker; the custom control without one.
Control_Instance* Control_CreateWebView(const Recno_Ref& object, QWidget* parent);
