#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>

#include "platform/base/Error.h"

namespace foundation {

inline constexpr const char* kXMLParserErrorDomain = "XMLParserErrorDomain";
// The code of the error reported after the delegate called abortParsing().
inline constexpr int64_t kXMLParserDelegateAbortedParseError = 512;
// The code of the error for a document that declares entities (see XMLParser).
inline constexpr int64_t kXMLParserEntityDeclarationRefusedError = 513;

class XMLParser;

// What an XMLParser tells as it reads. Every method has an empty default, so a delegate
// implements only what it needs. Callbacks arrive on the thread that called parse().
class XMLParserDelegate {
 public:
  virtual ~XMLParserDelegate() = default;

  // A start tag. `attributes` by name; the element and attribute names are taken as
  // written (no namespace processing: "a:b" stays "a:b").
  virtual void didStartElement(XMLParser& /*parser*/, const std::string& /*elementName*/,
                               const std::map<std::string, std::string>& /*attributes*/) {}
  // An end tag (also sent right after didStartElement for an empty element "<a/>").
  virtual void didEndElement(XMLParser& /*parser*/, const std::string& /*elementName*/) {}
  // A piece of text, in UTF-8. The text of one element may come in several pieces (at
  // line breaks, around entities, at buffer boundaries): join them. White space between
  // elements comes too, and so does the content of CDATA sections (as plain text).
  virtual void foundCharacters(XMLParser& /*parser*/, const std::string& /*characters*/) {}
  // The document is malformed or was refused or aborted; nothing is delivered after this.
  virtual void parseErrorOccurred(XMLParser& /*parser*/, const Error& /*parseError*/) {}
};

// An event-driven XML reader over expat, the platform's NSXMLParser: parse() walks the
// document once and calls the delegate for each start tag, end tag and piece of text,
// in document order. It stops at the first error, after every callback for what came
// before it. Comments and processing instructions are skipped. The five named entities
// (&lt; &gt; &amp; &apos; &quot;) and numeric character references are decoded.
//
// Safety: nothing is ever loaded from outside the bytes given. A document whose DTD
// declares entities is refused (kXMLParserEntityDeclarationRefusedError), so entity
// expansion cannot blow up ("billion laughs"); a DOCTYPE without entity declarations is
// accepted and otherwise ignored.
//
// Not thread-safe: use one parser from one thread at a time.
class XMLParser {
 public:
  // The parser keeps its own copy of the document bytes.
  explicit XMLParser(std::string data) : data_(std::move(data)) {}
  explicit XMLParser(std::span<const uint8_t> data)
      : data_(reinterpret_cast<const char*>(data.data()), data.size()) {}
  XMLParser(const XMLParser&) = delete;
  XMLParser& operator=(const XMLParser&) = delete;

  // Not owned: the delegate must stay alive while parse() runs. May be null (the
  // document is then only checked).
  void setDelegate(XMLParserDelegate* delegate) { delegate_ = delegate; }
  XMLParserDelegate* delegate() const { return delegate_; }

  // Reads the whole document. True when it is well-formed and nobody aborted; false
  // otherwise, after telling the delegate parseErrorOccurred. May be called again, which
  // reads the document again from the start.
  [[nodiscard]] bool parse();

  // From inside a callback: stop after it returns; parse() then fails with
  // kXMLParserDelegateAbortedParseError. Does nothing outside parse().
  void abortParsing();

  // The error of the last parse(), if it failed.
  const std::optional<Error>& parserError() const { return error_; }
  // Where the parser is (during a callback) or stopped (after parse()): line from 1,
  // column from 1.
  int64_t lineNumber() const;
  int64_t columnNumber() const;

 private:
  struct Callbacks;
  friend struct Callbacks;

  std::string data_;
  XMLParserDelegate* delegate_ = nullptr;
  void* expat_ = nullptr;  // the expat parser while parse() runs
  bool stopped_ = false;
  bool aborted_ = false;
  bool refusedEntity_ = false;
  std::optional<Error> error_;
  int64_t line_ = 0;
  int64_t column_ = 0;
};

}  // namespace foundation
