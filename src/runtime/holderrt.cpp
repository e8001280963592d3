// runtime/holderrt.cpp - the fatal defaults of holder run times, the shared
// simple-change functions, and the record and change operations that need a
// holder run time; the factories through which the holder definitions make
// their run times.
#include "runtime/holderrt.h"

#include <cstring>
#include <string>

#include "error/errors.h"
#include "objects/holder.h"
#include "objects/virtuaho.h"
#include "util/readtok.h"
#include "util/rw.h"
#include "runtime/bldholdr.h"
#include "runtime/freeho.h"
#include "runtime/holdercom.h"
#include "runtime/numberho.h"
#include "runtime/stringho.h"
#include "runtime/virtuaho.h"
#include "util/export.h"
#include "util/import.h"

// Gives holder run times their shared behaviour. Values and descendant indexes go through a
// communicator made on first use when a connection context is given, and in a plain form
// otherwise. A Change is written and read step by step while the holder moves along to the nested
// or component holder, so both ends must start from the same holder and the same compression
// setting. Operations that belong to particular kinds raise a fatal error in the defaults, so
// callers test the kind first. The factories at the end tie each holder kind to its run time
// class.
Recno_Ref HolderRunTime_Base::GetGlobal() { Error_Raise(7, "runtime/holderrt", 75); }
Recno_Ref HolderRunTime_Base::MakeFree(uint32_t, uint32_t) { Error_Raise(6, "runtime/holderrt", 77); }
Recno_Ref HolderRunTime_Base::MakeFreeFromIdentity(String) { Error_Raise(6, "runtime/holderrt", 79); }
Recno_Ref HolderRunTime_Base::NewFree() { Error_Raise(7, "runtime/holderrt", 81); }
uint32_t HolderRunTime_Base::ReturnLastFree(uint32_t) { Error_Raise(7, "runtime/holderrt", 83); }
Recno_Ref HolderRunTime_Base::MakeNumber(Number) { Error_Raise(7, "runtime/holderrt", 88); }
Recno_Ref HolderRunTime_Base::MakeString(String) { Error_Raise(7, "runtime/holderrt", 90); }
Recno_Ref HolderRunTime_Base::MakeNatural(uint32_t) { Error_Raise(7, "runtime/holderrt", 92); }
Recno_Ref HolderRunTime_Base::MakeBool(bool) { Error_Raise(7, "runtime/holderrt", 94); }
Recno_Ref HolderRunTime_Base::MakeDescendant(uint32_t, const Recno_Ref&) { Error_Raise(7, "runtime/holderrt", 96); }
HolderRunTime_Base* HolderRunTime_Base::GetFirstHolder() { Error_Raise(7, "runtime/holderrt", 98); }
HolderRunTime_Base* HolderRunTime_Base::GetSecondHolder() { Error_Raise(7, "runtime/holderrt", 100); }
HolderRunTime_Base* HolderRunTime_Base::GetDescendantHolder(uint32_t) { Error_Raise(7, "runtime/holderrt", 102); }
bool HolderRunTime_Base::TestDescendant(uint32_t) { Error_Raise(7, "runtime/holderrt", 104); }
Recno_Ref HolderRunTime_Base::MakePair(const Recno_Ref&, const Recno_Ref&) { Error_Raise(7, "runtime/holderrt", 106); }
Recno_Ref HolderRunTime_Base::GetFirst(const Recno_Ref&) { Error_Raise(7, "runtime/holderrt", 108); }
Recno_Ref HolderRunTime_Base::GetSecond(const Recno_Ref&) { Error_Raise(7, "runtime/holderrt", 110); }

// The run time owns its communicator, while the communicator only points back at the run time, so
// it must not be used after this. The field is still null if nobody asked for it, which delete
// accepts.
HolderRunTime_Base::~HolderRunTime_Base() { delete communicator_; }

HolderRunTime_Communicator* HolderRunTime_Base::NewCommunicator() { return HolderCommunicator_Make(this); }

// Made on the first call and kept. The pointer is stored before Initialize runs, so a call that
// comes back here during Initialize finds this communicator instead of making a second one.
HolderRunTime_Communicator* HolderRunTime_Base::GetCommunicator() {
  if (!communicator_) {
    communicator_ = NewCommunicator();
    if (communicator_) communicator_->Initialize();
  }
  return communicator_;
}

// The value must not be null, since the path without a communicator dereferences it.
// Change::WriteWith therefore handles a null replacement before it gets here.
void HolderRunTime_Base::WriteValueWith(Compressable_Context* context, bool compress, const Recno_Ref& value,
                                        Writable& writer) {
  HolderRunTime_Communicator* communicator = context ? GetCommunicator() : nullptr;
  if (communicator) communicator->Send(context, compress, value, writer);
  else value->Write(writer);
}

// Mirror of WriteValueWith: the reader must agree with the writer on whether there is a context
// and on compress, or the bytes are taken for another form.
Recno_Ref HolderRunTime_Base::ReadValueWith(Compressable_Context* context, bool compress, Readable& reader) {
  HolderRunTime_Communicator* communicator = context ? GetCommunicator() : nullptr;
  if (!communicator) return Read(reader);
  // The table lives for this one value only, so rebuilt records are shared within the value but
  // not between calls.
  Recno_RebuildTable cache;
  return communicator->Receive(context, compress, reader, cache);
}

void HolderRunTime_Base::WriteDescendant(Compressable_Context* context, bool compress, uint32_t descendant,
                                         Writable& writer) {
  HolderRunTime_Communicator* communicator = context ? GetCommunicator() : nullptr;
  if (communicator) communicator->SendDescendant(context, compress, descendant, writer);
  else writer.WriteNatural(descendant);
}

// Failure shows in the reader or as kNoCount, so the caller checks both before using the index.
uint32_t HolderRunTime_Base::ReadDescendant(Compressable_Context* context, bool compress, Readable& reader) {
  HolderRunTime_Communicator* communicator = context ? GetCommunicator() : nullptr;
  if (communicator) return communicator->ReceiveDescendant(context, compress, reader);
  return reader.ReadNatural();
}

String HolderRunTime::RecnoText(HolderRunTime_Base* runTime, const Recno_Ref& value, bool full) {
  constexpr uint32_t kShortLimit = 80;
  ExportRow row;
  ExportRow_Init(row, full ? 0 : kShortLimit);
  runTime->ExportFields(value, row);
  std::string text;
  for (const ExportValue& field : row.values) {
    String piece = ExportValue_ToText(field);
    // The separator depends on the text so far, not on the field's position: the fields "", "a",
    // "b" give "a; b".
    if (!text.empty()) text += "; ";
    // An empty String may carry a null data pointer, which std::string::append must not be given.
    text.append(piece.data ? piece.data : "", piece.length);
  }
  // A row filled to the limit counts as cut short, so a value with exactly 80 fields also gets the
  // dots.
  if (!full && row.values.size() == kShortLimit) text += " ...";
  return String::FromBytes(text.data(), static_cast<uint32_t>(text.size()));
}

// False means the step is a nested or text edit that the calling kind must apply itself; the value
// is then untouched. A REPLACE without a value makes the value null.
bool Change_ApplySimple(const Change& change, Recno_Ref& value) {
  if (change.kind == Change::COPY) return true;
  if (change.kind != Change::REPLACE) return false;
  value = change.value;
  return true;
}

// Folds earlier into later, so that later alone has the effect of both. REPLACE 5 then REPLACE 7
// stays REPLACE 7; REPLACE 5 then COPY becomes REPLACE 5. False leaves later as it was, with real
// combining still to do.
bool Change_MergeTrivial(const Change& earlier, Change& later) {
  if (later.kind == Change::REPLACE || earlier.kind == Change::COPY) return true;
  if (later.kind != Change::COPY) return false;
  later = earlier;
  return true;
}

bool Change_MergeSimple(const Change& earlier, Change& later) {
  if (Change_MergeTrivial(earlier, later)) return true;
  // Only an earlier REPLACE with a value gives the later edits something to work on. The result is
  // false with or without the warning, so the caller can't tell the two cases apart by it.
  if (earlier.kind != Change::REPLACE || !earlier.value) Change_WarnOnNull();
  return false;
}

void Change_WarnOnNull() { Log_Warning("Change::ApplyOn - NEST.../...STR on null"); }

// Knows just COPY and REPLACE; a nested or text step is fatal here, so kinds that have such steps
// need their own text.
String Change_TextSimple(const Change& change) {
  if (change.kind == Change::COPY) return String::FromCString("COPY");
  if (change.kind != Change::REPLACE) Error_Raise(7, "runtime/holderrt", 130);
  if (!change.value) return String::FromCString("REPLACE:null");
  return String::Concat(String::FromCString("REPLACE:"), change.value->Text());
}

void Change_DiffSimple(const Recno_Ref& old, const Recno_Ref& now, Change& out) {
  // The pointer test comes first: it settles a shared record without comparing contents, and two
  // nulls without calling IsEqual.
  if (old.Get() == now.Get() || old->IsEqual(*now))
    out = Change();
  else
    out = Change::MakeReplace(Change::REPLACE, now);
}

// Takes the longest run of characters found in set and leaves the cursor on the first one outside
// it: with digits and the point as set, "12.5;x" yields 12.5 and stops at the semicolon. The test
// for '\0' is needed because strchr also finds the terminator of set, so a zero byte would count
// as a member.
Number Parse_NumberRun(Text_Cursor& cursor, const char* set) {
  const char* start = cursor.position;
  while (!cursor.AtEnd() && *cursor.position != '\0' && std::strchr(set, *cursor.position)) ++cursor.position;
  // Copied because the conversion takes zero-terminated text, and the run usually ends in the
  // middle of the input.
  std::string run(start, cursor.position);
  return Number::FromLocaleText(run.c_str(), "en");
}

bool Import_NextText(Import& line, String& out) { return Import_NextField(line) && Import_ReadField(line, out); }

// Record references and saved values, read through their holder.

void Recno_Ref::Read(HolderRunTime_Base* holder, Readable& reader) { *this = holder->Read(reader); }

// Marker 0 means a value follows; another marker, or a failed read of it, gives null. The reader
// state is tested too, so that a byte returned after a failure is not taken for a marker.
void Recno_Ref::ReadOptional(HolderRunTime_Base* holder, Readable& reader) {
  uint8_t marker = reader.ReadByte();
  if (reader.IsOk() && marker == 0)
    Read(holder, reader);
  else
    Clear();
}

// Works once per save: the flag is cleared at the end, and a call with nothing pending is fatal.
void Recno_Saved::Restore(HolderRunTime_Base* holder) {
  if (!pending_) Error_Raise(7, "type/recno", 415);
  if (wasNull_) {
    value.Clear();
  } else {
    ReadToken token(bytes_.data(), static_cast<uint32_t>(bytes_.size()));
    value = holder->Read(token);
    token.SetOk();  // a short read leaves whatever the holder gave back
    bytes_.clear();
    // clear alone keeps the capacity; this asks for the memory to be given back.
    bytes_.shrink_to_fit();
  }
  pending_ = false;
}

// Gives up one use; the last one hands the copy to its holder for destruction in the arena. Null
// is accepted, so the result of a failed ReceivePooled can be passed on unchecked.
void Recno_Pooled::Release(Recno_Pooled* copy, HolderRunTime_Base* holder, FastMemory_Pool& arena) {
  if (copy && --copy->useCount_ == 0) holder->DestroyPooled(arena, copy);
}

// The table maps pooled copies to records by address, so a copy met twice becomes one shared
// record. Since an address can be reused, the table must not outlive the copies it names.
Recno_Ref Recno_Pooled::ToRecno(const Recno_Pooled* copy, HolderRunTime_Base* holder, Recno_RebuildTable& table) {
  if (!copy) return nullptr;
  auto found = table.find(copy);
  if (found != table.end()) return found->second;
  // The same table goes down with the call, so that parts nested in the value can be shared as
  // well.
  Recno_Ref value = holder->FromPooled(copy, table);
  table.emplace(copy, value);
  return value;
}

// The holder stream form of Changes, applying and text.

void Change::WriteWith(HolderRunTime_Base* holder, Compressable_Context* context, bool compress,
                       Writable& writer) const {
  // Follows the last sub-change in a loop and recurses only for the first part of a pair, so a
  // long run of text edits does not deepen the stack. COPYSTR 3, DELETESTR 2, COPY goes out as
  // kind, 3, kind, 2, kind.
  for (const Change* step = this; step;) {
    // A null replacement has no value form, so it is sent as a bare 0, a number that no kind uses;
    // the reader turns it back into a REPLACE without a value.
    if (step->kind == REPLACE && !step->value) {
      writer.WriteNatural(0);
      return;
    }
    writer.WriteNatural(step->kind);
    switch (step->kind) {
      case REPLACE:
        holder->WriteValueWith(context, compress, step->value, writer);
        return;
      case NESTVIRTUAL:
        // The index belongs to the outer holder, so it is written before holder moves on to the
        // nested one.
        holder->WriteDescendant(context, compress, step->count, writer);
        holder = holder->GetDescendantHolder(step->count);
        if (!holder) Error_Raise(7, "type/change", 60);
        break;
      case NESTBUILD:
        // The first part is written whole, down to its closing COPY or REPLACE. That end is what
        // tells the reader where the second part begins.
        step->first->WriteWith(holder->GetFirstHolder(), context, compress, writer);
        holder = holder->GetSecondHolder();
        step = step->second;
        continue;
      case COPYSTR:
      case DELETESTR:
        writer.WriteNatural(step->count);
        break;
      case INSERTSTR:
        step->text.Write(writer);
        break;
      // COPY ends here: its kind number is all there is to send.
      default:
        return;
    }
    step = step->first;
  }
}

Change::Change(HolderRunTime_Base* holder, Compressable_Context* context, bool compress, Readable& reader) {
  // Each step is complete (its sub-changes COPY) before the next is read, so
  // a failure anywhere leaves a well-formed Change.
  for (Change* step = this;;) {
    uint32_t kind = reader.ReadNatural();
    // Failure is reported through the reader alone, so the caller must check it before trusting
    // the Change.
    if (!reader.IsOk()) return;
    switch (kind) {
      case 0:
        step->kind = REPLACE;
        return;
      case COPY:
        // A new step is already COPY, so there is nothing to set.
        return;
      case REPLACE:
        step->kind = REPLACE;
        step->value = holder->ReadValueWith(context, compress, reader);
        return;
      case NESTVIRTUAL: {
        uint32_t descendant = holder->ReadDescendant(context, compress, reader);
        if (!reader.IsOk()) return;
        if (descendant == kNoCount) {
          reader.SetFailed();
          return;
        }
        // The kind is tested before the call because the default GetDescendantHolder raises a
        // fatal error.
        HolderRunTime_Base* nested = holder->GetKind() == 6 ? holder->GetDescendantHolder(descendant) : nullptr;
        if (!nested) {
          Log_Warning("Change::Change - NESTVIRTUAL not expected");
          reader.SetFailed();
          return;
        }
        step->kind = NESTVIRTUAL;
        step->count = descendant;
        step->first = NewBlock(Change());
        step = step->first;
        holder = nested;
        continue;
      }
      case NESTBUILD: {
        if (holder->GetKind() != 7) {
          Log_Warning("Change::Change - NESTBUILD not expected");
          reader.SetFailed();
          return;
        }
        step->kind = NESTBUILD;
        // The nested constructor consumes exactly the first part. It can't return a failure, so
        // the reader is checked afterwards, once both parts are in place.
        step->first = NewBlock(Change(holder->GetFirstHolder(), context, compress, reader));
        step->second = NewBlock(Change());
        if (!reader.IsOk()) return;
        step = step->second;
        holder = holder->GetSecondHolder();
        continue;
      }
      case COPYSTR:
      case DELETESTR:
      case INSERTSTR:
        // Only a text holder has edits to apply (and print): taken for any
        // other holder, a change read from outside would stop the process later.
        if (holder->GetKind() != StringHolder_Value::kKind) {
          Log_Warning("Change::Change - ...STR not expected");
          reader.SetFailed();
          return;
        }
        if (kind == INSERTSTR) {
          String inserted;
          String::Read(reader, inserted);
          if (!reader.IsOk()) return;
          step->SetText(inserted);
        } else {
          uint32_t bytes = reader.ReadNatural();
          if (!reader.IsOk()) return;
          step->count = bytes;
        }
        // Set only after the text or count was read in full; an earlier return leaves the step as
        // COPY.
        step->kind = kind;
        break;
      default:
        Log_Warning("Change::Change - type not recognized");
        reader.SetFailed();
        return;
    }
    // Text edits continue along the same text, so the next step keeps the same holder.
    step->first = NewBlock(Change());
    step = step->first;
  }
}

bool Change::ApplyOn(HolderRunTime_Base* holder, Recno_Ref& value, const Change& change) {
  return holder->ApplyChange(change, value);
}

String Change::TextWith(HolderRunTime_Base* holder) const { return holder->ChangeText(*this); }

namespace {

// For the kinds whose run time needs nothing but the holder's name.
template <class Adaptor>
HolderRunTime* MakeScalar(Holder& holder) {
  return new Adaptor(holder.GetName());
}

// The components are loaded before the pair, so their run times come first.
HolderRunTime* MakeBuild(Holder& holder) {
  return new BuildHolder_Adaptor(holder.GetName(), Holder_GetRunTime(holder.First()),
                                 Holder_GetRunTime(holder.Second()));
}

// Unlike a pair, a virtual run time gets the definition itself, so no descendant's run time is
// requested here.
HolderRunTime* MakeVirtual(Holder& holder) {
  auto* definition = dynamic_cast<VirtualHolder*>(&holder);
  ZUV_ASSERT(definition, "only a virtual holder makes a run time of the virtual kind");
  return new VirtualHolder_Adaptor(holder.GetName(), definition);
}

}  // namespace

// A kind's factory must make a run time of that same kind, since reading a Change relies on
// GetKind to decide which steps a holder accepts.
void HolderRunTime_RegisterFactories() {
  Holder_SetRunTimeFactory(kHolder_Global, MakeScalar<GlobalHolder_Adaptor>);
  Holder_SetRunTimeFactory(kHolder_Bool, MakeScalar<BoolHolder_Adaptor>);
  Holder_SetRunTimeFactory(kHolder_Natural, MakeScalar<ConstantHolder_Adaptor>);
  Holder_SetRunTimeFactory(kHolder_Number, MakeScalar<NumberHolder_Adaptor>);
  Holder_SetRunTimeFactory(kHolder_String, MakeScalar<StringHolder_Adaptor>);
  Holder_SetRunTimeFactory(kHolder_Free, MakeScalar<FreeHolder_Adaptor>);
  Holder_SetRunTimeFactory(kHolder_Virtual, MakeVirtual);
  Holder_SetRunTimeFactory(kHolder_Build, MakeBuild);
}
