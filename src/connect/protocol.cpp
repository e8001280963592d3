// connect/protocol.cpp - the protocol engine: connection states, counters, the message memory, connections.
#include "connect/protocol.h"

#include <QObject>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "connect/client.h"
#include "connect/forget.h"
#include "connect/protconn.h"
#include "error/errors.h"
#include "events/depend.h"
#include "objects/clients.h"
#include "objects/systemco.h"
#include "persist/store.h"
#include "platform/files.h"
#include "platform/setup.h"
#include "type/strings_.h"

namespace {

// Null outside the span from Protocol_Initialize to Protocol_Destroy. The module functions below
// test it: most then do nothing or return 0 or false, while opening a connection and sending raise
// an error.
Protocol_Engine* engine = nullptr;
// Kept apart from the engine, so installed hooks survive Protocol_Destroy and serve the next
// engine too. Each hook may be null and is tested before its call.
Protocol_RunHooks hooks{};

// The engine's 5-second check for suspended connections. The alarm has no
// unsubscription, so the subscriber outlives every engine.
class Protocol_Alarm : public Alarm_Event {
 public:
  // The alarm can fire between two runs, when no engine exists, hence the test.
  void Fire() override {
    if (engine) engine->CloseSuspended();
  }
};
Protocol_Alarm& TheAlarm() {
  static Protocol_Alarm* alarm = new Protocol_Alarm;
  return *alarm;
}

// The numbering marks: per server, no number above its mark has been used.
// The data file reaches the disk only at its write-backs (the first idle
// step and the stop), so the marks live in a small file of their own,
// synced before a number beyond the mark is given: a process that dies at
// any moment has used no number above them. One line per server: "id mark".
std::map<uint32_t, uint32_t>& Marks() {
  static std::map<uint32_t, uint32_t>* marks = new std::map<uint32_t, uint32_t>;
  return *marks;
}

std::string MarksPath() { return File_JoinPath(Setup_GetDataDirectory(), "protocol.marks"); }

// The file is outside input: a line that does not parse is skipped.
void LoadMarks() {
  // Cleared first, so marks of an earlier run in the same process do not linger. A file that
  // cannot be opened leaves the map empty, which counts as no marks at all.
  Marks().clear();
  std::string text;
  int fd;
  if (!File_Open(fd, MarksPath().c_str(), O_RDONLY)) return;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  File_Close(fd);
  size_t start = 0;
  while (start < text.size()) {
    // A last line without a newline still counts: end becomes the text's size, and start then
    // passes it and ends the loop.
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    unsigned long id = 0, mark = 0;
    char extra = 0;
    std::string line = text.substr(start, end - start);
    // The extra character detects trailing text: "7 120" converts two fields and is taken, "7
    // 120x" converts three and is skipped. The range tests come before the casts, so a number too
    // large for 32 bits is dropped and not cut down. For a repeated id the last line wins.
    if (std::sscanf(line.c_str(), "%lu %lu%c", &id, &mark, &extra) == 2 && id <= UINT32_MAX && mark <= UINT32_MAX)
      Marks()[static_cast<uint32_t>(id)] = static_cast<uint32_t>(mark);
    start = end + 1;
  }
}

// Written whole to a new file, synced and renamed over the old one.
void SaveMarks() {
  std::string text;
  for (const auto& entry : Marks()) text += std::to_string(entry.first) + " " + std::to_string(entry.second) + "\n";
  // The order matters: the new file is synced before the rename, so the name protocol.marks never
  // comes to stand for contents still on their way to the disk. If opening, syncing or closing
  // fails, the rename is not reached and the old marks stay in place.
  std::string path = MarksPath();
  std::string temporary = path + ".new";
  int fd;
  if (!File_Open(fd, temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC)) Error_Raise(3, "connect/protocol", __LINE__);
  File_WriteAll(fd, text.data(), text.size());
  if (fdatasync(fd) != 0) Error_Raise(3, "connect/protocol", __LINE__);
  if (!File_Close(fd) || !File_Rename(temporary.c_str(), path.c_str())) Error_Raise(3, "connect/protocol", __LINE__);
}

// Kind codes of the message memory.
uint32_t KindCode(uint8_t kind) {
  switch (kind) {
    case kCommunicable_Plain: return 1;
    case kCommunicable_Question: return 2;
    case kCommunicable_Change: return 3;
    default: return 4;
  }
}
// Codes 1 to 3 return to the kind they came from. Any other code, including the 4 that KindCode
// gives for other kinds, reads back as a question, so a damaged code still yields a known kind.
uint8_t KindOfCode(uint32_t code) {
  if (code == 1) return kCommunicable_Plain;
  if (code == 3) return kCommunicable_Change;
  return kCommunicable_Question;
}

// Bytes the payload takes in a record. No payload takes none, an empty payload takes 4 for its
// zero capacity, and a payload of 10 bytes takes 18: capacity, length and the bytes.
uint32_t PayloadFormSize(const Protocol_Message& message) {
  if (!message.hasPayload) return 0;
  return message.payloadLength ? 8 + message.payloadLength : 4;
}
// The fixed 19 bytes are endpoint, number and kind at 4 bytes each, three single bytes, and the
// 4-byte next reference. A message with a 10-byte payload thus needs 19 + 18 = 37. WriteRecord,
// ReadRecord and this sum must change together.
uint32_t RecordSize(const Protocol_Message& message) { return 19 + PayloadFormSize(message); }

// The block must have been allocated with RecordSize of the same message. Endpoint 0 marks a
// message without a writable, which is how confirmations are stored.
void WriteRecord(uint32_t reference, const Protocol_Message& message, uint32_t next) {
  uint32_t size = RecordSize(message);
  Store_DataWriter& writer = Store_WriteBlock(0, reference, size, true);
  writer.WriteNatural(message.endpoint ? message.endpoint->Number() : 0);
  writer.WriteNatural(message.number);
  writer.WriteNatural(KindCode(message.kind));
  writer.WriteByte(message.backend);
  writer.WriteByte(message.batch);
  // The byte is inverted: 0 says that a payload follows, 1 that there is none. ReadRecord turns it
  // back.
  writer.WriteByte(message.hasPayload ? 0 : 1);
  if (message.hasPayload) {
    // The token form of the payload: its capacity is its length here.
    writer.WriteNatural(message.payloadLength);
    if (message.payloadLength) writer.WriteBlock(message.payload, message.payloadLength);
  }
  // The next reference stays the last field, because LinkAfterTail patches the final 4 bytes of a
  // stored record.
  writer.WriteNatural(next);
}

// A stored record as read back; the payload points into the data file.
struct StoredRecord {
  uint32_t endpoint = 0;
  uint32_t number = 0;
  uint8_t kind = 0;
  uint8_t backend = 0;
  uint8_t batch = 0;
  bool hasPayload = false;
  // An own copy of the bytes, so it stays usable after TakeChain has freed the block it came from.
  std::string payload;
  uint32_t next = 0;
  uint32_t size = 0;  // bytes of the block
};

// Reads one record of the message memory. The data file is outside input:
// a length that the heap cannot back fails the read instead of reading on.
bool ReadRecord(uint32_t reference, StoredRecord& record) {
  // The fields are read in the order WriteRecord writes them. On false the record may be partly
  // filled and must not be used.
  Store_DataReader& reader = Store_ReadBlock(0, reference, true);
  record.endpoint = reader.ReadNatural();
  record.number = reader.ReadNatural();
  record.kind = KindOfCode(reader.ReadNatural());
  record.backend = reader.ReadByte();
  record.batch = reader.ReadByte();
  record.hasPayload = reader.ReadByte() == 0;
  uint32_t form = 0;
  record.payload.clear();
  if (record.hasPayload) {
    uint32_t capacity = reader.ReadNatural();
    form = 4;
    // A zero capacity means an empty payload, and no length word follows it.
    if (capacity) {
      uint32_t length = reader.ReadNatural();
      // Guard against a damaged length: never past what the heap holds.
      if (!reader.IsOk() || length > capacity || length > reader.Remaining()) return false;
      record.payload.resize(length);
      reader.Read(record.payload.data(), length);
      form = 8 + length;
    }
  }
  record.next = reader.ReadNatural();
  // Rebuilt from the length and not stored anywhere. It equals RecordSize because WriteRecord
  // makes capacity and length the same; Store_FreeBlock and LinkAfterTail rely on it.
  record.size = 19 + form;
  // Checked once at the end, which also covers the earlier fields: a read that failed on the way
  // makes the whole record fail.
  return reader.IsOk();
}

// Takes every record of a chain out of the message memory, in chain order:
// each is read, its block freed, and then handed to `take`. A damaged record
// ends the chain.
template <class Take>
void TakeChain(uint32_t reference, Take take) {
  // The chain's head lives in the connection state, which this function does not touch. The
  // callers clear it themselves, LoadQueue before the walk and ResetServer after it; a head left
  // standing would point at freed blocks.
  StoredRecord record;
  while (reference) {
    if (!ReadRecord(reference, record)) {
      Error_Log(true, "Message memory damaged at block %u", reference);
      return;
    }
    Store_FreeBlock(0, reference, record.size, true);
    reference = record.next;
    take(record);
  }
}

void NotifyConnections(uint32_t count) {
  if (hooks.notifyUnconfirmedCount) hooks.notifyUnconfirmedCount(count);
}
void NotifyOutstanding() {
  if (hooks.notifyOutstandingCount) hooks.notifyOutstandingCount();
}

// --- what the client reaches ---
void OpenForClient(Channel* channel, uint32_t id, const char* peer, uint32_t backends, uint32_t value1,
                   uint32_t value2, bool encipher, uint8_t compression, bool pending, uint32_t limit) {
  Protocol_OpenConnection(channel, id, peer, backends, value1, value2, encipher, compression != 0, pending, limit);
}
// The tokens that came with the handshake reply belong to the connection just opened.
void TokenForClient(uint32_t id, size_t, const QByteArray& token) {
  // The connection's current magic is passed along, since these tokens arrive with an id only.
  if (Protocol_Connection* connection = engine ? engine->Find(id) : nullptr)
    engine->ProcessRead(id, connection->magic, token);
}

// --- the system values ---
uint32_t CountGetter() { return Protocol_Count(); }
uint32_t MessageCountGetter() { return Protocol_MessageCount(); }
uint32_t PendingReadsGetter() { return Protocol_PendingReads(); }
uint32_t PendingWritesGetter() { return Protocol_PendingWrites(); }
uint32_t PendingServersGetter() { return Protocol_PendingServers(); }
uint32_t PendingServerCountsGetter() { return Protocol_PendingServerCounts(); }

}  // namespace

// --- stored forms ------------------------------------------------------------

Protocol_ConnectionState::Protocol_ConnectionState(Readable& reader) {
  // The order and widths must match WriteTo exactly. Each backend takes 13 bytes, three naturals
  // and a byte, so another value of kProtocol_Backends changes the stored form and old states no
  // longer line up.
  memoryHead = reader.ReadNatural();
  memoryTail = reader.ReadNatural();
  for (uint32_t b = 0; b < kProtocol_Backends; ++b) {
    lastReceived[b] = reader.ReadNatural();
    lastConfirmed[b] = reader.ReadNatural();
    pendingFlags[b] = reader.ReadByte();
    pendingCounts[b] = reader.ReadNatural();
  }
  outCounter = reader.ReadNatural();
  serverRole = reader.ReadByte();
  skipFrom = reader.ReadNatural();
  skipTo = reader.ReadNatural();
}

void Protocol_ConnectionState::WriteTo(Writable& writer) const {
  writer.WriteNatural(memoryHead);
  writer.WriteNatural(memoryTail);
  for (uint32_t b = 0; b < kProtocol_Backends; ++b) {
    writer.WriteNatural(lastReceived[b]);
    writer.WriteNatural(lastConfirmed[b]);
    writer.WriteByte(pendingFlags[b]);
    writer.WriteNatural(pendingCounts[b]);
  }
  writer.WriteNatural(outCounter);
  writer.WriteByte(serverRole);
  writer.WriteNatural(skipFrom);
  writer.WriteNatural(skipTo);
}

Protocol_State::Protocol_State(Readable& reader) {
  outstandingQuestions = reader.ReadNatural();
  pendingWrites = reader.ReadNatural();
  pendingServers = reader.ReadNatural();
  // One word carries two values: the low 31 bits are the count and the top bit is the flag.
  // 0x80000005 reads as 5 pending reads with the flag set.
  uint32_t reads = reader.ReadNatural();
  pendingReads = reads & 0x7FFFFFFFu;
  flag = static_cast<uint8_t>(reads >> 31);
  messageCount = reader.ReadNatural();
  reader.ReadLong();  // reserved
}

void Protocol_State::WriteTo(Writable& writer) const {
  writer.WriteNatural(outstandingQuestions);
  writer.WriteNatural(pendingWrites);
  writer.WriteNatural(pendingServers);
  // The mask keeps a large count from spilling into the flag's bit, and the shift keeps only the
  // flag's lowest bit. A count of 5 with flag 1 is written as 0x80000005.
  writer.WriteNatural((pendingReads & 0x7FFFFFFFu) | uint32_t{flag} << 31);
  writer.WriteNatural(messageCount);
  // Holds the place of the reserved long that the constructor reads and ignores.
  writer.WriteLong(0);
}

// --- the engine ----------------------------------------------------------------

Protocol_Engine::Protocol_Engine() = default;

Protocol_Engine::~Protocol_Engine() {
  // Deleting a connection deletes its channel; its queue is not written back.
  connections_.clear();
}

// Looks in the cache, then in the store, then makes an empty state if create is set; otherwise a
// missing state raises an error. The cache owns the result, so the reference holds until
// SaveStates empties the cache and must not be kept across it. A new state exists only in the
// cache until its id is marked dirty and SaveStates writes it.
Protocol_ConnectionState& Protocol_Engine::GetConnectionState(uint32_t id, bool create) {
  auto cached = stateCache_.find(id);
  if (cached != stateCache_.end()) return *cached->second;
  Store_Primary<Record_Natural, Protocol_ConnectionState>::Item item;
  states_.Seek(item, Record_Natural(id));
  std::unique_ptr<Protocol_ConnectionState> state;
  if (states_.Exists(item))
    state = std::make_unique<Protocol_ConnectionState>(states_.GetData(item));
  else if (create)
    state = std::make_unique<Protocol_ConnectionState>();
  // Released before the error is raised, so the store item is let go on both outcomes.
  states_.Release(item);
  if (!state) Error_Raise(7, "connect/protocol", 1691);
  return *stateCache_.emplace(id, std::move(state)).first->second;
}

bool Protocol_Engine::HasConnectionState(uint32_t id) {
  // The cache is asked first because a state made in this run may not have reached the store yet.
  if (stateCache_.count(id)) return true;
  Store_Primary<Record_Natural, Protocol_ConnectionState>::Item item;
  states_.Seek(item, Record_Natural(id));
  bool exists = states_.Exists(item);
  states_.Release(item);
  return exists;
}

void Protocol_Engine::WriteState(uint32_t id) {
  Protocol_ConnectionState& state = GetConnectionState(id, true);
  Store_Primary<Record_Natural, Protocol_ConnectionState>::Item item;
  states_.Seek(item, Record_Natural(id));
  // An entry already stored is removed first, so the id keeps a single entry.
  if (states_.Exists(item)) states_.Remove(item);
  states_.SetData(item, state);
  states_.Release(item);
}

// Only ids marked dirty are written, and then the whole cache is dropped. A state changed without
// MarkStateDirty therefore loses its change here, and references from GetConnectionState end here.
void Protocol_Engine::SaveStates() {
  for (uint32_t id : dirtyIds_)
    if (stateCache_.count(id)) WriteState(id);
  stateCache_.clear();
  dirtyIds_.clear();
}

// Queued messages are not read here; LoadQueue does that per connection. This step only moves each
// server's numbering past numbers that may have been used after the last write-back.
void Protocol_Engine::LoadMessages() {
  std::vector<uint32_t> ids;
  {
    // The inner block ends the walk over the stored states before GetConnectionState seeks in the
    // same table.
    Store_Primary<Record_Natural, Protocol_ConnectionState>::Item item;
    Record_Natural key;
    for (bool more = states_.SeekFirst(item, key); more; more = states_.StepNext(item, key)) ids.push_back(key.value);
    states_.Release(item);
  }
  // A server that numbered messages after the data file's last write-back
  // has a mark and perhaps no state yet.
  LoadMarks();
  for (const auto& entry : Marks())
    if (entry.second) ids.push_back(entry.first);
  // An id can come from both the stored states and the marks. Sorting brings such pairs together,
  // since unique removes only neighbours.
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  for (uint32_t id : ids) {
    Protocol_ConnectionState& state = GetConnectionState(id, true);
    uint32_t e = state.outCounter;
    // The end is the higher of the counter plus the range and the mark. Were the range 100, a
    // counter of 40 with mark 120 would give 140, so 41 to 140 are skipped and the next message is
    // 141. A counter of 0 with mark 120 skips 1 to 120. A counter of 0 with no mark gives 0, and
    // nothing is skipped.
    uint32_t end = std::max(e == 0 ? 0 : e + kProtocol_SkipRange, Marks()[id]);
    if (end <= e) continue;
    Log_Warning("Skipping messages %u to %u for cid=%u", e + 1, end, id);
    state.skipFrom = e + 1;
    state.skipTo = end;
    state.outCounter = end;
    MarkStateDirty(id);
  }
}

void Protocol_Engine::Send(Communicable_Writable& writable, WriteToken& payload, uint8_t kind, uint32_t id,
                           uint8_t backend) {
  // Numbers the message, secures the number on disk, hands the payload to the queue or the message
  // memory, counts it and then flushes. The payload token is empty on return.
  Protocol_ConnectionState& state = GetConnectionState(id, true);
  MarkStateDirty(id);
  uint32_t number = ++state.outCounter;
  // A number beyond the mark moves the mark on, on the disk, before it is used.
  uint32_t& mark = Marks()[id];
  // With no mark yet, number 1 is above 0 and the mark becomes 1 plus the range. The next sends up
  // to that number need no file write, so the cost of the sync is spread over the whole range.
  if (number > mark) {
    mark = number + kProtocol_SkipRange;
    SaveMarks();
  }

  Protocol_Connection* connection = Find(id);
  if (!connection) {
    Protocol_Message message{};
    message.endpoint = &writable;
    // The message only borrows the payload's bytes. StoreMessage writes them to the store before
    // Clear below empties the token; the cast is needed for the field's type, and nothing writes
    // through it.
    message.payload = const_cast<uint8_t*>(payload.Bytes());
    message.payloadLength = payload.Length();
    message.number = number;
    message.kind = kind;
    message.backend = backend;
    message.hasPayload = 1;
    StoreMessage(id, state, message);
  } else {
    // The stored messages are older and must precede this one. LoadQueue also resets the head and
    // compares its count with unsent, so it has to run before both the append and the increment.
    if (!connection->loaded) LoadQueue(*connection);
    connection->Append(&writable, kind, backend, number, payload.Bytes(), payload.Length(), true);
    ++connection->unsent;
  }
  payload.Clear();

  ChangeCounters([&](Protocol_State& counters) {
    ++counters.messageCount;
    if (kind == kCommunicable_Question) {
      ++counters.outstandingQuestions;
      // Questions to the filer count as outstanding but not as pending reads. Confirmed makes the
      // same distinction, and the two must agree or the pending reads never return to 0.
      if (id != Client_FilerIndex()) {
        // The alarm is signalled only when the count leaves 0, and in Confirmed when it comes back
        // to 0, not for each question between.
        if (counters.pendingReads++ == 0) Alarm_Signal(-1);
        NotifyOutstanding();
      }
    } else if (kind == kCommunicable_Change) {
      if (counters.pendingWrites++ == 0) Alarm_Signal(-1);
    }
  });
  if (kind == kCommunicable_Change) NoteCommitment();
  Flush(id);
  Run_RequestStep();
}

// Undoes the counting of Send for one message. LoadQueue and ResetServer also call it for messages
// they discard, so that the counters do not wait for them.
void Protocol_Engine::Confirmed(uint8_t kind, uint32_t id) {
  bool flush = false;
  ChangeCounters([&](Protocol_State& counters) {
    // Rises here as well as in Send, so it is a running total of sends and confirmations and not
    // the number of messages queued.
    ++counters.messageCount;
    if (kind == kCommunicable_Question) {
      if (counters.outstandingQuestions) --counters.outstandingQuestions;
      if (id != Client_FilerIndex()) {
        if (counters.pendingReads == 0) Error_Raise(7, "connect/protocol", 2863);
        if (--counters.pendingReads == 0) Alarm_Signal(-1);
        NotifyOutstanding();
      }
      // Only noted here; Depend_Flush runs after ChangeCounters has returned. It needs both counts
      // at 0, and SetBackendPending tests the same pair when the last pending server goes.
      flush = counters.outstandingQuestions == 0 && counters.pendingServers == 0;
    } else if (kind == kCommunicable_Change) {
      if (counters.pendingWrites && --counters.pendingWrites == 0) Alarm_Signal(-1);
    }
  });
  if (flush) Depend_Flush();
}

void Protocol_Engine::SetBackendPending(uint32_t index, uint8_t flag, uint32_t count,
                                        Protocol_ConnectionState& state) {
  bool flush = false;
  bool changed = false;
  // Kept because the flag is overwritten before the count is looked at below.
  uint8_t before = state.pendingFlags[index];
  // pendingServers counts set flags over all servers and backends, so it moves only on a real
  // change of flag. Setting a flag that is already set, as on a reconnect, does not count it
  // twice.
  if (flag != before) {
    ChangeCounters([&](Protocol_State& counters) {
      if (flag) {
        if (counters.pendingServers++ == 0) Alarm_Signal(-1);
      } else if (counters.pendingServers && --counters.pendingServers == 0) {
        Alarm_Signal(-1);
        flush = counters.outstandingQuestions == 0;
      }
    });
    state.pendingFlags[index] = flag;
    changed = true;
  }
  // Clearing a flag may still change the count, since it was set before: flag 1 with count 8
  // followed by flag 0 with count 0 stores 0. With the flag clear before and after, the count is
  // ignored.
  if ((flag != 0 || before != 0) && state.pendingCounts[index] != count) {
    state.pendingCounts[index] = count;
    changed = true;
  }
  if (changed) pendingCountsValid_ = false;
  if (flush) Depend_Flush();
}

bool Protocol_Engine::ProcessMessage(uint32_t id, Protocol_Connection& connection, ReadToken& token,
                                     uint8_t backend, Communicable_Readable& endpoint, bool readOnly) {
  // Returns true only if the endpoint read the token without error and to its very end. An answer
  // produced along with a failed read is an internal error, not something to send.
  Compressable_Context* context = connection.Context(backend);
  Communicable_AnswerContext answerContext;
  Communicable_ReadResult result = endpoint.Read(context, connection.compress, token, readOnly, answerContext);
  if (!token.IsOk()) {
    Log_Warning("! msg.IsOk() poctvrte %s %s", connection.peer.c_str(), endpoint.Name().c_str());
    if (result.hasAnswer) Error_Raise(7, "connect/protocol", 1952);
    // The failure is reported by the return value; the token itself goes back to the caller with
    // its error cleared.
    token.SetOk();
    return false;
  }
  if (!token.IsAtEnd()) {
    Log_Warning("! msg.Exhausted() potreti");
    if (result.hasAnswer) Error_Raise(7, "connect/protocol", 1957);
    return false;
  }
  // A message the endpoint did not handle still gets an answer, built by MakeAnswer, unless the
  // read was read-only.
  if (!result.handled && !readOnly) {
    if (result.hasAnswer) Error_Raise(7, "connect/protocol", 1961);
    result.hasAnswer = endpoint.MakeAnswer(connection.peer, answerContext, 1, 0, result.answer);
  }
  if (result.hasAnswer) {
    Communicable_Writable* writable = endpoint.AnswerWritable();
    // A readable that answers names the writable of its answers.
    if (!writable) Error_Raise(7, "connect/protocol", __LINE__);
    // Sent as a plain message, so it raises neither the outstanding questions nor the pending
    // writes.
    Send(*writable, result.answer, kCommunicable_Plain, id, 0);
  }
  return true;
}

// --- the message memory ------------------------------------------------------------

void Protocol_Engine::StoreMessage(uint32_t id, Protocol_ConnectionState& state, const Protocol_Message& message) {
  // The record is written complete, with next 0, before the old tail is made to point at it.
  // memoryTail moves last because LinkAfterTail still needs the old tail.
  uint32_t reference = Store_NewBlock(0, RecordSize(message), true);
  WriteRecord(reference, message, 0);
  LinkAfterTail(state, reference);
  state.memoryTail = reference;
  MarkStateDirty(id);
}

// Makes the given block the successor of the current tail, or the head of an empty chain. The
// caller must set memoryTail afterwards.
void Protocol_Engine::LinkAfterTail(Protocol_ConnectionState& state, uint32_t reference) {
  if (state.memoryTail == 0) {
    state.memoryHead = reference;
    return;
  }
  // The tail's next field is its last word: the record is written again whole.
  StoredRecord tail;
  // This read serves to check the record and learn its size; the raw bytes are then fetched by a
  // second read.
  if (!ReadRecord(state.memoryTail, tail)) {
    // A damaged tail cannot be extended: the chain starts again here.
    Error_Log(true, "Message memory damaged at block %u", state.memoryTail);
    state.memoryHead = reference;
    return;
  }
  Store_DataReader& reader = Store_ReadBlock(0, state.memoryTail, true);
  std::string bytes(tail.size, '\0');
  reader.Read(bytes.data(), tail.size);
  uint32_t next = reference;
  // For a record of 29 bytes, with a 2-byte payload, this overwrites bytes 25 to 28 and leaves the
  // rest as read.
  std::memcpy(bytes.data() + tail.size - 4, &next, 4);  // little-endian, as the store writes
  Store_WriteBlock(0, state.memoryTail, tail.size, true).Write(bytes.data(), tail.size);
}

void Protocol_Engine::LoadQueue(Protocol_Connection& connection) {
  // Moves the server's messages from the message memory into the connection's queue. From here on
  // the queue is their only home until WriteConfirmations writes them back.
  connection.loaded = true;
  connection.head = connection.tail = connection.lastSent = nullptr;
  connection.batchCount = 1;
  Protocol_ConnectionState& state = GetConnectionState(connection.id, true);
  uint32_t before = FastMemory_Messages::Pool().ByteCount();
  uint32_t loaded = 0;
  if (state.memoryHead) {
    uint32_t reference = state.memoryHead;
    // Cleared before the walk, because TakeChain frees the blocks as it goes.
    state.memoryHead = state.memoryTail = 0;
    MarkStateDirty(connection.id);
    TakeChain(reference, [&](const StoredRecord& record) {
      Communicable_Writable* writable = Communicable_FindWritable(record.endpoint);
      // Endpoint 0 is legitimate and belongs to confirmations; only a non-zero number without a
      // writable leads to dropping.
      if (record.endpoint && !writable) {
        // Its endpoint is gone (another bytecode): it can never be sent, so it counts as confirmed.
        Log_Warning("Dropping message %u of unknown endpoint %u for cid=%u", record.number, record.endpoint,
                    connection.id);
        Confirmed(record.kind, connection.id);
        return;
      }
      Protocol_Message* message =
          connection.Append(writable, record.kind, record.backend, record.number,
                            reinterpret_cast<const uint8_t*>(record.payload.data()),
                            static_cast<uint32_t>(record.payload.size()), record.hasPayload);
      message->batch = record.batch;
      if (record.batch) ++connection.batchCount;
      ++loaded;
    });
  }
  uint32_t grown = FastMemory_Messages::Pool().ByteCount() - before;
  if (grown > 10000000u)
    Error_Log(true, "LoadMessages consumed %u bytes of MSGMEMORY after loading %u messages", grown, loaded);
  // Finds the last message already sent, using the unsent count kept from before. With 5 loaded
  // and 2 unsent, 3 were sent, and two steps from the head reach the third. If no more were loaded
  // than are unsent, lastSent stays null and unsent is brought down to the loaded count.
  if (loaded > connection.unsent) {
    uint32_t sent = loaded - connection.unsent;
    Protocol_Message* mark = connection.head;
    for (uint32_t i = 1; i < sent; ++i) mark = mark->next;
    connection.lastSent = mark;
  } else {
    connection.unsent = loaded;
  }
}

void Protocol_Engine::WriteConfirmation(uint32_t id, Protocol_Connection& connection,
                                        Protocol_ConnectionState& state, uint8_t backend, uint32_t number) {
  // Queues a confirmation as a message without endpoint or payload. Its number is the one being
  // confirmed, so outCounter does not advance.
  if (!connection.loaded) Error_Raise(7, "connect/protocol", 3046);
  state.lastConfirmed[backend] = number;
  MarkStateDirty(id);
  NoteCommitment();
  connection.Append(nullptr, kCommunicable_Plain, backend, number, nullptr, 0, false);
  ++connection.unsent;
  Flush(id);
}

// Queues the confirmations still owed, then writes the whole queue to the message memory and
// unloads it. The connection itself stays open.
void Protocol_Engine::WriteConfirmations(uint32_t id, Protocol_Connection& connection) {
  Protocol_ConnectionState& state = GetConnectionState(id, true);
  uint32_t written = 0;
  for (uint32_t b = 0; b < kProtocol_Backends; ++b) {
    // Last received only grows, one number at a time, and last confirmed follows it.
    if (state.lastReceived[b] <= state.lastConfirmed[b]) continue;
    if (!connection.loaded) LoadQueue(connection);
    // With last confirmed 9 and last received 12, this writes 10, 11 and 12, one message each.
    for (uint32_t n = state.lastConfirmed[b] + 1; n <= state.lastReceived[b]; ++n, ++written)
      WriteConfirmation(id, connection, state, static_cast<uint8_t>(b), n);
  }
  if (written > 1000) Log_Warning("Written %u delayed confirmations for %u", written, id);
  // Nothing was owed and the queue was never loaded, so its messages are still in the message
  // memory.
  if (!connection.loaded) return;

  uint32_t count = 0;
  uint32_t unconfirmed = 0;
  if (connection.head) {
    // One block per message, each written once with its successor known.
    std::vector<uint32_t> references;
    for (Protocol_Message* m = connection.head; m; m = m->next)
      references.push_back(Store_NewBlock(0, RecordSize(*m), true));
    for (Protocol_Message* m = connection.head; m; m = m->next) {
      uint32_t next = count + 1 < references.size() ? references[count + 1] : 0;
      WriteRecord(references[count], *m, next);
      ++count;
      // Becomes the position of the last sent message, or stays 0 if none was sent. With 5
      // messages and the third sent last, unsent must be 5 - 3 = 2, the value from which the next
      // LoadQueue finds its place again.
      if (m == connection.lastSent) unconfirmed = count;
    }
    LinkAfterTail(state, references.front());
    state.memoryTail = references.back();
    MarkStateDirty(id);
    if (connection.unsent != count - unconfirmed) {
      Log_Warning("WRONG UNSENT cid=%u, unsent=%u, count=%u, unconfirmed=%u", id, connection.unsent, count,
                  unconfirmed);
      connection.unsent = count - unconfirmed;
    }
    if (count > 1000) Log_Warning("Flushed %u messages for %u", count, id);
  } else if (connection.unsent != 0) {
    Log_Warning("WRONG UNSENT cid=%u, unsent=%u", id, connection.unsent);
    connection.unsent = 0;
  }
  connection.Unload();
}

// --- connections ----------------------------------------------------------------------

Protocol_Connection* Protocol_Engine::Find(uint32_t id) {
  auto found = connections_.find(id);
  return found == connections_.end() ? nullptr : found->second.get();
}

// Takes ownership of the connection. An earlier one with the same id is closed first: that saves
// its queue for the new one, and emplace would not replace an existing entry.
void Protocol_Engine::Open(Protocol_Connection* connection) {
  uint32_t id = connection->id;
  CloseConnection(id);
  connections_.emplace(id, connection);
  NotifyConnections(ConnectionCount());
  Protocol_ConnectionState& state = GetConnectionState(id, true);
  MarkStateDirty(id);
  // Index 0 stands for the server as a whole; otherwise each backend has its own index from 1, so
  // three backends set 1, 2 and 3.
  if (connection->backendCount == 1 || connection->perServerPending) {
    SetBackendPending(0, 1, 1, state);
  } else {
    for (uint32_t b = 1; b <= connection->backendCount && b < kProtocol_Backends; ++b)
      SetBackendPending(b, 1, 1, state);
  }
  Alarm_Signal(-1);
  // Attached once the connection is in the map, where an event looks it up by id.
  Protocol_AttachChannel(*connection);
  Flush(id);
}

void Protocol_Engine::CloseConnection(uint32_t id) {
  Protocol_Connection* connection = Find(id);
  if (!connection) return;
  // The queue must be written back before erase destroys the connection. The pending flags stay in
  // the state, so pendingServers does not fall through a close.
  WriteConfirmations(id, *connection);
  pendingCountsValid_ = false;
  Alarm_Signal(-1);
  connections_.erase(id);
  NotifyConnections(ConnectionCount());
}

void Protocol_Engine::ProcessBroken(uint32_t id, size_t magic) {
  Protocol_Connection* connection = Find(id);
  // After a reconnect the same id belongs to a new connection with another magic, and a late event
  // of the old channel must not close it.
  if (!connection || connection->magic != magic) return;  // a stale channel's event
  CloseConnection(id);
  Alarm_Signal(-1);
}

// Only marks the connection, so references held by the callers stay valid. The closing follows
// from CloseSuspended or Protocol_DeleteIfSuspended.
void Protocol_Engine::Suspend(Protocol_Connection& connection) {
  Log_Warning("CommunicationError: Suspending ip=%s", connection.peer.c_str());
  connection.suspended = true;
}

void Protocol_Engine::CloseSuspended() {
  // The ids are collected first, because CloseConnection erases from the map being walked.
  std::vector<uint32_t> suspended;
  for (auto& entry : connections_)
    if (entry.second->suspended) suspended.push_back(entry.first);
  for (uint32_t id : suspended) CloseConnection(id);
}

void Protocol_Engine::ResetServer(uint32_t id) {
  // Ids with the top bit set are refused.
  if (id & 0x80000000u) Error_Raise(7, "connect/protocol", 2777);
  if (Protocol_Connection* connection = Find(id)) {
    // Messages with an endpoint were counted by Send and are counted off here; confirmations never
    // were. The connection is then erased directly, without CloseConnection, which would write the
    // queue back.
    for (Protocol_Message* m = connection->loaded ? connection->head : nullptr; m; m = m->next)
      if (m->endpoint) Confirmed(m->kind, id);
    connections_.erase(id);
    NotifyConnections(ConnectionCount());
  }
  // A server without a state has nothing to forget.
  if (!HasConnectionState(id)) return;
  Protocol_ConnectionState& state = GetConnectionState(id, false);
  TakeChain(state.memoryHead, [&](const StoredRecord& record) {
    if (record.endpoint) Confirmed(record.kind, id);
  });
  // Done while the old state still shows which flags are set; after the reset below,
  // pendingServers could no longer be brought down.
  for (uint32_t b = 0; b < kProtocol_Backends; ++b)
    if (state.pendingFlags[b]) SetBackendPending(b, 0, 0, state);
  // Numbering starts again at 1.
  state = Protocol_ConnectionState();
  // Without this, LoadMessages would skip up to the old mark at the next start. A zero mark is
  // ignored there, and the next Send writes a new one.
  Marks()[id] = 0;
  SaveMarks();
  MarkStateDirty(id);
  pendingCountsValid_ = false;
}

// Sums the counts of pending backends over open client-side connections. The sum is cached until a
// flag or count changes, a connection closes or a server is reset.
uint32_t Protocol_Engine::PendingServerCounts() {
  if (!pendingCountsValid_) {
    uint32_t sum = 0;
    for (auto& entry : connections_) {
      if (!entry.second->clientSide) continue;
      Protocol_ConnectionState& state = GetConnectionState(entry.first, true);
      for (uint32_t b = 0; b < kProtocol_Backends; ++b)
        if (state.pendingFlags[b]) sum += state.pendingCounts[b];
    }
    pendingCounts_ = sum;
    pendingCountsValid_ = true;
  }
  return pendingCounts_;
}

// --- module interface -----------------------------------------------------------------

Protocol_Engine* Protocol_GetEngine() { return engine; }
const Protocol_RunHooks& Protocol_Hooks() { return hooks; }

// The hooks are copied, so the caller's structure need not outlive the call. Null removes them
// all.
void Protocol_SetRunHooks(const Protocol_RunHooks* installed) { hooks = installed ? *installed : Protocol_RunHooks{}; }

void Protocol_Initialize() {
  if (engine) Error_Raise(7, "connect/protocol", __LINE__);
  engine = new Protocol_Engine;
  // The subscriber remains from an earlier run, so a second initialization must not subscribe it
  // again.
  if (!Alarm_IsSubscribed(&TheAlarm())) Alarm_Subscribe(&TheAlarm(), 5);
  FastMemory_Messages::Init();
  engine->LoadMessages();
  Persist_SetProtocolSaveState(Protocol_SaveState);
  // Static, so the pointer handed over stays valid after this function returns.
  static const SystemValues_Protocol values = {&CountGetter,          &MessageCountGetter,  &PendingReadsGetter,
                                               &PendingWritesGetter,  &PendingServersGetter,
                                               &PendingServerCountsGetter};
  SystemValues_InstallProtocol(&values);
  Client_ProtocolHooks client{};
  client.openConnection = &OpenForClient;
  client.processToken = &TokenForClient;
  client.hasConnection = &Protocol_HasConnection;
  client.deleteIfSuspended = &Protocol_DeleteIfSuspended;
  client.close = &Protocol_Close;
  client.resetServer = &Protocol_ResetServer;
  client.pendingWrites = &Protocol_PendingWrites;
  client.askChanges = &Forgetable_Consumer_AskChanges;
  client.hasLocalChanges = &Resetable_HasLocalChanges;
  client.resetImported = &Resetable_ResetServer;
  Client_SetProtocolHooks(&client);
}

bool Protocol_IsInitialized() { return engine != nullptr; }

void Protocol_Step() {}
bool Protocol_IsBusy(bool, bool) { return false; }
void Protocol_Collect() {}

void Protocol_FlushConnections() {
  if (!engine) return;
  AutoUnlocker frame;
  // The ids are copied first and each connection is looked up again, so the loop does not depend
  // on the map staying unchanged.
  std::vector<uint32_t> ids;
  engine->ForEachConnection([&](uint32_t id, Protocol_Connection&) { ids.push_back(id); });
  for (uint32_t id : ids)
    if (Protocol_Connection* connection = engine->Find(id)) engine->WriteConfirmations(id, *connection);
  // The pool can be emptied only now that the queues are written back and unloaded.
  FastMemory_Messages::Release();
  FastMemory_Messages::Init();
}

void Protocol_SaveState() {
  // Saves the states only. Loaded queues reach the store through WriteConfirmations, which marks
  // their states dirty, so Protocol_FlushConnections belongs before this call.
  if (engine) engine->SaveStates();
}

void Protocol_Destroy() {
  if (!engine) return;
  // The callbacks are withdrawn before the engine goes, and the pool is released after the
  // connections that use it. Neither queues nor dirty states are saved here; that must have
  // happened before.
  SystemValues_InstallProtocol(nullptr);
  Client_SetProtocolHooks(nullptr);
  Persist_SetProtocolSaveState(nullptr);
  delete engine;
  engine = nullptr;
  FastMemory_Messages::Release();
}

void Protocol_OpenConnection(Channel* channel, uint32_t id, const std::string& peer, uint32_t backendCount,
                             uint32_t signature1, uint32_t signature2, bool encipher, bool compress,
                             bool perServerPending, uint32_t batchLimit) {
  if (!engine) Error_Raise(7, "connect/protocol", __LINE__);
  engine->Open(new Protocol_Connection(id, channel, peer, backendCount, signature1, signature2, encipher, compress,
                                       perServerPending, batchLimit));
}

void Protocol_Close(uint32_t id) {
  if (engine) engine->CloseConnection(id);
}

void Protocol_ResetServer(uint32_t id) {
  if (engine) engine->ResetServer(id);
}

bool Protocol_HasConnection(uint32_t id) { return engine && engine->Find(id); }

size_t Protocol_ConnectionMagic(uint32_t id) {
  Protocol_Connection* connection = engine ? engine->Find(id) : nullptr;
  // Returns 0 when there is no such connection.
  return connection ? connection->magic : 0;
}

bool Protocol_IsSuspended(uint32_t id) {
  Protocol_Connection* connection = engine ? engine->Find(id) : nullptr;
  return connection && connection->suspended;
}

bool Protocol_DeleteIfSuspended(uint32_t id) {
  if (!Protocol_IsSuspended(id)) return false;
  Log_Warning("Deleting suspended connection");
  // The engine is not tested again: Protocol_IsSuspended returns true only if it exists.
  engine->CloseConnection(id);
  return true;
}

void Protocol_ProcessToken(uint32_t id, size_t magic, const QByteArray& token) {
  if (engine) engine->ProcessRead(id, magic, token);
}

void Protocol_ConnectionRead(uint32_t id, size_t magic, const QList<QByteArray>& tokens) {
  for (const QByteArray& token : tokens) Protocol_ProcessToken(id, magic, token);
}

void Protocol_ConnectionBroken(uint32_t id, size_t magic) {
  if (engine) engine->ProcessBroken(id, magic);
}

void Communicable_Writable_Send(Communicable_Writable& writable, WriteToken& payload, uint8_t kind, uint32_t server,
                                uint8_t backend) {
  // Endpoints send only while the run's modules are up.
  if (!engine) Error_Raise(7, "connect/protocol", __LINE__);
  engine->Send(writable, payload, kind, server, backend);
}

// These readers may be called at any time; the ones that need the engine return 0 without it.
uint32_t Protocol_OutstandingQuestions() { return engine ? engine->Counters().outstandingQuestions : 0; }
uint32_t Protocol_Count() { return engine ? engine->ConnectionCount() : 0; }
uint32_t Protocol_PendingReads() { return engine ? engine->Counters().pendingReads : 0; }
uint32_t Protocol_PendingWrites() { return engine ? engine->Counters().pendingWrites : 0; }
uint32_t Protocol_MessageCount() { return engine ? engine->Counters().messageCount : 0; }
uint32_t Protocol_PendingServers() { return engine ? engine->Counters().pendingServers : 0; }
uint32_t Protocol_PendingServerCounts() { return engine ? engine->PendingServerCounts() : 0; }
uint32_t Protocol_MessageMemorySize() { return FastMemory_Messages::Pool().ByteCount(); }
uint32_t Protocol_Commitments() { return engine ? engine->Commitments() : 0; }
