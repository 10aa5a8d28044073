#pragma once

// Reads a message back with Python's standard e-mail package, so the tests check what a
// mail program would see rather than trusting our own writer.

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "tests/support/PdfTools.h"

namespace testsupport {

// {"from", "to" (addresses), "subject", "date", "messageId", "mime", "contentType",
//  "charset", "encoding", "body" (decoded), "defects" (count), "longestLine"}.
inline nlohmann::json readMessage(const std::string& message) {
  std::filesystem::path file = std::filesystem::temp_directory_path() / ("tallify-mail-" + std::to_string(::getpid()) + ".eml");
  { std::ofstream(file, std::ios::binary) << message; }
  static const char* const kScript = R"PY(
import email, email.policy, json, sys
raw = open(sys.argv[1], 'rb').read()
m = email.message_from_bytes(raw, policy=email.policy.default)
defects = len(m.defects) + sum(len(m[h].defects) for h in m.keys())
print(json.dumps({
  'from': str(m['from']), 'to': [a.addr_spec for a in m['to'].addresses],
  'subject': str(m['subject']), 'date': str(m['date']), 'messageId': str(m['message-id']),
  'mime': str(m['mime-version']), 'contentType': m.get_content_type(),
  'charset': m.get_content_charset(), 'encoding': str(m['content-transfer-encoding']),
  'body': m.get_content(), 'defects': defects, 'headers': list(m.keys()),
  'longestLine': max(len(l) for l in raw.split(b'\r\n')),
  'bareLineFeeds': raw.replace(b'\r\n', b'').count(b'\n')}))
)PY";
  std::string out = runProgram({"python3", "-c", kScript, file.string()});
  std::filesystem::remove(file);
  return nlohmann::json::parse(out);
}

}  // namespace testsupport
