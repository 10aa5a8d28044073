#include "screens/trips/DirectSave.h"

#include "platform/base/Error.h"
#include "screens/trips/EditingSession.h"
#include "screens/trips/UIHelper.h"

namespace tallify {

bool saveDirectChange(coredata::ManagedObjectContext& context, uikit::UIViewController& presenter) {
  if (isEditingSessionOpen(context) || !context.needsSave()) return true;
  foundation::Error error;
  if (context.save(&error)) return true;
  UIHelper::showSaveFailure(presenter, error);
  return false;
}

}  // namespace tallify
