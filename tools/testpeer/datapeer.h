// tools/testpeer/datapeer.h - the fake server's imported data: it answers get, set, invocation and changes messages.
//
// A DataPeer sits on a ProtocolPeer and serves columns of natural records
// and natural values (a natural is 4 bytes little-endian on the wire, also
// through the client's compression tables; 0 is null). Written from the
// protocol text alone:
//
//   N-CONNECT-GET-QUESTION   record, (settable) version
//   N-CONNECT-GET-ANSWER     keys (ascending, ended by 0), record, value type
//                            (0 value, 1 null, 2 nothing held), value, (settable) version
//   N-CONNECT-SET-QUESTION   record, version, value type (0 value, 1 null,
//                            2 change), value or change
//   N-CONNECT-SET-ANSWER     keys, record, new version, change (COPY: 01 00 00 00)
//   M-CONNECT-INVOKE         record
//   CHANGES-QUESTION         the client's last change number
//   CHANGES-ANSWER           count, count x (first, last key), the new change number
//
// Every record's value depends on one change key of its own; a change of a
// value that a get gave out moves the server's change number on, and the
// next changes question names the key. Each client message is
// confirmed after the peer's answer, so that the client runs the answer at
// once; a message number seen before is answered again but not applied again.
// With holdSets a set is applied as it comes but neither answered nor
// confirmed, as when the answer is lost on its way; the client's message
// sent again under its number is then answered.
#pragma once

#include <QByteArray>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "testpeer/protopeer.h"

namespace testpeer {

class DataPeer {
 public:
  explicit DataPeer(ProtocolPeer& protocol);
  ~DataPeer();

  // A column the peer answers; settable columns carry versions (from 1).
  void Serve(const std::string& column, bool settable);
  // The server's value (0 null); the record's key is invalidated.
  void SetValue(const std::string& column, uint32_t record, uint32_t value);
  uint32_t Value(const std::string& column, uint32_t record) const;
  uint32_t Version(const std::string& column, uint32_t record) const;
  // Sets applied (resent ones not counted again).
  int Sets(const std::string& column) const;
  int Gets(const std::string& column) const;

  struct Invocation {
    std::string method;
    uint32_t record = 0;
  };
  const std::vector<Invocation>& Invocations() const { return invocations_; }
  uint32_t ChangeNumber() const { return change_; }

  bool holdSets = false;
  // Set messages received, those sent again included.
  int SetMessages(const std::string& column) const;

 private:
  struct Entry {
    bool held = false;   // the server has a value (or a null) for the record
    uint32_t value = 0;
    uint32_t version = 0;
    uint32_t key = 0;
    bool given = false;  // a get answered it: a later change invalidates its key
  };
  struct Column {
    bool settable = false;
    std::map<uint32_t, Entry> entries;
    int sets = 0;
    int setMessages = 0;
    int gets = 0;
  };

  void OnMessage(const ClientToken& token);
  Entry& EntryOf(Column& column, uint32_t record);
  void Touch(Entry& entry);

  ProtocolPeer& protocol_;
  std::map<std::string, Column> columns_;
  std::vector<Invocation> invocations_;
  std::set<uint32_t> applied_;                  // client message numbers applied
  std::map<uint32_t, uint32_t> invalidated_;    // change number -> key
  uint32_t change_ = 0;                         // the server's change number
  uint32_t nextKey_ = 100;
};

}  // namespace testpeer
