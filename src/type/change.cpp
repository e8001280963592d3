// type/change.cpp - Change construction, copying, the plain stream form and the merge.
//
// Edit chains can be long (a change read from a stream has one step per few
// bytes), so copying, destroying and writing walk `first` in a loop and
// recurse only into the second part of a NESTBUILD.
#include "type/change.h"

#include <algorithm>
#include <utility>

#include "error/errors.h"
#include "util/rw.h"
#include "util/fastmem.h"

namespace {

// Builds, copies, serialises and merges trees of changes whose sub-changes are blocks owned
// through raw pointers. Moving hands those pointers and the text reference over and leaves a COPY
// behind, which lets steps be split, wrapped, joined or dropped in place without copying their
// rests. The merge settles whole-value and nested changes first; for text edits it aligns the two
// leading steps over the same bytes, merges the rests by recursion, and then drops or joins the
// leading steps on the way back.
bool IsEdit(uint32_t kind) { return kind == Change::COPYSTR || kind == Change::DELETESTR || kind == Change::INSERTSTR; }

// Splits the step into `keep` bytes followed by a step of the same kind with
// the rest of its count.
void SplitStep(Change& step, uint32_t keep) {
  // Keeping 2 of COPYSTR 5 gives COPYSTR 2, COPYSTR 3, then the old rest. The text is not carried
  // over, so this suits only counted steps. Moving the tail into its block clears its `first`, so
  // the rest has one owner again.
  Change tail;
  tail.kind = step.kind;
  tail.count = step.count - keep;
  tail.first = step.first;
  step.first = Change::NewBlock(std::move(tail));
  step.count = keep;
}

// The step moves into a new sub-change behind a COPYSTR over `length` bytes.
void CopyBefore(Change& step, uint32_t length) {
  // With length 2, DELETESTR 3 becomes COPYSTR 2, DELETESTR 3.
  Change moved = std::move(step);
  step = Change::MakeNested(Change::COPYSTR, length, std::move(moved));
}

}  // namespace

Change* Change::NewBlock(Change change) {
  void* block = FastMemory_Transient::Allocate(sizeof(Change));
  return new (block) Change(std::move(change));
}

void Change::FreeBlock(Change* block) {
  if (!block) return;
  block->~Change();
  FastMemory_Transient::Free(block, sizeof(Change));
}

Change::Change(const Change& other) {
  Change* to = this;
  // Assigning a String does not count a reference, hence the explicit AddRef for each copied step.
  for (const Change* from = &other;; from = from->first) {
    to->kind = from->kind;
    to->value = from->value;
    to->count = from->count;
    to->text = from->text;
    to->text.AddRef();
    to->second = from->second ? NewBlock(*from->second) : nullptr;
    if (!from->first) break;
    to->first = NewBlock(Change());
    to = to->first;
  }
}

Change::Change(Change&& other) noexcept
    : kind(std::exchange(other.kind, COPY)),
      value(std::move(other.value)),
      count(std::exchange(other.count, kNoCount)),
      first(std::exchange(other.first, nullptr)),
      second(std::exchange(other.second, nullptr)),
      text(std::exchange(other.text, String())) {}

Change& Change::operator=(const Change& other) {
  if (this != &other) {
    // The copy is complete before the old tree is freed, so `other` may be a sub-change of this
    // one.
    Change copy(other);
    *this = std::move(copy);
  }
  return *this;
}

Change& Change::operator=(Change&& other) noexcept {
  if (this != &other) {
    // This frees the whole tree, so `other` must not lie inside it; TakeRest moves its rest out
    // first for that reason.
    Destroy();
    kind = std::exchange(other.kind, COPY);
    value = std::move(other.value);
    count = std::exchange(other.count, kNoCount);
    first = std::exchange(other.first, nullptr);
    second = std::exchange(other.second, nullptr);
    text = std::exchange(other.text, String());
  }
  return *this;
}

void Change::Destroy() {
  // Each block is cut from its successor before it is freed; otherwise the destructors would
  // recurse down the whole chain.
  Change* rest = std::exchange(first, nullptr);
  FreeBlock(std::exchange(second, nullptr));
  value.Clear();
  text.Release();
  text = String();
  kind = COPY;
  count = kNoCount;
  while (rest) {
    Change* next = std::exchange(rest->first, nullptr);
    FreeBlock(rest);
    rest = next;
  }
}

void Change::SetText(String replacement) {
  // The new reference is taken before the old one is dropped, so setting the same text again
  // cannot free it.
  replacement.AddRef();
  text.Release();
  text = replacement;
}

void Change::JoinWithRest() {
  Change* rest = first;
  if (kind == INSERTSTR)
    SetText(String::Concat(text, rest->text));
  else
    count += rest->count;
  // The remainder is detached first, because freeing the block destroys whatever it still owns.
  first = std::exchange(rest->first, nullptr);
  FreeBlock(rest);
}

void Change::TakeRest() {
  Change* rest = std::exchange(first, nullptr);
  Change taken = std::move(*rest);
  FreeBlock(rest);
  *this = std::move(taken);
}

Change Change::MakeSimple(uint32_t kind) {
  if (kind != COPY && kind != REPLACE) Error_Fatal("Internal Error 7ch15 - t=%u", kind);
  Change change;
  change.kind = kind;
  return change;
}

Change Change::MakeReplace(uint32_t kind, const Recno_Ref& value) {
  if (kind != REPLACE) Error_Raise(7, "type/change", 22);
  Change change;
  change.kind = kind;
  change.value = value;
  return change;
}

Change Change::MakeNested(uint32_t kind, uint32_t count, Change first) {
  if (kind != NESTVIRTUAL && kind != COPYSTR && kind != DELETESTR) Error_Raise(7, "type/change", 26);
  Change change;
  change.kind = kind;
  change.count = count;
  change.first = NewBlock(std::move(first));
  return change;
}

Change Change::MakeBuild(uint32_t kind, Change first, Change second) {
  if (kind != NESTBUILD) Error_Raise(7, "type/change", 30);
  Change change;
  change.kind = kind;
  change.first = NewBlock(std::move(first));
  change.second = NewBlock(std::move(second));
  return change;
}

Change Change::MakeInsert(uint32_t kind, String text, Change first) {
  if (kind != INSERTSTR) Error_Raise(7, "type/change", 34);
  Change change;
  change.kind = kind;
  change.SetText(text);
  change.first = NewBlock(std::move(first));
  return change;
}

// The second part of a NESTBUILD continues the loop in place of `first`, which has already been
// written. COPY ends the chain after its kind.
void Change::Write(Writable& writer) const {
  for (const Change* step = this; step;) {
    if (step->kind == REPLACE && !step->value) {
      writer.WriteNatural(0);
      return;
    }
    writer.WriteNatural(step->kind);
    switch (step->kind) {
      case REPLACE:
        step->value->Write(writer);
        return;
      case NESTBUILD:
        step->first->Write(writer);
        step = step->second;
        continue;
      case NESTVIRTUAL:
      case COPYSTR:
      case DELETESTR:
        writer.WriteNatural(step->count);
        break;
      case INSERTSTR:
        step->text.Write(writer);
        break;
      default:
        return;
    }
    step = step->first;
  }
}

// Must follow Write case by case. COPYSTR 2, INSERTSTR "q", COPY counts 8 + 9 + 4 = 21 bytes.
uint32_t Change::WriteSize() const {
  uint32_t size = 0;
  for (const Change* step = this; step;) {
    size += 4;
    switch (step->kind) {
      case REPLACE:
        return step->value ? size + step->value->WriteSize() : size;
      case NESTBUILD:
        size += step->first->WriteSize();
        step = step->second;
        continue;
      case NESTVIRTUAL:
      case COPYSTR:
      case DELETESTR:
        size += 4;
        break;
      case INSERTSTR:
        size += 4 + step->text.length;
        break;
      default:
        return size;
    }
    step = step->first;
  }
  return size;
}

bool Change_Merge(Change& a, Change& b) {
  // Against no change there is nothing to transform, and both stay as they are.
  if (a.kind == Change::COPY || b.kind == Change::COPY) return true;
  // A's value stands and B becomes COPY; if both set the same value, A becomes COPY too, as
  // nothing is left to do on either side.
  if (a.kind == Change::REPLACE) {
    if (b.kind == Change::REPLACE && Recno_Same(a.value, b.value)) a = Change();
    b = Change();
    return true;
  }
  if (b.kind == Change::REPLACE) {
    a = Change();
    return true;
  }
  if (a.kind == Change::NESTBUILD) {
    if (b.kind != Change::NESTBUILD) {
      Log_Warning("Change_Merge - NESTBUILD - incompatible");
      return false;
    }
    // The parts are merged independently. If the second fails, the first has already been
    // transformed.
    if (!Change_Merge(*a.first, *b.first) || !Change_Merge(*a.second, *b.second)) return false;
    if (a.first->kind == Change::COPY && a.second->kind == Change::COPY) a = Change();
    if (b.first->kind == Change::COPY && b.second->kind == Change::COPY) b = Change();
    return true;
  }
  if (a.kind == Change::NESTVIRTUAL) {
    // Different descendant indices mean that the two changes apply to different members, so they
    // cannot be combined.
    if (b.kind != Change::NESTVIRTUAL || b.count != a.count) {
      Log_Warning("Change_Merge - NESTVIRTUAL - incompatible");
      return false;
    }
    if (!Change_Merge(*a.first, *b.first)) return false;
    if (a.first->kind == Change::COPY) a = Change();
    if (b.first->kind == Change::COPY) b = Change();
    return true;
  }
  if (!IsEdit(b.kind)) {
    Log_Warning("Change_Merge - ...STR - incompatible");
    return false;
  }

  // Bring both to steps over the same bytes: an insertion is copied over by
  // the other side (B's insertion first when both insert), and the longer of
  // two copies or deletions is split.
  if (b.kind == Change::INSERTSTR)
    CopyBefore(a, b.text.length);
  else if (a.kind == Change::INSERTSTR)
    CopyBefore(b, a.text.length);
  else if (a.count != b.count)
    SplitStep(a.count > b.count ? a : b, std::min(a.count, b.count));

  // The rests are settled before the leading steps, so the tests below can see whether only a COPY
  // remains behind them.
  if (!Change_Merge(*a.first, *b.first)) return false;

  // Both decisions look at the steps as they are before either is dropped.
  bool dropA = b.kind == Change::DELETESTR || (a.kind == Change::COPYSTR && a.first->kind == Change::COPY);
  // A step over bytes the other side deleted has nothing left to act on, so two equal deletions
  // both vanish. A COPYSTR directly before the final COPY is redundant.
  bool dropB = a.kind == Change::DELETESTR || (b.kind == Change::COPYSTR && b.first->kind == Change::COPY);
  if (dropA) a.TakeRest();
  if (dropB) b.TakeRest();
  // Splitting and wrapping can leave neighbours of one kind. For A = COPYSTR 5, DELETESTR 1 and B
  // = COPYSTR 2, INSERTSTR "x", A passes through copies of 2, 1 and 3, which join on the way back
  // into COPYSTR 6, DELETESTR 1. A dropped step needs no join, since its rest was joined one level
  // deeper.
  if (!dropA && a.first && a.first->kind == a.kind) {
    if (a.kind == Change::NESTVIRTUAL) Error_Raise(7, "type/change", 291);
    a.JoinWithRest();
  }
  if (!dropB && b.first && b.first->kind == b.kind) {
    if (b.kind == Change::NESTVIRTUAL) Error_Raise(7, "type/change", 316);
    b.JoinWithRest();
  }
  return true;
}
