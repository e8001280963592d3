// connect/importba.cpp - the imported bag's part tables, part questions and answers, cursor and local changes.
#include "connect/importba.h"

#include <algorithm>
#include <string>

#include "error/errors.h"
#include "events/depend.h"
#include "runtime/columnrt.h"
#include "runtime/compress.h"
#include "runtime/holdercom.h"
#include "util/timer.h"
#include "util/writetok.h"

// Explicit instantiation compiles every member of these adaptors here, so an error in a member
// that no caller uses still shows up when this source is built.
template class BagRunTime_Adaptor<ImportedBag_RunTime<-1> >;
template class BagRunTime_Adaptor<ImportedBag_Changable<-1> >;
template class BagRunTime_ChangableAdaptor<ImportedBag_Changable<-1> >;

namespace {

// In a part question the top bit says that a start-after element follows. In a part answer it says
// that the group goes on after the last item sent. The other 31 bits hold the size or the count.
constexpr uint32_t kMoreBit = 0x80000000u;
// Has the top bit set as well, so an answer's word must be compared with this value before
// kMoreBit is masked off.
constexpr uint32_t kOffWord = 0xFFFFFFFFu;
// A part's size is halved on invalidation only while above this.
constexpr uint32_t kSmallestHalved = 100;

bool SameOrEqual(const Recno_Ref& a, const Recno_Ref& b) { return Recno_Same(a, b) || a->IsEqual(*b); }
// a at or below b.
bool AtOrBelow(const Recno_Ref& a, const Recno_Ref& b) { return Recno_Same(a, b) || a->Compare(*b) <= 0; }

// One part still to be asked for. An empty startAfter stands for the first part of the group.
struct Ask {
  Recno_Ref group;
  Recno_Ref startAfter;
  uint32_t size;
};

// Deletes every entry of the store, each shown to `visit` first; the keys are
// collected before, since a scan must not delete under its own cursor.
template <class K, class S, class Visit>
void DropAll(const S& store, Visit visit) {
  std::vector<K> keys;
  {
    typename S::Item entry;
    K key;
    for (bool more = store.SeekFirst(entry, key); more; more = store.StepNext(entry, key)) keys.push_back(key);
    store.Release(entry);
  }
  // Each key is sought anew, since the scan's entry is already released and `visit` runs between
  // removals. An entry that is gone by then is skipped.
  for (const K& key : keys) {
    typename S::Item entry;
    store.Seek(entry, key);
    if (store.Exists(entry)) {
      visit(store.GetData(entry));
      store.Remove(entry);
    }
    store.Release(entry);
  }
}

}  // namespace

// The parts that a cursor operation found invalid, asked for once the table is written back.
static std::vector<Ask>& PendingAsks() {
  // The list is shared by all imported bags and an Ask does not name its bag. Whoever queues one
  // must therefore send and clear the list before another bag queues its own; NewCursor and
  // CheckParts do this right after releasing the table entry.
  static std::vector<Ask> asks;
  return asks;
}

ImportedBag_State::ImportedBag_State(Readable& reader, HolderRunTime_Base* elements) {
  uint32_t n = reader.ReadNatural();
  // Our own data, but a damaged file must not make us allocate wildly.
  if (!reader.IsOk() || n > kImportedBag_MaxCount) {
    reader.SetFailed();
    return;
  }
  boundaries.Read(elements, reader, n);
  if (boundaries.Size() != n) {
    reader.SetFailed();
    return;
  }
  // There is one part more than there are boundaries: part k covers what lies above boundary k-1
  // up to and including boundary k, and part n is open at the top. With boundaries 10 and 20 the
  // parts are up to 10, 11 to 20, and above 20, hence the `<=`.
  for (uint32_t k = 0; k <= n && reader.IsOk(); ++k) {
    states.push_back(reader.ReadNatural());
    ids.push_back(reader.ReadNatural());
    sizes.push_back(reader.ReadNatural());
  }
}

// The order must match the reading constructor: boundary count, boundaries, then state, dependency
// id and size for each part.
void ImportedBag_State::WriteTo(Writable& writer) const {
  writer.WriteNatural(boundaries.Size());
  boundaries.Write(writer);
  for (uint32_t k = 0; k < Parts(); ++k) {
    writer.WriteNatural(states[k]);
    writer.WriteNatural(ids[k]);
    writer.WriteNatural(sizes[k]);
  }
}

// Must agree with WriteTo: 4 bytes for the count and three naturals of 4 bytes per part. Two
// boundaries make three parts, so 4 + 36 bytes besides the boundaries themselves.
uint32_t ImportedBag_State::SerializedSize() const { return 4 + boundaries.WriteSize() + 12 * Parts(); }

// Index of the first boundary not below the item, which is also the index of the part holding the
// item, because a boundary belongs to the part it ends. With boundaries 10 and 20, item 10 gives
// 0, 11 gives 1 and 25 gives 2, the open last part.
uint32_t ImportedBag_State::LowerBound(const Recno_Ref& item) const {
  uint32_t low = 0;
  uint32_t high = boundaries.Size();
  while (low < high) {
    uint32_t middle = low + (high - low) / 2;
    const Recno_Ref& boundary = *(boundaries.begin() + middle);
    if (!Recno_Same(boundary, item) && boundary->Compare(*item) < 0)
      low = middle + 1;
    else
      high = middle;
  }
  return low;
}

ImportedBag_LockKey::ImportedBag_LockKey(Readable& reader, const ReadContext& context) {
  group.Read(context.groups, reader);
  item.Read(context.elements, reader);
}

void ImportedBag_LockKey::WriteTo(Writable& writer) const {
  group->Write(writer);
  item->Write(writer);
}

void ImportedBag_PartRecno::Write(Writable& writer) const {
  group->Write(writer);
  // The marker tells ReadKey whether a start-after element follows: 1 for yes, 1000001 for no.
  // ReadKey takes 0 as no, too.
  writer.WriteNatural(startAfter ? 1 : 1000001);
  if (startAfter) startAfter->Write(writer);
}

uint32_t ImportedBag_PartRecno::WriteSize() const {
  return group->WriteSize() + 4 + (startAfter ? startAfter->WriteSize() : 0);
}

int ImportedBag_PartRecno::Compare(const ImportedBag_PartRecno& other) const {
  if (!Recno_Same(group, other.group)) {
    int order = group->Compare(*other.group);
    if (order) return order;
  }
  // Within a group the first part, which has no start-after, sorts before all others.
  if (!startAfter || !other.startAfter) return startAfter ? 1 : other.startAfter ? -1 : 0;
  return Recno_Same(startAfter, other.startAfter) ? 0 : startAfter->Compare(*other.startAfter);
}

bool ImportedBag_PartRecno::IsEqual(const ImportedBag_PartRecno& other) const {
  if (!group || !other.group || !SameOrEqual(group, other.group)) return false;
  if (!startAfter || !other.startAfter) return !startAfter && !other.startAfter;
  return SameOrEqual(startAfter, other.startAfter);
}

String ImportedBag_PartRecno::Text() const { return String::FromCString("NOT USED"); }

// ---- the run time ----

ImportedBag_RunTime<-1>::ImportedBag_RunTime(Bag& bag, const Object_Context&)
    : ImportedBag_RunTimeBase(ColumnRunTime_HolderRunTime(bag.Domain()),
                              ColumnRunTime_HolderRunTime(bag.ElementHolder()), bag.GetName()),
      Resetable(static_cast<ImportedBag&>(bag).ServerIndex()),
      Forgetable_Readable(bag.GetName() + "-CONNECT-FORGET-PART"),
      server_(static_cast<ImportedBag&>(bag).ServerIndex()),
      partAsking_(bag.GetName() + "-CONNECT-NEXT-PART", *this, 0),
      received_("", 1, true, GroupHolder(), ElementHolder()),
      locks_("", 1, true, {GroupHolder(), ElementHolder()}, {}),
      totals_("", 1, true, GroupHolder(), {}) {}

uint32_t& ImportedBag_RunTime<-1>::LargeAnswerThreshold() {
  static uint32_t threshold = 1000;
  return threshold;
}

HolderRunTime_Communicator* ImportedBag_RunTime<-1>::GroupCommunicator() {
  if (!groupCommunicator_) groupCommunicator_ = GroupHolder()->GetCommunicator();
  return groupCommunicator_;
}

HolderRunTime_Communicator* ImportedBag_RunTime<-1>::ElementCommunicator() {
  if (!elementCommunicator_) elementCommunicator_ = ElementHolder()->GetCommunicator();
  return elementCommunicator_;
}

// Fills the caller's own table, so changes made to it do not reach the store. Cursors that must
// change a part work on the store entry instead. The table is left as it was when the group has
// none.
bool ImportedBag_RunTime<-1>::LoadTable(const Recno_Ref& group, ImportedBag_State& table) {
  ReceivedStore::Item entry;
  received_.Seek(entry, Record_RecnoOrNull(group));
  bool found = received_.Exists(entry);
  if (found) table = received_.GetData(entry);
  received_.Release(entry);
  return found;
}

// A group without a table was never asked for and so counts as incomplete, as does one with a part
// that is merely requested.
bool ImportedBag_RunTime<-1>::IsIncomplete(const Recno_Ref& group) {
  ImportedBag_State table;
  if (!LoadTable(group, table)) return true;
  return std::any_of(table.states.begin(), table.states.end(), [](uint32_t s) { return s != kImportedBag_Valid; });
}

// Makes the running reader depend on the part and queues a question if the part is invalid.
// Returns true while the part's data cannot be relied on, that is, also when it was requested
// earlier. A part already requested is not queued again. The caller must write the table back if
// an id or state changed, and then send the queued asks.
bool ImportedBag_RunTime<-1>::EnsurePart(const Recno_Ref& group, ImportedBag_State& table, uint32_t part) {
  uint32_t entry = table.states[part];
  if (table.ids[part] == 0) table.ids[part] = Depend_NewPrimary(false);
  Depend_Read(table.ids[part]);
  if (entry == kImportedBag_Invalid) {
    PendingAsks().push_back({group, part ? table.boundaries.At(part - 1) : Recno_Ref(), table.sizes[part]});
    table.states[part] = kImportedBag_Requested;
  }
  return entry != kImportedBag_Valid;
}

// Finds the part that begins right after startAfter and moves it to its next state. Invalidation
// expects a valid part, an answer expects a requested one; in any other case it returns false and
// leaves the table unchanged. For an answer, `end` comes in as the last item sent, or empty if
// nothing follows, and goes out as the upper limit of the range the answer covers.
bool ImportedBag_RunTime<-1>::LookupPart(const Recno_Ref& group, const Recno_Ref& startAfter, Recno_Ref* end,
                                         bool invalidate, bool off) {
  ReceivedStore::Item entry;
  received_.Seek(entry, Record_RecnoOrNull(group));
  if (!received_.Exists(entry)) {
    received_.Release(entry);
    return false;
  }
  received_.GetData(entry);
  ImportedBag_State& table = *entry.data;
  uint32_t n = table.boundaries.Size();
  uint32_t part = 0;
  bool found = true;
  if (startAfter) {
    // The start-after must be an existing boundary, and the part is the one behind it. With
    // boundaries 10 and 20, start-after 10 gives part 1, while 15 is not found.
    uint32_t j = table.LowerBound(startAfter);
    found = j < n && SameOrEqual(table.boundaries.At(j), startAfter);
    part = j + 1;
  }
  if (found) found = table.states[part] == (invalidate ? kImportedBag_Valid : kImportedBag_Requested);
  // The answer stopped short of the part's end, so only its lower piece is known. An end at or
  // above the part's boundary does not split, and the range is then cut back to that boundary
  // below.
  bool split = found && end && *end && (part == n || (*end)->Compare(*table.boundaries.At(part)) < 0);
  // A split point at or below the start-after would unorder the boundaries: the answer is refused.
  if (split && startAfter && AtOrBelow(*end, startAfter)) found = false;
  if (!found) {
    received_.Release(entry);
    return false;
  }
  // Readers that depended on the part are told in every successful case, whether it became valid,
  // was invalidated or was switched off.
  if (table.ids[part]) Depend_PrimaryChanged(table.ids[part]);
  if (!split) {
    table.states[part] = invalidate || off ? kImportedBag_Invalid : kImportedBag_Valid;
    // Halving stops once the size is 100 or less: 1000 shrinks to 500, 250, 125 and 62, and then
    // stays.
    if (invalidate && table.sizes[part] > kSmallestHalved) {
      table.sizes[part] >>= 1;
      Log_Warning("Halving requested part size to %u", table.sizes[part]);
    }
    if (end) *end = part < n ? table.boundaries.At(part) : Recno_Ref();
  } else {
    // The old entry becomes the rest of the part, keeping its id and size, and a valid entry is
    // inserted before it. If the part from 10 to 50 is answered up to 30, then 11 to 30 is valid
    // and 31 to 50 is invalid, to be asked for when a cursor gets there. All four lists must grow
    // at the same index to stay parallel.
    table.states[part] = kImportedBag_Invalid;
    table.boundaries.Insert(part, *end);
    table.states.insert(table.states.begin() + part, kImportedBag_Valid);
    table.ids.insert(table.ids.begin() + part, 0);
    table.sizes.insert(table.sizes.begin() + part, table.sizes[part]);
    if (table.boundaries.Size() % 1000 == 0)
      Log_Warning("endswith in %s reaches size of %u", "unknown", table.boundaries.Size());
  }
  entry.modified = true;
  received_.Release(entry);
  return true;
}

void ImportedBag_RunTime<-1>::Forget(const Recno_Ref& record) {
  const auto* key = dynamic_cast<const Recno_Generic<ImportedBag_PartRecno>*>(record.Get());
  if (key) ForgetPart(key->payload.group, key->payload.startAfter);
}

// Reads what ImportedBag_PartRecno::Write stored. A missing group, or a missing element after a
// marker that promises one, raises an error instead of giving a key that matches no part.
Recno_Ref ImportedBag_RunTime<-1>::ReadKey(Readable& stream) {
  Recno_Ref group;
  group.Read(GroupHolder(), stream);
  if (!group) Error_Raise(7, "runtime/importba", 140);
  uint32_t marker = stream.ReadNatural();
  Recno_Ref startAfter;
  if (marker != 0 && marker != 1000001) {
    startAfter.Read(ElementHolder(), stream);
    if (!startAfter) Error_Raise(7, "runtime/importba", 145);
  }
  return Recno_Ref::Adopt(new Recno_Generic<ImportedBag_PartRecno>(ImportedBag_PartRecno{group, startAfter}));
}

// The dependency entries go first, then the part tables, whose readers are notified so that they
// ask anew. The elements stay in the bag; Merge sorts them out against the new answers as each
// part arrives. Locks and totals must go together, since a total is the sum of its group's lock
// counts.
void ImportedBag_RunTime<-1>::Reset() {
  Forgetable_DropServer(server_);
  DropAll<Record_RecnoOrNull>(received_, [](const ImportedBag_State& table) {
    for (uint32_t id : table.ids)
      if (id) Depend_PrimaryChanged(id);
  });
  // Locks whose answers the reset lost must not hold their items for ever.
  DropAll<ImportedBag_LockKey>(locks_, [](const Record_Natural&) {});
  DropAll<Record_RecnoOrNull>(totals_, [](const Record_Natural&) {});
}

// ---- questions and answers ----

void ImportedBag_RunTime<-1>::AskPart(const Recno_Ref& group, const Recno_Ref& startAfter, uint32_t size) {
  WriteToken token;
  group->Write(token);
  token.WriteNatural(size | (startAfter ? kMoreBit : 0));
  if (startAfter) startAfter->Write(token);
  partAsking_.Ask(token, server_);
}

void ImportedBag_RunTime<-1>::WritePartQuestion(Readable& stored, Compressable_Context* context, Writable& out) {
  Recno_Ref group;
  group.Read(GroupHolder(), stored);
  uint32_t word = stored.ReadNatural();
  if (!group || !stored.IsOk()) return;
  GroupCommunicator()->Send(context, true, group, out);
  out.WriteNatural(word);
  if (word & kMoreBit) {
    Recno_Ref startAfter;
    startAfter.Read(ElementHolder(), stored);
    if (startAfter) ElementCommunicator()->Send(context, true, startAfter, out);
  }
}

void ImportedBag_RunTime<-1>::WriteBody(int, Readable& stored, Compressable_Context* context, Writable& out) {
  WritePartQuestion(stored, context, out);
}

void ImportedBag_RunTime<-1>::ReadBody(int, Compressable_Context* context, Readable& payload, bool readOnly) {
  ReadPartAnswer(context, payload, readOnly);
}

// Payload order: change keys, start-after flag and element, group, count word, items. With
// readOnly the payload is parsed and checked in full, but the part table, the bag and the
// dependency registration stay untouched.
void ImportedBag_RunTime<-1>::ReadPartAnswer(Compressable_Context* context, Readable& payload, bool readOnly) {
  auto refuse = [&payload](const char* line) {
    if (line) Log_Warning("%s", line);
    payload.SetFailed();
  };
  // The server's change keys, kept by the consumer until the part is registered.
  if (!Forgetable_ReadKeyList(payload) || !payload.IsOk()) return refuse(nullptr);
  Recno_RebuildTable cache;
  Recno_Ref startAfter;
  if (payload.ReadNatural() != 0) {
    startAfter = ElementCommunicator()->Receive(context, true, payload, cache);
    if (!startAfter) return refuse("startafter empty!");
  }
  Recno_Ref group = GroupCommunicator()->Receive(context, true, payload, cache);
  if (!group) return refuse("group empty!");
  uint32_t word = payload.ReadNatural();
  if (!payload.IsOk()) return refuse(nullptr);
  // The server declined the part: it goes back to invalid, and the next cursor that reaches it
  // asks again. Past this test the word would read as a continued part of 2147483647 items.
  if (word == kOffWord) {
    if (readOnly) return;
    if (!LookupPart(group, startAfter, nullptr, false, true)) refuse("Communication error: part not found!");
    return;
  }
  uint32_t count = word & ~kMoreBit;
  bool more = (word & kMoreBit) != 0;
  if (count > kImportedBag_MaxCount) return refuse("Communication error: part size too big!");
  uint32_t& threshold = LargeAnswerThreshold();
  // Raising the threshold keeps the log quiet until an answer is clearly larger still: a count of
  // 1500 warns and moves the limit to 2500.
  if (count > threshold) {
    Log_Warning("ImportedBag %s read %u items", partAsking_.QuestionName().c_str(), count);
    threshold = count + 1000;
  }
  // A continued part ends at its last item, so without items it would have no end.
  if (more && count == 0) return refuse("Communication error: empty part with continuation!");
  Recno_Vector items;
  items.Reserve(std::min<uint32_t>(count, 65536));   // the count is the server's word, not yet the bytes
  for (uint32_t i = 0; i < count; ++i) {
    Recno_Ref item = ElementCommunicator()->Receive(context, true, payload, cache);
    if (!payload.IsOk()) return refuse(nullptr);
    if (!item) return refuse("Communication error: empty recno!");
    if (!items.IsEmpty()) {
      const Recno_Ref& previous = items.Back();
      // Items must ascend strictly, because Merge walks them in step with the local cursor and the
      // last one serves as the part's end. Equal and descending items are both refused.
      if (AtOrBelow(item, previous)) {
        std::string itemText = HolderRunTime::RecnoText(ElementHolder(), item, false).ToStd();
        std::string previousText = HolderRunTime::RecnoText(ElementHolder(), previous, false).ToStd();
        Log_Warning("Communication error: duplicate recno! %s ... %s", itemText.c_str(), previousText.c_str());
        payload.SetFailed();
        return;
      }
    }
    items.PushBack(std::move(item));
  }
  if (readOnly) return;
  Recno_Ref end = more ? items.Back() : Recno_Ref();
  // Must come before Merge: it rejects answers nobody waits for, for instance one that arrives
  // after a reset, and it sets `end` to the range that Merge may delete from.
  if (!LookupPart(group, startAfter, &end, false, false)) return refuse("Communication error: part not found!");
  // The start-after belongs to the part before. Merge skips it on the local side, so if it stayed
  // here it would look like a missing element and be inserted again.
  if (startAfter && !items.IsEmpty() && SameOrEqual(items.At(0), startAfter)) items.Erase(0, 1);
  Merge(group, startAfter, end, items);
  // Ties the change keys read at the top to this part, so that a later invalidation hands the same
  // group and start-after to Forget.
  Recno_Ref key = Recno_Ref::Adopt(new Recno_Generic<ImportedBag_PartRecno>(ImportedBag_PartRecno{group, startAfter}));
  Forgetable_RegisterKeys(*this, key, server_, context ? static_cast<uint8_t>(context->Backend()) : 0);
}

bool ImportedBag_RunTime<-1>::IsLocked(const Recno_Ref& group, const Recno_Ref& item) {
  LockStore::Item entry;
  locks_.Seek(entry, ImportedBag_LockKey(group, item));
  bool locked = locks_.Exists(entry);
  locks_.Release(entry);
  return locked;
}

// Makes the local elements above startAfter up to `end` equal to the received ones, leaving locked
// items as they are because a local change to them still awaits its answer. With 2, 3, 5 received
// and 1, 3, 5 held, 1 is deleted and 2 inserted. An empty `end` means no upper limit.
void ImportedBag_RunTime<-1>::Merge(const Recno_Ref& group, const Recno_Ref& startAfter, const Recno_Ref& end,
                                    const Recno_Vector& received) {
  bool locks = false;
  {
    TotalStore::Item entry;
    totals_.Seek(entry, Record_RecnoOrNull(group));
    // A total exists only while the group has locks, so without one the lookup per item can be
    // skipped.
    locks = totals_.Exists(entry);
    totals_.Release(entry);
  }
  Recno_Vector inserts;
  Recno_Vector deletes;
  {
    // The base class's cursor is used on purpose: this class's own NewCursor would ask the server
    // for parts. Changes are only collected while it is open and are applied after its scope ends.
    BagRunTime_Triple local = PermanentBag::NewCursor(group, startAfter);
    Recno_Ref mine = local.item;
    auto step = [&local, &mine] {
      int32_t state = 0;
      mine = local.cursor ? local.cursor->Next(nullptr, state) : Recno_Ref();
    };
    if (mine && startAfter && SameOrEqual(mine, startAfter)) step();
    auto inside = [&end](const Recno_Ref& item) { return !end || AtOrBelow(item, end); };
    uint32_t i = 0;
    while (true) {
      bool receivedDone = i >= received.Size() || !inside(*(received.begin() + i));
      bool localDone = !mine || !inside(mine);
      if (receivedDone && localDone) break;
      const Recno_Ref* theirs = receivedDone ? nullptr : received.begin() + i;
      // Received but not held locally, since the received item sorts before the next local one or
      // no local ones are left in range.
      if (!receivedDone && (localDone || (*theirs)->Compare(*mine) < 0)) {
        if (!locks || !IsLocked(group, *theirs)) inserts.PushBack(*theirs);
        ++i;
      } else if (receivedDone || mine->Compare(**theirs) < 0) {
        if (!locks || !IsLocked(group, mine)) deletes.PushBack(mine);
        step();
      } else {
        ++i;
        step();
      }
    }
  }
  for (const Recno_Vector* list : {&deletes, &inserts}) {
    if (list->IsEmpty()) continue;
    Tree::Workset workset(StorePart(), group);
    if (Apply(workset, *list, list == &deletes, false, nullptr, false, 0)) RefreshMemo(workset, ownerId);
    workset.Flush();
    workset.Finish();
  }
}

// ---- cursors ----

BagRunTime_Triple ImportedBag_RunTime<-1>::NewCursor(const Recno_Ref& group, const Recno_Ref& start) {
  bool pending = true;
  Recno_Ref ensuredEnd;
  {
    ReceivedStore::Item entry;
    received_.Seek(entry, Record_RecnoOrNull(group));
    if (received_.Exists(entry)) {
      received_.GetData(entry);
      ImportedBag_State& table = *entry.data;
      uint32_t part = start ? table.LowerBound(start) : 0;
      // Stays empty when the part is the last one, which tells CheckParts that nothing is left to
      // ensure.
      if (part + 1 < table.Parts()) ensuredEnd = table.boundaries.At(part);
      uint32_t id = table.ids[part];
      uint32_t state = table.states[part];
      pending = EnsurePart(group, table, part);
      // The table is written back only if EnsurePart gave the part an id or changed its state.
      entry.modified = id != table.ids[part] || state != table.states[part];
    } else {
      ImportedBag_State table;
      table.states.push_back(kImportedBag_Requested);
      table.ids.push_back(Depend_NewPrimary(false));
      table.sizes.push_back(kImportedBag_FirstSize);
      Depend_Read(table.ids[0]);
      received_.SetData(entry, table);
      PendingAsks().push_back({group, Recno_Ref(), kImportedBag_FirstSize});
    }
    received_.Release(entry);
  }
  for (Ask& ask : PendingAsks()) AskPart(ask.group, ask.startAfter, ask.size);
  PendingAsks().clear();
  BagRunTime_Triple result = PermanentBag::NewCursor(group, start);
  result.state = Level_Combine(result.state, pending ? -1 : 1);
  // The first item found may lie beyond the part just ensured, and then the parts in between count
  // as well.
  CheckParts(group, result, ensuredEnd);
  if (result.item) {
    BagRunTime_CursorRef cursor(new ImportedBag_Cursor(*this, group, ensuredEnd, std::move(result.cursor)));
    result.cursor.reset(new BagRunTime_RecnoRefToRecnoCursor<HolderRunTime_Base>(ElementHolder(), std::move(cursor)));
  }
  return result;
}

// Ensures every part between ensuredEnd and the item, because an element missing from one of them
// would have come first. With boundaries 10, 20 and 30, an ensured end of 10 and an item 25, the
// parts up to 20 and up to 30 are ensured and the end moves to 30. Without an item, all parts up
// to the last are ensured.
void ImportedBag_RunTime<-1>::CheckParts(const Recno_Ref& group, BagRunTime_Triple& result, Recno_Ref& ensuredEnd) {
  if (!ensuredEnd) return;
  if (result.item && AtOrBelow(result.item, ensuredEnd)) return;
  {
    ReceivedStore::Item entry;
    received_.Seek(entry, Record_RecnoOrNull(group));
    if (!received_.Exists(entry)) {
      // Reset while the cursor walked: the next cursor starts a new table.
      received_.Release(entry);
      ensuredEnd.Clear();
      result.state = Level_Combine(result.state, -1);
      return;
    }
    received_.GetData(entry);
    ImportedBag_State& table = *entry.data;
    uint32_t last = table.Parts() - 1;
    // The part behind the one that ends at ensuredEnd. The limit matters when a reset and a new
    // cursor have replaced the table: with its single part the sum is 1, but only index 0 exists.
    uint32_t part = std::min(table.LowerBound(ensuredEnd) + 1, last);
    bool changed = false;
    while (true) {
      uint32_t id = table.ids[part];
      uint32_t state = table.states[part];
      bool pending = EnsurePart(group, table, part);
      changed = changed || id != table.ids[part] || state != table.states[part];
      result.state = Level_Combine(result.state, pending ? -1 : 1);
      if (part == last) {
        // Past the last part the end stays empty, so later calls return at once.
        ensuredEnd.Clear();
        break;
      }
      ensuredEnd = table.boundaries.At(part);
      if (result.item && AtOrBelow(result.item, ensuredEnd)) break;
      ++part;
    }
    entry.modified = changed;
    received_.Release(entry);
  }
  for (Ask& ask : PendingAsks()) AskPart(ask.group, ask.startAfter, ask.size);
  PendingAsks().clear();
}

Recno_Ref ImportedBag_Cursor::Next(const Recno_Ref& previous, int32_t& state) {
  BagRunTime_Triple result;
  result.item = inner_->Next(previous, state);
  result.state = state;
  owner_.CheckParts(group_, result, ensuredEnd_);
  state = result.state;
  return result.item;
}

const Recno_Ref* ImportedBag_Cursor::Step(int32_t& state) {
  const Recno_Ref* item = inner_->Step(state);
  // The usual step stays within the ensured part and skips both the copy of the item and the store
  // lookup.
  if (!ensuredEnd_ || (item && AtOrBelow(*item, ensuredEnd_))) return item;
  BagRunTime_Triple result;
  if (item) result.item = *item;
  result.state = state;
  owner_.CheckParts(group_, result, ensuredEnd_);
  state = result.state;
  return item;
}

// ---- local changes ----

ImportedBag_ChangableBase::ImportedBag_ChangableBase(Bag& bag, const Object_Context& key)
    : ImportedBag_RunTime<-1>(bag, key),
      insertAsking_(bag.GetName() + "-CONNECT-INSERT", *this, 1),
      removeAsking_(bag.GetName() + "-CONNECT-REMOVE", *this, 2) {}

void ImportedBag_ChangableBase::Inserted(const Recno_Ref& item, const Recno_Ref& group) {
  WriteToken token = MakeChangeToken(item, group);
  Communicable_Writable_Send(insertAsking_, token, kCommunicable_Change, server_, 0);
}

void ImportedBag_ChangableBase::Deleted(const Recno_Ref& item, const Recno_Ref& group) {
  WriteToken token = MakeChangeToken(item, group);
  Communicable_Writable_Send(removeAsking_, token, kCommunicable_Change, server_, 0);
}

// The lock is taken before the question is sent, so a part answer arriving in between cannot undo
// the local change. Item comes before group here, and WriteChangeQuestion reads them in that
// order.
WriteToken ImportedBag_ChangableBase::MakeChangeToken(const Recno_Ref& item, const Recno_Ref& group) {
  AdjustLock(item, group, true);
  WriteToken token;
  item->Write(token);
  group->Write(token);
  return token;
}

// Counts unanswered changes per item and per group. An item inserted and then deleted has count 2
// and is freed by the second answer; with another item locked once, the group's total is 3.
// Entries are removed rather than stored as 0, because IsLocked and Merge test only whether they
// exist.
void ImportedBag_ChangableBase::AdjustLock(const Recno_Ref& item, const Recno_Ref& group, bool lock) {
  bool released = false;
  {
    LockStore::Item entry;
    locks_.Seek(entry, ImportedBag_LockKey(group, item));
    if (locks_.Exists(entry)) {
      uint32_t& count = locks_.Modify(entry).value;
      if (lock) {
        ++count;
      } else {
        released = true;
        if (count <= 1)
          locks_.Remove(entry);
        else
          --count;
      }
    } else if (lock) {
      locks_.SetData(entry, Record_Natural(1));
    } else {
      // Happens, for example, when an answer arrives after Reset dropped the locks. It is logged
      // and changes no count.
      Log_Warning("Unlock conflict - lock not found");
    }
    locks_.Release(entry);
  }
  TotalStore::Item entry;
  totals_.Seek(entry, Record_RecnoOrNull(group));
  if (totals_.Exists(entry)) {
    // Only a lock really released lowers the total, so it cannot reach 0 while items are still locked.
    if (lock || released) {
      uint32_t& total = totals_.Modify(entry).value;
      if (lock) {
        ++total;
      } else if (total <= 1) {
        totals_.Remove(entry);
      } else {
        --total;
      }
    }
  } else if (lock) {
    totals_.SetData(entry, Record_Natural(1));
  } else {
    Log_Warning("Unlock conflict - total not found");
  }
  totals_.Release(entry);
}

void ImportedBag_ChangableBase::WriteChangeQuestion(Readable& stored, Compressable_Context* context, Writable& out) {
  Recno_Ref item;
  item.Read(ElementHolder(), stored);
  Recno_Ref group;
  group.Read(GroupHolder(), stored);
  if (!item || !group || !stored.IsOk()) return;
  ElementCommunicator()->Send(context, true, item, out);
  GroupCommunicator()->Send(context, true, group, out);
}

// The answer names the item and group of the change and releases one lock. A payload that cannot
// be read fails and leaves the lock in place.
void ImportedBag_ChangableBase::ReadChangeAnswer(Compressable_Context* context, Readable& payload, bool readOnly) {
  Recno_RebuildTable cache;
  Recno_Ref item = ElementCommunicator()->Receive(context, true, payload, cache);
  Recno_Ref group = payload.IsOk() ? GroupCommunicator()->Receive(context, true, payload, cache) : Recno_Ref();
  if (!payload.IsOk() || !item || !group) {
    payload.SetFailed();
    return;
  }
  if (!readOnly) AdjustLock(item, group, false);
}

// 0 is the part question; insert and remove share the other branch because both carry just an item
// and a group.
void ImportedBag_ChangableBase::WriteBody(int which, Readable& stored, Compressable_Context* context, Writable& out) {
  if (which == 0)
    WritePartQuestion(stored, context, out);
  else
    WriteChangeQuestion(stored, context, out);
}

void ImportedBag_ChangableBase::ReadBody(int which, Compressable_Context* context, Readable& payload, bool readOnly) {
  if (which == 0)
    ReadPartAnswer(context, payload, readOnly);
  else
    ReadChangeAnswer(context, payload, readOnly);
}

// ---- the factory ----

BagRunTime* ImportedBag_NewRunTime(Bag& bag, const Object_Context& key) {
  // The flag decides whether the bag takes local changes, and so whether it gets the insert and
  // remove questions.
  if (static_cast<ImportedBag&>(bag).Flag()) return new ImportedBag_ChangableAdaptor(bag, key);
  return new ImportedBag_Adaptor(bag, key);
}

void ImportedBag_RegisterFactory() { Bag_SetRunTimeFactory(kBagRunTime_Imported, ImportedBag_NewRunTime); }

// Reaches the implementation behind either adaptor. A null run time, or one of another kind, gives
// null, so callers must check the result.
ImportedBag_RunTime<-1>* ImportedBag_Implementation(BagRunTime* runTime) {
  if (auto* changable = dynamic_cast<ImportedBag_ChangableAdaptor*>(runTime)) return &changable->Implementation();
  if (auto* plain = dynamic_cast<ImportedBag_Adaptor*>(runTime)) return &plain->Implementation();
  return nullptr;
}
