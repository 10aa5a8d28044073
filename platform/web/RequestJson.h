#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace web {

// How deeply a request's JSON may nest (arrays and objects inside one another). The page
// sends a few levels; far deeper documents only serve to exhaust the stack of whoever walks
// them.
inline constexpr int kMaximumJsonDepth = 64;

// Why a request's body was not taken as JSON.
enum class JsonRefusal { Malformed, TooDeep };

// Parses a request body as JSON, refusing it (without recursion, whatever its depth) when it
// is not JSON or nests deeper than kMaximumJsonDepth. On success returns the document; on
// failure nothing, with `*refusal` (when given) saying why.
[[nodiscard]] std::optional<nlohmann::json> parseRequestJson(std::string_view body, JsonRefusal* refusal = nullptr);

}  // namespace web
