/*
 * Checks the experiment messages against golden fixtures in three ways. Each golden .hex file,
 * read by protoc's raw decoder, must give the hand-written .raw field list. The same message,
 * built through the setters, must encode to those exact bytes and the same raw reading. Builders
 * kept in a static map under each descriptor id make the messages, and a parameterized test runs
 * once for each descriptor in experimentMessageDescriptors(). Further tests cover known wire
 * vectors, decoding edge cases re-encoded to show what survived, a type mismatch, int32 sign
 * handling and the error lines of a truncated item.
 */
#include "analytics/proto/ExperimentMessages.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "analytics/proto/FieldAccessors.h"
#include "analytics/proto/MessageCodec.h"
#include "analytics/proto/MessageSlots.h"
#include "platform/console/Console.h"
#include "tests/analytics/proto/ProtoTestSupport.h"

namespace analytics {
namespace {

using proto_test::bytesFromText;
using proto_test::goldenBytes;
using proto_test::hexOf;
using proto_test::linesOf;
using Bytes = std::vector<uint8_t>;

// --- An independent reading of the wire: protoc's raw decoder ----------------------------

// What `protoc --decode_raw` prints for `bytes` (the compiler CMake found, named in
// TALLIFY_PROTOC).
std::string decodeRaw(const Bytes& bytes) {
  // Fails loudly when the compiler path is missing or empty, instead of comparing against empty
  // output.
  const char* protoc = std::getenv("TALLIFY_PROTOC");
  if (protoc == nullptr || *protoc == '\0') throw std::runtime_error("TALLIFY_PROTOC is not set");
  std::string input = (std::filesystem::temp_directory_path() / "tallify-raw-XXXXXX").string();
  // mkstemp replaces the trailing XXXXXX in place, so input holds the real path afterwards; the
  // descriptor is closed at once because the bytes are written through an ofstream.
  const int fd = ::mkstemp(input.data());
  if (fd < 0) throw std::runtime_error("cannot make a temporary file");
  ::close(fd);
  // The temporary stream is flushed and closed at the end of this statement, before protoc reads
  // the file.
  std::ofstream(input, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<std::streamsize>(bytes.size()));
  // Both paths are wrapped in single quotes for the shell, and stderr is merged so a protoc error
  // lands in the output and fails the comparison.
  const std::string command = std::string("'") + protoc + "' --decode_raw < '" + input + "' 2>&1";
  std::string output;
  // If popen fails, the output stays empty and the comparison with the fixture fails.
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    ::pclose(pipe);
  }
  // The file is removed only after protoc's output has been read to the end and the pipe closed.
  std::filesystem::remove(input);
  return output;
}

// The hand-written reading of a golden file: tests/analytics/proto/golden/<name>.raw.
std::string goldenRaw(const std::string& name) {
  // The path is relative to the working directory, which must contain the tests directory.
  std::ifstream file("tests/analytics/proto/golden/" + name + ".raw");
  if (!file) throw std::runtime_error("missing fixture " + name + ".raw");
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// --- The golden messages built through the setters -----------------------------------------

template <class T>
std::vector<ArrayItem> itemsOf(std::vector<std::unique_ptr<T>> messages) {
  std::vector<ArrayItem> items;
  // Each typed message is upcast to NanoMessageBase so it fits the ArrayItem variant that the
  // array setters take.
  for (auto& message : messages) items.emplace_back(std::unique_ptr<NanoMessageBase>(std::move(message)));
  return items;
}
template <class T, class... More>
std::vector<ArrayItem> items(std::unique_ptr<T> first, std::unique_ptr<More>... more) {
  std::vector<std::unique_ptr<T>> messages;
  messages.push_back(std::move(first));
  (messages.push_back(std::move(more)), ...);
  return itemsOf(std::move(messages));
}

std::unique_ptr<ZIVPBFlag> flag(const char* name, std::optional<int64_t> intValue, const char* stringValue) {
  auto flag = ZIVPBFlag::create();
  NanoSetString(flag.get(), flag_slot::kName, name);
  // A nullopt integer or a null string leaves that field absent instead of writing a zero or an
  // empty string.
  if (intValue) NanoSetInt64(flag.get(), flag_slot::kIntValue, *intValue);
  if (stringValue) NanoSetString(flag.get(), flag_slot::kStringValue, stringValue);
  return flag;
}

std::unique_ptr<ZIVPBExperiment> experiment(int32_t id, std::vector<ArrayItem> flags) {
  auto experiment = ZIVPBExperiment::create();
  NanoSetInt32(experiment.get(), experiment_slot::kExperimentID, id);
  // An empty flags list is allowed, as the experiment(7, {}) call below uses.
  NanoSetArray(experiment.get(), experiment_slot::kFlags, flags);
  return experiment;
}

template <class T>
std::unique_ptr<T> named(int32_t slot, const char* name) {
  auto message = T::create();
  NanoSetString(message.get(), slot, name);
  return message;
}

std::unique_ptr<ZIVPBCustomProperty> customProperty(const char* key, const char* value) {
  auto property = ZIVPBCustomProperty::create();
  NanoSetString(property.get(), custom_property_slot::kKey, key);
  NanoSetString(property.get(), custom_property_slot::kValue, value);
  return property;
}

// Each golden/<name>.hex message again, made field by field through the setters.
const std::map<std::string, std::function<std::unique_ptr<NanoMessageBase>()>>& builtGoldenMessages() {
  // Built once on the first call; each entry is a function, so every lookup returns a fresh
  // message that the caller owns.
  static const std::map<std::string, std::function<std::unique_ptr<NanoMessageBase>()>> builders = {
      {"Flag",
       [] {
         auto m = flag("flag", 42, "value");
         NanoSetDouble(m.get(), flag_slot::kDoubleValue, 1.5);
         NanoSetBool(m.get(), flag_slot::kBoolValue, true);
         return std::unique_ptr<NanoMessageBase>(std::move(m));
       }},
      {"Experiment",
       [] { return experiment(7, items(flag("flag", 1, nullptr), flag("oven", std::nullopt, "warm"))); }},
      {"Snapshot",
       [] {
         auto m = named<ZIVPBSnapshot>(snapshot_slot::kSDKName, "fixture_sdk");
         NanoSetArray(m.get(), snapshot_slot::kExperiments,
                      items(experiment(7, items(flag("flag", 1, nullptr))),
                            experiment(0, items(flag("oven", std::nullopt, "warm")))));
         return std::unique_ptr<NanoMessageBase>(std::move(m));
       }},
      {"SdkResponse",
       [] {
         auto m = named<ZIVPBSdkResponse>(sdk_response_slot::kSDKName, "fixture_sdk");
         NanoSetInt32(m.get(), sdk_response_slot::kErrorCode, 3);
         NanoSetMessage(m.get(), sdk_response_slot::kSnapshot, *named<ZIVPBSnapshot>(snapshot_slot::kSDKName, "other_sdk"));
         return std::unique_ptr<NanoMessageBase>(std::move(m));
       }},
      {"ExperimentResponse",
       [] {
         auto m = ZIVPBExperimentResponse::create();
         NanoSetArray(m.get(), experiment_response_slot::kSnapshots,
                      items(named<ZIVPBSnapshot>(snapshot_slot::kSDKName, "fixture_sdk"),
                            named<ZIVPBSnapshot>(snapshot_slot::kSDKName, "other_sdk")));
         auto failed = named<ZIVPBSdkResponse>(sdk_response_slot::kSDKName, "fixture_sdk");
         NanoSetInt32(failed.get(), sdk_response_slot::kErrorCode, 1);
         NanoSetArray(m.get(), experiment_response_slot::kSdkResponses,
                      items(std::move(failed), named<ZIVPBSdkResponse>(sdk_response_slot::kSDKName, "other_sdk")));
         return std::unique_ptr<NanoMessageBase>(std::move(m));
       }},
      {"CustomProperty", [] { return std::unique_ptr<NanoMessageBase>(customProperty("flavour", "vanilla")); }},
      {"ClientProperty",
       [] {
         auto m = named<ZIVPBClientProperty>(client_property_slot::kName, "fixture_sdk");
         NanoSetString(m.get(), client_property_slot::kDiversionHash, "feedface00112233445566778899aabb");
         NanoSetInt64(m.get(), client_property_slot::kVersion, 70300);
         NanoSetString(m.get(), client_property_slot::kAppID, "o1:123:ios:abc");
         NanoSetArray(m.get(), client_property_slot::kCustomProperties,
                      items(customProperty("flavour", "vanilla"), customProperty("gate", "open")));
         return std::unique_ptr<NanoMessageBase>(std::move(m));
       }},
      {"AppProperty",
       [] {
         auto m = named<ZIVPBAppProperty>(app_property_slot::kPlatform, "otheros");
         NanoSetString(m.get(), app_property_slot::kOSVersion, "v17.4");
         NanoSetString(m.get(), app_property_slot::kDeviceModel, "notebook1");
         NanoSetString(m.get(), app_property_slot::kLanguage, "fr-ca");
         NanoSetString(m.get(), app_property_slot::kBundleID, "org.example.tallify");
         NanoSetBool(m.get(), app_property_slot::kFromAppStore, true);
         NanoSetInt64(m.get(), app_property_slot::kVersion, 10000);
         return std::unique_ptr<NanoMessageBase>(std::move(m));
       }},
      {"ExperimentRequest",
       [] {
         auto m = ZIVPBExperimentRequest::create();
         auto app = named<ZIVPBAppProperty>(app_property_slot::kPlatform, "otheros");
         NanoSetInt64(app.get(), app_property_slot::kVersion, 10000);
         NanoSetMessage(m.get(), experiment_request_slot::kAppProperty, *app);
         auto first = named<ZIVPBClientProperty>(client_property_slot::kName, "fixture_sdk");
         NanoSetInt64(first.get(), client_property_slot::kVersion, 70300);
         auto second = named<ZIVPBClientProperty>(client_property_slot::kName, "other_sdk");
         NanoSetString(second.get(), client_property_slot::kDiversionHash, "feed");
         NanoSetArray(m.get(), experiment_request_slot::kClientProperties, items(std::move(first), std::move(second)));
         return std::unique_ptr<NanoMessageBase>(std::move(m));
       }},
  };
  return builders;
}

class ExperimentMessage : public testing::TestWithParam<const MessageDesc*> {};

// The golden bytes read as protoc reads them give the hand-written field list of each
// message, and so do the bytes our encoder writes for the same message built through the
// setters: the fixtures, the schema and the encoder all agree with the field tables.
TEST_P(ExperimentMessage, ProtocReadsTheGoldenAndTheEncodedBytesAsTheFieldTablesSay) {
  // The descriptor id is at once the fixture name and the builder key; a descriptor without a
  // builder makes at() throw, and the test fails.
  const std::string name = GetParam()->id;
  const std::string expected = goldenRaw(name);
  EXPECT_EQ(decodeRaw(goldenBytes(name)), expected);
  auto built = builtGoldenMessages().at(name)();
  // Guards against a builder that makes a different message type from the descriptor under test.
  ASSERT_EQ(&built->descriptor(), GetParam());
  const auto encoded = built->protoBuffer();
  ASSERT_TRUE(encoded.has_value());
  EXPECT_EQ(decodeRaw(*encoded), expected);
  // Equal raw readings do not prove equal bytes, so the exact encoding is compared as well.
  EXPECT_EQ(hexOf(*encoded), hexOf(goldenBytes(name)));
}

INSTANTIATE_TEST_SUITE_P(Experiment, ExperimentMessage,
                         testing::ValuesIn(experimentMessageDescriptors().begin(), experimentMessageDescriptors().end()),
                         [](const auto& param) { return std::string(param.param->id); });

// --- The wire format's own examples and edge cases -----------------------------------------

TEST(ExperimentWire, FlagAndExperimentVectors) {
  auto x = flag("x", 5, nullptr);
  // Field 1 carries the name "x" (0A 01 78) and field 2 carries the integer 5 as a varint (10 05).
  EXPECT_EQ(hexOf(x->protoBuffer().value()), "0A 01 78 10 05");
  auto seven = experiment(7, items(flag("x", 5, nullptr)));
  // The flag's five bytes nest as field 2 with length 5, after the experiment ID 7 in field 1.
  EXPECT_EQ(hexOf(seven->protoBuffer().value()), "08 07 12 05 0A 01 78 10 05");
}

TEST(ExperimentWire, DecodingEdgeCases) {
  struct Case {
    const char* what;
    const MessageDesc* type;
    const char* input;
    const char* reencoded;  // our encoding of what was decoded
    std::function<void(const MessageInfo&)> check;
  };
  // Each case decodes its input and then re-encodes it; the re-encoded bytes show what the decoder
  // kept. A repeated string field keeps the first value, a repeated scalar keeps the last, and the
  // unknown field 15 (78 05) is dropped.
  const Case cases[] = {
      {"a string field twice keeps the first", &kFlagDescriptor, R"(0A 01 "a" 0A 01 "b")", R"(0A 01 "a")", {}},
      {"a scalar twice keeps the last", &kFlagDescriptor, "10 01 10 02", "10 02", {}},
      {"an empty experiments list leaves field 1 alone", &kSnapshotDescriptor, R"(0A 01 "s")", R"(0A 01 "s")",
       [](const MessageInfo& info) { EXPECT_TRUE(info.repeated(snapshot_slot::kExperiments)->items.empty()); }},
      {"two snapshots in wire order", &kExperimentResponseDescriptor, R"(0A 03 0A 01 "a" 0A 03 0A 01 "b")",
       R"(0A 03 0A 01 "a" 0A 03 0A 01 "b")",
       [](const MessageInfo& info) {
         const auto& list = info.repeated(experiment_response_slot::kSnapshots)->items;
         ASSERT_EQ(list.size(), 2u);
         EXPECT_EQ(std::get<std::string>(std::get<std::unique_ptr<MessageInfo>>(list[0])->slot(snapshot_slot::kSDKName)), "a");
         EXPECT_EQ(std::get<std::string>(std::get<std::unique_ptr<MessageInfo>>(list[1])->slot(snapshot_slot::kSDKName)), "b");
       }},
      {"a flag keeps an integer and a double", &kFlagDescriptor, "10 05 21 00 00 00 00 00 00 F8 3F",
       "10 05 21 00 00 00 00 00 00 F8 3F",
       [](const MessageInfo& info) {
         EXPECT_TRUE(info.has(flag_slot::kIntValue));
         EXPECT_TRUE(info.has(flag_slot::kDoubleValue));
       }},
      {"an answer without field 3 has no snapshot", &kSdkResponseDescriptor, R"(0A 01 "s")", R"(0A 01 "s")",
       [](const MessageInfo& info) { EXPECT_FALSE(info.has(sdk_response_slot::kSnapshot)); }},
      {"an empty field 3 is an empty snapshot", &kSdkResponseDescriptor, "1A 00", "1A 00",
       [](const MessageInfo& info) { EXPECT_TRUE(info.has(sdk_response_slot::kSnapshot)); }},
      {"a request without field 1 has no app property", &kExperimentRequestDescriptor, "12 00", "12 00",
       [](const MessageInfo& info) { EXPECT_FALSE(info.has(experiment_request_slot::kAppProperty)); }},
      {"an unknown field is skipped", &kFlagDescriptor, R"(0A 01 "x" 78 05 10 05)", "0A 01 78 10 05", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MessageInfo info(*c.type);
    // A failed decode stops the whole test, since ASSERT returns from the test body and not just
    // from this iteration.
    ASSERT_TRUE(decodeMessage(bytesFromText(c.input), info));
    EXPECT_EQ(hexOf(encodeMessage(info).value()), hexOf(bytesFromText(c.reencoded)));
    // Cases without extra checks leave check empty, and an empty std::function is skipped.
    if (c.check) c.check(info);
  }
}

TEST(ExperimentWire, AFlagClassRefusesTheInfoOfAnExperiment) {
  auto seven = experiment(7, {});
  // Wrapping an Experiment's info as a Flag yields null rather than a Flag.
  EXPECT_EQ(ZIVPBFlag::fromInfo(seven->messageInfo()), nullptr);
}

TEST(ExperimentWire, ErrorCodeIsAnUnsignedThirtyTwoBitVarint) {
  auto answer = ZIVPBSdkResponse::create();
  NanoSetInt32(answer.get(), sdk_response_slot::kErrorCode, -1);
  const Bytes encoded = answer->protoBuffer().value();
  // -1 is written as the unsigned 32-bit value, a five-byte varint ending in 0F, not the ten bytes
  // a sign-extended 64-bit varint would take.
  EXPECT_EQ(hexOf(encoded), "10 FF FF FF FF 0F");
  auto back = ZIVPBSdkResponse::fromBuffer(encoded);
  ASSERT_NE(back, nullptr);
  // Reading the field back as int32 turns the unsigned value into -1 again.
  EXPECT_EQ(NanoGetInt32(back.get(), sdk_response_slot::kErrorCode), -1);
}

TEST(ExperimentWire, ACutShortItemNamesItsType) {
  console::ScopedCapture output(console::Channel::StandardOutput);
  // One flag whose name claims five bytes and has none.
  EXPECT_EQ(ZIVPBExperiment::fromBuffer(bytesFromText("08 07 12 02 0A 05")), nullptr);
  // Field 2 declares two bytes, 0A 05, so the flag inside starts a five-byte name with no bytes
  // left.
  const auto lines = linesOf(output.text());
  // The failure is reported once per level: by the flag's own decode, by the repeated-field
  // callback naming Flag, and by the enclosing Experiment.
  ASSERT_EQ(lines.size(), 3u) << output.text();
  EXPECT_EQ(lines[0].rfind("<ERROR> Flag decoder failed: ", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1], "<ERROR> Flag decoder failed: Unable to decode repeated Flag");
  EXPECT_EQ(lines[2].rfind("<ERROR> Experiment decoder failed: ", 0), 0u) << lines[2];
  // The item type's name must come through, so the text "(null)" appears nowhere in the output.
  EXPECT_EQ(output.text().find("(null)"), std::string::npos);
}

}  // namespace
}  // namespace analytics
