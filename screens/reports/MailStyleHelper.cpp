/*
 * Hands out the report's fixed CSS texts: the <style> block and inline style attributes for a
 * table, a data cell and a header cell. Each text is a function-local static built on first call
 * and returned by reference, so the reference stays valid for the rest of the program.
 */
#include "screens/reports/MailStyleHelper.h"

namespace tallify {

const std::string& MailStyleHelper::getMailStyleString() {
  // C++ guarantees this initialization runs once, even if callers race on the first call.
  static const std::string style =
      "<style type='text/css'>.tbl {border: 1px solid #DFDFDF;background-color: #F9F9F9;width: 100%;"
      "-moz-border-radius: 3px;-webkit-border-radius: 3px;border-radius: 3px;"
      "font-family: Arial ,Helvetica,Verdana,sans-serif;color: #333;}"
      ".tbl td, .tbl th {border-top-color: white;border-bottom: 1px solid #DFDFDF;color: #555;}"
      ".tbl th {text-shadow: rgba(255, 255, 255, 0.796875) 0px 1px 0px;"
      "font-family: Georgia,'Times New Roman',Times,serif;font-weight: normal;padding: 7px 7px 8px;"
      "text-align: left;line-height: 1.3em;font-size: 14px;}"
      ".tbl td {font-size: 12px;padding: 4px 7px 2px;vertical-align: top;}"
      "h3 { font-size : 14px; color: #1a5f9b ;}.boldHeader { font-weight: bold;}</style>";
  return style;
}

const std::string& MailStyleHelper::getTableStyleForInline() {
  // The leading blank lets a caller append the attribute straight after a tag name such as
  // "<table".
  static const std::string style =
      " style = 'border: 1px solid #DFDFDF; background-color: #F9F9F9;width: 100%;color: #000000;'";
  return style;
}

const std::string& MailStyleHelper::getTDStyleForInline() {
  static const std::string style =
      " style = 'font-size: 12px;padding: 4px 7px 2px;border-top-color: white;"
      "border-bottom: 1px solid #DFDFDF;color: #555;'";
  return style;
}

const std::string& MailStyleHelper::getTHStyleForInline() {
  static const std::string style =
      " style = 'font-size: 14px;padding: 7px 7px 8px;border-top-color: white;"
      "border-bottom: 1px solid #DFDFDF;color: #555;'";
  return style;
}

}  // namespace tallify
