/*
 * Hands a command's answer to CommandAnswers, keeping only its status and error.
 */
#include "platform/web/Session.h"

#include <nlohmann/json.hpp>

#include "platform/web/CommandAnswers.h"

namespace web {

Session::Outcome Session::answer(const nlohmann::json& body) {
  const auto result = answers_->answer(body);
  return {result.status, result.error};
}

}  // namespace web
