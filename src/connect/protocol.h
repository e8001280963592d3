// connect/protocol.h - the protocol engine: numbered, confirmed messages between endpoints and servers.
//
// One engine carries every message of the runtime's endpoints. It numbers
// each outgoing message per server, keeps it until the server confirms it
// (in a connection's queue while connected, in the message memory of the
// data file otherwise and between idle steps), confirms the server's
// messages, runs them on their readables and sends the readables' answers.
// Its counters ("Protocol::PendingReads" and its sisters) tell the
// application whether questions or writes are still outstanding.
//
// Numbers: the out counter of a server numbers its endpoint messages from
// 1; a confirmation carries the number of the server message it confirms.
// The out counter is saved with the connection's state, which reaches the
// disk with the data file's write-backs only. So a mark per server, in the
// file "protocol.marks" of the data directory (lines "id mark"), bounds the
// numbers used: before a number above the mark is given, the mark moves
// 10,000 past it and the file is synced. The next start numbers from past
// both the saved counter plus 10,000 and the mark, so that no number is
// ever used twice, also when the process died.
//
// Stored connection state (one entry per server index, 3,349 bytes,
// naturals little-endian):
//
//   offset        size       meaning
//   0             4          memory head: block of the first stored message, 0 none
//   4             4          memory tail: block of the last stored message, 0 none
//   8 + 13 b      4          backend byte b (0..255): last message number received
//   12 + 13 b     4                               last number confirmed to the server
//   16 + 13 b     1                               pending flag
//   17 + 13 b     4                               pending count
//   3336          4          out counter: last number given (saved value)
//   3340          1          server-role flag, 0
//   3341          4          skip from: first number that may be lost with the last run, 0 none
//   3345          4          skip to
//
// A stored message is one raw block, chained from the memory head:
//
//   0   4   endpoint number of the writable, 0 for a confirmation
//   4   4   message number
//   8   4   kind code: 1 plain, 3 change, 2 question
//   12  1   backend byte, 0 = any
//   13  1   batch flag
//   14  1   no-payload flag
//   15  ..  payload as a token (capacity, and when not 0 length and bytes), unless no-payload
//   ..  4   block of the next message, 0 at the end
//
//   a question of endpoint 7, number 3, payload "ab":
//   07 00 00 00  03 00 00 00  02 00 00 00  00 00 00  02 00 00 00  02 00 00 00  61 62  00 00 00 00
//
// Counters (one record, 28 bytes): outstanding questions, pending writes,
// pending servers, pending reads (bit 31: a flag nothing sets), message
// count, 8 bytes 0.
#pragma once

#include <QByteArray>
#include <QList>

#include <cstddef>
#include <cstdint>
#include <string>

class Channel;

// What the engine asks of the run above it; a null member does nothing (or
// answers 0).
struct Protocol_RunHooks {
  void (*collectGarbageIfDue)();              // before every received token
  uint8_t (*preferredBackend)();              // the command line's backend letter: 1 (A) .. 26 (Z), 0 none
  void (*notifyUnconfirmedCount)(uint32_t);   // the number of connections changed
  void (*notifyOutstandingCount)();           // the outstanding questions changed
};
// Installs the hooks (copied); null takes them away.
void Protocol_SetRunHooks(const Protocol_RunHooks* hooks);

// --- the run's hooks ----------------------------------------------------

// Start, after the store: the engine, its stores, the skip ranges of the
// message memory. Installs the "Protocol::" system values.
void Protocol_Initialize();
void Protocol_Step();
bool Protocol_IsBusy(bool first, bool second);
// Idle and before a collection: confirmations written, every queue into the
// message memory, the node pool emptied.
void Protocol_FlushConnections();
// Idle and the store commit: the changed connection states written.
void Protocol_SaveState();
void Protocol_Collect();
void Protocol_Destroy();
bool Protocol_IsInitialized();

// --- the client ---------------------------------------------------------

// The handshake succeeded: the channel now belongs to the protocol.
void Protocol_OpenConnection(Channel* channel, uint32_t id, const std::string& peer, uint32_t backendCount,
                             uint32_t signature1, uint32_t signature2, bool encipher, bool compress,
                             bool perServerPending, uint32_t batchLimit);
void Protocol_Close(uint32_t id);
// The client's soft reset: the server's numbering, message memory and
// pending reports are forgotten; its queued messages count as confirmed.
void Protocol_ResetServer(uint32_t id);
bool Protocol_HasConnection(uint32_t id);
// The magic of the id's connection, which its channel's events carry; 0 when there is none.
size_t Protocol_ConnectionMagic(uint32_t id);
bool Protocol_IsSuspended(uint32_t id);
// A suspended connection of the id is closed ("Deleting suspended connection").
bool Protocol_DeleteIfSuspended(uint32_t id);
// One received token of a connection.
void Protocol_ProcessToken(uint32_t id, size_t magic, const QByteArray& token);
// The channel's events after the handover.
void Protocol_ConnectionRead(uint32_t id, size_t magic, const QList<QByteArray>& tokens);
void Protocol_ConnectionBroken(uint32_t id, size_t magic);
// The object that receives the channels' events after the handover.
class QObject* Protocol_Receiver();

// --- counters -------------------------------------------------------------

uint32_t Protocol_OutstandingQuestions();
uint32_t Protocol_Count();
uint32_t Protocol_PendingReads();
uint32_t Protocol_PendingWrites();
uint32_t Protocol_MessageCount();
uint32_t Protocol_PendingServers();
uint32_t Protocol_PendingServerCounts();
// Bytes in the engine's message node pool.
uint32_t Protocol_MessageMemorySize();
// Grows with every change message numbered and every confirmation written:
// what a server may act on and never sends again, so a crash must not take
// it back from the data file. The run writes the data file back at the idle
// step after it grew.
uint32_t Protocol_Commitments();
