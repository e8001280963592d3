// runtime/stringho.cpp - String values, and computing, applying, composing,
// reading and printing their edit chains.
#include "runtime/stringho.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "error/errors.h"
#include "util/rw.h"
#include "util/export.h"
#include "util/import.h"
#include "util/url.h"

namespace {

// Makes string records and handles the edit chains that turn one text into another. A chain is a
// list of steps linked through first, and the walks here follow it until a step that is not
// COPYSTR, DELETESTR or INSERTSTR. Diff builds a chain from its end, ApplyChange replays one on a
// private buffer, and MergeChanges rewrites the later of two chains in place so that one pass
// gives what two gave. Steps of other kinds go to the shared Change functions, and MakeString
// turns finished bytes into a record.
bool IsEdit(uint32_t kind) { return kind == Change::COPYSTR || kind == Change::DELETESTR || kind == Change::INSERTSTR; }

String Bytes(const std::string& bytes) { return String::FromBytes(bytes.data(), static_cast<uint32_t>(bytes.size())); }

// `length` bytes of the text from `offset` on (both within the text).
String Piece(String text, uint32_t offset, uint32_t length) { return String::FromBytes(text.data + offset, length); }

// The bytes an earlier step still offers once `offset` of it is consumed.
uint32_t StepRest(const Change& step, uint32_t offset) {
  // An insertion is measured by its text, because its count is no length: Compose sets it to
  // kNoCount.
  return (step.kind == Change::INSERTSTR ? step.text.length : step.count) - offset;
}

// Turns the later step into `kind` over `length` bytes of the earlier step
// from `offset` on; an insertion takes those bytes of the earlier text.
void Compose(Change& step, uint32_t kind, uint32_t length, const Change& earlier, uint32_t offset) {
  step.kind = kind;
  if (kind == Change::INSERTSTR) {
    step.count = Change::kNoCount;
    step.SetText(Piece(earlier.text, offset, length));
  } else {
    step.count = length;
  }
}

// A copy of the earlier chain from `step` on, its first step shortened by
// the `offset` already consumed.
Change RestOfChain(const Change& step, uint32_t offset) {
  // Only the first step shrinks; the steps after it are taken as they are. With offset 2,
  // INSERTSTR "hello" becomes INSERTSTR "llo" and COPYSTR 5 becomes COPYSTR 3.
  Change rest(step);
  if (offset == 0) return rest;
  if (rest.kind == Change::INSERTSTR)
    rest.SetText(Piece(step.text, offset, step.text.length - offset));
  else
    rest.count -= offset;
  return rest;
}

}  // namespace

StringHolder_Value StringHolder_Value::Adopting(String owned) {
  StringHolder_Value value;
  // Set without AddRef: the destructor's Release then gives back the very reference the caller
  // handed over.
  value.text = owned;
  return value;
}

int StringHolder_Value::CompareFirst(const StringHolder_Value&) const { Error_Raise(7, "runtime/stringho_e", 61); }

bool StringHolder_Value::MatchesPooled(const Recno_Pooled* copy) const {
  // Lengths are compared first, so memcmp never reads past the shorter text, and an empty text
  // skips it altogether.
  return text.length == copy->StringLength() &&
         (text.length == 0 || std::memcmp(text.data, copy->StringBytes(), text.length) == 0);
}

String StringHolder_Value::Text() const { return Url_Quote(text); }

StringHolder_Value StringHolder_Value::CloneParts(char*& cursor) const {
  char* at = cursor;
  String copy = text.CopyInto(at);
  // Advances by the same aligned size that CloneExtra reports, so the space taken here has to
  // agree with it or the parts that follow would land in the wrong place.
  cursor += CloneExtra();
  return Adopting(copy);
}

StringHolder_Value StringHolder_Value::Rebuild(Recno_RebuildTable&) const {
  return StringHolder_Value(String::FromBytes(text.data, text.length));
}

Recno_Ref StringHolder_RunTime::MakeString(String text) {
  // Keeps the holder's rule that its text is never null: a null text becomes a null record, while
  // an empty text still gets a record of its own.
  if (text.IsNull()) return nullptr;
  return Recno_Ref::Adopt(new Recno_Generic<StringHolder_Value>(text));
}

Recno_Ref StringHolder_RunTime::GetMinimum() { return MakeString(String::FromBytes("", 0)); }

Recno_Ref StringHolder_RunTime::GetMaximum() {
  return MakeString(String::Fill(static_cast<char>(0xFF), MAXSTRINGLENGTH));
}

Recno_Ref StringHolder_RunTime::Read(Readable& reader) {
  String text;
  String::Read(reader, text);
  // A cut body leaves bytes that were never read.
  if (!reader.IsOk()) return nullptr;
  return MakeString(text);
}

Recno_Ref StringHolder_RunTime::ReadAfterPrefix(uint32_t& count, const Recno_Ref& previous, Readable&) {
  // CommonPrefix is 1 only for equal texts and WriteAfterPrefix writes no bytes, so a taken prefix
  // means that the previous record is the whole value.
  Prefix_TakeOne(count);
  return previous;
}

Recno_Ref StringHolder_RunTime::Parse(Text_Cursor& cursor) {
  if (cursor.Peek() != '"') Error_Raise(7, "runtime/stringho", 141);
  // Steps past the opening quote before searching. For "ab" followed by a comma, the value is ab
  // and the cursor ends on the comma.
  const char* start = ++cursor.position;
  const char* close = std::find(start, cursor.end, '"');
  if (close == cursor.end) Error_Raise(7, "runtime/stringho", 145);
  cursor.position = close + 1;
  return MakeString(String::FromBytes(start, static_cast<uint32_t>(close - start)));
}

Change StringHolder_RunTime::ReadChange(Readable& reader) {
  Change result;
  // Here step points at the slot to fill next. Each edit step gets a fresh default successor,
  // which the next round overwrites, and a simple kind fills the last slot and ends the chain.
  for (Change* step = &result;;) {
    uint32_t kind = reader.ReadNatural();
    if (!IsEdit(kind)) {
      *step = Change_ReadSimpleKind(*this, kind, reader);
      return result;
    }
    step->kind = kind;
    if (kind == Change::INSERTSTR) {
      String text;
      String::Read(reader, text);
      step->SetText(text);
    } else {
      step->count = reader.ReadNatural();
    }
    // Linked before the reader is checked, so even a chain cut short ends in a default step rather
    // than in a null link.
    step->first = Change::NewBlock(Change());
    if (!reader.IsOk()) return result;
    step = step->first;
  }
}

void StringHolder_RunTime::Diff(const Recno_Ref& old, const Recno_Ref& now, Change& out) {
  String a = old->StringValue();
  String b = now->StringValue();
  if (String::Equals(a, b)) {
    out = Change();
    return;
  }
  uint32_t prefix = 0;
  while (prefix < a.length && prefix < b.length && a.data[prefix] == b.data[prefix]) ++prefix;
  uint32_t suffix = 0;
  // Counting the prefix in both bounds keeps the two runs from overlapping. For "aa" to "aaa" the
  // prefix is 2 and the suffix stays 0, which gives COPYSTR 2, INSERTSTR "a", COPY.
  while (prefix + suffix < a.length && prefix + suffix < b.length &&
         a.data[a.length - 1 - suffix] == b.data[b.length - 1 - suffix])
    ++suffix;
  if (prefix == 0 && suffix == 0) {
    out = Change::MakeReplace(Change::REPLACE, now);
    return;
  }
  uint32_t deleted = a.length - prefix - suffix;
  uint32_t inserted = b.length - prefix - suffix;
  // Built back to front, starting from the default step that keeps the suffix. "abcd" to "aXd" has
  // prefix 1 and suffix 1, so it becomes COPYSTR 1, DELETESTR 2, INSERTSTR "X", COPY.
  Change chain;
  if (inserted > 0) chain = Change::MakeInsert(Change::INSERTSTR, Piece(b, prefix, inserted), std::move(chain));
  if (deleted > 0) chain = Change::MakeNested(Change::DELETESTR, deleted, std::move(chain));
  if (prefix > 0) chain = Change::MakeNested(Change::COPYSTR, prefix, std::move(chain));
  out = std::move(chain);
}

bool StringHolder_RunTime::ApplyChange(const Change& change, Recno_Ref& value) {
  if (!IsEdit(change.kind)) return Change_ApplySimple(change, value);
  if (!value) {
    Log_Warning("Change::ApplyOn - STR - unexpected null value");
    return false;
  }
  String text = value->StringValue();
  // The steps work on a copy, so a chain that fails half-way leaves the caller's value as it was.
  std::string buffer(text.data, text.length);
  // Index in the buffer where the untouched old bytes begin. It is 64 bits wide so that adding a
  // 32-bit count cannot wrap in the length check.
  uint64_t position = 0;
  for (const Change* step = &change;; step = step->first) {
    switch (step->kind) {
      case Change::COPYSTR:
      case Change::DELETESTR:
        if (buffer.size() < position + step->count) {
          Log_Warning("Change::ApplyOn - STR - unexpected end of string");
          return false;
        }
        if (step->kind == Change::COPYSTR)
          position += step->count;
        else
          buffer.erase(position, step->count);
        break;
      case Change::INSERTSTR:
        buffer.insert(position, step->text.data ? step->text.data : "", step->text.length);
        // Moves past the inserted bytes so that later steps count old bytes only. On "abc",
        // COPYSTR 2 and INSERTSTR "X" give "abXc" with position 3, in front of the "c".
        position += step->text.length;
        break;
      // The one way a chain succeeds: whatever follows the position is kept, and only now is the
      // value replaced.
      case Change::COPY:
        value = MakeString(Bytes(buffer));
        return true;
      default:
        Log_Warning("Change::ApplyOn - STR - combined with non STR");
        return false;
    }
  }
}

bool StringHolder_RunTime::MergeChanges(const Change& earlier, Change& later) {
  if (Change_MergeTrivial(earlier, later)) return true;
  if (earlier.kind == Change::REPLACE) return Change_MergeAfterReplace(*this, earlier, later);

  // Walk both chains over the text between them: `step` is the earlier
  // operation, `offset` how much of it the later chain has consumed, and
  // `current` the later operation, rewritten in place into the composition.
  const Change* step = &earlier;
  uint32_t offset = 0;
  Change* current = &later;
  auto nextEarlier = [&] {
    step = step->first;
    offset = 0;
  };
  // Once the earlier chain reaches COPY, the rest of the later chain already fits the old text.
  // Take COPYSTR 2, INSERTSTR "X", COPY followed by COPYSTR 1, DELETESTR 2, COPY: the deletion is
  // split, one half removes an old byte, the other cancels the "X", and COPYSTR 1, DELETESTR 1,
  // COPY remains.
  while (step->kind != Change::COPY) {
    // An insertion of the later chain consumes nothing of the text between, so the earlier step
    // stays where it is.
    if (current->kind == Change::INSERTSTR) {
      current = current->first;
      continue;
    }
    if (current->kind == Change::COPY) {
      *current = RestOfChain(*step, offset);
      break;
    }
    if (current->kind != Change::COPYSTR && current->kind != Change::DELETESTR) {
      Log_Warning("ApplyOn - STR type expected");
      return false;
    }
    if (!IsEdit(step->kind)) {
      Log_Warning("ApplyOn - STR other type expected");
      return false;
    }
    uint32_t wanted = current->count;
    uint32_t left = StepRest(*step, offset);
    // The later chain never saw these deleted bytes, so the deletion goes in front of its current
    // step, which is then looked at again.
    if (step->kind == Change::DELETESTR) {
      Change moved = std::move(*current);
      *current = Change::MakeNested(Change::DELETESTR, step->count - offset, std::move(moved));
      current = current->first;
      nextEarlier();
    } else if (step->kind == Change::INSERTSTR && current->kind == Change::DELETESTR) {
      // Deleting what the earlier chain inserted: neither survives.
      if (left < wanted) {
        current->count -= left;
        nextEarlier();
      } else {
        current->TakeRest();
        if (wanted == left)
          nextEarlier();
        else
          offset += wanted;
      }
    } else {
      // A later copy keeps whatever the earlier step did, a copy or an insertion; a later deletion
      // reaches this point only over copied old bytes.
      uint32_t composed = current->kind == Change::COPYSTR ? step->kind : Change::DELETESTR;
      if (wanted <= left) {
        Compose(*current, composed, wanted, *step, offset);
        current = current->first;
        if (wanted == left)
          nextEarlier();
        else
          offset += wanted;
      } else {
        // The later step is longer than what the earlier one has left. The tail takes the excess,
        // along with the old kind and successor, before Compose overwrites the step.
        Change tail;
        tail.kind = current->kind;
        tail.count = wanted - left;
        tail.first = current->first;
        current->first = Change::NewBlock(std::move(tail));
        Compose(*current, composed, left, *step, offset);
        current = current->first;
        nextEarlier();
      }
    }
  }

  // Splitting can leave neighbours of one kind. After a join the same step is tested again, so a
  // run of three or more also collapses.
  for (Change* c = &later; c->first;) {
    if (IsEdit(c->kind) && c->first->kind == c->kind)
      c->JoinWithRest();
    else
      c = c->first;
  }
  return true;
}

String StringHolder_RunTime::ChangeText(const Change& change) {
  std::string text;
  const Change* step = &change;
  for (; IsEdit(step->kind); step = step->first) {
    if (step->kind == Change::INSERTSTR) {
      text += "INSERTSTR:(";
      text.append(step->text.data ? step->text.data : "", step->text.length);
      text += ")/";
    } else {
      text += step->kind == Change::COPYSTR ? "COPYSTR:" : "DELETESTR:";
      text += std::to_string(step->count);
      text += "/";
    }
  }
  // The step that ended the loop is not an edit, so the shared text function prints it.
  String rest = Change_TextSimple(*step);
  text.append(rest.data, rest.length);
  return Bytes(text);
}

void StringHolder_RunTime::ExportFields(const Recno_Ref& value, ExportRow& row) {
  ExportRow_Append(row, ExportValue_FromString(value->StringValue()));
}

Recno_Ref StringHolder_RunTime::ImportFields(Import& line) {
  String field;
  if (!Import_NextText(line, field)) return nullptr;
  return MakeString(field);
}

Recno_Ref StringHolder_RunTime::FromPooled(const Recno_Pooled* copy, Recno_RebuildTable&) {
  return MakeString(String::FromBytes(copy->StringBytes(), copy->StringLength()));
}
