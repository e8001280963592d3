// render/position.cpp - position requests through Qt Positioning.
#include "render/position.h"

#include <QGeoCoordinate>
#include <QGeoPositionInfo>
#include <QGeoPositionInfoSource>

#include "error/errors.h"
#include "main/run.h"

namespace {

Position_Permission Granted() { return Position_Permission::kGranted; }
void GrantAtOnce(std::function<void(bool)> answer) { answer(true); }
QGeoPositionInfoSource* DefaultSource() { return QGeoPositionInfoSource::createDefaultSource(nullptr); }

constexpr Position_Hooks kDefaults = {Granted, GrantAtOnce, DefaultSource};
Position_Hooks hooks = kDefaults;
QGeoPositionInfoSource* source = nullptr;

// Needs a source, which Position_Ask has made before either of its paths leads here.
void StartUpdates() {
  Log_Warning("Location permission granted");
  Log_Warning("Requesting position updates");
  source->startUpdates();
}
void Refused() {
  Log_Warning("Location permission denied");
  Run_QueuePositionUnavailable();
}

}  // namespace

// The table is copied, so the caller's may go afterwards. A source already made is kept, whatever
// createSource is now.
void Position_SetHooks(const Position_Hooks* replacement) { hooks = replacement ? *replacement : kDefaults; }

void Position_Ask() {
  // A failed creation is not remembered, so the next request tries again. The signals are
  // connected only when the source is made; connecting on each request would report one position
  // several times.
  if (!source) {
    source = hooks.createSource();
    if (!source) {
      Log_Warning("Geo position info default source not available");
      Run_QueuePositionUnavailable();
      return;
    }
    QObject::connect(source, &QGeoPositionInfoSource::positionUpdated, [](const QGeoPositionInfo& info) {
      // Stopping first makes a request end with its first report.
      source->stopUpdates();
      const QGeoCoordinate where = info.coordinate();
      Run_PositionUpdated(where.latitude(), where.longitude(), where.altitude());
    });
    QObject::connect(source, &QGeoPositionInfoSource::errorOccurred, [](QGeoPositionInfoSource::Error) {
      source->stopUpdates();
      Run_PositionUnavailable();
    });
  }
  switch (hooks.check()) {
    case Position_Permission::kGranted: StartUpdates(); break;
    case Position_Permission::kDenied: Refused(); break;
    case Position_Permission::kUndetermined:
      // The answer may come after this function has returned, so the lambda captures nothing and
      // uses the file's source.
      hooks.request([](bool granted) { granted ? StartUpdates() : Refused(); });
      break;
  }
}

QGeoPositionInfoSource* Position_Source() { return source; }
