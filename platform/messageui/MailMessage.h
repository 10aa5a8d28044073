#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Date.h"

namespace messageui {

// One outgoing e-mail, as the composer hands it to the transport.
struct MailMessage {
  std::string from;                     // a plain address (isPlainMailAddress)
  std::vector<std::string> toRecipients;  // plain addresses; duplicates allowed
  std::string subject;                  // UTF-8, any text
  std::string body;                     // UTF-8
  bool isHTML = true;
  foundation::Date date;
  std::string messageId;                // "<...@...>", or "" for none
};

// The message in Internet message format with CRLF line ends, ready for SMTP's DATA:
// From, To, Subject, Date, Message-ID (when set), MIME-Version 1.0, a text/html (or
// text/plain) UTF-8 body in base64 of 76-character lines. No line passes 78 characters,
// however long the subject or the recipient list. Control characters in the subject
// (CR, LF, tabs...) become blanks, so no text can start a header of its own; a subject
// that is not short printable ASCII is written as UTF-8 encoded words. The addresses
// must be plain already (the caller checks them); they are written as they stand.
std::string formatMailMessage(const MailMessage& message);

// The addresses once each, in their first order: the SMTP envelope's recipients.
std::vector<std::string> envelopeRecipients(const std::vector<std::string>& toRecipients);

// "Tue, 05 Mar 2030 14:07:09 +0000": `date` in UTC as an Internet message date.
std::string formatMailDate(foundation::Date date);

// A fresh "<random hex@domain of from>"; "" when no randomness could be had.
std::string makeMessageId(std::string_view from);

// Standard base64 of `bytes`, with CRLF after every `lineLength` characters (0: one line).
std::string base64Encode(std::string_view bytes, size_t lineLength = 0);

}  // namespace messageui
