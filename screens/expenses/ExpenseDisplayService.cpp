/*
 * Picks an icon name for an expense from the words in its name. The name is lowercased and checked
 * against each keyword group in table order, and the first group with any keyword found anywhere
 * in the name wins. No match, or no name, gives "icon_expense". Matching is by substring, so a
 * keyword also matches inside a longer word.
 */
#include "screens/expenses/ExpenseDisplayService.h"

#include <utility>

#include "model/Expense.h"
#include "platform/coredata/StringMatching.h"

namespace tallify {

namespace {

const std::vector<std::pair<std::vector<std::string>, std::string>>& keywordTable() {
  // Built once on the first call and then shared. Order matters: "coffee hotel" gets the cafe icon
  // because that group comes first.
  static const std::vector<std::pair<std::vector<std::string>, std::string>> table{
      {{"cafe", "lunch", "coffee", "breakfast", "кафе", "обед", "кофе", "завтрак", "pub", "restaurant", "бар",
        "ресторан", "pizza", "пицца", "sushi"},
       "icon_cafe"},
      {{"hotel", "hostel", "motel", "resort", "отель", "хостел", "гостиница", "постоялый двор"}, "icon_house"},
      {{"ticket", "plane", "flight", "билет", "самолет", "перелет"}, "icon_plane"},
      {{"gift", "souvenir", "подарок", "сувенир"}, "icon_gift"},
      {{"art", "museum", "gallery", "картин", "музей", "галерея"}, "icon_art"},
      {{"taxi", "fuel", "petrol", "такси", "бензин"}, "icon_car"},
  };
  return table;
}

}  // namespace

std::string ExpenseDisplayService::getImageFor(const Expense& expense) {
  const std::string name = coredata::lowercase(expense.name().value_or(""));
  for (const auto& [keywords, image] : keywordTable()) {
    if (ifItemExistInString(name, keywords)) return image;
  }
  return "icon_expense";
}

// An empty keyword list gives false. Case is not folded here, so callers pass text that is already
// lowercased, as getImageFor does.
bool ExpenseDisplayService::ifItemExistInString(const std::string& text, const std::vector<std::string>& values) {
  for (const auto& value : values) {
    if (text.find(value) != std::string::npos) return true;
  }
  return false;
}

}  // namespace tallify
