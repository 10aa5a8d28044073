// The trip editor's change of the main currency: the picker's answer, the confirmation,
// the rate editor for a currency without a rate, and the rebase of the trip's rates.

#include <algorithm>
#include <vector>

#include "model/Currency.h"
#include "model/CurrencyRate.h"
#include "model/Factories.h"
#include "model/Trip.h"
#include "platform/foundation/StringTable.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UINavigationController.h"
#include "screens/trips/SetCurrencyRateController.h"
#include "screens/trips/TripDetailsViewController.h"

namespace tallify {

using foundation::localizedString;

namespace {

bool sameObject(const coredata::ManagedObject* a, const coredata::ManagedObject* b) {
  if (!a || !b) return a == b;
  return a->objectID() == b->objectID();
}

}  // namespace

void TripDetailsViewController::popTop() {
  if (auto navigation = navigationController()) navigation->popViewControllerAnimated(true);
}

void TripDetailsViewController::didSelectCurrencies(CurrenciesViewController&, CurrencySet& selectedCurrencies, bool) {
  if (selectedCurrencies.size() != 1) {
    popTop();
    return;
  }
  std::shared_ptr<Currency> chosen = selectedCurrencies.front();
  if (!chosen || !trip) return;
  // The currency in use: nothing to change, and the picker stays for another choice.
  if (sameObject(chosen.get(), trip->mainCurrency())) return;
  currency = chosen;
  if (trip->currencyRates().empty() && trip->expenses().empty()) {
    trip->setMainCurrency(chosen.get());
    refresh();
  } else {
    confirmMainCurrencyChange();
  }
  popTop();
}

void TripDetailsViewController::confirmMainCurrencyChange() {
  auto sheet = uikit::UIAlertController::alertControllerWithTitle(localizedString("TRIP_CHANGE_DEFAULT_CURRENCY_TITLE"),
                                                                  localizedString("TRIP_CHANGE_DEFAULT_CURRENCY_ALERT"),
                                                                  uikit::UIAlertControllerStyle::ActionSheet);
  sheet->addAction(
      uikit::UIAlertAction::actionWithTitle(localizedString("COMMON_CANCEL"), uikit::UIAlertActionStyle::Cancel));
  sheet->addAction(
      uikit::UIAlertAction::actionWithTitle(localizedString("COMMON_OK"), uikit::UIAlertActionStyle::Default,
                                            uikit::weakAction(*this, &TripDetailsViewController::changeMainCurrency)));
  presentViewController(sheet, true);
}

void TripDetailsViewController::changeMainCurrency() {
  if (!trip || !currency) return;
  const auto rates = trip->currencyRates();
  const bool hasRate = std::any_of(rates.begin(), rates.end(),
                                   [&](CurrencyRate* rate) { return sameObject(rate->fromCurrency(), currency.get()); });
  if (hasRate) {
    rebaseRates();
    popTop();
    return;
  }
  // The new main currency has no rate yet: the user first says how many units of it make
  // one unit of the current main currency.
  auto candidate = makeCurrencyRate(currency.get(), trip.get(), context().get());
  if (!candidate) return;
  performSegue(kSegueSetRate, std::any(candidate));
}

void TripDetailsViewController::didSave(SetCurrencyRateController&, CurrencyRate*) {
  auto keep = shared_from_this();
  dismissViewControllerAnimated(true);
  rebaseRates();
  popTop();
}

void TripDetailsViewController::didCancel(SetCurrencyRateController&, CurrencyRate* rate) {
  auto keep = shared_from_this();
  if (rate && trip && trip->managedObjectContext()) trip->managedObjectContext()->deleteObject(rate);
  dismissViewControllerAnimated(true);
}

void TripDetailsViewController::rebaseRates() {
  if (!currency || !trip) return;
  // A row from the new main currency C says how many units of C make one old main unit;
  // its inverse turns every other rate into "units per one C".
  std::vector<CurrencyRate*> rates;
  for (CurrencyRate* rate : trip->currencyRates()) rates.push_back(rate);
  foundation::Decimal factor = foundation::Decimal::one();
  for (CurrencyRate* rate : rates) {
    if (!sameObject(rate->fromCurrency(), currency.get())) continue;
    // A stored rate is always above 0; one that is not cannot be inverted and is passed over.
    if (auto value = rate->rate(); value && *value > foundation::Decimal::zero()) factor = foundation::Decimal::one() / *value;
  }
  for (CurrencyRate* rate : rates) {
    if (sameObject(rate->fromCurrency(), currency.get())) {
      rate->setFromCurrency(rate->toCurrency());
      rate->setToCurrency(currency.get());
      rate->setRate(factor);
    } else {
      rate->setToCurrency(currency.get());
      if (auto value = rate->rate()) rate->setRate(*value * factor);
    }
  }
  trip->setMainCurrency(currency.get());
  refresh();
}

}  // namespace tallify
