#pragma once

namespace uikit {
class UIViewController;
}

namespace tallify {

class Expense;
class Trip;

// Opens the add-payer flow.
class PayersDisplayService {
 public:
  PayersDisplayService() = delete;

  static constexpr const char* kStoryboardName = "Expense";
  static constexpr const char* kSceneIdentifier = "AddPayers";

  // Makes the scene "AddPayers" of "Expense" (the trip's members in single selection),
  // hands it `trip`, `expense` and the presenter as the screen to refresh when it adopts
  // ReloadDataEventsDelegate, wraps it in the add-member menu titled
  // "PAYER_CONTROLLER_TITLE"/"PAYER_CONTROLLER_SUBTITLE" and a PayersNavigationController,
  // and presents that modally from `presenter`. Nothing when the scene is not registered.
  static void presentAddPayers(uikit::UIViewController& presenter, Trip* trip, Expense* expense);
};

}  // namespace tallify
