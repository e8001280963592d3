// util/html.h - a forgiving one-pass HTML and XML parser, and the markup built-ins on it.
//
// The parser copies no text: every element record holds offsets into the
// parsed text, and the records form a tree through sibling and child
// indices into one flat list. Malformed markup never stops a parse; it is
// reported in "warnings.log" and the parse ends with what it has.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "util/fastmem.h"

class String;

struct Html_Element {
  uint32_t namePosition = 0;     // offset of the tag name, the byte after "<"
  uint32_t headerLength = 0;     // from the name to the ">" or the "/" of "/>"
  uint32_t contentStart = 0;     // offset; for a void element the byte after its tag
  uint32_t contentLength = 0;    // bytes
  uint32_t closingLength = 0;    // "</...>" inclusive; 0 when there is none
  int32_t firstChild = -1;       // indices into the element list, -1 for none
  int32_t lastChild = -1;
  int32_t nextSibling = -1;
  int32_t previousSibling = -1;
  bool whitespaceBefore = false;   // only whitespace since the previous sibling or the content start
  bool trailingText = false;       // non-whitespace text after the last child

  // The offset just after the element, its closing tag included.
  uint32_t End() const { return contentStart + contentLength + closingLength; }
};

struct Html_Image {
  uint64_t offset;   // of the SRC value, without its quote
  uint64_t length;
};

// Why the lists come from the transient pool: a parser lives for one call.
template <class T>
using Html_List = std::vector<T, FastAllocator<T, 0, kFastMemory_NoCategory>>;

class Html_Parser {
 public:
  void Init(const char* text, uint32_t length);
  // Parses the whole text; the top level becomes the root.
  void ParseAll();

  const char* text = nullptr;
  uint32_t length = 0;
  int32_t rootFirst = -1;      // the current root's element chain
  int32_t rootLast = -1;
  bool rootTrailingText = false;
  uint32_t rootStart = 0;      // the current root's content range
  uint32_t rootLength = 0;
  Html_List<Html_Element> elements;   // in the order their start tags were met
  Html_List<Html_Image> images;       // SRC values of IMG tags, in document order
};

// Makes the children of the first html element, then of the first body element, the root.
void Html_EnterBody(Html_Parser& parser);
// The first element of the sibling chain from `first` whose name begins
// with `name` (any case); -1 for none; an empty name gives `first`.
int32_t Html_FindChild(const Html_Parser& parser, int32_t first, const char* name, uint32_t nameLength);
// The next block element of the sibling chain from `index`, and whether a
// text segment stands before it; -1 when none remains.
int32_t Html_NextSegment(const Html_Parser& parser, int32_t index, bool& textBefore);
// Appends the plain text of the bytes [start, start + count) of the parser's
// text: tags dropped, line feeds as spaces, character references decoded.
void Html_PlainText(const Html_Parser& parser, uint32_t start, uint32_t count, std::string& output);

struct Html_DiffResult {
  uint32_t equalLeading;     // leading root elements equal in both
  uint32_t firstChanged;     // elements of the first root in the changed middle
  int32_t sizeDifference;    // elements of the first middle minus those of the second
};
// Compares the two roots' element chains by header and content bytes.
Html_DiffResult Html_Diff(const Html_Parser& first, const Html_Parser& second);

// The built-ins; each parses its own copy-free view of the text.
String String_HtmlToPlainText(String text);
uint32_t String_HtmlImageCount(String text);
String String_HtmlImageAt(String text, uint32_t i);
uint32_t String_HtmlImagePos(String text, uint32_t i);
String String_HtmlPrefixImages(String text, String prefix);
uint32_t String_HtmlTagCount(String text);
String String_HtmlTagAt(String text, uint32_t n);
String String_HtmlContentAt(String text, uint32_t n);
String String_XmlPathContent(String text, String path);
