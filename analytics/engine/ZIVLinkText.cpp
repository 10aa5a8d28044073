/*
 * Screens link texts with cheap byte tests first, then asks libcurl's URL parser, set to accept
 * any scheme, whether the text is an absolute URL with a non-empty scheme. The query is cut out by
 * plain string search, with no parsing or decoding.
 */
#include "analytics/engine/ZIVLinkText.h"

#include <curl/curl.h>

#include <string>

namespace analytics {

bool ziv_formsURL(std::string_view text) {
  if (text.empty() || text.size() > kZIVMaximumURLLength) return false;
  for (unsigned char c : text) {
    if (c <= 0x20 || c == 0x7f) return false;  // controls and the space
  }
  CURLU* handle = curl_url();
  if (!handle) return false;
  // curl needs a terminated string, and a string_view need not be one.
  const std::string copy(text);
  bool forms = false;
  if (curl_url_set(handle, CURLUPART_URL, copy.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
    char* scheme = nullptr;
    forms = curl_url_get(handle, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK && scheme && *scheme;
    curl_free(scheme);
  }
  curl_url_cleanup(handle);
  return forms;
}

std::string_view ziv_queryOfURL(std::string_view text) {
  const auto fragment = text.find('#');
  const auto beforeFragment = text.substr(0, fragment);
  const auto question = beforeFragment.find('?');
  if (question == std::string_view::npos) return {};
  return beforeFragment.substr(question + 1);
}

}  // namespace analytics
