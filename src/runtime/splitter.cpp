// runtime/splitter.cpp - what the splitter templates share: texts and the run's tracking answer.
#include "runtime/splitter.h"

namespace {
bool (*tracking)() = nullptr;   // the run's answer; none: tracking is on
}  // namespace

std::string Splitter_Text(const Recno_Ref& value) { return value ? value->Text().ToStd() : std::string("null"); }

bool Splitter_TracksDependencies() { return tracking ? tracking() : true; }
void Splitter_SetTracking(bool (*tracks)()) { tracking = tracks; }

namespace {
// A null member orders before any other.
int CompareOptional(const Recno_Ref& a, const Recno_Ref& b) {
  if (a.Get() == b.Get()) return 0;
  if (!a) return -1;
  if (!b) return 1;
  return a->Compare(*b);
}
}  // namespace

int Splitter_PartKey::Compare(const Splitter_PartKey& other) const {
  int order = CompareOptional(group, other.group);
  return order != 0 ? order : CompareOptional(start, other.start);
}

void Splitter_WriteOptional(const Recno_Ref& value, Writable& writer) {
  if (!value) {
    writer.WriteByte(1);
    return;
  }
  writer.WriteByte(0);
  value->Write(writer);
}

uint32_t Splitter_OptionalSize(const Recno_Ref& value) { return value ? 1 + value->WriteSize() : 1; }

void Splitter_PartKey::Write(Writable& writer) const {
  group->Write(writer);
  Splitter_WriteOptional(start, writer);
}

uint32_t Splitter_PartKey::WriteSize() const { return group->WriteSize() + Splitter_OptionalSize(start); }
