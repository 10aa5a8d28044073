/*
 * Turns a MailMessage into header lines and a base64 body for SMTP's DATA, and supplies the
 * helpers send() uses: dates, message IDs, de-duplicated envelope recipients and base64. Header
 * helpers keep each line within 78 characters. The subject loses its control characters and is
 * then written as it is or as folded UTF-8 encoded words, and the To list folds after commas. The
 * body is always base64 in 76-character lines, so its text never needs escaping.
 */
#include "platform/messageui/MailMessage.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <ctime>
#include <set>

#include "platform/foundation/Hex.h"
#include "platform/security/RandomSource.h"

namespace messageui {

namespace {

constexpr std::string_view kCRLF = "\r\n";

// Blanks in place of control characters, so a header value stays on its own line.
std::string withoutControls(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    auto byte = static_cast<unsigned char>(c);
    // Bytes below 0x20 include CR, LF and tab; 0x7f is DEL.
    if (byte < 0x20 || byte == 0x7f) c = ' ';
  }
  return out;
}

bool isShortPrintableASCII(std::string_view text) {
  if (text.size() > 66) return false;  // "Subject: " + text within 78 characters
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte > 0x7e) return false;
  }
  // A subject holding "=?" is encoded even when short, so readers cannot take it for an encoded
  // word.
  return text.find("=?") == std::string_view::npos;
}

// The length of the UTF-8 character starting with `lead` (1 for a stray byte).
size_t characterLength(unsigned char lead) {
  // E.g. lead 0xe2 gives 3 and 0xc3 gives 2; continuation bytes, 0xc0, 0xc1 and 0xf5 up count as
  // 1.
  if (lead >= 0xf0 && lead <= 0xf4) return 4;
  if (lead >= 0xe0) return lead <= 0xef ? 3 : 1;
  if (lead >= 0xc2) return 2;
  return 1;
}

// "=?UTF-8?B?...?=" words of at most 39 bytes of text each (64 characters written), never
// splitting a character, folded onto continuation lines.
std::string encodedWords(std::string_view text) {
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = at;
    while (end < text.size()) {
      size_t length = characterLength(static_cast<unsigned char>(text[end]));
      // A character cut off at the end of the text takes only the bytes that remain.
      if (end + length > text.size()) length = text.size() - end;
      // 39 bytes give 52 base64 characters; with the 12 of "=?UTF-8?B?" and "?=" that is 64
      // written. A character that would pass 39 starts the next word.
      if (end + length - at > 39) break;
      end += length;
    }
    // Each word after the first goes on a continuation line: CRLF then a blank.
    if (!out.empty()) out.append(kCRLF).append(" ");
    out.append("=?UTF-8?B?").append(base64Encode(text.substr(at, end - at))).append("?=");
    at = end;
  }
  return out;
}

std::string subjectValue(std::string_view subject) {
  std::string clean = withoutControls(subject);
  if (isShortPrintableASCII(clean)) return clean;
  return encodedWords(clean);
}

// "a@x.org, b@y.org" with a fold after a comma wherever the line would pass 78.
std::string addressList(const std::vector<std::string>& addresses, size_t firstLineUsed) {
  std::string out;
  size_t lineLength = firstLineUsed;
  for (size_t i = 0; i < addresses.size(); ++i) {
    const std::string& address = addresses[i];
    if (i > 0) {
      out.append(",");
      ++lineLength;
      // Looks ahead at the blank, the address and one more character; past 78 the list breaks
      // after the comma, and the next line starts with the blank.
      if (lineLength + 1 + address.size() + 1 > 78) {
        out.append(kCRLF);
        lineLength = 0;
      }
      out.append(" ");
      ++lineLength;
    }
    out.append(address);
    lineLength += address.size();
  }
  return out;
}

}  // namespace

std::string base64Encode(std::string_view bytes, size_t lineLength) {
  // One line first. OpenSSL takes an int length, so long input goes in pieces whose sizes
  // are multiples of 3: they join without padding in between.
  constexpr size_t kPiece = size_t{3} << 20;
  // Every 3 input bytes become 4 characters, rounded up, plus one byte for the NUL the encoder
  // writes.
  std::string line((bytes.size() + 2) / 3 * 4 + 1, '\0');  // the encoder ends with a NUL
  size_t written = 0;
  for (size_t at = 0; at < bytes.size(); at += kPiece) {
    const size_t length = std::min(kPiece, bytes.size() - at);
    // `written` grows by the characters each call returns, not counting its NUL, so the next piece
    // starts over that NUL.
    written += static_cast<size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(line.data() + written),
                                                   reinterpret_cast<const unsigned char*>(bytes.data() + at),
                                                   static_cast<int>(length)));
  }
  line.resize(written);
  // A line that already fits, or lineLength 0, is returned unfolded.
  if (lineLength == 0 || line.size() <= lineLength) return line;
  std::string out;
  out.reserve(line.size() + line.size() / lineLength * kCRLF.size());
  for (size_t at = 0; at < line.size(); at += lineLength) {
    if (at > 0) out.append(kCRLF);
    out.append(line, at, lineLength);
  }
  return out;
}

std::string formatMailDate(foundation::Date date) {
  auto seconds = static_cast<std::time_t>(date.timeIntervalSince1970());
  std::tm utc{};
  if (!::gmtime_r(&seconds, &utc)) utc = std::tm{};
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::array<char, 64> text{};
  // The % 7 and % 12 keep the indexes within the day and month tables.
  std::snprintf(text.data(), text.size(), "%s, %02d %s %04d %02d:%02d:%02d +0000", kDays[utc.tm_wday % 7], utc.tm_mday,
                kMonths[utc.tm_mon % 12], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
  return text.data();
}

std::string makeMessageId(std::string_view from) {
  std::array<uint8_t, 16> bytes{};
  // Without 16 random bytes no ID is made, and the caller gets "".
  if (!security::RandomSource::current()->fillBytes(bytes)) return "";
  size_t at = from.rfind('@');
  // rfind takes the part after the last "@"; a sender without one falls back to "localhost".
  std::string_view domain = at == std::string_view::npos ? std::string_view("localhost") : from.substr(at + 1);
  return "<" + foundation::hexEncode(bytes, foundation::HexCase::Lower) + "@" + std::string(domain) + ">";
}

std::vector<std::string> envelopeRecipients(const std::vector<std::string>& toRecipients) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const auto& address : toRecipients) {
    // insert reports true only for an address not seen before, which keeps the first order.
    if (seen.insert(address).second) out.push_back(address);
  }
  return out;
}

std::string formatMailMessage(const MailMessage& message) {
  std::string out;
  out.reserve(message.body.size() * 4 / 3 + message.body.size() / 38 + 1024);
  auto header = [&](std::string_view name, std::string_view value) {
    out.append(name).append(": ").append(value).append(kCRLF);
  };
  header("From", message.from);
  // 4 is the length of "To: ", so the first fold counts the header name too.
  header("To", addressList(message.toRecipients, 4));
  header("Subject", subjectValue(message.subject));
  header("Date", formatMailDate(message.date));
  if (!message.messageId.empty()) header("Message-ID", message.messageId);
  header("MIME-Version", "1.0");
  header("Content-Type", message.isHTML ? "text/html; charset=UTF-8" : "text/plain; charset=UTF-8");
  header("Content-Transfer-Encoding", "base64");
  // The blank line ends the headers; the body follows it.
  out.append(kCRLF);
  out.append(base64Encode(message.body, 76));
  out.append(kCRLF);
  return out;
}

}  // namespace messageui
