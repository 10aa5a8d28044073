#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "platform/base/Date.h"
#include "platform/base/Error.h"
#include "platform/foundation/PropertyList.h"

namespace iad {

// The phone platform's ad attribution client: it tells whether this installation came from
// an advertisement of the platform's own store ads. It offers up to three calls; a client
// may answer any of them, and callers ask respondsTo…() before each one.
//
// This platform has no attribution service, so no client is installed: sharedClient()
// answers nullptr. Tests (or a port to a platform that has one) install a client with
// setSharedClient. A client calls each handler once, on a thread of its own choosing.
class ADClient {
 public:
  // The attribution details, or nothing; an error, or nothing. The details are a
  // dictionary whose first entry (in key order) is a dictionary holding "iad-attribution"
  // (Boolean), "iad-campaign-name", "iad-keyword" and "iad-campaign-id".
  using AttributionDetailsHandler =
      std::function<void(std::optional<foundation::PlistValue> details, std::optional<foundation::Error> error)>;
  // When the app was bought, and when the ad that led to it was seen; each optional.
  using ConversionDetailsHandler =
      std::function<void(std::optional<foundation::Date> purchaseDate, std::optional<foundation::Date> impressionDate)>;
  // Whether the installation is attributed to an ad.
  using InstallationAttributionHandler = std::function<void(bool attributed)>;

  virtual ~ADClient() = default;

  // Each capability: whether the client offers it, and the call. The base class offers
  // none; its calls drop the handler without calling it.
  virtual bool respondsToRequestAttributionDetails() const { return false; }
  virtual void requestAttributionDetails(AttributionDetailsHandler handler) { (void)handler; }
  virtual bool respondsToLookupAdConversionDetails() const { return false; }
  virtual void lookupAdConversionDetails(ConversionDetailsHandler handler) { (void)handler; }
  virtual bool respondsToDetermineAppInstallationAttribution() const { return false; }
  virtual void determineAppInstallationAttribution(InstallationAttributionHandler handler) { (void)handler; }

  // The installed client, or nullptr (the default). Thread-safe.
  static std::shared_ptr<ADClient> sharedClient();
  // Installs `client`; nullptr removes it. Thread-safe.
  static void setSharedClient(std::shared_ptr<ADClient> client);
};

}  // namespace iad
