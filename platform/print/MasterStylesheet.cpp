/*
 * Holds the default CSS that the layout parses once into its shared master context, in place of a
 * browser's built-in sheet.
 */
#include "platform/print/MasterStylesheet.h"

namespace print {

const char* masterStylesheet() {
  // The raw literal has static storage, so the pointer stays valid for the process. Row groups set
  // vertical-align: middle and rows and cells inherit it, so cell contents sit centred unless the
  // document says otherwise.
  return R"css(
html { display: block; }
head, style, script, title, link, meta, base { display: none; }
body { display: block; margin: 8px; }
div, p, h1, h2, h3, h4, h5, h6, ul, ol, li, blockquote, pre { display: block; }
p { margin-top: 1em; margin-bottom: 1em; }
h1 { font-size: 2em; font-weight: bold; margin-top: 0.67em; margin-bottom: 0.67em; }
h2 { font-size: 1.5em; font-weight: bold; margin-top: 0.83em; margin-bottom: 0.83em; }
h3 { font-size: 1.17em; font-weight: bold; margin-top: 1em; margin-bottom: 1em; }
h4, h5, h6 { font-weight: bold; margin-top: 1.33em; margin-bottom: 1.33em; }
br { display: block; }
b, strong, th { font-weight: bold; }
i, em { font-style: italic; }
hr { display: block; margin-top: 0.5em; margin-bottom: 0.5em; border-top: 1px solid #808080; }
table { display: table; border-spacing: 2px; border-collapse: separate; }
thead, tbody, tfoot { display: table-row-group; vertical-align: middle; }
tr { display: table-row; vertical-align: inherit; }
td, th { display: table-cell; vertical-align: inherit; padding: 1px; }
th { text-align: center; }
img { display: inline-block; }
)css";
}

}  // namespace print
