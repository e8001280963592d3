// tools/testpeer/partpeer.cpp - the fake server's imported bag.
#include "testpeer/partpeer.h"

namespace testpeer {

namespace {

uint32_t Word(const QByteArray& bytes, int offset) {
  if (offset + 4 > bytes.size()) return 0;
  uint32_t n = 0;
  for (int i = 3; i >= 0; --i) n = n << 8 | static_cast<uint8_t>(bytes[offset + i]);
  return n;
}

void Put(QByteArray& bytes, uint32_t n) {
  for (int i = 0; i < 4; ++i) bytes.append(static_cast<char>(n >> (8 * i)));
}

}  // namespace

QByteArray PartServer::Part(uint32_t group, uint32_t size, bool hasStart, uint32_t start) {
  const std::set<uint32_t>& items = groups[group];
  auto from = hasStart ? items.upper_bound(start) : items.begin();
  std::vector<uint32_t> part;
  for (auto it = from; it != items.end() && part.size() < size; ++it) part.push_back(*it);
  bool more = !part.empty() && items.upper_bound(part.back()) != items.end();
  QByteArray answer;
  Put(answer, 0);
  Put(answer, hasStart ? 1 : 0);
  if (hasStart) Put(answer, start);
  Put(answer, group);
  Put(answer, static_cast<uint32_t>(part.size()) | (more ? 0x80000000u : 0));
  for (uint32_t item : part) Put(answer, item);
  return answer;
}

void PartServer::Change(const ClientToken& message) {
  uint32_t item = Word(message.payload, 0);
  uint32_t group = Word(message.payload, 4);
  std::string endpoint = message.endpoint.toStdString();
  if (endpoint == bag_ + "-CONNECT-INSERT-QUESTION")
    groups[group].insert(item);
  else
    groups[group].erase(item);
  std::string answer = endpoint.substr(0, endpoint.size() - 9) + "-ANSWER";   // "-QUESTION" off
  protocol_.SendMessage(message.backend, QByteArray::fromStdString(answer), message.payload);
}

size_t PartServer::Serve() {
  // The received tokens by reference: a caller may poll without pause.
  const std::vector<ClientToken>& received = protocol_.Received();
  size_t answered = 0;
  const std::string part = bag_ + "-CONNECT-NEXT-PART-QUESTION";
  const std::string insert = bag_ + "-CONNECT-INSERT-QUESTION";
  const std::string remove = bag_ + "-CONNECT-REMOVE-QUESTION";
  for (; seen_ < received.size(); ++seen_) {
    const ClientToken message = received[seen_];   // a copy (shared bytes): sending must not pull it away
    if (message.kind != ClientToken::kMessage) continue;
    std::string endpoint = message.endpoint.toStdString();
    if (endpoint == part) {
      uint32_t word = Word(message.payload, 4);
      bool hasStart = (word & 0x80000000u) != 0;
      protocol_.SendMessage(message.backend, QByteArray::fromStdString(bag_ + "-CONNECT-NEXT-PART-ANSWER"),
                            Part(Word(message.payload, 0), word & 0x7FFFFFFFu, hasStart,
                                 hasStart ? Word(message.payload, 8) : 0));
      ++partsServed_;
    } else if (endpoint == insert || endpoint == remove) {
      if (holdChanges)
        held_.push_back(message);
      else
        Change(message);
    } else {
      continue;
    }
    protocol_.SendConfirmation(message.backend, message.number);
    lastConfirmed_[message.backend] = message.number;
    ++answered;
  }
  return answered;
}

void PartServer::ReleaseChanges() {
  holdChanges = false;
  // The client runs a message at the server's next confirmation on its backend and keeps
  // one waiting at most: each answer is followed by the last confirmation again, which
  // confirms nothing new.
  for (const ClientToken& message : held_) {
    Change(message);
    protocol_.SendConfirmation(message.backend, lastConfirmed_[message.backend]);
  }
  held_.clear();
}

}  // namespace testpeer
