// connect/protconn.cpp - the protocol connection: the send loop, the rules of received tokens, the queue.
#include "connect/protconn.h"

#include <cstring>
#include <string>

#include "connect/channel.h"
#include "error/errors.h"
#include "util/fastmem.h"

namespace {

// The count starts at 1 and never returns to an earlier value in practice, so an event raised for
// an earlier connection with the same id fails the comparison in ProcessRead.
size_t connectionCounter = 0;  // the magic of the last connection made

// A token being built, straight into the bytes the channel sends.
class TokenWriter : public Writable {
 public:
  explicit TokenWriter(QByteArray& bytes) : bytes_(bytes) {}
  void Write(const void* source, uint32_t n) override { bytes_.append(static_cast<const char*>(source), n); }

 private:
  QByteArray& bytes_;
};

// A name block of a received token; false when the token does not hold it.
bool ReadName(Readable& in, std::string& name) {
  // The length is checked before the string grows, so a damaged token cannot ask for up to 4 GB.
  uint32_t length = in.ReadNatural();
  // Guard against a length the token does not hold.
  if (!in.IsOk() || length > in.Remaining()) {
    in.SetFailed();
    return false;
  }
  name.assign(length, '\0');
  in.Read(name.data(), length);
  return in.IsOk();
}

// A null result makes ProcessRead suspend the connection, because the payload of an unknown
// endpoint cannot be consumed.
Communicable_Readable* FindReadable(const std::string& name) {
  Communicable_Readable* readable = Communicable_FindReadable(name);
  if (!readable) Log_Warning("Cannot find communicable object %s", name.c_str());
  return readable;
}

// The endpoint of a message: through the context's move-to-front table when
// the connection compresses endpoints, else its name block.
void WriteEndpoint(Protocol_Connection& connection, uint8_t backend, Communicable_Writable& endpoint,
                   Writable& out) {
  // Writing through the move-to-front table also changes it, so a token written this way must be
  // sent, and in the order of writing, or the peer's table stops matching.
  if (connection.compress)
    Protocol_GetEngine()->Endpoints().WriteValueTo(connection.Context(backend), &endpoint, out);
  else
    out.WriteBlock(endpoint.Name().data(), static_cast<uint32_t>(endpoint.Name().size()));
}

// The readable a received message names, or none (logged).
Communicable_Readable* ReadEndpoint(Protocol_Connection& connection, uint8_t backend, Readable& in) {
  if (connection.compress) return Protocol_GetEngine()->Endpoints().ReadValueFrom(connection.Context(backend), in);
  std::string name;
  return ReadName(in, name) ? FindReadable(name) : nullptr;
}

}  // namespace

// --- the connection ----------------------------------------------------------------

Protocol_Connection::Protocol_Connection(uint32_t id, Channel* channel, const std::string& peer,
                                         uint32_t backendCount, uint32_t signature1, uint32_t signature2,
                                         bool encipher, bool compress, bool perServerPending, uint32_t batchLimit)
    : id(id),
      clientSide((id & 0x80000000u) == 0),
      channel(channel),
      peer(peer),
      compress(compress),
      perServerPending(perServerPending),
      backendCount(backendCount),
      preferred(Protocol_Hooks().preferredBackend ? Protocol_Hooks().preferredBackend() : 0),
      batchLimit(batchLimit),
      magic(++connectionCounter) {
  // The cipher needs both the request and a channel without its own encryption. Later code tests
  // only whether the cipher exists.
  if (encipher && channel && !channel->IsSecure()) {
    cipher = std::make_unique<Blowfish_State>();
    Blowfish_Init(*cipher, signature1, signature2);
  }
}

Protocol_Connection::~Protocol_Connection() {
  // The tables live in the arena: they go before it.
  for (Compressable_Context*& context : contexts) {
    Compressable_Context::Destroy(context);
    context = nullptr;
  }
  Unload();
  for (Protocol_Delayed& slot : delayed) slot.token.reset();
  // The receiver is detached before the channel is deleted, so the channel no longer names it
  // while it goes down.
  if (channel) {
    channel->SetReceiver(nullptr);
    Distinct_Delete(channel);
  }
}

// Tables are kept per backend byte, and a context once made stays at the same address until the
// destructor.
Compressable_Context* Protocol_Connection::Context(uint8_t backend) {
  Compressable_Context*& context = contexts[backend];
  if (!context) context = Compressable_Context::Create(arena, id, backend);
  return context;
}

Communicable_Writable* Protocol_EndpointCompressor::WriteFull(Compressable_Context*, Communicable_Writable* const& key,
                                                             Writable& writer) {
  writer.WriteBlock(key->Name().data(), static_cast<uint32_t>(key->Name().size()));
  return key;
}

Communicable_Readable* Protocol_EndpointCompressor::ReadFull(Compressable_Context*, Readable& reader) {
  std::string name;
  return ReadName(reader, name) ? FindReadable(name) : nullptr;
}

// Enciphering overwrites the caller's bytes, so a token must be complete and may go through here
// only once. Without a channel the token is dropped silently.
void Protocol_Connection::SendToken(QByteArray& token) {
  if (cipher) Blowfish_EncipherToken(*cipher, static_cast<uint32_t>(token.size()), reinterpret_cast<uint8_t*>(token.data()));
  if (channel) channel->Send(token);
}

std::unique_ptr<ReadToken> Protocol_Connection::OpenToken(const QByteArray& bytes) {
  uint32_t length = static_cast<uint32_t>(bytes.size());
  // An empty token still gets a one-byte buffer, so that the ReadToken has a block to adopt. The
  // copy is needed because deciphering works in place.
  uint8_t* buffer = static_cast<uint8_t*>(FastMemory_Main::Allocate(length ? length : 1));
  if (length) std::memcpy(buffer, bytes.constData(), length);
  if (cipher) Blowfish_DecipherToken(*cipher, length, buffer);
  return std::make_unique<ReadToken>(Token_Adopt{}, buffer, length);
}

// Links the message at the tail and touches neither the last-sent mark nor the unsent count, which
// are left to the caller.
Protocol_Message* Protocol_Connection::Append(Communicable_Writable* endpoint, uint8_t kind, uint8_t backend,
                                              uint32_t number, const uint8_t* payload, uint32_t length,
                                              bool hasPayload) {
  auto* message = static_cast<Protocol_Message*>(FastMemory_Messages::Allocate(sizeof(Protocol_Message)));
  *message = Protocol_Message{};
  message->endpoint = endpoint;
  message->number = number;
  message->kind = kind;
  message->backend = backend;
  message->hasPayload = hasPayload;
  // A payload that is present but empty keeps a null pointer and length 0; only hasPayload tells
  // it from no payload.
  if (hasPayload && length) {
    message->payload = static_cast<uint8_t*>(payloads.Allocate(length));
    std::memcpy(message->payload, payload, length);
    message->payloadLength = length;
  }
  message->previous = tail;
  if (tail)
    tail->next = message;
  else
    head = message;
  tail = message;
  return message;
}

// With A, B, C queued and the mark on B, removing B moves the mark to A, and the send loop goes on
// with C. Removing the head while it is marked leaves no mark, so the loop starts at the new head.
void Protocol_Connection::Remove(Protocol_Message* message, bool sent) {
  if (message == lastSent) lastSent = message->previous;
  if (message == tail) tail = message->previous;
  if (message == head) head = message->next;
  if (message->previous) message->previous->next = message->next;
  if (message->next) message->next->previous = message->previous;
  if (!sent && unsent) --unsent;
  // The batch count is 1 plus the flagged messages in the queue, so it must be at least 2 while a
  // flagged one is being removed.
  if (message->batch) {
    if (batchCount <= 1) Error_Raise(7, "connect/protocol", 2207);
    --batchCount;
  }
  payloads.Free(message->payload, message->payloadLength);
  FastMemory_Messages::Free(message, sizeof(Protocol_Message));
}

// The unsent count is deliberately left standing: Flush uses it to tell whether an unloaded queue
// is worth loading again.
void Protocol_Connection::Unload() {
  for (Protocol_Message* message = head; message;) {
    Protocol_Message* next = message->next;
    payloads.Free(message->payload, message->payloadLength);
    FastMemory_Messages::Free(message, sizeof(Protocol_Message));
    message = next;
  }
  head = tail = lastSent = nullptr;
  loaded = false;
}

void Protocol_AttachChannel(Protocol_Connection& connection) {
  if (!connection.channel) return;
  connection.channel->SetReceiver(Protocol_Receiver());
  // The channel hands both values back with its events; the magic tells this connection from a
  // later one under the same id.
  connection.channel->SetConnection(connection.id, connection.magic);
}

QObject* Protocol_Receiver() {
  // Never deleted: channels that outlive a run's engine may still name it.
  static Protocol_ChannelReceiver* receiver = new Protocol_ChannelReceiver;
  return receiver;
}

void Protocol_ChannelReceiver::ConnectionConnected(uint32_t, size_t) {}
void Protocol_ChannelReceiver::ConnectionBroken(uint32_t connection, size_t magic) {
  Protocol_ConnectionBroken(connection, magic);
}
void Protocol_ChannelReceiver::ConnectionRead(uint32_t connection, size_t magic, const QList<QByteArray>& tokens) {
  Protocol_ConnectionRead(connection, magic, tokens);
}

// --- the send loop -------------------------------------------------------------------

void Protocol_Engine::Flush(uint32_t id) {
  Protocol_Connection* c = Find(id);
  // A suspended connection sends nothing more: what it holds goes again on the next one.
  if (!c || c->blocked || c->suspended || (!c->loaded && c->unsent == 0)) return;
  if (!c->loaded) LoadQueue(*c);
  // Messages up to the mark have gone out and only wait for their confirmation, so the walk begins
  // just behind it.
  for (Protocol_Message* m = c->lastSent ? c->lastSent->next : c->head; m; m = m->next) {
    QByteArray token;
    TokenWriter out(token);
    if (c->backendCount != 1) {
      if (m->backend == 0 && c->preferred != 0) {
        m->backend = c->preferred;
        // The choice rotates through 1 to backendCount: with three backends, 2 is followed by 3,
        // and 3 by 1.
        c->preferred = c->preferred + 1u > c->backendCount ? 1 : c->preferred + 1;
        ++c->batchCounter;
        // The unsent count still includes this message here, so 1 means it is the last one
        // waiting. Closing the batch clears the preferred backend, and the next unbound message
        // has to ask for one. With a limit of 2, the second routed message closes the batch.
        if ((c->batchLimit != 0 && c->batchCounter >= c->batchLimit) || c->unsent == 1) {
          m->batch = 1;
          ++c->batchCount;
          c->preferred = 0;
          c->batchCounter = 0;
        }
      }
      // The token then holds just the zero byte, which is the question. The message stays behind
      // the mark and still counts as unsent, so it goes out after the answer; until then
      // everything queued after it waits too.
      if (m->backend == 0) c->blocked = true;  // no preferred backend: ask for one
      out.WriteByte(m->backend);
    }
    if (c->blocked) {
      c->SendToken(token);
      return;
    }
    c->lastSent = m;
    // A message found behind the mark must have been counted, so zero here means that the count
    // and the queue disagree.
    if (c->unsent == 0) Error_Raise(7, "connect/protocol", 1776);
    --c->unsent;
    if (m->endpoint) {
      out.WriteNatural(m->number);
      WriteEndpoint(*c, m->backend, *m->endpoint, out);
      Store_DataReader stored;
      // The stored form is independent of any connection; WritePayload turns it into the wire form
      // with this backend's context. The message itself stays queued until it is confirmed.
      stored.Open(m->payload, m->payloadLength);
      m->endpoint->WritePayload(stored, c->Context(m->backend), c->compress, out);
    } else {
      out.WriteNatural(m->number | kProtocol_ConfirmBit);
    }
    c->SendToken(token);
  }
}

// --- received tokens -------------------------------------------------------------------

void Protocol_Engine::ProcessRead(uint32_t id, size_t magic, const QByteArray& bytes) {
  if (Protocol_Hooks().collectGarbageIfDue) Protocol_Hooks().collectGarbageIfDue();
  Protocol_Connection* c = Find(id);
  // Tokens may arrive after their connection was closed, replaced under the same id or suspended;
  // they are dropped unread.
  if (!c || c->magic != magic || c->suspended) return;
  Protocol_ConnectionState& state = GetConnectionState(id, true);
  std::unique_ptr<ReadToken> token = c->OpenToken(bytes);
  ReadToken& msg = *token;
  // Every outcome that keeps no delayed message ends here: the token goes
  // with its failed reads acknowledged.
  struct Close {
    // This refers to the pointer, not to the token, so once the token has moved into a delayed
    // slot the destructor finds null and does nothing.
    std::unique_ptr<ReadToken>& token;
    ~Close() {
      if (token) token->SetOk();
    }
  } close{token};

  // With a single backend the token carries no backend byte, and slot 0 serves for all per-backend
  // state.
  uint8_t b = 0;
  if (c->backendCount != 1) {
    b = msg.ReadByte();
    if (b == 0) {
      // The preferred-backend answer.
      uint8_t preferred = msg.ReadByte();
      // A backend the server does not have is refused like a malformed answer.
      if (!msg.IsOk() || !msg.IsAtEnd() || preferred > c->backendCount) {
        Log_Warning("! msg.IsOk() || ! msg.Exhausted() (0)");
        Suspend(*c);
        return;
      }
      c->preferred = preferred;
      c->blocked = false;
      // A new batch starts with the answer, and the flush takes up the message that caused the
      // question.
      c->batchCounter = 0;
      Flush(id);
      return;
    }
  }
  uint32_t n = msg.ReadNatural();
  if (!msg.IsOk()) {
    Log_Warning("! msg.IsOk()");
    Suspend(*c);
    return;
  }

  if ((n & kProtocol_ConfirmBit) == 0) {
    // A message or a pending-invalidation notice.
    if (!c->loaded) LoadQueue(*c);
    uint32_t mid = n & ~kProtocol_NoticeBit;
    uint32_t lr = state.lastReceived[b];
    // Numbers must follow without a gap. After 7, message 8 is new, 7 or less is a repeat, and 9
    // or more suspends the connection.
    if (lr < mid && mid != lr + 1) {
      Log_Warning("mid=%u lr=%u cid=%u backend=%u", mid, lr, id, b);
      Suspend(*c);
      return;
    }
    if (n & kProtocol_NoticeBit) {
      if (!msg.IsAtEnd()) {
        Log_Warning("! msg.Exhausted() podruhe");
        Suspend(*c);
        return;
      }
      // A notice takes a number from the same sequence as the messages, so it advances the last
      // received number too; a repeated one changes nothing.
      if (lr < mid) {
        if (c->clientSide) SetBackendPending(c->perServerPending ? 0 : b, 0, 0, state);
        state.lastReceived[b] = mid;
        MarkStateDirty(id);
      }
      return;
    }
    // The endpoint is read for repeated messages as well, since with compression each read updates
    // the table that has to stay in step with the sender's.
    Communicable_Readable* endpoint = ReadEndpoint(*c, b, msg);
    if (!endpoint) {
      Log_Warning("oid2 == NATURALNULL");
      Suspend(*c);
      return;
    }
    bool ok;
    if (lr >= mid) {
      // Seen before, sent again after a reconnection: consumed, nothing changes.
      ok = ProcessMessage(id, *c, msg, b, *endpoint, true);
    } else if (endpoint->Name() == "CHANGES-ANSWER") {
      // This endpoint does not wait for a confirmation. Its number is recorded first, so whatever
      // the processing sets going already sees it as received.
      state.lastReceived[b] = mid;
      MarkStateDirty(id);
      ok = ProcessMessage(id, *c, msg, b, *endpoint, false);
    } else if (!c->delayed[b].token) {
      // It runs at the server's next confirmation on this backend.
      c->delayed[b].token = std::move(token);
      // The last received number does not advance until the message runs. If the connection is
      // lost before that, a resent copy still counts as new; a second copy on this connection ends
      // in the duplicate branch below.
      c->delayed[b].endpoint = endpoint;
      c->delayed[b].number = mid;
      return;
    } else {
      Log_Warning("Duplicate delayed messages!");
      ok = false;
    }
    if (!ok) Suspend(*c);
    return;
  }

  // A confirmation of one of ours.
  uint32_t mid = n & kProtocol_NumberMask;
  // With bit 30 also set, the server's pending count follows: head word C0000009 and then 4
  // confirms message 9 with a count of 4.
  uint32_t count = (n & kProtocol_NoticeBit) ? msg.ReadNatural() : 0;
  if (!msg.IsOk() || !msg.IsAtEnd()) {
    Log_Warning("! msg.IsOk() || ! msg.Exhausted()");
    Suspend(*c);
    return;
  }
  bool failed = false;
  if (c->delayed[b].token) {
    // The message is moved into a local and its slot emptied before it runs, because the run may
    // destroy the connection together with its slots.
    Protocol_Delayed delayedMessage = std::move(c->delayed[b]);
    c->delayed[b] = Protocol_Delayed{};
    bool readOnly = false;
    // The range is compared with the confirmed number, not with the delayed message's own. If it
    // were 501 to 10500, a confirmation of 600 would run the delayed message read-only, and one of
    // 10501 would end the range.
    if (state.skipFrom != 0 && mid >= state.skipFrom && mid <= state.skipTo) {
      Log_Warning("Skipping an invalid message %u for cid=%u", mid, id);
      readOnly = true;
    }
    if (state.skipFrom != 0 && mid > state.skipTo) {
      Log_Warning("All invalid for cid=%u processed", id);
      state.skipFrom = 0;
    }
    state.lastReceived[b] = delayedMessage.number;
    MarkStateDirty(id);
    failed = !ProcessMessage(id, *c, *delayedMessage.token, b, *delayedMessage.endpoint, readOnly);
    delayedMessage.token->SetOk();
    // The run may have closed the connection (a reset by an answer's effects).
    c = Find(id);
    if (!c) return;
  }
  if (!c->loaded) LoadQueue(*c);
  bool anyBackend = c->backendCount == 1;
  bool clientSide = c->clientSide;
  // When pending reports are kept for the server as a whole, they all go to index 0, whichever
  // backend sent them.
  uint32_t index = c->perServerPending ? 0 : b;
  Protocol_Message* first = c->head;
  while (first && !(first->endpoint && (anyBackend || first->backend == b))) first = first->next;
  // A confirmation below the oldest waiting message on this backend is ignored. If that message is
  // 5, then 4 does nothing, 5 removes it, and 6 suspends the connection.
  if (first && first->number != 0 && mid >= first->number) {
    // True while the walk is at or before the last-sent mark, which Remove needs to keep the
    // unsent count right. The value is copied before the test, so the marked message itself still
    // counts as sent.
    bool sent = c->lastSent != nullptr;
    for (Protocol_Message* m = c->head;;) {
      if (!m) Error_Raise(7, "connect/protocol", 2179);
      Protocol_Message* next = m->next;
      bool wasSent = sent;
      if (m == c->lastSent) sent = false;
      if (anyBackend || m->backend == b) {
        if (!m->endpoint) {
          c->Remove(m, wasSent);  // our own confirmation: the server has it
        } else if (m->number != mid) {
          // Kept: it goes again on the next connection.
          Log_Warning("mid != pop.second.messageid");
          failed = true;
          break;
        } else {
          // The kind is copied because Remove frees the node, and the message leaves the queue
          // before Confirmed can set off further work.
          uint8_t kind = m->kind;
          c->Remove(m, wasSent);
          if (clientSide) SetBackendPending(index, (n & kProtocol_NoticeBit) ? 1 : 0, count, state);
          MarkStateDirty(id);
          Confirmed(kind, id);
          // What the confirmation set going may have closed the connection.
          c = Find(id);
          if (!c) return;
          break;
        }
      }
      m = next;
    }
  }
  // Suspension waits until here, so a failed delayed message does not keep the confirmation from
  // being applied to the queue.
  if (failed) Suspend(*c);
}
