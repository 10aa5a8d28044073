#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/coredata/ManagedObjectContext.h"
#include "platform/foundation/XMLParser.h"

namespace tallify {

class Currency;

// Reads a currency list in the ISO 4217 layout into Currency objects:
//
//   <ISO_CCY_CODES>
//     <ISO_CURRENCY><CURRENCY>Euro</CURRENCY><ALPHABETIC_CODE>EUR</ALPHABETIC_CODE>...
//
// Each "ISO_CURRENCY" inserts a Currency (name "" until read) into the context; at its end
// the entry is kept under its code, or deleted again when its code is empty, already
// read, or already held by the context from before the reading (so reading the list into
// a seeded store adds nothing). Texts are trimmed of white space and line breaks; text
// that arrives in pieces is joined. Other elements, their text and all attributes are
// ignored. Nothing is saved: the caller saves the context.
//
// One instance per reading; the fields are those the parser callbacks work on.
class CurrencyXmlParser : public foundation::XMLParserDelegate {
 public:
  using Currencies = std::map<std::string, std::shared_ptr<Currency>>;

  // Inserts into `context`; with no context nothing is inserted.
  explicit CurrencyXmlParser(coredata::ManagedObjectContext* context);

  // Reads the file at `url` into `context`. On success writes the console line
  // "No errors - currencies count : N" (N the number of codes kept) and answers every
  // kept code with its Currency (for a code the context held before, that one). No
  // path or an unreadable file: nothing, silently. A malformed list: the console line
  // "Error parsing document!" and nothing; the currencies inserted before the error
  // stay in the context.
  [[nodiscard]] static std::optional<Currencies> loadCurrencies(const std::optional<std::filesystem::path>& url,
                                                                coredata::ManagedObjectContext* context);

  // The entry being read, the entries kept so far by code, the text since the last end tag.
  std::shared_ptr<Currency> currency;
  Currencies currencies;
  std::optional<std::string> currentElementValue;

  void didStartElement(foundation::XMLParser& parser, const std::string& elementName,
                       const std::map<std::string, std::string>& attributes) override;
  void foundCharacters(foundation::XMLParser& parser, const std::string& characters) override;
  void didEndElement(foundation::XMLParser& parser, const std::string& elementName) override;

 private:
  coredata::ManagedObjectContext* context_;
  Currencies existing_;  // what the context held before the reading, by code
};

}  // namespace tallify
