// render/position.h - "Run::RequestPosition" through Qt Positioning, behind a small permission layer.
//
// Qt 6.4 has no location permission of its own, so the permission is asked
// through our layer (granted by default on this system: nothing asks the
// user). The default position source is made by the first request and lives
// for the process; its first report or error reaches the application through
// the main step and stops the updates. Each request asks again.
#pragma once

#include <functional>

class QGeoPositionInfoSource;

enum class Position_Permission { kGranted, kDenied, kUndetermined };

struct Position_Hooks {
  // The permission as it stands; for kUndetermined, `request` asks and answers later (true: granted).
  Position_Permission (*check)();
  void (*request)(std::function<void(bool granted)> answer);
  // Makes the position source (null: the platform has none).
  QGeoPositionInfoSource* (*createSource)();
};
// Null puts back the defaults: granted, and the platform's default source.
void Position_SetHooks(const Position_Hooks* hooks);

// The request (logs "Requesting location permission" first, as the run does).
void Position_Ask();
QGeoPositionInfoSource* Position_Source();
