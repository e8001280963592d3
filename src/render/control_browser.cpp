// render/control_browser.cpp - the text browser.
#include "render/control_browser.h"

#include <QImage>

#include "render/control_events.h"
#include "render/fonts.h"
#include "render/input.h"
#include "runtime/holderrt.h"

namespace {

constexpr uint32_t kPieceCap = 500;

// Valid and empty: the document goes on to read nothing (an invalid answer would make it read a file).
QVariant Nothing() { return QVariant(QByteArray()); }

// A picture the application does not hold: one transparent pixel, because
// Qt's image handler reads the picture's name as a local file when the
// document's answer is no image.
QVariant NoPicture() {
  QImage pixel(1, 1, QImage::Format_ARGB32);
  pixel.fill(Qt::transparent);
  return QVariant(pixel);
}

}  // namespace

QVariant Control_TextDocument::loadResource(int type, const QUrl& name) {
  QVariant answer = QTextDocument::loadResource(type, name);
  if (answer.isValid()) return answer;
  return type == QTextDocument::ImageResource ? NoPicture() : Nothing();
}

Control_TextBrowserInstance::Control_TextBrowserInstance(const Recno_Ref& object, QWidget* parent)
    : Control_TextBrowser(parent), Control_Instance(object), document_(new Control_TextDocument(this)) {
  connect(this, &QTextBrowser::anchorClicked, this, &Control_TextBrowser::AnchorClicked);
  setDocument(document_);
  setReadOnly(true);
  setOpenLinks(false);
  setOpenExternalLinks(false);
  QSizePolicy policy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
  policy.setHorizontalStretch(1);
  policy.setVerticalStretch(2);
  SetSizePolicy(Control_PackSizePolicy(policy));
}

Control_TextBrowserInstance::~Control_TextBrowserInstance() { Detach(); }

bool Control_TextDocument::RefreshPictures(QMap<QUrl, QVariant>& cache) {
  bool changed = false;
  for (auto it = cache.begin(); it != cache.end(); ++it) {
    QVariant picture = Screen_LoadResource(it.key());
    if (picture == it.value()) continue;
    it.value() = picture;
    Reload(it.key());
    changed = true;
  }
  return changed;
}

QVariant Control_LoadPicture(Visual_Instance& reader, QMap<QUrl, QVariant>& cache, int type, const QUrl& name) {
  if (type != QTextDocument::ImageResource) return Nothing();
  auto cached = cache.constFind(name);
  if (cached != cache.constEnd()) return cached->isValid() ? *cached : NoPicture();
  AutoUnlocker frame;   // asked from Qt's layout, outside any unit of work
  reader.BeginRead();
  QVariant picture = Screen_LoadResource(name);
  reader.EndRead();
  cache.insert(name, picture);
  return picture.isValid() ? picture : NoPicture();
}

QVariant Control_TextBrowserInstance::loadResource(int type, const QUrl& name) {
  return Control_LoadPicture(*this, resourceCache_, type, name);
}

void Control_TextBrowserInstance::AnchorClicked(const QUrl& url) {
  QByteArray encoded = url.toEncoded(QUrl::FullyEncoded);
  Input_Event event;
  event.InitText(0, std::string_view(encoded.constData(), static_cast<size_t>(encoded.size())));
  SendEvent(event);
}

void Control_TextBrowserInstance::UpdateState() {
  bool pictureChanged = document_->RefreshPictures(resourceCache_);
  QString html;
  uint32_t n = ReadCount(kPieceCap, true);
  if (n > 0) {
    for (uint32_t i = 1; i <= n; ++i)
      if (Recno_Ref piece = ReadAt(kControl_LabelAt, i)) html += piece->StringValue().ToQString();
  } else {
    html = ReadText(kControl_Label, true);
  }
  if (html == shownHtml_ && !pictureChanged) return;
  // New content asks again for the pictures it names; the others leave the cache.
  if (html != shownHtml_) resourceCache_.clear();
  setHtml(html);
  shownHtml_ = html;
}

void Control_TextBrowserInstance::showEvent(QShowEvent* event) {
  ApplyDeferred();
  QTextBrowser::showEvent(event);
}
