/*
 * Drives XMLParser through a Recorder delegate that turns each callback into one string, so a
 * whole parse compares as one vector. joined() merges runs of text events, because the parser may
 * deliver one stretch of text in several foundCharacters calls. The tests cover entity and CDATA
 * handling, whitespace text, stopping at the first error with its line, refusing entity
 * declarations, and a delegate abort followed by a fresh parse of the same parser.
 */
#include "platform/foundation/XMLParser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace foundation {
namespace {

// Writes every callback as a line: "<name k=v>", "</name>", "'text'", "error: code".
class Recorder : public XMLParserDelegate {
 public:
  // Attributes arrive in a std::map, so they print in key order; that is why the expected line
  // reads "a=1&2 ns:b=x xmlns:ns=urn:n". Calling abortParsing from inside this callback is how
  // DelegateCanAbort stops at a chosen element.
  void didStartElement(XMLParser& parser, const std::string& name,
                       const std::map<std::string, std::string>& attributes) override {
    std::string line = "<" + name;
    for (const auto& [key, value] : attributes) line += " " + key + "=" + value;
    events.push_back(line + ">");
    if (name == abortAt) parser.abortParsing();
  }
  void didEndElement(XMLParser&, const std::string& name) override {
    events.push_back("</" + name + ">");
  }
  void foundCharacters(XMLParser&, const std::string& text) override {
    events.push_back("'" + text + "'");
  }
  void parseErrorOccurred(XMLParser&, const Error& error) override {
    events.push_back("error: " + std::to_string(error.code));
  }

  // The events with consecutive text pieces joined, as a reader collecting text sees them.
  std::vector<std::string> joined() const {
    std::vector<std::string> out;
    for (const auto& event : events) {
      // A text event starts with a quote. When the previous output is also text, its closing quote
      // is dropped and this piece is appended without its opening quote, so "'ab'" then "'c'"
      // becomes "'abc'".
      bool text = event.front() == '\'';
      if (text && !out.empty() && out.back().front() == '\'') {
        out.back().pop_back();
        out.back() += event.substr(1);
      } else {
        out.push_back(event);
      }
    }
    return out;
  }

  // Every callback in arrival order, before any joining.
  std::vector<std::string> events;
  // The element name at whose start didStartElement calls abortParsing.
  std::string abortAt;
};

// Builds a fresh parser for each document and returns what parse() reports.
bool parse(const std::string& document, Recorder& recorder) {
  XMLParser parser(document);
  parser.setDelegate(&recorder);
  return parser.parse();
}

TEST(XMLParserTest, DecodesEntitiesAndSkipsCommentsAndInstructions) {
  Recorder recorder;
  const char* document =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!-- a comment --><r a=\"1&amp;2\" ns:b=\"x\" xmlns:ns=\"urn:n\">"
      "<x>&lt;&gt;&amp;&apos;&quot;&#65;&#x42;&#x20AC;</x><?app ignored?>"
      "<y><![CDATA[<raw> &amp;]]></y><e/></r>";
  // The prolog, comment and processing instruction yield no events. Entities are decoded,
  // including decimal &#65; to A and hex &#x20AC; to E2 82 AC. CDATA passes through raw, keeping
  // &amp;. The empty element <e/> gives both a start and an end.
  ASSERT_TRUE(parse(document, recorder));
  EXPECT_EQ(
      recorder.joined(),
      (std::vector<std::string>{"<r a=1&2 ns:b=x xmlns:ns=urn:n>", "<x>", "'<>&'\"AB\xE2\x82\xAC'",
                                "</x>", "<y>", "'<raw> &amp;'", "</y>", "<e>", "</e>", "</r>"}));
}

TEST(XMLParserTest, DeliversWhiteSpaceAndTextInPieces) {
  Recorder recorder;
  // Whitespace-only text between elements is delivered, not dropped.
  ASSERT_TRUE(parse(
      "<ISO_CCY_CODES>\n  <CURRENCY>\n    Euro &amp;\n    more\n  </CURRENCY>\n</ISO_CCY_CODES>",
      recorder));
  EXPECT_EQ(recorder.joined(),
            (std::vector<std::string>{"<ISO_CCY_CODES>", "'\n  '", "<CURRENCY>",
                                      "'\n    Euro &\n    more\n  '", "</CURRENCY>", "'\n'",
                                      "</ISO_CCY_CODES>"}));
  auto textEvents = [](const std::vector<std::string>& events) {
    return std::count_if(events.begin(), events.end(), [](auto& e) { return e.front() == '\''; });
  };
  // More text events before joining than after proves at least one run of text came in more than
  // one callback.
  EXPECT_GT(textEvents(recorder.events), textEvents(recorder.joined()))
      << "the currency text came in several pieces";
}

TEST(XMLParserTest, StopsAtTheFirstErrorAfterReportingWhatCameBefore) {
  Recorder recorder;
  XMLParser parser(std::string("<a><b>text</b>\n<c>more</a><d/>"));
  parser.setDelegate(&recorder);
  EXPECT_FALSE(parser.parse());
  ASSERT_TRUE(parser.parserError());
  EXPECT_EQ(recorder.joined(),
            (std::vector<std::string>{"<a>", "<b>", "'text'", "</b>", "'\n'", "<c>", "'more'",
                                      "error: " + std::to_string(parser.parserError()->code)}));
  EXPECT_EQ(parser.parserError()->domain, kXMLParserErrorDomain);
  EXPECT_EQ(parser.lineNumber(), 2);
  EXPECT_NE(parser.parserError()->localizedDescription.find("line 2"), std::string::npos);

  // Empty input, an unclosed element, a mismatched close, text with no element, and an undefined
  // entity must each end with an error event.
  for (const char* broken : {"", "<a>", "<a></b>", "text only", "<a>&undefined;</a>"}) {
    Recorder quiet;
    EXPECT_FALSE(parse(broken, quiet)) << broken;
    EXPECT_EQ(quiet.events.back().substr(0, 6), "error:") << broken;
  }
}

TEST(XMLParserTest, RefusesEntityDeclarationsSoNothingExpands) {
  // Each entity is ten of the previous one: &j; would be ten billion characters.
  std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\">";
  // Entity a is 10 characters and each later one is ten of the previous, so b is 100 and j is
  // 10^10.
  for (char name = 'b'; name <= 'j'; ++name) {
    std::string previous = std::string("&") + static_cast<char>(name - 1) + ";";
    laughs += std::string("<!ENTITY ") + name + " \"";
    for (int i = 0; i < 10; ++i) laughs += previous;
    laughs += "\">";
  }
  laughs += "]><r>&j;</r>";
  Recorder recorder;
  EXPECT_FALSE(parse(laughs, recorder));
  // The refusal is the only event: not even <r> is reported.
  EXPECT_EQ(recorder.events,
            (std::vector<std::string>{"error: " +
                                      std::to_string(kXMLParserEntityDeclarationRefusedError)}));

  // A DOCTYPE without entities is fine.
  Recorder plain;
  // A DOCTYPE with only an external identifier and no declarations parses normally.
  EXPECT_TRUE(parse("<!DOCTYPE r SYSTEM \"r.dtd\"><r>x</r>", plain));
  EXPECT_EQ(plain.joined(), (std::vector<std::string>{"<r>", "'x'", "</r>"}));
}

TEST(XMLParserTest, DelegateCanAbort) {
  Recorder recorder;
  recorder.abortAt = "b";
  XMLParser parser(std::string("<a><b>never seen</b></a>"));
  parser.setDelegate(&recorder);
  EXPECT_FALSE(parser.parse());
  // The abort at <b> ends the events there, so "never seen" and both end tags are not delivered.
  EXPECT_EQ(recorder.events,
            (std::vector<std::string>{
                "<a>", "<b>", "error: " + std::to_string(kXMLParserDelegateAbortedParseError)}));
  EXPECT_EQ(parser.parserError()->code, kXMLParserDelegateAbortedParseError);

  // Parsing again starts over.
  recorder.events.clear();
  recorder.abortAt.clear();
  // The second parse clears the earlier error and delivers all 5 events: <a>, <b>, the text, </b>
  // and </a>.
  EXPECT_TRUE(parser.parse());
  EXPECT_EQ(parser.parserError(), std::nullopt);
  EXPECT_EQ(recorder.joined().size(), 5u);
}

}  // namespace
}  // namespace foundation
