// Test support of the connection tests.
#include "connect/connect_support.h"

#include "connect/connect_modules.h"
#include "support/tempdir.h"

void ConnectTest_EnsureApplication() {
  // QCoreApplication keeps references to argc and argv, so they are static and outlive this call.
  static int argc = 1;
  static char name[] = "zuv_connect_tests";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) new ConnectTest_Application(argc, argv);
}

QString ConnectTest_DataFile(const char* name) {
  return QStringLiteral(ZUV_CONNECT_TEST_DATA "/") + QString::fromUtf8(name);
}

void ConnectTest_FlushDeletes() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
  // Events handled in between may schedule further deletions, so the deferred deletes are sent
  // once more.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
