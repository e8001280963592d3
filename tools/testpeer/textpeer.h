// tools/testpeer/textpeer.h - the fake server's imported data of Strings: answers, changes, bag items, invocations.
//
// A TextPeer sits on a ProtocolPeer and serves, written from the protocol
// text alone, one settable imported column from naturals to Strings, one
// imported bag whose groups are naturals and whose items are Strings, and
// takes the invocations of imported methods over pairs of a String and a natural:
//
//   N-CONNECT-GET-QUESTION        record, version
//   N-CONNECT-GET-ANSWER          0 (no keys), record, value type (0 value,
//                                 1 null, 2 nothing held), value, version
//   N-CONNECT-SET-QUESTION        record, version, value type (0 value, 1 null,
//                                 2 change), value or change
//   N-CONNECT-SET-ANSWER          0, record, new version, COPY (01 00 00 00)
//   B-CONNECT-NEXT-PART-QUESTION  group, size word (bit 31: a start-after follows), [start-after]
//   B-CONNECT-NEXT-PART-ANSWER    0, start-after flag, [start-after], group, count word, the items
//   M-CONNECT-INVOKE              record (a pair)
//
// Naturals travel whole (4 bytes little-endian). Strings and pairs go
// through move-to-front tables of their own, one per direction and
// connection: a hit is the index byte, a miss the byte 255 and the full
// value (a String: its block, 4-byte length and bytes; a pair: its String,
// through the Strings' table, and its natural). Every
// client message is confirmed after the answer, so the client runs it at once.
#pragma once

#include <QByteArray>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "testpeer/protopeer.h"

namespace testpeer {

class TextPeer {
 public:
  TextPeer(ProtocolPeer& protocol, std::string column, std::string bag);
  ~TextPeer();

  // The column's values (nullopt: null); a record without one answers "nothing held".
  std::map<uint32_t, std::optional<QByteArray>> values;
  // The bag's groups; each part holds them all.
  std::map<uint32_t, std::set<QByteArray>> groups;

  struct Set {
    uint32_t record = 0;
    std::optional<QByteArray> value;   // nullopt: null, or a change the peer does not read
  };
  const std::vector<Set>& Sets() const { return sets_; }   // applied ones, each message once
  struct Invocation {
    std::string method;
    QByteArray text;        // the pair's String
    uint32_t natural = 0;   // the pair's natural
  };
  const std::vector<Invocation>& Invocations() const { return invocations_; }
  int Gets() const { return gets_; }
  int Parts() const { return parts_; }
  bool failed = false;   // a message the peer could not read

 private:
  void OnMessage(const ClientToken& token);
  QByteArray ReadText(Reader& reader);
  std::pair<QByteArray, uint32_t> ReadPair(Reader& reader);
  QByteArray WriteText(const QByteArray& text);
  void NewConnectionIfAny();

  ProtocolPeer& protocol_;
  std::string column_, bag_;
  std::map<uint32_t, uint32_t> versions_;
  NameTable readTable_, writeTable_;   // Strings, most recently used first
  std::vector<std::pair<QByteArray, uint32_t>> pairTable_;   // client to peer
  int connection_ = -1;
  std::set<uint32_t> applied_;   // client message numbers applied
  std::vector<Set> sets_;
  std::vector<Invocation> invocations_;
  int gets_ = 0;
  int parts_ = 0;
};

}  // namespace testpeer
