/*
 * Moves one audience's filter results between a ResultData message's two repeated uint64 slots and
 * two word vectors. fromResultData reads both slots, record and result work only on the vectors,
 * and writeTo replaces both slots, so changes reach the message only through writeTo.
 */
#include "analytics/proto/FilterResultBits.h"

#include <utility>

#include "analytics/proto/FieldAccessors.h"
#include "analytics/proto/MessageSlots.h"

namespace analytics {

namespace {

// A failed read gives no words, and any item that is not a uint64 is skipped, so a malformed slot
// reads as no results.
std::vector<uint64_t> wordsOf(const ZIVPBResultData& data, int32_t slot) {
  std::vector<uint64_t> words;
  if (std::optional<std::vector<ArrayItem>> items = NanoGetArray(&data, slot)) {
    for (const ArrayItem& item : *items) {
      if (const auto* word = std::get_if<uint64_t>(&item)) words.push_back(*word);
    }
  }
  return words;
}

void writeWords(ZIVPBResultData& data, int32_t slot, const std::vector<uint64_t>& words) {
  std::vector<ArrayItem> items(words.begin(), words.end());
  NanoSetArray(&data, slot, std::move(items));
}

}  // namespace

FilterResultBits::FilterResultBits(std::vector<uint64_t> status, std::vector<uint64_t> results)
    : status_(std::move(status)), results_(std::move(results)) {}

FilterResultBits FilterResultBits::fromResultData(const ZIVPBResultData& data) {
  return FilterResultBits(wordsOf(data, result_data_slot::kStatus), wordsOf(data, result_data_slot::kResults));
}

void FilterResultBits::writeTo(ZIVPBResultData& data) const {
  writeWords(data, result_data_slot::kStatus, status_);
  writeWords(data, result_data_slot::kResults, results_);
}

bool FilterResultBits::record(int32_t filterID, bool result) {
  if (filterID < 0 || filterID > kMaxFilterID) return false;
  const size_t word = static_cast<size_t>(filterID) / 64;
  const uint64_t bit = uint64_t{1} << (filterID % 64);
  // Both sets grow together to the filter's word. Filter 130 uses word 2 with bit value 4 (1 << 2)
  // and grows each set to three words.
  if (status_.size() <= word) status_.resize(word + 1, 0);
  if (results_.size() <= word) results_.resize(word + 1, 0);
  status_[word] |= bit;
  if (result) {
    results_[word] |= bit;
  } else {
    // Clearing matters when a filter is recorded again: the latest result replaces the earlier
    // one.
    results_[word] &= ~bit;
  }
  return true;
}

std::optional<bool> FilterResultBits::result(int32_t filterID) const {
  if (filterID < 0) return std::nullopt;
  const size_t word = static_cast<size_t>(filterID) / 64;
  const uint64_t bit = uint64_t{1} << (filterID % 64);
  if (word >= status_.size() || (status_[word] & bit) == 0) return std::nullopt;
  // results_ can be shorter than status_ after fromResultData; a missing word reads as false.
  return word < results_.size() && (results_[word] & bit) != 0;
}

}  // namespace analytics
