/*
 * Loads an ISO-style currency list into a context through the platform XML parser's callbacks. The
 * constructor indexes the context's existing currencies by non-empty code. loadCurrencies reads
 * the file, runs the parser with a fresh reader as its delegate, and returns the codes kept.
 * During parsing, didStartElement creates one Currency per ISO_CURRENCY and foundCharacters
 * gathers text. didEndElement stores the trimmed name or code on the current currency and, at the
 * end of an entry, keeps it, swaps it for an existing one, or deletes it.
 */
#include "model/CurrencyXmlParser.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "model/Currency.h"
#include "platform/console/Console.h"
#include "platform/foundation/FileManager.h"

namespace tallify {

namespace {

// U+0085 counts as a line break in addition to what ICU calls white space.
bool isSpaceOrLineBreak(UChar32 c) { return u_isUWhiteSpace(c) || c == 0x85; }

// The text without white space and line breaks at either end.
std::string trimmed(const std::string& text) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  int32_t length = static_cast<int32_t>(text.size());
  int32_t begin = 0, end = length;
  // Advances one code point at a time. For ill-formed bytes U8_NEXT yields a negative value, which
  // is not space, so trimming stops there.
  while (begin < length) {
    int32_t next = begin;
    UChar32 c;
    U8_NEXT(s, next, length, c);
    if (!isSpaceOrLineBreak(c)) break;
    begin = next;
  }
  // Walks back no further than `begin`, so a text made only of white space ends with begin equal
  // to end and gives "".
  while (end > begin) {
    int32_t previous = end;
    UChar32 c;
    U8_PREV(s, begin, previous, c);
    if (!isSpaceOrLineBreak(c)) break;
    end = previous;
  }
  return text.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin));
}

}  // namespace

CurrencyXmlParser::CurrencyXmlParser(coredata::ManagedObjectContext* context) : context_(context) {
  if (!context_) return;
  for (auto& c : context_->fetch<Currency>(Currency::fetchRequest())) {
    // try_emplace keeps the first currency when the store holds duplicate codes; currencies
    // without a code are not indexed.
    if (auto code = c->shortName(); code && !code->empty()) existing_.try_emplace(*code, c);
  }
}

std::optional<CurrencyXmlParser::Currencies> CurrencyXmlParser::loadCurrencies(
    const std::optional<std::filesystem::path>& url, coredata::ManagedObjectContext* context) {
  if (!url || url->empty()) return std::nullopt;
  auto bytes = foundation::FileManager::contentsAtPath(*url);
  if (!bytes) return std::nullopt;
  foundation::XMLParser parser(*bytes);
  CurrencyXmlParser reader(context);
  reader.currencies.clear();
  parser.setDelegate(&reader);
  if (!parser.parse()) {
    console::writeLine(console::Channel::StandardOutput, "Error parsing document!");
    return std::nullopt;
  }
  console::writeLine(console::Channel::StandardOutput,
                     "No errors - currencies count : " + std::to_string(reader.currencies.size()));
  return std::move(reader.currencies);
}

void CurrencyXmlParser::didStartElement(foundation::XMLParser&, const std::string& elementName,
                                        const std::map<std::string, std::string>&) {
  if (elementName != "ISO_CURRENCY") return;
  currency = Currency::initWithContext(context_);
  // The name starts as "", so an entry without a CURRENCY element still gets a present, empty
  // name.
  if (currency) currency->setName(std::string());
}

void CurrencyXmlParser::foundCharacters(foundation::XMLParser&, const std::string& characters) {
  if (!currentElementValue || currentElementValue->empty()) {
    currentElementValue = characters;
  } else {
    *currentElementValue += characters;
  }
}

void CurrencyXmlParser::didEndElement(foundation::XMLParser&, const std::string& elementName) {
  if (elementName == "ISO_CCY_CODES") return;
  if (elementName == "ISO_CURRENCY") {
    if (currency) {
      std::string code = currency->shortName().value_or("");
      // An empty code, or a code already read in this file, deletes the new object: with two EUR
      // entries the first stays and the second is dropped.
      if (currencies.count(code) || code.empty()) {
        context_->deleteObject(currency.get());
      } else if (auto it = existing_.find(code); it != existing_.end()) {
        context_->deleteObject(currency.get());
        currencies[code] = it->second;
      } else {
        currencies[code] = currency;
      }
    }
    currency.reset();
  } else if (elementName == "CURRENCY" || elementName == "ALPHABETIC_CODE") {
    // Text outside an entry has no currency to go to and is ignored. An end tag with no text
    // before it leaves the field unchanged.
    if (currentElementValue && currency) {
      std::string text = trimmed(*currentElementValue);
      if (elementName == "CURRENCY") {
        currency->setName(std::move(text));
      } else {
        currency->setShortName(std::move(text));
      }
    }
  }
  // The buffer is cleared after every other end tag, so one element's text never runs into the
  // next element's value.
  currentElementValue.reset();
}

}  // namespace tallify
