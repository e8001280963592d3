// render/window_dialog.h - the message box and the progress dialog window kinds.
//
// Both report every user action to Window_CloseRequested as an input event
// and never close themselves for good: a click hides a message box as the
// platform does, and the application closes either kind with "Gui::Stop".
// A message box is shown by the showing procedure (not run modally, except
// as a main window's close message); a progress dialog by the platform's
// own delay, or at once with Window_Flags bit 16.
#pragma once

#include <QMessageBox>
#include <QProgressDialog>

#include "render/window.h"

class QAbstractButton;

class Window_MessageBox : public QMessageBox {
  Q_OBJECT
 public:
  using QMessageBox::QMessageBox;

 public Q_SLOTS:
  virtual void buttonClickEvent(QAbstractButton* button) = 0;
  virtual void TimeOut() = 0;
};

class Window_MessageBoxInstance : public Window_MessageBox, public Window_Instance {
 public:
  Window_MessageBoxInstance(const Recno_Ref& object, QWidget* parent);
  ~Window_MessageBoxInstance() override;

  void buttonClickEvent(QAbstractButton* button) override;
  void TimeOut() override;
  QWidget* GetWidget() override { return this; }
  bool IsMain() override { return false; }
  void UpdateContent() override { PlaceAndShow(); }
  void UpdateAppearance() override;

 protected:
  void closeEvent(QCloseEvent* event) override;
};

class Window_ProgressDialog : public QProgressDialog {
  Q_OBJECT
 public:
  using QProgressDialog::QProgressDialog;

 public Q_SLOTS:
  virtual void Canceled() = 0;
};

class Window_ProgressDialogInstance : public Window_ProgressDialog, public Window_Instance {
 public:
  Window_ProgressDialogInstance(const Recno_Ref& object, QWidget* parent);
  ~Window_ProgressDialogInstance() override;

  void Canceled() override;
  QWidget* GetWidget() override { return this; }
  bool IsMain() override { return false; }
  void UpdateContent() override;
  void UpdateAppearance() override;

 protected:
  void showEvent(QShowEvent* event) override;
};
