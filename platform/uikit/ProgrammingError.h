#pragma once

#include <stdexcept>
#include <string>

namespace uikit {

// Thrown where the phone platform raises an exception for a programming error: a table
// batch whose row counts do not add up, a segue identifier the scene does not have, a
// cell dequeued for an identifier nobody registered, a data source that gives no cell.
// Such a fault must fail loudly: a test sees the exception; in the running application
// it reaches the event's caller (the renderer logs it and refuses the event).
class ProgrammingError : public std::logic_error {
 public:
  explicit ProgrammingError(const std::string& message) : std::logic_error(message) {}
};

// The platform's name for the table-batch variant of the above.
class InternalInconsistency : public ProgrammingError {
 public:
  explicit InternalInconsistency(const std::string& message) : ProgrammingError(message) {}
};

}  // namespace uikit
