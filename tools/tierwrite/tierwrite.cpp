// tools/tierwrite/tierwrite.cpp - parsing the description and laying out the file.
#include "tierwrite/tierwrite.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "util/compact.h"

namespace {

// Parses a line-based description into a node table, a string pool and header lists, then lays
// them out as one byte string. Build goes line by line: Tokenize splits the line, Directive acts
// on it, and Operand appends to the node being put together, with the results kept in the
// Builder's fields. Layout runs once after the last line, because the header holds sizes, offsets
// and a checksum that depend on everything read. A step that fails stores a message with its line
// number and returns false, which the callers pass up, so a refused description yields no bytes.
const char kHelp[] =
    R"(Usage: tierwrite [switches] INPUT OUTPUT
Writes the bytecode file OUTPUT from the description in INPUT ("-" reads
standard input).

Switches (each does what the directive of the same name does, after the input):
  --bad-checksum        badchecksum
  --bad-magic           badmagic
  --bad-version         badversion
  --cut N               cut N
  --set FIELD=VALUE     set FIELD VALUE
  --help                prints this text

INPUT FORMAT

One directive per line; "#" outside a quoted text starts a comment that runs
to the end of the line; blank lines are ignored; words are separated by blanks.

Values:
  NUMBER   decimal or 0x hexadecimal, with an optional "-" (two's complement);
           a 32-bit word unless said otherwise
  TEXT     "..." with the escapes \\ \" \n \t \0 and \xHH; it is added to the
           string pool where it is first met (equal texts share one entry)
  STRING   a TEXT, or a bare NUMBER that is written as that pool index as it
           stands (nothing is pooled): for indexes out of range
  HEX      hexadecimal digits in pairs, as one word: raw bytes

Header directives (defaults in brackets; a repeated one replaces the earlier
unless it says "repeatable"):
  version NUMBER              header field 2 [13]
  tier STRING                 "tierstring", this tier's name [the text "",
                              pooled after every other text]
  interfacechecksum NUMBER    "interfacechecksum" [0]
  systemchecksum NUMBER       "systemchecksum" [0]
  tierentry STRING NUMBER     one "tn", "tcs" pair; repeatable, kept in order
  interface NUMBER            one "interfacecs"; repeatable, kept in order
  string TEXT                 pools the text now (to fix the pool's order);
                              repeatable
  poolbytes HEX               raw bytes at the end of the string pool, after
                              the strings, not counted in "numberofstrings";
                              repeatable

Nodes are numbered 0, 1, 2 ... in the order they are written:
  [LABEL:] node KIND OPERAND...
KIND is the kind byte, 0 to 255. A LABEL (letters, digits and "_", not only
digits) names the node for later references. The operands, in file order:
  ref TARGET      object reference; TARGET is a LABEL or the index of an
                  earlier node; written as the distance N - TARGET (N is the
                  index of the node being written)
  rel NUMBER      object reference as a raw distance (0 or too far allowed)
  str STRING      string: the pool index of the text
  nat NUMBER      natural
  num DECIMAL     Number: a decimal with at most 6 decimals (7, 1.5, -0.25)
                  or null; written as its raw value in millionths
  numraw NUMBER   Number by its raw value, a 64-bit NUMBER
  raw HEX         the bytes as they stand (for broken or cut operands)
Every operand except raw is a compact integer; a Number is two of them, the
low 32 bits of its raw value first, then the high 32 bits.

Header words the tool computes:
  magic                the bytes 5A 55 56 1A ("ZUV", 0x1A)
  tierinfobeginning    64, the offset of "tiercount"
  tierinfolength       4 + 8 x the tier entries
  nodetablebeginning   the offset of the node table (the header's size)
  nodetablelength      bytes of the nodes written
  nodecount            nodes written
  stringpoolbeginning  the offset of the string pool
  stringpoollength     bytes of the pool: the strings, then the poolbytes
  numberofstrings      strings pooled
  checksum             the checksum of the node table, then the pool
  interfacelistoffset  the offset of "interfacecount"
  interfacelistsize    4 + 4 x the interface checksums
  tiercount            tier entries written
  interfacecount       interface checksums written

Defects:
  badchecksum          writes the computed checksum with its lowest bit flipped
  badmagic             writes the magic 5A 55 56 1B
  badversion           writes version 14
  set FIELD NUMBER     overrides a header word after it was computed; FIELD is
                       one of magic version tierinfobeginning tierinfolength
                       nodetablebeginning nodetablelength nodecount
                       stringpoolbeginning stringpoollength numberofstrings
                       tierstring checksum interfacechecksum systemchecksum
                       interfacelistoffset interfacelistsize tiercount
                       interfacecount. The entries written stay as listed
                       (set tiercount 5 writes the word 5 and the listed
                       pairs). The checksum then covers the first
                       "nodetablelength" bytes after the header and the next
                       "stringpoollength" bytes, as far as the file holds
                       them; set checksum replaces it. Repeatable.
  cut NUMBER           ends the file after that many bytes

Example:
  version 12
  tier "Main"
  tierentry "Main" 0x1234
  interface 77
  g: node 16                  # #global
  n: node 19                  # #number
  node 23 ref g ref n         # #product(#global,#number)
  node 21 str "Person"
  node 64 nat 3 num 1.5 rel 1
)";

// The lower 32 coefficients; the leading term is the bit that is shifted out.
constexpr uint32_t kPolynomial = 0xDAA97221;

// The checksum bit by bit: each data bit enters at the low end while the top bit leaves.
uint32_t BitwiseCrc(const std::string& bytes, uint32_t crc) {
  // Bits enter highest first, and the crc passed in is carried on, so a second call can continue
  // where the first ended. No zero bits are added at the end: the bytes 01 02 03 04 from a start
  // of 0 give 0x01020304, as no set bit has left the top yet.
  for (unsigned char byte : bytes) {
    for (int bit = 7; bit >= 0; --bit) {
      // The top bit must be saved before the shift loses it.
      bool out = crc & 0x80000000u;
      crc = crc << 1 | ((byte >> bit) & 1u);
      if (out) crc ^= kPolynomial;
    }
  }
  return crc;
}

// Header words in file order; the index is the word's position, except for
// "interfacecount", which follows the tier entries.
const char* const kFields[] = {"magic",          "version",           "tierinfobeginning", "tierinfolength",
                               "nodetablebeginning", "nodetablelength", "nodecount",       "stringpoolbeginning",
                               "stringpoollength", "numberofstrings",  "tierstring",        "checksum",
                               "interfacechecksum", "systemchecksum",   "interfacelistoffset", "interfacelistsize",
                               "tiercount",        "interfacecount"};
// Words 0 to 16, up to "tiercount"; they take 68 bytes, and the tier entries start right after
// them.
constexpr int kFixedWords = 17;
// Index of "checksum" in kFields; Layout treats this word apart from the others.
constexpr int kChecksumWord = 11;
// A slot in kFields and in Layout's word array, not a file position: each tier entry moves the
// real word 8 bytes further on.
constexpr int kInterfaceCountWord = 17;

// One word or one quoted text of a line, with its escapes already resolved.
struct Token {
  std::string text;
  // Tells a text from a bare word with the same characters: str "5" pools the text 5, while str 5
  // writes the pool index 5.
  bool quoted;
};

// Lowest byte first, whatever the machine's own order: 0x1A56555A is written as 5A 55 56 1A.
void PutWord(std::string& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

void PutCompact(std::string& out, uint32_t value) {
  uint8_t buffer[5];
  // The encoder returns the position after its last byte, so the difference is the encoded length.
  uint8_t* end = Compact_Encode(value, buffer);
  out.append(reinterpret_cast<char*>(buffer), static_cast<size_t>(end - buffer));
}

// Returns -1 for anything that is not a digit; callers test for a negative result.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Collects the state of one description. Nothing resets the fields, so each Build call needs a new
// Builder.
class Builder {
 public:
  bool Build(const std::string& description, std::string& bytes, std::string& error);

 private:
  // Returns false so that a caller can report and leave in one statement.
  bool Fail(const std::string& message) {
    error_ = "line " + std::to_string(line_) + ": " + message;
    return false;
  }
  bool Tokenize(const std::string& line, std::vector<Token>& tokens);
  bool Directive(std::vector<Token>& tokens);
  bool Operand(const std::vector<Token>& tokens, size_t& at, std::string& node);
  bool Arguments(const std::vector<Token>& tokens, size_t count);
  bool Word(const Token& token, uint32_t& value);
  bool Long(const Token& token, int64_t& value);
  bool Decimal(const Token& token, int64_t& raw);
  bool Hex(const Token& token, std::string& bytes);
  bool StringIndex(const Token& token, uint32_t& index);
  uint32_t Pool(const std::string& text);
  std::string Layout();

  int line_ = 0;
  std::string error_;
  uint32_t version_ = 13;
  // Needed beside tierString_, because 0 is also a valid index given by a tier directive.
  bool hasTier_ = false;
  uint32_t tierString_ = 0;
  uint32_t interfaceChecksum_ = 0;
  uint32_t systemChecksum_ = 0;
  std::vector<std::pair<uint32_t, uint32_t>> tiers_;
  std::vector<uint32_t> interfaces_;
  std::vector<std::string> strings_;
  // The reverse of strings_, text to index; Pool must extend both together.
  std::map<std::string, uint32_t> pooled_;
  std::string poolBytes_;
  // Receives whole nodes only, once all their operands have been accepted.
  std::string nodeTable_;
  uint32_t nodeCount_ = 0;
  // Label to node index; a label is entered after its node has been parsed.
  std::map<std::string, uint32_t> labels_;
  bool badChecksum_ = false;
  bool badMagic_ = false;
  bool badVersion_ = false;
  // Applied in Layout, after the words were computed. Keyed by word, so a repeated set of one
  // field keeps the last value.
  std::map<int, uint32_t> overrides_;  // word index -> value
  // A separate flag, since cut 0 is meaningful and gives an empty file.
  bool hasCut_ = false;
  uint32_t cut_ = 0;
};

bool Builder::Tokenize(const std::string& line, std::vector<Token>& tokens) {
  size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    // Taking the carriage return as a blank lets input with CR LF line ends through.
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
    } else if (c == '#') {
      // Reached only outside a text, as the branch below consumes a text whole. The sign also ends
      // a bare word, so 16#x gives the word 16.
      break;
    } else if (c == '"') {
      std::string text;
      ++i;
      for (;;) {
        // The line comes without its newline, so a text cannot run on to the next line; a line
        // break inside one is written \n.
        if (i >= line.size()) return Fail("text without its closing quote");
        char d = line[i++];
        if (d == '"') break;
        if (d != '\\') {
          text.push_back(d);
          continue;
        }
        if (i >= line.size()) return Fail("text without its closing quote");
        char e = line[i++];
        switch (e) {
          case '\\': text.push_back('\\'); break;
          case '"': text.push_back('"'); break;
          case 'n': text.push_back('\n'); break;
          case 't': text.push_back('\t'); break;
          // The zero byte is kept as part of the text, whose length is counted and not found by a
          // terminator.
          case '0': text.push_back('\0'); break;
          case 'x': {
            // Exactly two digits are taken: \x414 is the letter A followed by the digit 4. A line
            // that ends too early counts as a bad digit.
            int high = i < line.size() ? HexDigit(line[i]) : -1;
            int low = i + 1 < line.size() ? HexDigit(line[i + 1]) : -1;
            if (high < 0 || low < 0) return Fail("\\x needs two hexadecimal digits");
            text.push_back(static_cast<char>(high * 16 + low));
            i += 2;
            break;
          }
          default: return Fail(std::string("unknown escape \\") + e);
        }
      }
      tokens.push_back({text, true});
    } else {
      size_t start = i;
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '#') ++i;
      tokens.push_back({line.substr(start, i - start), false});
    }
  }
  return true;
}

// Reads any 64-bit pattern. Values from 2^63 up come back negative, so the caller has to look at
// the sign in the text to tell them from true negatives.
bool Builder::Long(const Token& token, int64_t& value) {
  if (token.quoted) return Fail("a number, not a text, expected: \"" + token.text + "\"");
  const std::string& s = token.text;
  size_t i = 0;
  bool negative = i < s.size() && s[i] == '-';
  if (negative) ++i;
  int base = 10;
  if (s.compare(i, 2, "0x") == 0 || s.compare(i, 2, "0X") == 0) {
    base = 16;
    i += 2;
  }
  // Catches an empty word, a lone "-" and a bare "0x".
  if (i >= s.size()) return Fail("number expected: " + s);
  uint64_t magnitude = 0;
  for (; i < s.size(); ++i) {
    int digit = HexDigit(s[i]);
    if (digit < 0 || digit >= base) return Fail("number expected: " + s);
    // Tested before the multiplication, which would wrap silently. In base 10, 1844674407370955161
    // may still take a digit 5, which gives the largest 64-bit value, but not a 6.
    if (magnitude > (UINT64_MAX - static_cast<uint64_t>(digit)) / static_cast<uint64_t>(base)) {
      return Fail("number too large: " + s);
    }
    magnitude = magnitude * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
  }
  if (negative ? magnitude > (1ull << 63) : magnitude > UINT64_MAX) return Fail("number too large: " + s);
  // Subtracting from 0 in unsigned arithmetic forms the two's complement, which also works for
  // 2^63, a magnitude that has no positive int64_t.
  value = static_cast<int64_t>(negative ? 0 - magnitude : magnitude);
  return true;
}

bool Builder::Word(const Token& token, uint32_t& value) {
  int64_t wide = 0;
  if (!Long(token, wide)) return false;
  // A 64-bit reading above 2^63 arrives negative: only words and their negatives pass.
  bool negative = !token.text.empty() && token.text[0] == '-';
  if (negative ? wide < INT32_MIN : (wide < 0 || wide > UINT32_MAX)) return Fail("not a 32-bit word: " + token.text);
  // -1 and 4294967295 both end up as 0xFFFFFFFF; 0x100000000 and -2147483649 were refused above.
  value = static_cast<uint32_t>(wide);
  return true;
}

// Works in integers throughout, so no decimal is rounded on its way to millionths.
bool Builder::Decimal(const Token& token, int64_t& raw) {
  if (!token.quoted && token.text == "null") {
    // Null lies one step beyond the range of the digits: the whole part stays below 10^12, so the
    // largest magnitude is 999999999999999999 and no written number can equal it.
    raw = -1000000000000000000;
    return true;
  }
  if (token.quoted) return Fail("a decimal, not a text, expected");
  const std::string& s = token.text;
  size_t i = 0;
  bool negative = i < s.size() && s[i] == '-';
  if (negative) ++i;
  int64_t whole = 0;
  int64_t fraction = 0;
  int digits = 0;
  int decimals = -1;  // -1 until the point
  for (; i < s.size(); ++i) {
    // A second point fails this test and is refused by the digit check below.
    if (s[i] == '.' && decimals < 0) {
      decimals = 0;
      continue;
    }
    if (s[i] < '0' || s[i] > '9') return Fail("decimal expected: " + s);
    ++digits;
    if (decimals < 0) {
      whole = whole * 10 + (s[i] - '0');
      // Checked after each digit, which also keeps whole far from overflowing however long the
      // input is.
      if (whole >= 1000000000000) return Fail("decimal out of range: " + s);
    } else {
      if (++decimals > 6) return Fail("more than 6 decimals: " + s);
      fraction = fraction * 10 + (s[i] - '0');
    }
  }
  // Refuses "-" and "." alone, while "5." and ".5" pass.
  if (digits == 0) return Fail("decimal expected: " + s);
  // Pads the fraction to six places. For -0.25 the digits give 25 with 2 decimals, four more zeros
  // make 250000, and the result is -250000.
  for (int d = decimals < 0 ? 0 : decimals; d < 6; ++d) fraction *= 10;
  raw = whole * 1000000 + fraction;
  if (negative) raw = -raw;
  return true;
}

// Appends to bytes and does not clear it, so that repeated poolbytes add up and a raw operand
// extends the node begun before it.
bool Builder::Hex(const Token& token, std::string& bytes) {
  const std::string& s = token.text;
  if (token.quoted || s.empty() || s.size() % 2 != 0) return Fail("pairs of hexadecimal digits expected: " + s);
  for (size_t i = 0; i < s.size(); i += 2) {
    int high = HexDigit(s[i]);
    int low = HexDigit(s[i + 1]);
    if (high < 0 || low < 0) return Fail("pairs of hexadecimal digits expected: " + s);
    bytes.push_back(static_cast<char>(high * 16 + low));
  }
  return true;
}

// The index is the order of first appearance and never changes afterwards, so it can be written
// into a node at once, long before the pool is laid out.
uint32_t Builder::Pool(const std::string& text) {
  auto found = pooled_.find(text);
  if (found != pooled_.end()) return found->second;
  uint32_t index = static_cast<uint32_t>(strings_.size());
  strings_.push_back(text);
  pooled_.emplace(text, index);
  return index;
}

bool Builder::StringIndex(const Token& token, uint32_t& index) {
  // A bare number goes through unchecked against the pool, which allows indexes out of range.
  if (!token.quoted) return Word(token, index);
  index = Pool(token.text);
  return true;
}

bool Builder::Arguments(const std::vector<Token>& tokens, size_t count) {
  // The first token is the directive itself, hence the one extra. Callers run this check before
  // they touch tokens[1] or later ones.
  if (tokens.size() != count + 1) {
    return Fail(tokens[0].text + " takes " + std::to_string(count) + " argument" + (count == 1 ? "" : "s"));
  }
  return true;
}

// Reads one name and value pair at position at, moves at past both, and appends the encoded bytes
// to node.
bool Builder::Operand(const std::vector<Token>& tokens, size_t& at, std::string& node) {
  const std::string& name = tokens[at].text;
  if (at + 1 >= tokens.size()) return Fail("operand " + name + " without its value");
  const Token& value = tokens[at + 1];
  // Moved ahead before the checks, which is why the next line looks back by two.
  at += 2;
  if (tokens[at - 2].quoted) return Fail("operand expected, not a text");
  if (name == "ref") {
    uint32_t target = 0;
    auto label = labels_.find(value.text);
    bool index = !value.quoted && !value.text.empty() &&
                 value.text.find_first_not_of("0123456789") == std::string::npos;
    // Labels are tried first. No conflict with an index is possible, because Directive refuses
    // labels made of digits only.
    if (!value.quoted && label != labels_.end()) {
      target = label->second;
    } else if (!index) {
      return Fail("unknown node label: " + value.text);
    } else if (!Word(value, target)) {
      return false;
    }
    // nodeCount_ is still the index of the node being written, so a node cannot refer to itself
    // and the distance is at least 1.
    if (target >= nodeCount_) return Fail("ref must name an earlier node (use rel for broken references)");
    // In node 5, a ref to node 2 is written as 3.
    PutCompact(node, nodeCount_ - target);
  } else if (name == "rel" || name == "nat") {
    uint32_t word = 0;
    if (!Word(value, word)) return false;
    PutCompact(node, word);
  } else if (name == "str") {
    uint32_t index = 0;
    if (!StringIndex(value, index)) return false;
    PutCompact(node, index);
  } else if (name == "num" || name == "numraw") {
    int64_t raw = 0;
    if (!(name == "num" ? Decimal(value, raw) : Long(value, raw))) return false;
    uint64_t bits = static_cast<uint64_t>(raw);
    // Low half first: -0.25 is -250000 in millionths and gives 0xFFFC2F70, then 0xFFFFFFFF.
    PutCompact(node, static_cast<uint32_t>(bits));
    PutCompact(node, static_cast<uint32_t>(bits >> 32));
  } else if (name == "raw") {
    if (!Hex(value, node)) return false;
  } else {
    return Fail("unknown operand: " + name);
  }
  return true;
}

// Expects at least one token; Build skips lines without any. The tokens are not const because a
// leading label is removed here.
bool Builder::Directive(std::vector<Token>& tokens) {
  if (tokens[0].quoted) return Fail("directive expected, not a text");
  std::string label;
  if (tokens[0].text.size() > 1 && tokens[0].text.back() == ':') {
    label = tokens[0].text.substr(0, tokens[0].text.size() - 1);
    bool digitsOnly = true;
    for (char c : label) {
      bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
      bool digit = c >= '0' && c <= '9';
      if (!letter && !digit) return Fail("a label is letters, digits and _: " + label);
      digitsOnly = digitsOnly && digit;
    }
    // A label such as 12 could not be told from the node index 12 in a ref.
    if (digitsOnly) return Fail("a label must not be a number: " + label);
    if (labels_.count(label)) return Fail("label defined twice: " + label);
    // With the label gone, the directive is back in tokens[0], where the code below and Arguments
    // look for it.
    tokens.erase(tokens.begin());
    if (tokens.empty() || tokens[0].quoted || tokens[0].text != "node") return Fail("a label stands before node");
  }
  // This reference must be taken after the erase above, which shifts the tokens.
  const std::string& name = tokens[0].text;
  if (name == "node") {
    if (tokens.size() < 2) return Fail("node needs its kind");
    uint32_t kind = 0;
    if (!Word(tokens[1], kind)) return false;
    if (kind > 255) return Fail("a kind is one byte: " + tokens[1].text);
    // The node is built apart, starting with its kind byte, and joins the table only when every
    // operand was read.
    std::string node(1, static_cast<char>(kind));
    // Operand advances at by two on each successful pass.
    for (size_t at = 2; at < tokens.size();) {
      if (!Operand(tokens, at, node)) return false;
    }
    // Entered before the count goes up, so the label gets this node's own index.
    if (!label.empty()) labels_.emplace(label, nodeCount_);
    nodeTable_ += node;
    ++nodeCount_;
    return true;
  }
  if (name == "version" || name == "interfacechecksum" || name == "systemchecksum" || name == "interface" ||
      name == "cut") {
    uint32_t value = 0;
    if (!Arguments(tokens, 1) || !Word(tokens[1], value)) return false;
    if (name == "version") version_ = value;
    if (name == "interfacechecksum") interfaceChecksum_ = value;
    if (name == "systemchecksum") systemChecksum_ = value;
    if (name == "interface") interfaces_.push_back(value);
    if (name == "cut") {
      hasCut_ = true;
      cut_ = value;
    }
    return true;
  }
  if (name == "tier") {
    // The text is pooled at this line, so its index depends on where the directive stands among
    // the other texts.
    if (!Arguments(tokens, 1) || !StringIndex(tokens[1], tierString_)) return false;
    hasTier_ = true;
    return true;
  }
  if (name == "tierentry") {
    uint32_t index = 0;
    uint32_t checksum = 0;
    if (!Arguments(tokens, 2) || !StringIndex(tokens[1], index) || !Word(tokens[2], checksum)) return false;
    tiers_.emplace_back(index, checksum);
    return true;
  }
  if (name == "string") {
    if (!Arguments(tokens, 1)) return false;
    if (!tokens[1].quoted) return Fail("string takes a quoted text");
    Pool(tokens[1].text);
    return true;
  }
  // Only the raw bytes grow here; strings_ and its count stay as they are.
  if (name == "poolbytes") return Arguments(tokens, 1) && Hex(tokens[1], poolBytes_);
  if (name == "badchecksum" || name == "badmagic" || name == "badversion") {
    if (!Arguments(tokens, 0)) return false;
    (name == "badchecksum" ? badChecksum_ : name == "badmagic" ? badMagic_ : badVersion_) = true;
    return true;
  }
  if (name == "set") {
    uint32_t value = 0;
    if (!Arguments(tokens, 2) || !Word(tokens[2], value)) return false;
    // The search runs to the interface count's slot inclusive, so all 18 names can be set.
    for (int i = 0; i <= kInterfaceCountWord; ++i) {
      if (tokens[1].text == kFields[i]) {
        overrides_[i] = value;
        return true;
      }
    }
    return Fail("unknown header field: " + tokens[1].text);
  }
  return Fail("unknown directive: " + name);
}

// Computes every header word from what was collected, applies the overrides, then the checksum,
// and writes header, tier entries, interface list, nodes and pool in that order.
std::string Builder::Layout() {
  // Has to come before the pool is written and counted. If "Main" is the only text so far, the
  // empty text becomes index 1.
  if (!hasTier_) tierString_ = Pool("");
  std::string pool;
  for (const std::string& text : strings_) {
    // Each string is its length in bytes as a compact integer, then the bytes without a
    // terminator.
    PutCompact(pool, static_cast<uint32_t>(text.size()));
    pool += text;
  }
  pool += poolBytes_;

  uint32_t tierCount = static_cast<uint32_t>(tiers_.size());
  uint32_t interfaceCount = static_cast<uint32_t>(interfaces_.size());
  // 72 is the 17 fixed words and "interfacecount" at 4 bytes each. One tier entry and one
  // interface checksum make it 72 + 8 + 4 = 84.
  uint32_t headerSize = 72 + 8 * tierCount + 4 * interfaceCount;
  uint32_t tableLength = static_cast<uint32_t>(nodeTable_.size());
  // The order must match kFields, since set stores its values by that index.
  uint32_t word[kFixedWords + 1] = {
      badMagic_ ? 0x1B56555Au : 0x1A56555Au,
      badVersion_ ? 14u : version_,
      64,
      4 + 8 * tierCount,
      headerSize,
      tableLength,
      nodeCount_,
      headerSize + tableLength,
      static_cast<uint32_t>(pool.size()),
      static_cast<uint32_t>(strings_.size()),
      tierString_,
      0,
      interfaceChecksum_,
      systemChecksum_,
      68 + 8 * tierCount,
      4 + 4 * interfaceCount,
      tierCount,
      interfaceCount,
  };
  for (const auto& [index, value] : overrides_) {
    // The checksum is held back because it is computed below from the overridden lengths.
    if (index != kChecksumWord) word[index] = value;
  }

  // The checksum over the bytes the (possibly overridden) lengths mark out.
  std::string body = nodeTable_ + pool;
  // Clamped to the bytes there are. With 20 node bytes, 30 pool bytes and nodetablelength set to
  // 25, the first part takes 25 bytes and the second the 25 that remain.
  size_t table = std::min<size_t>(word[5], body.size());
  size_t poolPart = std::min<size_t>(word[8], body.size() - table);
  // The inner call covers the table and its result starts the outer one, so both parts count as
  // one run of bytes.
  uint32_t checksum = BitwiseCrc(body.substr(table, poolPart), BitwiseCrc(body.substr(0, table), 0));
  word[kChecksumWord] = badChecksum_ ? checksum ^ 1u : checksum;
  auto checksumOverride = overrides_.find(kChecksumWord);
  // Applied last, so set checksum also wins over badchecksum.
  if (checksumOverride != overrides_.end()) word[kChecksumWord] = checksumOverride->second;

  std::string bytes;
  // Stops before the interface count, which is written after the tier entries.
  for (int i = 0; i < kFixedWords; ++i) PutWord(bytes, word[i]);
  // Runs over the listed entries and not over the count word, which an override may have changed.
  for (const auto& [index, checksumOfTier] : tiers_) {
    PutWord(bytes, index);
    PutWord(bytes, checksumOfTier);
  }
  PutWord(bytes, word[kInterfaceCountWord]);
  for (uint32_t value : interfaces_) PutWord(bytes, value);
  bytes += body;
  // The size test matters: resize with a larger number would pad the file with zero bytes.
  if (hasCut_ && cut_ < bytes.size()) bytes.resize(cut_);
  return bytes;
}

bool Builder::Build(const std::string& description, std::string& bytes, std::string& error) {
  std::istringstream lines(description);
  std::string line;
  while (std::getline(lines, line)) {
    // Blank lines count too, so messages match the input's own numbering; directives added from
    // switches are numbered on after its last line.
    ++line_;
    std::vector<Token> tokens;
    // A blank or comment line gives no tokens and is passed over.
    if (!Tokenize(line, tokens) || (!tokens.empty() && !Directive(tokens))) {
      error = error_;
      return false;
    }
  }
  // The caller's bytes are assigned only here and stay untouched when a line fails.
  bytes = Layout();
  return true;
}

}  // namespace

bool TierWrite_Build(const std::string& description, std::string& bytes, std::string& error) {
  // A fresh Builder for each call keeps labels, pool and overrides from leaking into the next
  // description.
  Builder builder;
  return builder.Build(description, bytes, error);
}

bool TierWrite_WriteFile(const std::string& description, const std::string& path, std::string& error) {
  std::string bytes;
  // Built before the output is opened, so a refused description does not truncate an existing
  // file.
  if (!TierWrite_Build(description, bytes, error)) return false;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffered bytes, and some write errors show up only then; the stream is
  // therefore tested after this line. A failed open is caught by the same test.
  out.close();
  if (!out) {
    error = "cannot write " + path;
    return false;
  }
  return true;
}

// Points to static text, which the caller must not free.
const char* TierWrite_HelpText() { return kHelp; }
