// HTML parser and markup functions: plain text and entities, images, body segments, the element
// tree and its warnings, the XML path, the element diff, and random or cut markup read within bounds.
#include "util/html.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "support/tempdir.h"
#include "support/texts.h"
#include "type/strings_.h"

namespace {

using testing::HasSubstr;

// Runs the HTML text functions and the parser over tables of literal markup, then over cut and
// random bytes where no result is checked. Each test derives from a fixture that gives it a data
// directory, and messages are checked by reading warnings.log back from there. Tests that look for
// one particular message empty that log first and read it only after the call. The tree and diff
// tests drive Html_Parser directly, always Init and then ParseAll, before they look at elements.
String Arg(const std::string& text) { return String::FromBytes(text.data(), static_cast<uint32_t>(text.size())); }

class HtmlTest : public DataDirTest {
 protected:
  // Returns the whole log, including lines from earlier calls in the same test, so a caller that
  // wants one call's messages must empty the file beforehand.
  std::string Warnings() { return ZuvTest_ReadFile(dir_.File("warnings.log")); }
  AutoUnlocker frame_;
};

TEST_F(HtmlTest, PlainTextDropsTagsAndDecodesNamedReferences) {
  struct Case {
    const char* html;
    const char* expected;
  };
  // A reference that cannot be decoded disappears through its semicolon: "a&zzz;b" gives "ab", and
  // "&amp b;c" keeps only "c". A newline becomes a space while a tag leaves nothing behind, and a
  // comment runs to its "-->", so the ">" inside it does not end it.
  const Case cases[] = {
      {"a<b>x</b>c", "axc"},
      {"a&amp;b", "a&b"},
      {"a&zzz;b", "ab"},
      {"x&#65;y", "xy"},                                   // numeric references are dropped
      {"a\nb<br/>c<!-- x > y -->d", "a bcd"},
      {"<a href=\"x>y\">t</a>", "t"},                      // a quoted ">" stays in the tag
      {"&AMP;&apos;&percnt;&lt;&QUOT;", "&'%<\""},
      {"&AMp;", "&"},                                      // table letters in lower case match upper case
      {"&Eacute;&eacute;&EACUTE;", "\xC3\x89\xC3\xA9\xC3\x89"},
      {"&thorn x;", "\xC3\xBE"},                           // thorn to zwnj match without a semicolon
      {"&timesx;y", "\xC3\x97y"},
      {"&amp b;c", "c"},                                   // the others need theirs
      {"&and;&or;", "\xE2\x8A\xA5\xE2\x8A\xA6"},
      {"&euro;&zwnj;&nbsp;", "\xE2\x82\xAC\xE2\x80\x8C\xC2\xA0"},
      {"a&amp", "a"},                                      // cut reference: skipped to the end
      {"a<b", "a"},                                        // cut tag: dropped to the end
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, ZuvTest_Shown(String_HtmlToPlainText(Arg(c.html)))) << c.html;
  // Plain text longer than 32768 bytes is cut, not refused: 40000 letters go in and the first
  // 32768 bytes' worth come back.
  std::string longText(40000, 'a');
  EXPECT_EQ(32768u, String_HtmlToPlainText(ZuvTest_ExactText(longText).Get()).ByteCount());
}

TEST_F(HtmlTest, ImagesAreTheSrcValuesOfImgTags) {
  // Five img tags but four images: the one with only alt=y has no src and takes no number, and the
  // div's src is ignored. The tags vary the quotes, the letter case, the blank after the name and
  // the blanks around "=".
  const std::string html =
      "<p><img src=\"a.png\"><IMG SRC='b.png' alt=\"x\"/><img alt=y><img\tdata-x=1 src=\"c.gif\"><div src=\"no\"></div>"
      "<img title='t' src = \"d/e.png\"></p>";
  String text = Arg(html);
  EXPECT_EQ(4u, String_HtmlImageCount(text));
  const char* sources[] = {"a.png", "b.png", "c.gif", "d/e.png"};
  for (uint32_t i = 1; i <= 4; ++i) {
    EXPECT_EQ(sources[i - 1], ZuvTest_Shown(String_HtmlImageAt(text, i)));
    // Positions count from 1 while find counts from 0. "a.png" follows 13 bytes of markup, so find
    // returns 13 and the expected position is 14.
    EXPECT_EQ(html.find(sources[i - 1]) + 1, String_HtmlImagePos(text, i));
  }
  // Image numbers start at 1, so 0 and 5 both lie outside the four images. The text lookup answers
  // null and the position lookup answers 0, which no real position can equal.
  EXPECT_TRUE(String_HtmlImageAt(text, 0).IsNull());
  EXPECT_TRUE(String_HtmlImageAt(text, 5).IsNull());
  EXPECT_EQ(0u, String_HtmlImagePos(text, 5));

  // The prefix goes directly behind the opening quote; the quote style, tag case and blanks of the
  // source stay as they were.
  std::string prefixed = ZuvTest_Shown(String_HtmlPrefixImages(text, Arg("http://h/")));
  EXPECT_THAT(prefixed, HasSubstr("<img src=\"http://h/a.png\"><IMG SRC='http://h/b.png'"));
  EXPECT_THAT(prefixed, HasSubstr("src = \"http://h/d/e.png\""));
  EXPECT_THAT(prefixed, HasSubstr("<div src=\"no\">"));
  // Comparing data pointers, not contents, shows that the input itself comes back when there is
  // nothing to insert, here and for text without images.
  EXPECT_EQ(text.data, String_HtmlPrefixImages(text, Arg("")).data);
  String plain = Arg("<p>no images</p>");
  EXPECT_EQ(plain.data, String_HtmlPrefixImages(plain, Arg("x")).data);
  // Each tag is 13 bytes and gains 20, so the result would need 33000. Here an oversized result is
  // null, unlike the plain text, which is cut.
  std::string many;
  for (int i = 0; i < 1000; ++i) many += "<img src='a'>";
  EXPECT_TRUE(String_HtmlPrefixImages(Arg(many), String::Fill('p', 20)).IsNull());   // 13000 + 20000 bytes
}

TEST_F(HtmlTest, TheBodyFallsIntoBlockAndTextSegments) {
  struct Case {
    const char* html;
    std::vector<std::pair<const char*, const char*>> segments;   // tag, content
  };
  // Text and inline elements between blocks are gathered into one segment reported as "p",
  // although no such tag is in the source. Blanks alone between two blocks make no segment, as
  // between the div and the ul, but blanks around real text are kept, as in " tail ".
  const Case cases[] = {
      {"<html><head><title>t</title></head><body>text<div id=1>d</div>more<p>q</p></body></html>",
       {{"p", "text"}, {"div id=1", "d"}, {"p", "more"}, {"p", "q"}}},
      {"<div>a</div>\n <ul><li>x</li></ul>", {{"div", "a"}, {"ul", "<li>x</li>"}}},
      {"<b>bold</b> <div>d</div><i>i</i>", {{"p", "<b>bold</b> "}, {"div", "d"}, {"p", "<i>i</i>"}}},
      {"<div>d</div> tail ", {{"div", "d"}, {"p", " tail "}}},
      {"just text", {{"p", "just text"}}},
      {"<pre>x</pre><hr><br>y", {{"pre", "x"}, {"hr", ""}, {"p", "<br>y"}}},
      // A slash in an unquoted value does not end the tag.
      {"<div><a href=http://h/x>l</a></div><p>q</p>", {{"div", "<a href=http://h/x>l</a>"}, {"p", "q"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.html);
    String text = Arg(c.html);
    // Fatal on a mismatch, because the numbered lookups below would otherwise compare the wrong
    // segments.
    ASSERT_EQ(c.segments.size(), String_HtmlTagCount(text));
    for (uint32_t n = 1; n <= c.segments.size(); ++n) {
      EXPECT_EQ(c.segments[n - 1].first, ZuvTest_Shown(String_HtmlTagAt(text, n))) << n;
      EXPECT_EQ(c.segments[n - 1].second, ZuvTest_Shown(String_HtmlContentAt(text, n))) << n;
    }
    EXPECT_TRUE(String_HtmlTagAt(text, 0).IsNull());
    EXPECT_TRUE(String_HtmlContentAt(text, static_cast<uint32_t>(c.segments.size() + 1)).IsNull());
  }
}

TEST_F(HtmlTest, TheParserBuildsATreeOfOffsetsAndWarnsOfBrokenMarkup) {
  // The header is measured without its angle brackets: it starts at offset 2 with the "d" of div
  // and covers the 10 bytes up to the closing quote, so the content starts at 13. Elements are
  // numbered in document order, div 0, br 1, span 2, and the sibling and child links hold these
  // numbers.
  const std::string html = "x<div id=\"a\">y<br/><span>s</p> z</div>";
  Html_Parser parser;
  parser.Init(html.data(), static_cast<uint32_t>(html.size()));
  parser.ParseAll();
  ASSERT_EQ(3u, parser.elements.size());
  const Html_Element& div = parser.elements[0];
  EXPECT_EQ(2u, div.namePosition);
  EXPECT_EQ(10u, div.headerLength);
  EXPECT_EQ("y<br/><span>s</p> z", html.substr(div.contentStart, div.contentLength));
  EXPECT_EQ(6u, div.closingLength);
  // False because "x" stands before the div. The span below reports true although nothing at all
  // separates it from the br, so the flag means that no visible text comes between.
  EXPECT_FALSE(div.whitespaceBefore);
  EXPECT_TRUE(div.trailingText);
  EXPECT_EQ(1, div.firstChild);
  EXPECT_EQ(2, div.lastChild);
  const Html_Element& br = parser.elements[1];
  EXPECT_EQ(0u, br.contentLength);
  EXPECT_EQ(2, br.nextSibling);
  const Html_Element& span = parser.elements[2];   // closed by </p>: the name is not compared
  EXPECT_EQ("s", html.substr(span.contentStart, span.contentLength));
  EXPECT_EQ(1, span.previousSibling);
  EXPECT_TRUE(span.whitespaceBefore);
  EXPECT_EQ(0, parser.rootFirst);
  // The markup ends with the div's closing tag, so no text follows the last root.
  EXPECT_TRUE(parser.rootTrailingText == false);

  struct Case {
    const char* html;
    const char* warning;
  };
  const Case broken[] = {
      {"<div>a</div></p>b", "Html_Parser trailing closing tag"},
      {"<div>a<span>b", "Html_Parser unexpected end of file"},
      {"<div>a</div", "Html_Parser - cannot parse closing tag"},
      {"a<div class='x>", "Html_Parser tag header without end"},
      {"<!-- never closed", "Html_Parser tag header without end"},
  };
  for (const Case& c : broken) {
    SCOPED_TRACE(c.html);
    // Emptied for each case, otherwise a message left by an earlier one could satisfy the match.
    ZuvTest_WriteFile(dir_.File("warnings.log"), "");
    // This name hides the table inside the loop body, which is harmless because the range loop has
    // already bound the table.
    Html_Parser broken;
    broken.Init(c.html, static_cast<uint32_t>(std::strlen(c.html)));
    broken.ParseAll();
    EXPECT_THAT(Warnings(), HasSubstr(std::string(" : ") + c.warning + "\n"));
  }
}

TEST_F(HtmlTest, XmlPathsDescendByNamePrefixes) {
  const std::string xml = "<?xml version=\"1.0\"?><a><x>no</x><bc>b&amp;c<d>deep</d></bc></a>";
  String text = Arg(xml);
  // The component "b" skips x and matches bc by its first letter. The result is the text of the
  // whole subtree, tags dropped and references decoded, so "b&amp;c" and "deep" run together.
  EXPECT_EQ("b&cdeep", ZuvTest_Shown(String_XmlPathContent(text, Arg("a/b"))));
  EXPECT_EQ("deep", ZuvTest_Shown(String_XmlPathContent(text, Arg("A/BC/d"))));
  ZuvTest_WriteFile(dir_.File("warnings.log"), "");
  EXPECT_TRUE(String_XmlPathContent(text, Arg("a/q")).IsNull());
  EXPECT_THAT(Warnings(), HasSubstr(" : Tag q not found\n"));
  // An empty component and a null path both give null; the message checked afterwards may come
  // from either call.
  EXPECT_TRUE(String_XmlPathContent(text, Arg("a//b")).IsNull());
  EXPECT_TRUE(String_XmlPathContent(text, String()).IsNull());
  EXPECT_THAT(Warnings(), HasSubstr(" : XML path with empty component\n"));
}

TEST_F(HtmlTest, TheDiffFindsTheChangedMiddleOfTwoRoots) {
  struct Case {
    const char* first;
    const char* second;
    Html_DiffResult expected;
  };
  // The expected numbers are the equal roots at the start, the roots of the first list left
  // between the equal start and the equal end, and the first count minus the second. In the first
  // case 3 roots less 1 leading and 1 trailing leave 1, and 3 - 4 is -1. The last case shows that
  // a changed attribute alone makes a root differ.
  const Case cases[] = {
      {"<p>a</p><p>b</p><p>c</p>", "<p>a</p><p>B</p><p>X</p><p>c</p>", {1, 1, -1}},
      {"<p>a</p><p>b</p>", "<p>a</p><p>b</p>", {2, 0, 0}},
      {"<p>a</p>", "<p>a</p><p>b</p><p>c</p>", {1, 0, -2}},   // the first list ends inside the leading run
      {"<p>a</p><p>a</p>", "<p>a</p>", {1, 1, 1}},
      {"<p>a</p><div>c</div>", "<p class=x>a</p><div>c</div>", {0, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first + std::string(" / ") + c.second);
    Html_Parser a;
    a.Init(c.first, static_cast<uint32_t>(std::strlen(c.first)));
    a.ParseAll();
    Html_Parser b;
    b.Init(c.second, static_cast<uint32_t>(std::strlen(c.second)));
    b.ParseAll();
    Html_DiffResult result = Html_Diff(a, b);
    EXPECT_EQ(c.expected.equalLeading, result.equalLeading);
    EXPECT_EQ(c.expected.firstChanged, result.firstChanged);
    EXPECT_EQ(c.expected.sizeDifference, result.sizeDifference);
  }
}

TEST_F(HtmlTest, RandomAndCutMarkupIsNeverReadPastItsEnd) {
  const std::string documents[] = {
      "<html><body>t<div a=\"x/y\" b='q'>d<img src=\"i.png\"><!-- c -->&amp;&thorn</div><p>p</p></body></html>",
      "<?xml version='1.0'?><r><a>1</a><b><c>&lt;2</c></b></r>",
  };
  // Only the reads matter here, so results are discarded. The segment loop goes one past the count
  // to cover the out-of-range answer, and the two paths fit one sample document each.
  auto exercise = [](String text) {
    AutoUnlocker frame;
    String_HtmlToPlainText(text);
    String_HtmlImageCount(text);
    String_HtmlImageAt(text, 1);
    String_HtmlImagePos(text, 1);
    String_HtmlPrefixImages(text, String::FromCString("p/"));
    uint32_t segments = String_HtmlTagCount(text);
    for (uint32_t n = 1; n <= segments + 1; ++n) {
      String_HtmlTagAt(text, n);
      String_HtmlContentAt(text, n);
    }
    String_XmlPathContent(text, String::FromCString("r/b/c"));
    String_XmlPathContent(text, String::FromCString("html/body/div"));
  };
  // The cut runs from 0 through the full size, so both the empty and the complete document are
  // included. The temporary text lives until the call returns.
  for (const std::string& document : documents)
    for (size_t cut = 0; cut <= document.size(); ++cut) exercise(ZuvTest_ExactText(document.substr(0, cut)).Get());
  // The fixed seed makes every run produce the same inputs, so a failure can be repeated.
  std::mt19937 random(21);
  const std::string alphabet = "<>/!-='\" &;abdimgprsvcy?xl\n\t";
  for (int round = 0; round < 2000; ++round) {
    std::string bytes(random() % 60, ' ');
    // Seven bytes in eight come from the markup alphabet, which makes tags and references likely;
    // the eighth may have any value.
    for (char& byte : bytes)
      byte = random() % 8 ? alphabet[random() % alphabet.size()] : static_cast<char>(random() % 256);
    exercise(ZuvTest_ExactText(bytes).Get());
  }
  // Deep nesting costs heap, not stack.
  std::string deep;
  // None of the 10000 tags is closed, so every level is still open when the 30000 bytes end.
  for (int i = 0; i < 10000; ++i) deep += "<b>";
  exercise(ZuvTest_ExactText(deep).Get());
}

}  // namespace
