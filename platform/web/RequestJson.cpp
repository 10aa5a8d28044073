#include "platform/web/RequestJson.h"

namespace web {

std::optional<nlohmann::json> parseRequestJson(std::string_view body, JsonRefusal* refusal) {
  using nlohmann::json;
  bool tooDeep = false;
  // The parser itself keeps its levels on the heap; the callback drops every level past the
  // limit as it opens, so nothing deeper is ever built (and the whole is refused below).
  const json::parser_callback_t limit = [&tooDeep](int depth, json::parse_event_t event, json&) {
    if ((event == json::parse_event_t::object_start || event == json::parse_event_t::array_start) &&
        depth >= kMaximumJsonDepth) {
      tooDeep = true;
      return false;
    }
    return true;
  };
  json parsed = json::parse(body.begin(), body.end(), limit, false);
  if (tooDeep || parsed.is_discarded()) {
    if (refusal) *refusal = tooDeep ? JsonRefusal::TooDeep : JsonRefusal::Malformed;
    return std::nullopt;
  }
  return parsed;
}

}  // namespace web
