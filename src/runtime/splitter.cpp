// runtime/splitter.cpp - what the splitter templates share: texts and the run's tracking answer.
#include "runtime/splitter.h"

namespace {
bool (*tracking)() = nullptr;   // the run's answer; none: tracking is on
}  // namespace

std::string Splitter_Text(const Recno_Ref& value) { return value ? value->Text().ToStd() : std::string("null"); }

bool Splitter_TracksDependencies() { return tracking ? tracking() : true; }
void Splitter_SetTracking(bool (*tracks)()) { tracking = tracks; }
