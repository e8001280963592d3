// tools/testpeer/textpeer.cpp - the fake server's answers with Strings.
#include "testpeer/textpeer.h"

#include <algorithm>

namespace testpeer {

namespace {

// Answers the client messages that the protocol peer hands over through its onMessage hook. Each
// message first clears the tables if the connection number has changed, then is matched by
// endpoint name, read through one Reader, answered, and confirmed last. Reads and writes must
// follow the order of the wire, because each one reorders a table that the other side mirrors.
// Values, versions and the applied message numbers outlive a connection, so a set or invocation
// that arrives again under the same number is not applied twice.
bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// A move-to-front table of at most 255 entries; the least recent goes first.
template <class Value>
void ToFront(std::vector<Value>& table, size_t index) {
  // Moves one entry to the front and shifts those before it back by one: index 2 of a, b, c, d
  // gives c, a, b, d.
  std::rotate(table.begin(), table.begin() + static_cast<std::ptrdiff_t>(index),
              table.begin() + static_cast<std::ptrdiff_t>(index) + 1);
}
template <class Value>
void Insert(std::vector<Value>& table, const Value& value) {
  // Dropping the last entry first keeps the indexes within 0 to 254, which leaves 255 free to mark
  // a miss.
  if (table.size() == 255) table.pop_back();
  table.insert(table.begin(), value);
}

}  // namespace

TextPeer::TextPeer(ProtocolPeer& protocol, std::string column, std::string bag)
    : protocol_(protocol), column_(std::move(column)), bag_(std::move(bag)) {
  // The hook captures this, so the object must stay at its address while it is installed.
  protocol_.onMessage = [this](const ClientToken& token) { OnMessage(token); };
}

// Writes to the protocol peer, which therefore has to outlive this object.
TextPeer::~TextPeer() { protocol_.onMessage = nullptr; }

void TextPeer::NewConnectionIfAny() {
  // The tables start empty with every connection, on both sides.
  if (protocol_.Connection() == connection_) return;
  connection_ = protocol_.Connection();
  readTable_ = NameTable();
  writeTable_ = NameTable();
  pairTable_.clear();
}

// Strings go through move-to-front tables exactly as names do.
QByteArray TextPeer::ReadText(Reader& reader) {
  bool ok = false;
  QByteArray text = readTable_.Read(reader, ok);
  // The table reports failure through its own flag; copying it to the reader gives OnMessage one
  // place to test.
  if (!ok) reader.ok = false;
  return text;
}

std::pair<QByteArray, uint32_t> TextPeer::ReadPair(Reader& reader) {
  uint8_t index = reader.Byte();
  if (!reader.ok) return {};
  if (index == 255) {
    QByteArray text = ReadText(reader);
    uint32_t natural = reader.Natural();
    // Inserted only after both halves were read, so a cut message leaves no half pair in the
    // table.
    if (reader.ok) Insert(pairTable_, std::make_pair(text, natural));
    return {text, natural};
  }
  if (index >= pairTable_.size()) {
    reader.ok = false;
    return {};
  }
  ToFront(pairTable_, index);
  return pairTable_.front();
}

QByteArray TextPeer::WriteText(const QByteArray& text) { return writeTable_.Write(text); }

void TextPeer::OnMessage(const ClientToken& token) {
  NewConnectionIfAny();
  const std::string endpoint = token.endpoint.toStdString();
  Reader reader(token.payload);
  const bool again = !applied_.insert(token.number).second;
  if (endpoint == column_ + "-CONNECT-GET-QUESTION") {
    uint32_t record = reader.Natural();
    reader.Natural();   // the version the client holds
    ++gets_;
    Bytes answer;
    answer.Natural(0).Natural(record);
    auto value = values.find(record);
    if (value == values.end())
      answer.Natural(2);
    else if (!value->second)
      answer.Natural(1);
    else
      answer.Natural(0).Raw(WriteText(*value->second));
    // A record that was never set gets version 0 here, created by the lookup.
    answer.Natural(versions_[record]);
    protocol_.SendMessage(token.backend, QByteArray::fromStdString(column_ + "-CONNECT-GET-ANSWER"), answer.data);
  } else if (endpoint == column_ + "-CONNECT-SET-QUESTION") {
    uint32_t record = reader.Natural();
    reader.Natural();   // the version the change is based on: the last set wins here
    uint32_t type = reader.Natural();
    std::optional<QByteArray> value;
    // Read even when the message is a repeat, since the read also updates the Strings' table.
    if (type == 0) value = ReadText(reader);
    if (!again) {
      // A change (type 2) leaves the held value alone but still raises the version and is listed
      // without a value.
      if (type == 0 || type == 1) values[record] = value;
      ++versions_[record];
      sets_.push_back({record, value});
    }
    Bytes answer;
    answer.Natural(0).Natural(record).Natural(versions_[record]).Natural(1);
    protocol_.SendMessage(token.backend, QByteArray::fromStdString(column_ + "-CONNECT-SET-ANSWER"), answer.data);
  } else if (endpoint == bag_ + "-CONNECT-NEXT-PART-QUESTION") {
    uint32_t group = reader.Natural();
    uint32_t size = reader.Natural();
    bool hasStart = (size & 0x80000000u) != 0;
    QByteArray start = hasStart ? ReadText(reader) : QByteArray();
    ++parts_;
    // An unknown group becomes an empty set, and the answer then counts 0 items.
    const std::set<QByteArray>& items = groups[group];
    Bytes answer;
    answer.Natural(0).Natural(hasStart ? 1 : 0);
    if (hasStart) answer.Raw(WriteText(start));
    answer.Natural(group);
    std::vector<QByteArray> part;
    // The start itself is left out: with items a, b, c and start b, only c is sent.
    for (auto at = hasStart ? items.upper_bound(start) : items.begin(); at != items.end(); ++at) part.push_back(*at);
    answer.Natural(static_cast<uint32_t>(part.size()));
    for (const QByteArray& item : part) answer.Raw(WriteText(item));
    protocol_.SendMessage(token.backend, QByteArray::fromStdString(bag_ + "-CONNECT-NEXT-PART-ANSWER"), answer.data);
  } else if (EndsWith(endpoint, "-CONNECT-INVOKE")) {
    auto [text, natural] = ReadPair(reader);
    // 15 is the length of "-CONNECT-INVOKE", so "M-CONNECT-INVOKE" is recorded as "M".
    if (!again) invocations_.push_back({endpoint.substr(0, endpoint.size() - 15), text, natural});
  }
  // Any answer has gone out by now; an unreadable message shows in this flag, which stays set.
  if (!reader.ok) failed = true;
  protocol_.SendConfirmation(token.backend, token.number);
}

}  // namespace testpeer
