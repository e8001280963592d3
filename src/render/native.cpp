// render/native.cpp - the signature pad, desktop notifications and the alert window.
#include "render/native.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>
#include <QSplashScreen>
#include <QTextDocument>
#include <QTimer>
#include <QTouchEvent>
#include <QUuid>
#include <QWidget>

#include <algorithm>
#include <map>

#include "main/application.h"
#include "main/run.h"
#include "main/runacts.h"
#include "render/position.h"
#include "runtime/sysmethrt.h"

namespace {

// The value by which a caller leaves a width or height open; it is turned into 0 before any size
// is computed.
constexpr uint32_t kNotRequested = 1000000;

// One stroke per finger: a path and the finger's last point.
struct Stroke {
  QPainterPath path;
  QPointF last;
};

// The borderless window and its view in one: it takes the keyboard without a title bar.
class SignPad : public QWidget {
 public:
  SignPad(const QRect& area, std::string identifier, uint32_t width, uint32_t height)
      : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
        identifier_(std::move(identifier)),
        width_(width == kNotRequested ? 0 : width),
        height_(height == kNotRequested ? 0 : height) {
    // Closing also deletes the pad, which clears the QPointer below and lets the next pad open.
    setAttribute(Qt::WA_DeleteOnClose);
    // Without this attribute Qt would not deliver touch events to the widget.
    setAttribute(Qt::WA_AcceptTouchEvents);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::BlankCursor);
    setGeometry(area);
  }

  // Touch points and the mouse (finger -1) draw alike.
  void Begin(int finger, QPointF p) {
    Stroke& stroke = strokes_[finger];
    stroke.path = QPainterPath(p);
    stroke.last = p;
  }
  void Move(int finger, QPointF p) {
    auto found = strokes_.find(finger);
    if (found == strokes_.end()) return;   // began before the pad was shown
    Stroke& stroke = found->second;
    // Smooths the line by running curves between midpoints, with the real points as control
    // points. From (0,0), a move to (10,0) draws a line to (5,0); a move to (10,10) then curves to
    // (10,5) around (10,0).
    const QPointF q = stroke.last, m = (p + q) / 2;
    // A path of one element holds just its starting point, so there is no earlier midpoint to
    // curve from yet.
    if (stroke.path.elementCount() == 1) stroke.path.lineTo(m);
    else stroke.path.quadTo(q, m);
    stroke.last = p;
    update();
  }
  void End(int finger) {
    auto found = strokes_.find(finger);
    if (found == strokes_.end()) return;
    // The curve stops at the last midpoint, so this adds the missing half up to where the finger
    // was lifted.
    found->second.path.lineTo(found->second.last);
    update();
  }

  // The strokes drawn into an image of the output size, centred and scaled to fit.
  QImage Render() const {
    const QSize view = size(), out = Sign_OutputSize(width_, height_, view);
    QImage image(out, QImage::Format_RGB32);
    image.fill(Qt::white);
    // Returns plain white before the divisions below, which need a view with a size.
    if (view.isEmpty()) return image;
    // The smaller factor makes the whole pad fit. A view of 800x400 in an image of 400x400 gives a
    // scale of 0.5, tx 0 and ty 100, leaving equal white bands above and below.
    const double s = std::min(double(out.width()) / view.width(), double(out.height()) / view.height());
    const double tx = (out.width() - view.width() * s) / 2, ty = (out.height() - view.height() * s) / 2;
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 2));
    // The paths are scaled and then moved by offsets in output pixels; the pen keeps its width.
    const QTransform transform(s, 0, 0, s, tx, ty);
    for (const auto& [finger, stroke] : strokes_) painter.drawPath(transform.map(stroke.path));
    return image;
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 2));
    for (const auto& [finger, stroke] : strokes_) painter.drawPath(stroke.path);
  }
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
      // The file name is a fresh UUID in the temporary directory, so signatures don't overwrite
      // each other. It has no extension, so save is told the format.
      const QString path = QDir(QDir::tempPath()).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces));
      const bool written = Render().save(path, "JPG");
      // Copied before close(), which marks the pad for deletion, so the lines after it use locals
      // only.
      const std::string identifier = identifier_;
      close();
      // A failed save closes the pad without reporting completion, just as Escape does.
      if (written) Run_QueueDialogCompleted(identifier, path.toStdString());
    } else if (event->key() == Qt::Key_Escape) {
      close();
    }
  }
  void mousePressEvent(QMouseEvent* event) override { Begin(-1, event->position()); }
  void mouseMoveEvent(QMouseEvent* event) override { Move(-1, event->position()); }
  void mouseReleaseEvent(QMouseEvent*) override { End(-1); }
  bool event(QEvent* event) override {
    switch (event->type()) {
      case QEvent::TouchBegin:
      case QEvent::TouchUpdate:
      case QEvent::TouchEnd:
        for (const QEventPoint& point : static_cast<QTouchEvent*>(event)->points()) {
          if (point.state() == QEventPoint::Pressed) Begin(point.id(), point.position());
          else if (point.state() == QEventPoint::Released) End(point.id());
          else Move(point.id(), point.position());
        }
        // Reporting the touch as handled keeps Qt from making mouse events out of it, which would
        // draw a second stroke as finger -1.
        return true;
      default:
        return QWidget::event(event);
    }
  }

 private:
  std::string identifier_;
  uint32_t width_, height_;
  std::map<int, Stroke> strokes_;
};

// Becomes null by itself when the pad is deleted, so it doubles as the test for an open pad.
QPointer<SignPad> pad;

// --- the alert ---------------------------------------------------------------

// Rich alert text loads no resource: only what the text itself holds is shown.
class AlertDocument : public QTextDocument {
 protected:
  QVariant loadResource(int, const QUrl&) override { return QVariant(); }
};

class AlertWindow : public QSplashScreen {
 public:
  AlertWindow() : QSplashScreen(Gray(QSize(100, 100)), Qt::WindowStaysOnTopHint | Qt::WindowTransparentForInput) {
    QFont big = font();
    big.setPixelSize(40);
    big.setWeight(QFont::Black);
    setFont(big);
    timer.setParent(this);
    QObject::connect(&timer, &QTimer::timeout, this, &QWidget::hide);
    timer.setInterval(4000);
  }
  static QPixmap Gray(const QSize& size) {
    QPixmap pixmap(size);
    pixmap.fill(Qt::gray);
    return pixmap;
  }
  // Used both for measuring in Show and for painting in drawContents, so the window's size and the
  // drawn text agree.
  void Lay(AlertDocument& document, const QString& text) const {
    document.setDefaultFont(font());
    if (Qt::mightBeRichText(text)) document.setHtml(text);
    else document.setPlainText(text);
  }
  void Show(const QString& text) {
    text_ = text;
    AlertDocument document;
    Lay(document, text);
    const QSizeF size = document.size();
    // Leaves 40 pixels on each side: a text of 300x50 gets a window of 380x130, and drawContents
    // then centres it at (40,40).
    setPixmap(Gray(QSize(int(size.width() + 80), int(size.height() + 80))));
    showMessage(text, Qt::AlignCenter, Qt::white);
    show();
    raise();
    // Starting a running timer begins its four seconds again, so a new alert gets its full time
    // even when it replaces one still on show.
    timer.start();
  }
  QTimer timer;

 protected:
  // Drawn through our own document, centred, in white.
  void drawContents(QPainter* painter) override {
    AlertDocument document;
    Lay(document, text_);
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette.setColor(QPalette::Text, Qt::white);
    const QSizeF size = document.size();
    painter->save();
    painter->translate((width() - size.width()) / 2, (height() - size.height()) / 2);
    document.documentLayout()->draw(painter, context);
    painter->restore();
  }

 private:
  QString text_;
};
// Made on first use and kept; later alerts reuse the same window, which is only hidden in between.
AlertWindow* alert = nullptr;

void QueueSignature(const std::string& identifier, const std::string&, uint32_t width, uint32_t height, uint32_t) {
  // The pad opens later, from the application's event loop, and the caller goes on at once. The
  // lambda copies the identifier, since the reference may be gone by then.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [=] { Sign_OpenPad(identifier, width, height); }, Qt::QueuedConnection);
}

}  // namespace

// A single given side keeps the view's proportions: width 400 with a view of 800x400 gives
// 400x200. With neither side given, or a view that has no extent to measure by, the result is
// 100x100. The products are taken in 64 bits so that large sizes don't overflow before the
// division.
QSize Sign_OutputSize(uint32_t width, uint32_t height, const QSize& view) {
  if (width == kNotRequested) width = 0;
  if (height == kNotRequested) height = 0;
  if (width && height) return QSize(int(width), int(height));
  if (width && view.width() > 0) return QSize(int(width), int(uint64_t(width) * view.height() / view.width()));
  if (height && view.height() > 0) return QSize(int(uint64_t(height) * view.width() / view.height()), int(height));
  return QSize(100, 100);
}

QWidget* Sign_OpenPadOn(const QRect& area, const std::string& identifier, uint32_t width, uint32_t height) {
  // One pad at a time: a second request is dropped and gets null.
  if (pad) return nullptr;
  pad = new SignPad(area, identifier, width, height);
  pad->show();
  pad->raise();
  pad->activateWindow();
  pad->setFocus();
  return pad;
}

void Sign_OpenPad(const std::string& identifier, uint32_t width, uint32_t height) {
  // A blind run has no one to sign, so the request ends here without a completion.
  if (Main_IsBlind()) return;
  QScreen* screen = QGuiApplication::primaryScreen();
  Sign_OpenPadOn(screen ? screen->geometry() : QRect(), identifier, width, height);
}

QWidget* Sign_Pad() { return pad; }

// Qt shows desktop notifications as messages of a tray icon: the run's, which is there whenever
// notifications are, and whose message click names the last one.
void Notify_Deliver(const std::string& title, const std::string& text, const std::string& identifier) {
  if (!Main_IsBlind()) Run_ShowTrayMessage(title, text, identifier);
}

void Notify_Clicked() { Run_DeliverLastTrayMessageClick(); }

void Native_ShowAlert(const std::string& text) {
  if (Main_IsBlind()) return;
  if (!alert) alert = new AlertWindow;
  alert->Show(QString::fromStdString(text));
}

QWidget* Native_AlertWindow() { return alert; }

void Native_InstallHooks() {
  // Static, because the run actions are handed only its address.
  static const RunActions_GuiHooks hooks{&Notify_Deliver, &Native_ShowAlert, &Position_Ask};
  RunActions_SetGuiHooks(&hooks);
  SystemMethod_SetTransformOperation("Screen::InputSignature", QueueSignature);
}

void Native_UninstallHooks() {
  RunActions_SetGuiHooks(nullptr);
  SystemMethod_SetTransformOperation("Screen::InputSignature", nullptr);
}
