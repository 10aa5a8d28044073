#pragma once

#include <string>
#include <vector>

namespace tallify {

class Expense;

// Chooses an expense's icon from its name.
class ExpenseDisplayService {
 public:
  ExpenseDisplayService() = delete;

  // The image name for `expense`: its name in lower case (Cyrillic too) is tried against a
  // fixed table of keywords, row by row (cafés, lodging, travel, gifts, art, cars); the
  // first row with a keyword inside the name gives its image, else "icon_expense".
  // Keywords match anywhere ("art" inside "party").
  static std::string getImageFor(const Expense& expense);
  // True when `text` contains one of `values` (exact bytes, no case folding); false for
  // none.
  static bool ifItemExistInString(const std::string& text, const std::vector<std::string>& values);
};

}  // namespace tallify
