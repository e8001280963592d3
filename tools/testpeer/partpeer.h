// tools/testpeer/partpeer.h - the fake server's imported bag: groups of natural items served in parts.
//
// A PartServer answers, through a ProtocolPeer, the part questions of one
// imported bag whose groups and items are naturals (4 bytes on the wire):
//
//   question  group, size word (bit 31: a start-after follows), [start-after]
//   answer    0 (no change keys), start-after flag, [start-after], group,
//             count word (bit 31: more follow), the items
//
// and its insert and remove questions (item, group), which it applies and
// answers with the same two fields. Each message is confirmed at once, in
// the order the client sent them; while `holdChanges` is set the changes
// are only confirmed, applied and answered when released.
#pragma once

#include <QByteArray>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "testpeer/protopeer.h"

namespace testpeer {

class PartServer {
 public:
  PartServer(ProtocolPeer& protocol, std::string bag) : protocol_(protocol), bag_(std::move(bag)) {}

  std::map<uint32_t, std::set<uint32_t>> groups;
  bool holdChanges = false;

  // Answers the questions that arrived since the last call; how many.
  size_t Serve();
  // Applies and answers the held changes, in their order; holds no more.
  void ReleaseChanges();
  uint32_t PartsServed() const { return partsServed_; }

 private:
  void Change(const ClientToken& message);
  QByteArray Part(uint32_t group, uint32_t size, bool hasStart, uint32_t start);

  ProtocolPeer& protocol_;
  std::string bag_;
  size_t seen_ = 0;   // received tokens looked at
  uint32_t partsServed_ = 0;
  std::vector<ClientToken> held_;
  std::map<uint8_t, uint32_t> lastConfirmed_;   // per backend byte
};

}  // namespace testpeer
