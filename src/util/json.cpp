// util/json.cpp - the JSON tokenizer, string literal decoding and the member path walk.
//
// Paths: the path of a member is its name at the outermost object, else the
// path of its container, "|" and its name; an array carries the path of
// the member whose value it is. For
//
//   {"a":{"b":5},"list":[1,2],"x":[{"n":"v"}]}
//
// the scalars have the paths a|b (5), list (1 and 2) and x|n ("v"). Every
// open container's path extends the one below it, so the walk keeps one
// path text and each stack entry only the length of its own path; a deep
// document therefore costs a few bytes per level, not a copy of the path.
#include "util/json.h"

#include <cstring>
#include <string>
#include <vector>

#include "error/errors.h"
#include "type/strings_.h"
#include "util/codepage.h"

namespace {

bool IsWhitespace(char byte) { return byte == '\t' || byte == '\n' || byte == '\r' || byte == ' '; }
bool IsDigit(char byte) { return byte >= '0' && byte <= '9'; }
bool IsHex(char byte) { return IsDigit(byte) || (byte >= 'a' && byte <= 'f') || (byte >= 'A' && byte <= 'F'); }

const char* SkipWhitespace(const char* at, const char* end) {
  while (at < end && IsWhitespace(*at)) ++at;
  return at;
}

const char* Fail(const char* message) {
  Log_Warning("%s", message);
  return nullptr;
}

const char* SkipStringToken(const char* at, const char* end) {
  for (++at;; ++at) {
    if (at >= end || *at == '\0') return Fail("error: unexpected end of string");
    char byte = *at;
    if (byte == '"') return at + 1;
    if (static_cast<unsigned char>(byte) < 0x20) return Fail("error: control character within string");
    if (byte != '\\') continue;
    if (++at >= end || *at == '\0') return Fail("error: unexpected end of string");
    if (std::strchr("\"/\\bfnrt", *at)) continue;
    if (*at != 'u') return Fail("error: unknown escape sequence");
    for (int digit = 0; digit < 4; ++digit)
      if (++at >= end || !IsHex(*at)) return Fail("error: unicode escape non-hexadecimal");
  }
}

const char* SkipNumberToken(const char* at, const char* end) {
  if (*at == '-') {
    ++at;
    if (at >= end || !IsDigit(*at)) return Fail("error: digit expected after -");
  }
  if (*at == '0') {
    ++at;
  } else {
    while (at < end && IsDigit(*at)) ++at;
  }
  if (at < end && *at == '.') {
    ++at;
    if (at >= end || !IsDigit(*at)) return Fail("error: digit expected after .");
    while (at < end && IsDigit(*at)) ++at;
  }
  if (at < end && (*at == 'e' || *at == 'E')) {
    ++at;
    if (at < end && (*at == '+' || *at == '-')) ++at;
    if (at >= end || !IsDigit(*at)) return Fail("error: digit expected in exponent");
    while (at < end && IsDigit(*at)) ++at;
  }
  return at;
}

bool StartsWith(const char* at, const char* end, const char* keyword) {
  size_t length = std::strlen(keyword);
  return static_cast<size_t>(end - at) >= length && std::memcmp(at, keyword, length) == 0;
}

uint32_t HexValue(char byte) {
  if (IsDigit(byte)) return static_cast<uint32_t>(byte - '0');
  if (byte >= 'a' && byte <= 'f') return static_cast<uint32_t>(byte - 'a' + 10);
  // Unchecked: any other byte counts as an upper-case letter.
  return static_cast<uint32_t>(static_cast<unsigned char>(byte)) - 55;
}

// The walk of String::JsonMemberValue.
class MemberWalk {
 public:
  MemberWalk(String document, String path)
      : at_(document.data), end_(document.data + document.length), wanted_(path.data ? path.data : "", path.length) {}

  String Run() {
    for (;;) {
      if (!Value()) return String();
      if (found_) return String::FromBytes(foundStart_, static_cast<uint32_t>(foundEnd_ - foundStart_));
      if (!Follow()) return String();
    }
  }

 private:
  struct Entry {
    size_t pathLength;   // bytes of path_ that are this entry's path
    bool array;
  };

  // Step 1: takes one value; pushes the containers it opens until a scalar
  // is met. False after logging.
  bool Value() {
    for (;;) {
      const char* start = NextToken("eos");
      if (!start) return false;
      switch (*start) {
        case ',':
        case ':':
        case ']':
        case '}':
          return Stop("error: value expected");
        case '[':
          stack_.push_back({stack_.empty() ? 0 : stack_.back().pathLength, true});
          continue;
        case '{': {
          size_t below = stack_.empty() ? 0 : stack_.back().pathLength;
          path_.resize(below);
          bool nested = !stack_.empty();
          stack_.push_back({0, false});
          if (!MemberName(nested, "error: missing member name", "error: string expected as member name",
                          "error: unexpected eos, ':' expected"))
            return false;
          continue;
        }
        default:
          if (!stack_.empty() && stack_.back().pathLength == wanted_.size() &&
              path_.compare(0, stack_.back().pathLength, wanted_) == 0) {
            found_ = true;
            foundStart_ = start;
            foundEnd_ = at_;
          }
          return true;
      }
    }
  }

  // Reads `"name" :` and makes it the path of the top entry, after the path
  // already in path_ (the container's), joined by "|" when `nested`.
  bool MemberName(bool nested, const char* eosMessage, const char* notStringMessage, const char* colonEosMessage) {
    const char* start = NextToken(eosMessage);
    if (!start) return false;
    if (*start != '"') return Stop(notStringMessage);
    // A literal decodes to at most its own bytes.
    std::string name(static_cast<size_t>(at_ - start), '\0');
    name.resize(Json_DecodeString(start, at_, name.data()));
    if (nested) path_ += '|';
    path_ += name;
    stack_.back().pathLength = path_.size();
    const char* colon = NextToken(colonEosMessage);
    if (!colon) return false;
    if (*colon != ':') return Stop("error: ':' expected");
    return true;
  }

  // Step 3: what follows a scalar that did not match; true when the next value is due.
  bool Follow() {
    for (;;) {
      const char* start = NextToken("error: unexpected eos, next member expected");
      if (!start) return false;
      if (*start == ']' || *start == '}') {
        bool array = *start == ']';
        if (stack_.empty() || stack_.back().array != array)
          return Stop(array ? "error: unexpected eoa" : "error: unexpected eoo");
        stack_.pop_back();
        continue;
      }
      if (*start != ',' || stack_.empty()) return Stop("error: unexpected token");
      if (stack_.back().array) return true;
      size_t below = stack_.size() > 1 ? stack_[stack_.size() - 2].pathLength : 0;
      path_.resize(below);
      return MemberName(stack_.size() > 1, "error: unexpected eos, member name expected",
                        "error: member name should be a string", "error: unexpected eos, ':' expected");
    }
  }

  // The next token after white space, with at_ moved past it; null after
  // logging `eosMessage` where none can be read.
  const char* NextToken(const char* eosMessage) {
    at_ = SkipWhitespace(at_, end_);
    const char* start = at_;
    const char* next = Json_SkipToken(at_, end_);
    if (!next) {
      Stop(eosMessage);
      return nullptr;
    }
    at_ = next;
    return start;
  }

  bool Stop(const char* message) {
    Log_Warning("%s", message);
    return false;
  }

  const char* at_;
  const char* end_;
  std::string wanted_;
  std::string path_;            // the top entry's path; each entry's is a prefix of it
  std::vector<Entry> stack_;
  bool found_ = false;
  const char* foundStart_ = nullptr;
  const char* foundEnd_ = nullptr;
};

}  // namespace

const char* Json_SkipToken(const char* at, const char* end) {
  if (at < end) {
    char byte = *at;
    if (std::strchr(",:[]{}", byte) && byte != '\0') return at + 1;
    if (byte == '"') return SkipStringToken(at, end);
    if (byte == '-' || IsDigit(byte)) return SkipNumberToken(at, end);
    for (const char* keyword : {"false", "true", "null"})
      if (StartsWith(at, end, keyword)) return at + std::strlen(keyword);
  }
  std::string rest(at, at < end ? static_cast<size_t>(end - at) : 0);
  Log_Warning("error: unexpected keyword %s", rest.c_str());
  return nullptr;
}

uint32_t Json_DecodeString(const char* text, const char* end, char* output) {
  if (text >= end || *text != '"') return 0;
  char* out = output;
  for (const char* at = text + 1; at < end; ++at) {
    char byte = *at;
    if (byte == '"') return static_cast<uint32_t>(out - output);
    if (byte != '\\') {
      *out++ = byte;
      continue;
    }
    if (++at >= end) return 0;
    switch (*at) {
      case 'b': *out++ = '\x08'; break;
      case 'f': *out++ = '\x0C'; break;
      case 'n': *out++ = '\x0A'; break;
      case 'r': *out++ = '\x0D'; break;
      case 't': *out++ = '\x09'; break;
      case 'u': {
        // Four bytes must be there: the escape is six bytes, its encoding at most three.
        if (end - at < 5) return 0;
        uint32_t unit = 0;
        for (int digit = 1; digit <= 4; ++digit) unit = unit * 16 + HexValue(at[digit]);
        unit &= 0xFFFF;
        at += 4;
        // Surrogate halves are encoded one by one, as they come.
        Utf8_Encode(static_cast<int32_t>(unit), out);
        break;
      }
      default: *out++ = *at; break;
    }
  }
  return 0;
}

String String_ParseJsonString(String text) {
  if (!text.data) return String::FromBytes("", 0);
  std::string decoded(text.length, '\0');
  uint32_t size = Json_DecodeString(text.data, text.data + text.length, decoded.data());
  return String::FromBytes(decoded.data(), size);
}

String String_JsonMemberValue(String document, String path) {
  if (!document.data) return String();
  return MemberWalk(document, path).Run();
}
