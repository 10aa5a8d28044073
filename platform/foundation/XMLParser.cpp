/*
 * Runs expat over the stored bytes and turns its C callbacks into delegate calls. parse() resets
 * the per-run state, creates an expat parser whose user data points back at this object, installs
 * the Callbacks handlers and feeds the document in pieces. While it runs, expat_ holds the live
 * parser, so abortParsing() and the position getters can reach it; afterwards the last position is
 * kept in line_ and column_. A failure becomes one Error, chosen by whether an entity declaration
 * was refused, the delegate aborted, or expat found the input malformed, and the delegate hears it
 * through parseErrorOccurred.
 */
#include "platform/foundation/XMLParser.h"

#include <expat.h>

#include <algorithm>
#include <memory>

namespace foundation {

// expat's C callbacks, forwarding to the parser's delegate. After a stop nothing more is
// forwarded: expat may still deliver an event it had already decoded.
struct XMLParser::Callbacks {
  static XMLParser& parserOf(void* userData) { return *static_cast<XMLParser*>(userData); }

  static void startElement(void* userData, const XML_Char* name, const XML_Char** attributes) {
    XMLParser& parser = parserOf(userData);
    if (parser.stopped_ || !parser.delegate_) return;
    std::map<std::string, std::string> byName;
    // expat passes attributes as name/value pairs ending at a null name; a repeated name keeps its
    // last value.
    for (const XML_Char** pair = attributes; pair && pair[0]; pair += 2) {
      byName.insert_or_assign(pair[0], pair[1]);
    }
    parser.delegate_->didStartElement(parser, name, byName);
  }

  static void endElement(void* userData, const XML_Char* name) {
    XMLParser& parser = parserOf(userData);
    if (parser.stopped_ || !parser.delegate_) return;
    parser.delegate_->didEndElement(parser, name);
  }

  static void characters(void* userData, const XML_Char* text, int length) {
    XMLParser& parser = parserOf(userData);
    if (parser.stopped_ || !parser.delegate_) return;
    parser.delegate_->foundCharacters(parser, std::string(text, static_cast<size_t>(length)));
  }

  // Runs for any entity declaration, with or without a delegate, and stops the parse for good
  // (XML_FALSE: not resumable); the flags let parse() report the refusal instead of expat's
  // generic abort.
  static void entityDeclaration(void* userData, const XML_Char*, int, const XML_Char*, int,
                                const XML_Char*, const XML_Char*, const XML_Char*,
                                const XML_Char*) {
    XMLParser& parser = parserOf(userData);
    parser.refusedEntity_ = true;
    parser.stopped_ = true;
    XML_StopParser(static_cast<XML_Parser>(parser.expat_), XML_FALSE);
  }
};

bool XMLParser::parse() {
  error_.reset();
  stopped_ = aborted_ = refusedEntity_ = false;
  line_ = column_ = 0;

  // No encoding given: the document's declaration (or UTF-8) decides; the callbacks
  // always get UTF-8. No namespace processing.
  std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> expat(XML_ParserCreate(nullptr),
                                                                     &XML_ParserFree);
  if (!expat) {
    error_ = Error{kXMLParserErrorDomain, XML_ERROR_NO_MEMORY, "Cannot create the XML parser", {}};
    if (delegate_) delegate_->parseErrorOccurred(*this, *error_);
    return false;
  }
  XML_SetUserData(expat.get(), this);
  XML_SetElementHandler(expat.get(), &Callbacks::startElement, &Callbacks::endElement);
  XML_SetCharacterDataHandler(expat.get(), &Callbacks::characters);
  XML_SetEntityDeclHandler(expat.get(), &Callbacks::entityDeclaration);
  // Parameter entities and an external DTD subset are never read, so nothing is loaded from
  // outside the given bytes.
  XML_SetParamEntityParsing(expat.get(), XML_PARAM_ENTITY_PARSING_NEVER);
  // Set only once the handlers are in place; abortParsing() and the getters treat a non-null
  // expat_ as "parse() is running".
  expat_ = expat.get();

  // expat takes an int length; feed large documents in pieces.
  constexpr size_t kChunk = size_t{1} << 30;
  size_t offset = 0;
  XML_Status status = XML_STATUS_OK;
  // A do-while, so an empty document still gets one final call and expat can report it. Example:
  // 2^30 + 5 bytes go as 2^30 bytes (not final), then 5 bytes (final).
  do {
    size_t length = std::min(kChunk, data_.size() - offset);
    bool last = offset + length == data_.size();
    status = XML_Parse(expat.get(), data_.data() + offset, static_cast<int>(length),
                       last ? XML_TRUE : XML_FALSE);
    offset += length;
  } while (status == XML_STATUS_OK && offset < data_.size());

  // Read before the parser is freed; expat counts columns from 0, hence the +1.
  line_ = static_cast<int64_t>(XML_GetCurrentLineNumber(expat.get()));
  column_ = static_cast<int64_t>(XML_GetCurrentColumnNumber(expat.get())) + 1;
  expat_ = nullptr;
  if (status == XML_STATUS_OK) return true;

  std::string where = "line " + std::to_string(line_) + ", column " + std::to_string(column_);
  std::map<std::string, std::string> userInfo{{"line", std::to_string(line_)},
                                              {"column", std::to_string(column_)}};
  // The refusal is checked first because stopping the parser makes expat's own error code the
  // abort code, which would hide the reason.
  if (refusedEntity_) {
    error_ = Error{kXMLParserErrorDomain, kXMLParserEntityDeclarationRefusedError,
                   where + ": entity declarations are not allowed", userInfo};
  } else if (aborted_) {
    error_ = Error{kXMLParserErrorDomain, kXMLParserDelegateAbortedParseError,
                   where + ": parsing aborted by the delegate", userInfo};
  } else {
    XML_Error code = XML_GetErrorCode(expat.get());
    error_ = Error{kXMLParserErrorDomain, static_cast<int64_t>(code),
                   where + ": " + XML_ErrorString(code), userInfo};
  }
  stopped_ = true;
  if (delegate_) delegate_->parseErrorOccurred(*this, *error_);
  return false;
}

void XMLParser::abortParsing() {
  // Outside parse() expat_ is null, and a second call after a stop does nothing.
  if (!expat_ || stopped_) return;
  aborted_ = stopped_ = true;
  XML_StopParser(static_cast<XML_Parser>(expat_), XML_FALSE);
}

int64_t XMLParser::lineNumber() const {
  if (expat_)
    return static_cast<int64_t>(XML_GetCurrentLineNumber(static_cast<XML_Parser>(expat_)));
  // Before any parse() this is 0; afterwards, where the last run stopped.
  return line_;
}

int64_t XMLParser::columnNumber() const {
  if (expat_) {
    return static_cast<int64_t>(XML_GetCurrentColumnNumber(static_cast<XML_Parser>(expat_))) + 1;
  }
  return column_;
}

}  // namespace foundation
