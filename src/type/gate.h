// type/gate.h - the gate between Qt's event loop and the runtime (header only).
//
// Gate_Application<Base> is a Qt application object (Base is
// QCoreApplication or QApplication) whose every delivery to an object of
// the main thread - sent and posted events, queued slot calls, timers,
// socket notifications, and so every override, slot, size hint and popup
// builder they reach - runs inside one unit-of-work frame that owns the
// Strings its handlers make. The run's application objects and every test
// or benchmark program with an event loop derive from it, so no entry
// needs a frame of its own. A template because the two bases share no
// virtual notify of their own to override once.
#pragma once

#include <QCoreApplication>
#include <QThread>

#include "type/strings_.h"

template <class Base>
class Gate_Application : public Base {
 public:
  using Base::Base;

  // Qt 6 calls notify for objects of every thread, but frames are the main
  // thread's: a worker's events pass without one (no worker calls into the runtime).
  bool notify(QObject* receiver, QEvent* event) override {
    if (QThread::currentThread() != this->thread()) return Base::notify(receiver, event);
    AutoUnlocker frame;
    return Base::notify(receiver, event);
  }
};
