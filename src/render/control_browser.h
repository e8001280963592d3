// render/control_browser.h - the text browser (Control_Type 28): read-only HTML from the application.
//
// The HTML is Control_LabelAt 1 .. Control_Count joined, or Control_Label
// when the count is 0. Pictures that it names come from the application
// (Screen_LoadResource) and are asked again at every state update, so a
// changed picture shows without the HTML changing. Nothing else is loaded:
// every other resource, and a picture the application does not hold,
// answers empty, so no local file is read for file: or relative URLs. A
// clicked link is not followed; it reaches the application as
// Control_ChangeText(control, 1, the URL fully encoded).
#pragma once

#include <QMap>
#include <QTextBrowser>
#include <QTextDocument>
#include <QUrl>
#include <QVariant>

#include "render/control.h"

class Control_TextBrowser : public QTextBrowser {
  Q_OBJECT

 public:
  using QTextBrowser::QTextBrowser;

 public Q_SLOTS:
  virtual void AnchorClicked(const QUrl& url) = 0;
};

class Control_TextDocument : public QTextDocument {
 public:
  using QTextDocument::QTextDocument;
  // Loads the picture again through the browser, so that the document's own cache takes the new one.
  void Reload(const QUrl& url) { loadResource(QTextDocument::ImageResource, url); }
  // Asks the application again for every picture in `cache` and reloads the changed ones; true when one changed.
  bool RefreshPictures(QMap<QUrl, QVariant>& cache);

 protected:
  QVariant loadResource(int type, const QUrl& name) override;
};

// A widget's answer to its document for a resource: for a picture, the application's, asked once per URL
// in a read scope of `reader` and kept in `cache`; anything else, and a picture the application does not
// hold, answers empty.
QVariant Control_LoadPicture(Visual_Instance& reader, QMap<QUrl, QVariant>& cache, int type, const QUrl& name);

class Control_TextBrowserInstance : public Control_TextBrowser, public Control_Instance {
 public:
  Control_TextBrowserInstance(const Recno_Ref& object, QWidget* parent);
  ~Control_TextBrowserInstance() override;

  void AnchorClicked(const QUrl& url) override;
  QVariant loadResource(int type, const QUrl& name) override;
  QWidget* GetWidget() override { return this; }
  int32_t GetChildCount() override { return 0; }
  Control_Instance* GetChild(int32_t) override { return nullptr; }
  void UpdateLayout() override { ApplyStyle(); }
  void UpdateState() override;

  const QString& ShownHtml() const { return shownHtml_; }
  int CachedPictures() const { return static_cast<int>(resourceCache_.size()); }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QString shownHtml_;                     // the HTML last set into the document
  QMap<QUrl, QVariant> resourceCache_;    // pictures as the application gave them, by URL
  Control_TextDocument* document_;        // a Qt child of the widget
};
