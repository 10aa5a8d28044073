/*
 * Runs vCard text through VCardReader::read and compares the result with an expected list, where
 * describe turns each card into one string and a failed read becomes a single error entry. The
 * cases cover the 2.1, 3.0 and 4.0 forms, quoted-printable values and character sets, folded
 * lines, escapes, dropped control characters, errors that name their line, and a cap on the size
 * of the whole file.
 */
#include "platform/contacts/VCardReader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using contacts::CNContact;
using contacts::VCardReader;

// A contact written as "given|family|org|email,email".
std::string describe(const CNContact& c) {
  std::string emails;
  // The comma goes before every address but the first, so one address adds no comma and none
  // leaves the last field empty.
  for (const auto& e : c.emailAddresses) emails += (emails.empty() ? "" : ",") + e.value;
  return c.givenName + "|" + c.familyName + "|" + c.organizationName + "|" + emails;
}

std::vector<std::string> read(const std::string& bytes) {
  foundation::Error error;
  auto contacts = VCardReader::read(bytes, &error);
  // A failed read becomes a one-element list holding the error text, so success and failure cases
  // are compared the same way.
  if (!contacts) return {"error: " + error.localizedDescription};
  std::vector<std::string> out;
  for (const auto& c : *contacts) out.push_back(describe(c));
  return out;
}

// One input with its expected reading: one describe string per card in file order, or a single
// "error: ..." entry.
struct ReadCase {
  const char* what;
  std::string bytes;
  std::vector<std::string> contacts;
};

TEST(VCardReaderTest, ReadsTheNameOrganizationAndEmailsOfEveryCard) {
  using namespace std::string_literals;
  // A value of 900 × 1024 bytes, so the case shows a very long property skipped whole while the
  // file still reads successfully and so stays within kMaxFileSize.
  const std::string photo(900 * 1024, 'A');
  // The case with a NUL ends in the s suffix so its std::string keeps every byte past the NUL; a
  // plain char literal would stop at it.
  const std::vector<ReadCase> cases = {
      {"3.0 with N, FN and two e-mails",
       "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Berg;Anna;;;\r\nFN:Anna Berg\r\nEMAIL;TYPE=HOME:anna@example.org\r\n"
       "EMAIL;TYPE=\"work,pref\":a.berg@example.com\r\nEND:VCARD\r\n",
       {"Anna|Berg||anna@example.org,a.berg@example.com"}},
      {"2.1 quoted-printable UTF-8",
       "BEGIN:VCARD\nVERSION:2.1\nN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:M=C3=BCller;Zo=C3=AB\nEND:VCARD\n",
       {"Zoë|Müller||"}},
      {"2.1 quoted-printable ISO-8859-1 with bare words",
       "BEGIN:VCARD\nVERSION:2.1\nN;CHARSET=ISO-8859-1;QUOTED-PRINTABLE:M=FCller;Hans\nEMAIL;INTERNET;HOME:h@x.de\n"
       "END:VCARD\n",
       {"Hans|Müller||h@x.de"}},
      {"Windows-1252 without quoted-printable", "BEGIN:VCARD\nN;CHARSET=windows-1252:\x80uro;Jo\nEND:VCARD\n",
       {"Jo|€uro||"}},
      {"a quoted-printable soft line break",
       "BEGIN:VCARD\r\nVERSION:2.1\r\nFN;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:Zo=C3=AB M=\r\n=C3=BCller\r\nEND:VCARD\r\n",
       {"Zoë Müller|||"}},
      {"4.0 with FN only", "BEGIN:VCARD\nVERSION:4.0\nFN:Carla\nEND:VCARD\n", {"Carla|||"}},
      {"FN equal to the organization stays out of the name",
       "BEGIN:VCARD\nVERSION:3.0\nN:;;;;\nFN:Acme Ltd\nORG:Acme Ltd\nEND:VCARD\n", {"||Acme Ltd|"}},
      {"folds with CRLF and a blank, LF and a tab",
       "BEGIN:VCARD\r\nFN:Anna\r\n  Berg\r\nEMAIL:anna@exa\n\tmple.org\nEND:VCARD\n", {"Anna Berg|||anna@example.org"}},
      {"CR line ends", "BEGIN:VCARD\rFN:Dora\rEND:VCARD\r", {"Dora|||"}},
      {"a group prefix", "BEGIN:VCARD\nFN:Emil\nitem1.EMAIL;type=INTERNET:emil@example.org\nEND:VCARD\n",
       {"Emil|||emil@example.org"}},
      {"escapes in ORG and N",
       "BEGIN:VCARD\nN:O\\;Neil;Pat\\, Jr\\\\;;\nORG:Smith\\, Jones\\;Sales;Unit\nFN:x\\ny\nEND:VCARD\n",
       {"Pat, Jr\\|O;Neil|Smith, Jones;Sales|"}},
      {"lower-case names", "begin:vcard\nversion:3.0\nn:Berg;Bert\nemail:bert@example.org\nend:vcard\n",
       {"Bert|Berg||bert@example.org"}},
      {"a byte-order mark", "\xEF\xBB\xBF" "BEGIN:VCARD\nFN:Fritz\nEND:VCARD\n", {"Fritz|||"}},
      {"a large PHOTO and other properties are skipped",
       "BEGIN:VCARD\nVERSION:3.0\nPHOTO;ENCODING=b;TYPE=JPEG:" + photo +
           "\nTEL;TYPE=CELL:+41 1\nADR:;;Street\nX-FOO;X=\"a:b\":\xFF\nFN:Gus\nEND:VCARD\n",
       {"Gus|||"}},
      {"two cards and blank lines between them",
       "\nBEGIN:VCARD\nFN:One\nEND:VCARD\n\r\nBEGIN:VCARD\nN:Two;\nEND:VCARD", {"One|||", "|Two||"}},
      {"a card without any name or e-mail", "BEGIN:VCARD\nTEL:1\nEND:VCARD\n", {"|||"}},
      {"NUL and other controls in values (an escaped line break too) are dropped",
       "BEGIN:VCARD\nFN:A\0B\x07" "C\nN:Be\x1brg;An\\nna;;;\nEMAIL:a\x7f" "b@example.org\nEND:VCARD\n"s,
       {"Anna|Berg||ab@example.org"}},
  };
  // The case's what text is streamed into the failure message so a mismatch names its case.
  for (const auto& c : cases) EXPECT_EQ(read(c.bytes), c.contacts) << c.what;
}

TEST(VCardReaderTest, AnErrorEndsTheReadAndNamesTheLine) {
  const std::vector<ReadCase> cases = {
      {"no BEGIN", "FN:Anna\nEND:VCARD\n", {"error: Line 1: expected BEGIN:VCARD"}},
      {"text after a card", "BEGIN:VCARD\nFN:A\nEND:VCARD\nhello\n", {"error: Line 4: expected BEGIN:VCARD"}},
      {"a card never ended", "BEGIN:VCARD\nFN:A\nEND:VCARD\n\nBEGIN:VCARD\nFN:B\n",
       {"error: Line 5: the card begun here never ends (no END:VCARD)"}},
      {"BEGIN inside a card", "BEGIN:VCARD\nFN:A\nBEGIN:VCARD\nEND:VCARD\n", {"error: Line 3: BEGIN inside a card"}},
      {"a property without a colon", "BEGIN:VCARD\r\nFN:A\r\n  B\r\nNOTE\r\nEND:VCARD\r\n",
       {"error: Line 4: a property line without \":\""}},
      {"invalid UTF-8", "BEGIN:VCARD\nFN:A\nN:M\xFCller;\nEND:VCARD\n", {"error: Line 3: text is not valid UTF-8"}},
      {"invalid UTF-8 after decoding", "BEGIN:VCARD\nEMAIL;ENCODING=QUOTED-PRINTABLE:=C3@x\nEND:VCARD\n",
       {"error: Line 2: text is not valid UTF-8"}},
      {"an unknown CHARSET", "BEGIN:VCARD\nFN;CHARSET=KOI8-R:A\nEND:VCARD\n",
       {"error: Line 2: unknown CHARSET \"KOI8-R\""}},
      {"no card at all", "\r\n\r\n", {"error: The file holds no vCard."}},
      {"an empty file", "", {"error: The file holds no vCard."}},
  };
  for (const auto& c : cases) EXPECT_EQ(read(c.bytes), c.contacts) << c.what;
}

TEST(VCardReaderTest, AFileOverOneMebibyteIsRefusedUnread) {
  std::string card = "BEGIN:VCARD\nFN:A\nEND:VCARD\n";
  // The card is 27 bytes (12 + 5 + 10), so kMaxFileSize − 27 newlines bring the file to exactly
  // kMaxFileSize bytes; trailing empty lines are ignored, so it reads as the one card.
  std::string exact = card + std::string(VCardReader::kMaxFileSize - card.size(), '\n');
  EXPECT_EQ(read(exact), std::vector<std::string>{"A|||"});
  foundation::Error error;
  // One byte more is refused: read returns an empty result and sets the error to kTooLarge in
  // kErrorDomain.
  EXPECT_FALSE(VCardReader::read(exact + "\n", &error));
  EXPECT_EQ(error.code, VCardReader::kTooLarge);
  EXPECT_EQ(error.domain, VCardReader::kErrorDomain);
}

}  // namespace
