// util/html.cpp - the tolerant HTML parser, plain-text rendering, segments, the XML path and the element diff.
//
// A tag and its records, for the text `x<div id="a">y<br/></div>`:
//
//   offset  1 x  2 <  3 div id="a"  13 >  14 y  15 <br/  19 >  20 </div>
//   div: namePosition 2, headerLength 10, contentStart 13, contentLength 6, closingLength 6
//   br:  namePosition 15, headerLength 2 (to the "/"), contentStart 18, no content, void
//
// The parse is iterative with an explicit stack of open elements, so a
// deeply nested text costs heap, never the C stack. Every scan is bounded
// by the text's length: a tag, quote, comment or reference that the text
// cuts short ends at the end of the text.
#include "util/html.h"

#include <cctype>
#include <cstring>
#include <string>

#include "error/errors.h"
#include "type/strings_.h"
#include "util/codepage.h"

namespace {

// Decides what counts as text between elements. A reference such as &nbsp; begins with "&" and so
// counts as text, not as white space.
bool IsWhitespace(char byte) { return byte == '\t' || byte == '\n' || byte == '\r' || byte == ' '; }

// The cast matters: std::tolower is undefined for negative values other than EOF, and bytes from
// 0x80 up are negative where char is signed.
char Lower(char byte) { return static_cast<char>(std::tolower(static_cast<unsigned char>(byte))); }

// Whether the bytes [at, at + available) begin with the lower-case name, in any case.
bool BeginsWith(const char* at, uint32_t available, const char* name) {
  uint32_t length = static_cast<uint32_t>(std::strlen(name));
  // Keeps the loop below from reading past the end of a short tag or of the text.
  if (length > available) return false;
  for (uint32_t i = 0; i < length; ++i)
    if (Lower(at[i]) != name[i]) return false;
  return true;
}

// A prefix test like BeginsWith, so the order of the names does not affect the result.
bool BeginsWithAny(const char* at, uint32_t available, std::initializer_list<const char*> names) {
  for (const char* name : names)
    if (BeginsWith(at, available, name)) return true;
  return false;
}

// Void elements get no level on ParseAll's stack. The entry "!" brings in comments and
// declarations, which have no closing tag either.
bool IsVoidName(const char* at, uint32_t available) {
  return BeginsWithAny(at, available, {"area", "base", "br", "col", "command", "embed", "hr", "img", "input",
                                       "keygen", "link", "meta", "param", "source", "track", "wbr", "!", "?xml"});
}

// `at` is the whole header, attributes included, so "div" matches `div id="a"`. Names outside this
// list are treated as inline and become part of a text segment.
bool IsBlockName(const char* at, uint32_t available) {
  return BeginsWithAny(at, available,
                       {"h1", "h2", "h3", "h4", "h5", "h6", "p", "hr", "address", "article", "aside", "blockquote",
                        "canvas", "dd", "div", "dt", "fieldset", "figcaption", "figure", "footer", "form", "header",
                        "li", "main", "nav", "noscript", "ol", "ul", "pre", "section", "table", "video"});
}

bool IsBlock(const Html_Parser& parser, const Html_Element& element) {
  return IsBlockName(parser.text + element.namePosition, element.headerLength);
}

// The offset of the ">" or "/" that ends the tag header starting at `name`
// (the byte after "<"); the text's length when the text ends first. For an
// IMG tag, `image` receives the quoted value after the letters SRC.
uint32_t ScanHeader(const char* text, uint32_t length, uint32_t name, Html_Image* image, bool& found) {
  found = false;
  uint32_t at = name;
  if (BeginsWith(text + at, length - at, "!--")) {
    // Searches for the full "-->", so a ">" inside the comment does not end it. The bound at + 2 <
    // length keeps the three-byte comparison inside the text.
    for (at += 3; at + 2 < length; ++at)
      if (text[at] == '-' && text[at + 1] == '-' && text[at + 2] == '>') return at + 2;
    return length;
  }
  if (at < length && text[at] == '!') {
    // Declarations end at the first ">"; quotes are not considered here, unlike in the ordinary
    // tags below.
    const void* end = std::memchr(text + at, '>', length - at);
    return end ? static_cast<uint32_t>(static_cast<const char*>(end) - text) : length;
  }
  // Scanner state: `quote` is 0 outside a value, otherwise the character that must close it.
  // `afterSrc` stays set once SRC was seen, until the header ends.
  bool afterSrc = false;
  char quote = 0;
  uint32_t valueStart = 0;
  for (; at < length; ++at) {
    char byte = text[at];
    if (quote) {
      // Inside quotes nothing but the matching quote counts, so the ">" in title="a>b" does not
      // end the tag and an apostrophe may stand in a double-quoted value.
      if (byte != quote) continue;
      // `!found` keeps the first value after SRC; later attributes of the tag cannot replace it.
      // In `<img src="a.png">` valueStart is 10 and the closing quote is at 15, so the image is
      // offset 10, length 5.
      if (image && afterSrc && !found) {
        image->offset = valueStart;
        image->length = at - valueStart;
        found = true;
      }
      quote = 0;
      continue;
    }
    if (byte == '"' || byte == '\'') {
      quote = byte;
      valueStart = at + 1;
    } else if (byte == '>' || (byte == '/' && at + 1 < length && text[at + 1] == '>')) {
      // A slash ends the header only as "/>": one inside an unquoted value
      // (href=http://host/) would otherwise end the tag and unbalance the tree.
      return at;
    } else if (image && BeginsWith(text + at, length - at, "src")) {
      // This is reached outside quotes only, so the letters "src" within a quoted value do not
      // count.
      afterSrc = true;
    }
  }
  // Reaching the length means the header was cut short; callers compare the result with the length
  // they passed to detect this.
  return length;
}

// The character references: HTML 4.0's and six more. Names in the range
// "thorn" to "zwnj" match without their semicolon, as the table has always
// stood; the others need it. A lower-case table letter also matches its
// upper case in the text.
struct Entity {
  // Spelled without the "&" and the ";"; EntityMatches works out from the name whether a semicolon
  // is required.
  const char* name;
  int32_t codePoint;
};
// The position is the value: entry i stands for code point 160 + i, so "copy" at index 9 is 169.
// Inserting, removing or reordering a name shifts the characters that follow.
constexpr const char* kLatin1[96] = {
    "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",   "uml",    "copy",   "ordf",
    "laquo",  "not",    "shy",    "reg",    "macr",   "deg",    "plusmn", "sup2",   "sup3",   "acute",  "micro",
    "para",   "middot", "cedil",  "sup1",   "ordm",   "raquo",  "frac14", "frac12", "frac34", "iquest", "Agrave",
    "Aacute", "Acirc",  "Atilde", "Auml",   "Aring",  "AElig",  "Ccedil", "Egrave", "Eacute", "Ecirc",  "Euml",
    "Igrave", "Iacute", "Icirc",  "Iuml",   "ETH",    "Ntilde", "Ograve", "Oacute", "Ocirc",  "Otilde", "Ouml",
    "times",  "Oslash", "Ugrave", "Uacute", "Ucirc",  "Uuml",   "Yacute", "THORN",  "szlig",  "agrave", "aacute",
    "acirc",  "atilde", "auml",   "aring",  "aelig",  "ccedil", "egrave", "eacute", "ecirc",  "euml",   "igrave",
    "iacute", "icirc",  "iuml",   "eth",    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide",
    "oslash", "ugrave", "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml"};
// The order of these rows is free, because LookUpEntity picks among several matches by name, not
// by position.
constexpr Entity kEntities[] = {
    {"fnof", 402},      {"Alpha", 913},    {"Beta", 914},    {"Gamma", 915},   {"Delta", 916},   {"Epsilon", 917},
    {"Zeta", 918},      {"Eta", 919},      {"Theta", 920},   {"Iota", 921},    {"Kappa", 922},   {"Lambda", 923},
    {"Mu", 924},        {"Nu", 925},       {"Xi", 926},      {"Omicron", 927}, {"Pi", 928},      {"Rho", 929},
    {"Sigma", 931},     {"Tau", 932},      {"Upsilon", 933}, {"Phi", 934},     {"Chi", 935},     {"Psi", 936},
    {"Omega", 937},     {"alpha", 945},    {"beta", 946},    {"gamma", 947},   {"delta", 948},   {"epsilon", 949},
    {"zeta", 950},      {"eta", 951},      {"theta", 952},   {"iota", 953},    {"kappa", 954},   {"lambda", 955},
    {"mu", 956},        {"nu", 957},       {"xi", 958},      {"omicron", 959}, {"pi", 960},      {"rho", 961},
    {"sigmaf", 962},    {"sigma", 963},    {"tau", 964},     {"upsilon", 965}, {"phi", 966},     {"chi", 967},
    {"psi", 968},       {"omega", 969},    {"thetasym", 977}, {"upsih", 978},  {"piv", 982},     {"bull", 8226},
    {"hellip", 8230},   {"prime", 8242},   {"Prime", 8243},  {"oline", 8254},  {"frasl", 8260},  {"weierp", 8472},
    {"image", 8465},    {"real", 8476},    {"trade", 8482},  {"alefsym", 8501}, {"larr", 8592},  {"uarr", 8593},
    {"rarr", 8594},     {"darr", 8595},    {"harr", 8596},   {"crarr", 8629},  {"lArr", 8656},   {"uArr", 8657},
    {"rArr", 8658},     {"dArr", 8659},    {"hArr", 8660},   {"forall", 8704}, {"part", 8706},   {"exist", 8707},
    {"empty", 8709},    {"nabla", 8711},   {"isin", 8712},   {"notin", 8713},  {"ni", 8715},     {"prod", 8719},
    {"sum", 8721},      {"minus", 8722},   {"lowast", 8727}, {"radic", 8730},  {"prop", 8733},   {"infin", 8734},
    {"ang", 8736},      {"and", 0x22A5},   {"or", 0x22A6},   {"cap", 8745},    {"cup", 8746},    {"int", 8747},
    {"there4", 8756},   {"sim", 8764},     {"cong", 8773},   {"asymp", 8776},  {"ne", 8800},     {"equiv", 8801},
    {"le", 8804},       {"ge", 8805},      {"sub", 8834},    {"sup", 8835},    {"nsub", 8836},   {"sube", 8838},
    {"supe", 8839},     {"oplus", 8853},   {"otimes", 8855}, {"perp", 8869},   {"sdot", 8901},   {"lceil", 8968},
    {"rceil", 8969},    {"lfloor", 8970},  {"rfloor", 8971}, {"lang", 9001},   {"rang", 9002},   {"loz", 9674},
    {"spades", 9824},   {"clubs", 9827},   {"hearts", 9829}, {"diams", 9830},  {"quot", 34},     {"amp", 38},
    {"lt", 60},         {"gt", 62},        {"OElig", 338},   {"oelig", 339},   {"Scaron", 352},  {"scaron", 353},
    {"Yuml", 376},      {"circ", 710},     {"tilde", 732},   {"ensp", 8194},   {"emsp", 8195},   {"thinsp", 8201},
    {"zwnj", 8204},     {"zwj", 8205},     {"lrm", 8206},    {"rlm", 8207},    {"ndash", 8211},  {"mdash", 8212},
    {"lsquo", 8216},    {"rsquo", 8217},   {"sbquo", 8218},  {"ldquo", 8220},  {"rdquo", 8221},  {"bdquo", 8222},
    {"dagger", 8224},   {"Dagger", 8225},  {"permil", 8240}, {"lsaquo", 8249}, {"rsaquo", 8250}, {"euro", 8364},
    {"AMP", 38},        {"GT", 62},        {"LT", 60},       {"QUOT", 34},     {"apos", 39},     {"percnt", 37},
};
// Catches a row lost from or added to kEntities. The size of kLatin1 is fixed at 96, so a name
// missing there would not change the sum.
static_assert(std::size(kLatin1) + std::size(kEntities) == 252 + 6, "HTML 4.0's 252 entities and six more");

// Whether the entity's name, and its semicolon where it has one, stands at `at`.
bool EntityMatches(const char* name, const char* at, uint32_t available) {
  uint32_t length = static_cast<uint32_t>(std::strlen(name));
  // The range is compared by byte value, where upper case sorts before lower case: "times" lies
  // inside it and matches without a semicolon, while "THORN" lies outside and needs one.
  bool semicolon = !(std::strcmp(name, "thorn") >= 0 && std::strcmp(name, "zwnj") <= 0);
  // Counting the semicolon here is what makes reading at[length] below stay within the available
  // bytes.
  if (length + (semicolon ? 1 : 0) > available) return false;
  for (uint32_t i = 0; i < length; ++i) {
    char wanted = name[i];
    // The folding goes one way: the table's "amp" accepts "AMP" and "Amp", but the table's "Alpha"
    // does not accept "alpha".
    if (at[i] != wanted && !(wanted >= 'a' && wanted <= 'z' && at[i] == wanted - 'a' + 'A')) return false;
  }
  return !semicolon || at[length] == ';';
}

// The code point of the reference whose name begins at `at`, the first in
// the table's name order where several match; -1 for none.
int32_t LookUpEntity(const char* at, uint32_t available) {
  const char* best = nullptr;
  int32_t codePoint = -1;
  // Several names can match because of the case folding. For "&Alpha;" both "Alpha" and "alpha"
  // match; strcmp puts the upper-case name first, so the result is 913 and not 945.
  auto consider = [&](const char* name, int32_t value) {
    if (EntityMatches(name, at, available) && (!best || std::strcmp(name, best) < 0)) {
      best = name;
      codePoint = value;
    }
  };
  for (uint32_t i = 0; i < std::size(kLatin1); ++i) consider(kLatin1[i], static_cast<int32_t>(160 + i));
  for (const Entity& entity : kEntities) consider(entity.name, entity.codePoint);
  return codePoint;
}

// Links the element as the last child of a level.
struct Level {
  int32_t element;   // the open element, -1 for the top level
  // First and last child found so far, as indices into the parser's elements, -1 while there is
  // none. They are copied to the element when its level closes.
  int32_t first = -1;
  int32_t last = -1;
  bool sawText = false;   // non-whitespace since the last element
};

// Does no range check; the callers pass offsets and lengths that the parser took from this same
// text.
String Slice(const char* data, uint64_t offset, uint64_t length) {
  return String::FromBytes(data + offset, static_cast<uint32_t>(length));
}

// A segment of the body: a block element, or the bytes of a text segment.
struct Segment {
  int32_t element;   // -1 for a text segment
  // For a block this is the range of its content, without its own tags. For a text segment the
  // range includes the tags of the inline elements in it.
  uint32_t start;
  uint32_t length;
};

// The segments of the root, in order.
Html_List<Segment> Segments(const Html_Parser& parser) {
  // Walks from block to block and turns what lies between them into text segments. For `x<div
  // id="a">y</div>` it gives the text at 0, length 1, and then the div's content at 13, length 1.
  Html_List<Segment> segments;
  uint32_t textStart = parser.rootStart;
  bool pending = false;   // text or inline elements since the last block
  for (int32_t index = parser.rootFirst; index >= 0;) {
    bool textBefore = false;
    int32_t block = Html_NextSegment(parser, index, textBefore);
    if (block < 0) {
      pending = true;   // inline elements after the last block
      break;
    }
    const Html_Element& element = parser.elements[static_cast<size_t>(block)];
    // namePosition is the byte after "<", so one is taken off to end the text before the tag: 2 -
    // 1 - 0 = 1 byte in the example above.
    if (textBefore) segments.push_back({-1, textStart, element.namePosition - 1 - textStart});
    segments.push_back({block, element.contentStart, element.contentLength});
    // The next text segment can begin right behind this block; the walk resumes with its next
    // sibling, so children of a block do not become segments themselves.
    textStart = element.End();
    index = element.nextSibling;
  }
  // White space alone after the last block makes no segment, since neither flag is set by it.
  if (pending || parser.rootTrailingText) {
    uint32_t end = parser.rootStart + parser.rootLength;
    // The comparison prevents the unsigned subtraction from wrapping to a huge length.
    segments.push_back({-1, textStart, end > textStart ? end - textStart : 0});
  }
  return segments;
}

// Plain text of a String's range into a new String, cut at the String limit.
String PlainTextString(const Html_Parser& parser, uint32_t start, uint32_t count) {
  // The text is built in full first and cut afterwards, so the length of the intermediate string
  // is not bound by the String limit.
  std::string plain;
  Html_PlainText(parser, start, count, plain);
  if (plain.size() > MAXSTRINGLENGTH) plain.resize(MAXSTRINGLENGTH);
  return String::FromBytes(plain.data(), static_cast<uint32_t>(plain.size()));
}

// The parser keeps a pointer into the text's bytes and no copy, so those bytes must stay valid as
// long as the returned parser is used. A null data pointer is replaced by an empty text.
Html_Parser Parsed(String text) {
  Html_Parser parser;
  parser.Init(text.data ? text.data : "", text.length);
  parser.ParseAll();
  return parser;
}

}  // namespace

// Resets the results of an earlier parse, so one parser can be used again. The root covers the
// whole text until Html_EnterBody narrows it, and Html_PlainText can already be used without
// ParseAll.
void Html_Parser::Init(const char* text_, uint32_t length_) {
  text = text_;
  length = length_;
  rootFirst = rootLast = -1;
  rootTrailingText = false;
  rootStart = 0;
  rootLength = length_;
  elements.clear();
  images.clear();
}

void Html_Parser::ParseAll() {
  Html_List<Level> open;
  // The bottom level stands for the document itself and has no element. It must not reach
  // closeLevel, which indexes the elements with level.element; both callers check the stack's size
  // first.
  open.push_back({-1});
  uint32_t at = 0;
  // Moves what the level collected into its element and returns the element's index, so that the
  // caller can still add the length of the closing tag.
  auto closeLevel = [&](uint32_t contentEnd) {
    // A copy, not a reference, because the entry is removed from the stack on the next line.
    Level level = open.back();
    open.pop_back();
    Html_Element& element = elements[static_cast<size_t>(level.element)];
    element.firstChild = level.first;
    element.lastChild = level.last;
    element.trailingText = level.sawText;
    element.contentLength = contentEnd - element.contentStart;
    return level.element;
  };
  while (at < length) {
    char byte = text[at];
    if (byte != '<') {
      // Text is noted on the innermost open level, so text inside a child does not count as text
      // of its parent.
      if (!IsWhitespace(byte)) open.back().sawText = true;
      ++at;
      continue;
    }
    if (at + 1 < length && text[at + 1] == '/') {
      // A closing tag closes the innermost open element, whatever its name.
      if (open.size() == 1) {
        // With nothing open the parse stops here. The elements found so far are kept, and the root
        // still spans the whole text.
        Log_Warning("Html_Parser trailing closing tag");
        break;
      }
      uint32_t closing = at;
      // For `<b><i>x</b>` this closes the i; the b stays open and is closed with a warning at the
      // end of the text. The content ends at the "<" of the closing tag.
      int32_t closed = closeLevel(closing);
      const void* gt = std::memchr(text + closing, '>', length - closing);
      // The element has already been closed at this point, so it keeps its content; the rest of
      // the text is consumed and the loop ends.
      if (!gt) {
        Log_Warning("Html_Parser - cannot parse closing tag");
        at = length;
        continue;
      }
      uint32_t end = static_cast<uint32_t>(static_cast<const char*>(gt) - text) + 1;
      elements[static_cast<size_t>(closed)].closingLength = end - closing;
      at = end;
      continue;
    }
    uint32_t name = at + 1;
    bool image = BeginsWith(text + name, length - name, "img");
    Html_Image source{};
    bool found = false;
    uint32_t headerEnd = ScanHeader(text, length, name, image ? &source : nullptr, found);
    // A tag cut short gives no element and no image. Elements still open are closed by the loop
    // after this one.
    if (headerEnd >= length) {
      Log_Warning("Html_Parser tag header without end");
      at = length;
      break;
    }
    if (found) images.push_back(source);
    Html_Element element;
    element.namePosition = name;
    element.headerLength = headerEnd - name;
    // ScanHeader stops on a "/" only when ">" follows, so two bytes are skipped for "/>" and one
    // for ">". The slash is not part of headerLength: `<br/>` has length 2.
    bool selfClosed = text[headerEnd] == '/';
    uint32_t after = selfClosed ? headerEnd + 2 : headerEnd + 1;
    if (after > length) after = length;
    element.contentStart = after;
    // A reference into the stack: pushing a new level can move the entries, so its last use comes
    // before the push at the end of this loop.
    Level& level = open.back();
    // Must be read before sawText is cleared below. The flag is true also when nothing at all
    // stands between the two elements.
    element.whitespaceBefore = !level.sawText;
    element.previousSibling = level.last;
    level.sawText = false;
    // The index this element gets from the push_back below. Elements are therefore stored in the
    // order of their opening tags, and a parent has a smaller index than its children.
    int32_t index = static_cast<int32_t>(elements.size());
    // Links the neighbour before level.last is overwritten; in the other order the element would
    // become its own sibling.
    if (level.last >= 0)
      elements[static_cast<size_t>(level.last)].nextSibling = index;
    else
      level.first = index;
    level.last = index;
    elements.push_back(element);
    at = after;
    // For a void or self-closed element no level is opened, so the text and tags that follow
    // belong to its parent.
    if (!selfClosed && !IsVoidName(text + name, element.headerLength)) open.push_back({index});
  }
  // The end of the text inside open elements: each ends where the text does.
  while (open.size() > 1) {
    Log_Warning("Html_Parser unexpected end of file");
    closeLevel(length);
  }
  // Just the bottom level is left now; its children and trailing text become the root's.
  rootFirst = open.back().first;
  rootLast = open.back().last;
  rootTrailingText = open.back().sawText;
  rootStart = 0;
  rootLength = length;
}

// Needs a finished parse. Narrows the root to the content of html and then to that of body inside
// it: for `<html><body>x</body></html>` rootStart ends at 12 and rootLength at 1.
void Html_EnterBody(Html_Parser& parser) {
  for (const char* name : {"html", "body"}) {
    int32_t found = Html_FindChild(parser, parser.rootFirst, name, static_cast<uint32_t>(std::strlen(name)));
    // Both tags are optional. A body without html is found at the top level, and a fragment with
    // neither keeps its root.
    if (found < 0) continue;
    const Html_Element& element = parser.elements[static_cast<size_t>(found)];
    parser.rootFirst = element.firstChild;
    parser.rootLast = element.lastChild;
    parser.rootTrailingText = element.trailingText;
    parser.rootStart = element.contentStart;
    parser.rootLength = element.contentLength;
  }
}

int32_t Html_FindChild(const Html_Parser& parser, int32_t first, const char* name, uint32_t nameLength) {
  // An empty name selects the first sibling, which is -1 when there is none.
  if (nameLength == 0) return first;
  // The name need not end in a zero byte, but BeginsWith measures it with strlen; the copy
  // supplies the terminator and the lower case that comparison expects.
  std::string lower(name, nameLength);
  for (char& byte : lower) byte = Lower(byte);
  for (int32_t index = first; index >= 0; index = parser.elements[static_cast<size_t>(index)].nextSibling) {
    const Html_Element& element = parser.elements[static_cast<size_t>(index)];
    // Compares with the start of the header, so "item" finds `item id="1"`. The first matching
    // sibling wins; descendants are not searched.
    if (BeginsWith(parser.text + element.namePosition, element.headerLength, lower.c_str())) return index;
  }
  return -1;
}

// Returns the first block at or after `index`, or -1. textBefore is meaningful in both cases: it
// tells whether text or inline elements were passed on the way.
int32_t Html_NextSegment(const Html_Parser& parser, int32_t index, bool& textBefore) {
  textBefore = false;
  for (; index >= 0; index = parser.elements[static_cast<size_t>(index)].nextSibling) {
    const Html_Element& element = parser.elements[static_cast<size_t>(index)];
    // Checked before the block test, so that text directly in front of the block itself is
    // reported too.
    if (!element.whitespaceBefore) textBefore = true;
    if (IsBlock(parser, element)) return index;
    textBefore = true;   // an inline element belongs to a text segment
  }
  return -1;
}

// Appends to `output` without clearing it. It scans the raw bytes and does not use the element
// tree.
void Html_PlainText(const Html_Parser& parser, uint32_t start, uint32_t count, std::string& output) {
  const char* text = parser.text;
  uint32_t end = start + count;
  // The second test catches start + count wrapping past 32 bits; both cases fall back to the end
  // of the text.
  if (end > parser.length || end < start) end = parser.length;
  for (uint32_t at = start; at < end;) {
    char byte = text[at];
    if (byte == '<') {
      uint32_t name = at + 1;
      if (name < end && text[name] == '/') ++name;
      bool found = false;
      // Passing `end` as the length keeps the scan inside the requested range even when a tag
      // continues beyond it.
      uint32_t headerEnd = ScanHeader(text, end, name, nullptr, found);
      // The tag goes through its ">" (a "/>" included); a cut tag to the end.
      const void* gt = headerEnd < end ? std::memchr(text + headerEnd, '>', end - headerEnd) : nullptr;
      at = gt ? static_cast<uint32_t>(static_cast<const char*>(gt) - text) + 1 : end;
      continue;
    }
    if (byte == '&') {
      int32_t codePoint = LookUpEntity(text + at + 1, end - at - 1);
      // The decoded character goes straight to the output and is not scanned again, so the "<"
      // from "&lt;b" is kept as text and not taken for a tag.
      if (codePoint >= 0) Utf8_Append(codePoint, output);
      const void* semicolon = std::memchr(text + at, ';', end - at);
      at = semicolon ? static_cast<uint32_t>(static_cast<const char*>(semicolon) - text) + 1 : end;
      continue;
    }
    // Only the line feed becomes a space; tabs and carriage returns pass through, and runs of
    // white space are not collapsed.
    output += byte == '\n' ? ' ' : byte;
    ++at;
  }
}

Html_DiffResult Html_Diff(const Html_Parser& first, const Html_Parser& second) {
  // The siblings are linked one by one; collecting their indices allows the comparison from the
  // end below.
  auto chain = [](const Html_Parser& parser) {
    Html_List<int32_t> indices;
    for (int32_t index = parser.rootFirst; index >= 0; index = parser.elements[static_cast<size_t>(index)].nextSibling)
      indices.push_back(index);
    return indices;
  };
  auto same = [&](int32_t a, int32_t b) {
    const Html_Element& x = first.elements[static_cast<size_t>(a)];
    const Html_Element& y = second.elements[static_cast<size_t>(b)];
    // The lengths are compared first, so memcmp reads equally many bytes on both sides. As the
    // content is included, a change deep inside an element makes its root element differ. Text
    // between root elements is not compared.
    return x.headerLength == y.headerLength && x.contentLength == y.contentLength &&
           std::memcmp(first.text + x.namePosition, second.text + y.namePosition, x.headerLength) == 0 &&
           std::memcmp(first.text + x.contentStart, second.text + y.contentStart, x.contentLength) == 0;
  };
  Html_List<int32_t> a = chain(first);
  Html_List<int32_t> b = chain(second);
  size_t leading = 0;
  while (leading < a.size() && leading < b.size() && same(a[leading], b[leading])) ++leading;
  // The trailing run never reaches back into the leading one.
  size_t trailing = 0;
  // The bound matters with repeated elements: for x x against x x x the leading run is 2, so no
  // trailing one is counted. Otherwise the x's would count twice and the subtractions below would
  // wrap.
  while (trailing < a.size() - leading && trailing < b.size() - leading &&
         same(a[a.size() - 1 - trailing], b[b.size() - 1 - trailing]))
    ++trailing;
  // For p1 p2 p3 against p1 p3: leading 1, trailing 1, so middleA is 1 and middleB is 0, giving
  // {1, 1, 1}. The last number is negative when the second text has more elements in the middle.
  size_t middleA = a.size() - leading - trailing;
  size_t middleB = b.size() - leading - trailing;
  return {static_cast<uint32_t>(leading), static_cast<uint32_t>(middleA),
          static_cast<int32_t>(middleA) - static_cast<int32_t>(middleB)};
}

// Init is enough here, because Html_PlainText needs the text and its length but no elements.
String String_HtmlToPlainText(String text) {
  Html_Parser parser;
  parser.Init(text.data ? text.data : "", text.length);
  return PlainTextString(parser, 0, text.length);
}

uint32_t String_HtmlImageCount(String text) { return static_cast<uint32_t>(Parsed(text).images.size()); }

String String_HtmlImageAt(String text, uint32_t i) {
  Html_Parser parser = Parsed(text);
  // Positions count from 1, so 0 is out of range and must be refused before i - 1 is used as an
  // index.
  if (i == 0 || i > parser.images.size()) return String();
  const Html_Image& image = parser.images[i - 1];
  return Slice(text.data, image.offset, image.length);
}

// The result is a byte position counted from 1, which leaves 0 free to mean that there is no such
// image.
uint32_t String_HtmlImagePos(String text, uint32_t i) {
  Html_Parser parser = Parsed(text);
  if (i == 0 || i > parser.images.size()) return 0;
  return static_cast<uint32_t>(parser.images[i - 1].offset) + 1;
}

String String_HtmlPrefixImages(String text, String prefix) {
  if (prefix.length == 0) return text;
  Html_Parser parser = Parsed(text);
  if (parser.images.empty()) return text;
  // Computed in 64 bits so that a long prefix times many images cannot wrap and slip under the
  // limit.
  uint64_t total = text.length + static_cast<uint64_t>(prefix.length) * parser.images.size();
  // A result over the limit gives an empty String, not a shortened one.
  if (total > MAXSTRINGLENGTH) return String();
  std::string out;
  out.reserve(total);
  uint64_t copied = 0;
  // Relies on the images being in text order, as ParseAll records them. With the prefix "p/",
  // `<img src="a.png">` is copied up to offset 10, then "p/" is added, then the rest from offset
  // 10.
  for (const Html_Image& image : parser.images) {
    out.append(text.data + copied, image.offset - copied);
    out.append(prefix.data, prefix.length);
    copied = image.offset;
  }
  out.append(text.data + copied, text.length - copied);
  return String::FromBytes(out.data(), static_cast<uint32_t>(out.size()));
}

// String_HtmlTagAt and String_HtmlContentAt repeat the same three steps, so their n runs from 1 to
// this count. Each call parses the text anew, which makes a loop over n costly for long texts.
uint32_t String_HtmlTagCount(String text) {
  Html_Parser parser = Parsed(text);
  Html_EnterBody(parser);
  return static_cast<uint32_t>(Segments(parser).size());
}

String String_HtmlTagAt(String text, uint32_t n) {
  Html_Parser parser = Parsed(text);
  Html_EnterBody(parser);
  Html_List<Segment> segments = Segments(parser);
  if (n == 0 || n > segments.size()) return String();
  const Segment& segment = segments[n - 1];
  // A text segment has no tag of its own and is reported as a paragraph.
  if (segment.element < 0) return String::FromCString("p");
  const Html_Element& element = parser.elements[static_cast<size_t>(segment.element)];
  // Gives the whole header with its attributes, such as `div id="a"`, and not just the name.
  return Slice(text.data, element.namePosition, element.headerLength);
}

// Returns the content as markup, with tags and references left in place; String_HtmlToPlainText is
// the function that removes them.
String String_HtmlContentAt(String text, uint32_t n) {
  Html_Parser parser = Parsed(text);
  Html_EnterBody(parser);
  Html_List<Segment> segments = Segments(parser);
  if (n == 0 || n > segments.size()) return String();
  return Slice(text.data, segments[n - 1].start, segments[n - 1].length);
}

// Starts at the top level without Html_EnterBody, so the path must name the outermost element
// first. The first match is taken at each step, with no return to later siblings if a deeper
// component is missing.
String String_XmlPathContent(String text, String path) {
  Html_Parser parser = Parsed(text);
  const char* at = path.data ? path.data : "";
  const char* end = at + path.length;
  int32_t first = parser.rootFirst;
  for (;;) {
    const char* slash = static_cast<const char*>(std::memchr(at, '/', static_cast<size_t>(end - at)));
    const char* componentEnd = slash ? slash : end;
    uint32_t componentLength = static_cast<uint32_t>(componentEnd - at);
    // Covers an empty path, a leading, doubled or trailing slash. Without this test Html_FindChild
    // would take the empty name as a match for the first child.
    if (componentLength == 0) {
      Log_Warning("XML path with empty component");
      return String();
    }
    if (componentLength > 32767) componentLength = 32767;
    int32_t found = Html_FindChild(parser, first, at, componentLength);
    if (found < 0) {
      // The component is a piece of the path without a terminator, so it is copied before it is
      // printed with %s.
      std::string component(at, componentLength);
      Log_Warning("Tag %s not found", component.c_str());
      return String();
    }
    const Html_Element& element = parser.elements[static_cast<size_t>(found)];
    // The last component: nested tags are dropped and references decoded in its content.
    if (!slash) return PlainTextString(parser, element.contentStart, element.contentLength);
    // Descends one level. An opened element without children has -1 here, which makes the next
    // search fail and the result empty.
    first = element.firstChild;
    at = slash + 1;
  }
}
