#pragma once

namespace print {

// The default look of the elements the layout knows, in place of a browser's built-in
// style sheet (the layout library ships none): block and table display, the default
// margins of body, headings and rules, bold and italic, hidden head content.
const char* masterStylesheet();

}  // namespace print
