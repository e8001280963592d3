// tools/testpeer/datapeer.cpp - the fake server's answers to the imported data's messages.
#include "testpeer/datapeer.h"

namespace testpeer {

namespace {

// On a match `head` gets what stands before the tail: "Stock-CONNECT-GET-QUESTION" gives "Stock".
// On a mismatch it stays untouched. The size test must come first, since the unsigned difference
// would wrap for a text shorter than the tail.
bool EndsWith(const std::string& text, const std::string& tail, std::string& head) {
  if (text.size() < tail.size() || text.compare(text.size() - tail.size(), tail.size(), tail) != 0) return false;
  head = text.substr(0, text.size() - tail.size());
  return true;
}

}  // namespace

// The hook captures `this`, and the destructor clears it through `protocol_`, so the protocol must
// outlive this object.
DataPeer::DataPeer(ProtocolPeer& protocol) : protocol_(protocol) {
  protocol_.onMessage = [this](const ClientToken& token) { OnMessage(token); };
}

DataPeer::~DataPeer() { protocol_.onMessage = nullptr; }

void DataPeer::Serve(const std::string& column, bool settable) { columns_[column].settable = settable; }

// Makes the entry on first use. Key 0 means none assigned yet, so records get 100, 101 and so on
// in the order they are first touched, and then keep their key.
DataPeer::Entry& DataPeer::EntryOf(Column& column, uint32_t record) {
  Entry& entry = column.entries[record];
  if (entry.key == 0) entry.key = nextKey_++;
  return entry;
}

// Each change gets a number of its own, from 1, so a key changed twice is listed under both
// numbers.
void DataPeer::Touch(Entry& entry) {
  invalidated_[++change_] = entry.key;
}

void DataPeer::SetValue(const std::string& column, uint32_t record, uint32_t value) {
  Column& served = columns_[column];
  Entry& entry = EntryOf(served, record);
  entry.held = true;
  entry.value = value;
  // A first SetValue on a settable column gives version 1.
  if (served.settable) ++entry.version;
  // Before a get has given the record out, a change leaves the change number alone.
  if (entry.given) Touch(entry);
}

uint32_t DataPeer::Value(const std::string& column, uint32_t record) const {
  // A lookup with [] would add the column, and OnMessage would then start to answer for it.
  auto c = columns_.find(column);
  if (c == columns_.end()) return 0;
  auto e = c->second.entries.find(record);
  return e == c->second.entries.end() ? 0 : e->second.value;
}

uint32_t DataPeer::Version(const std::string& column, uint32_t record) const {
  auto c = columns_.find(column);
  if (c == columns_.end()) return 0;
  auto e = c->second.entries.find(record);
  return e == c->second.entries.end() ? 0 : e->second.version;
}

int DataPeer::Sets(const std::string& column) const {
  auto c = columns_.find(column);
  return c == columns_.end() ? 0 : c->second.sets;
}

int DataPeer::SetMessages(const std::string& column) const {
  auto c = columns_.find(column);
  return c == columns_.end() ? 0 : c->second.setMessages;
}

int DataPeer::Gets(const std::string& column) const {
  auto c = columns_.find(column);
  return c == columns_.end() ? 0 : c->second.gets;
}

void DataPeer::OnMessage(const ClientToken& token) {
  std::string endpoint = token.endpoint.toStdString();
  Reader reader(token.payload);
  // The number is marked as applied before the endpoint is looked at; `again` then guards each
  // branch's lasting effects, not its answer.
  bool again = !applied_.insert(token.number).second;
  std::string name;
  if (endpoint == "CHANGES-QUESTION") {
    uint32_t since = reader.Natural();
    Bytes answer;
    std::vector<uint32_t> keys;
    // With `since` 3 and `change_` 5 this collects the keys of changes 4 and 5.
    for (auto at = invalidated_.upper_bound(since); at != invalidated_.end(); ++at) keys.push_back(at->second);
    answer.Natural(static_cast<uint32_t>(keys.size()));
    // A single key goes out as a range whose first and last are equal.
    for (uint32_t key : keys) answer.Natural(key).Natural(key);
    answer.Natural(change_);
    protocol_.SendMessage(token.backend, "CHANGES-ANSWER", answer.data);
  } else if (EndsWith(endpoint, "-CONNECT-GET-QUESTION", name) && columns_.count(name)) {
    Column& column = columns_[name];
    uint32_t record = reader.Natural();
    if (!again) ++column.gets;
    Entry& entry = EntryOf(column, record);
    // Set also when nothing is held, so that a value arriving later invalidates that answer too.
    entry.given = true;
    Bytes answer;
    answer.Natural(entry.key).Natural(0).Natural(record);
    if (!entry.held)
      answer.Natural(2);
    else if (entry.value == 0)
      answer.Natural(1);
    else
      answer.Natural(0).Natural(entry.value);
    if (column.settable) answer.Natural(entry.version);
    protocol_.SendMessage(token.backend, QByteArray::fromStdString(name + "-CONNECT-GET-ANSWER"), answer.data);
  } else if (EndsWith(endpoint, "-CONNECT-SET-QUESTION", name) && columns_.count(name)) {
    Column& column = columns_[name];
    uint32_t record = reader.Natural();
    reader.Natural();   // the version the change is based on: the last set wins here
    uint32_t type = reader.Natural();
    Entry& entry = EntryOf(column, record);
    if (!again) {
      // Starting from the old value is what makes COPY (kind 1) keep it.
      uint32_t value = entry.value;
      if (type == 0) value = reader.Natural();
      if (type == 1) value = 0;
      // A change of a natural: REPLACE (2) and the value, 0 a REPLACE to null, 1 COPY.
      if (type == 2) {
        uint32_t kind = reader.Natural();
        if (kind == 2) value = reader.Natural();
        if (kind == 0) value = 0;
      }
      entry.held = true;
      entry.value = value;
      ++entry.version;
      ++column.sets;
    }
    ++column.setMessages;
    // Leaves before the confirmation as well. The number is already in `applied_`, so a resend
    // changes nothing and gets the current version.
    if (holdSets) return;
    Bytes answer;
    answer.Natural(entry.key).Natural(0).Natural(record).Natural(entry.version).Natural(1);
    protocol_.SendMessage(token.backend, QByteArray::fromStdString(name + "-CONNECT-SET-ANSWER"), answer.data);
  } else if (EndsWith(endpoint, "-CONNECT-INVOKE", name)) {
    if (!again) invocations_.push_back({name, reader.Natural()});
  }
  // Endpoints that no branch matched are confirmed too.
  protocol_.SendConfirmation(token.backend, token.number);
}

}  // namespace testpeer
