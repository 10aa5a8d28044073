#pragma once

#include <string>

namespace tallify {

// The style vocabulary of the report document. Each text is one constant: the builders
// put the style block once at the start of a report and the table style into every
// table, so the look of a table is the same in the e-mail and the PDF.
class MailStyleHelper {
 public:
  MailStyleHelper() = delete;

  // The <style> block placed first in every report (one line, 670 characters).
  static const std::string& getMailStyleString();
  // The inline style attribute of every report table, with its leading blank
  // (91 characters): " style = '...'".
  static const std::string& getTableStyleForInline();
  // Inline style attributes for a data cell and a header cell; kept for mail clients that
  // drop <style> blocks, though no builder uses them today.
  static const std::string& getTDStyleForInline();
  static const std::string& getTHStyleForInline();
};

}  // namespace tallify
