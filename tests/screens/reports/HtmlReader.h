#pragma once

// Reads report HTML back the way a mail client or the PDF renderer would: parsed by gumbo
// into tables, rows and cell texts (entities decoded, <br> read as a line break), so the
// tests check the document's structure and texts rather than stored copies of it.

#include <gumbo.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace reporttest {

struct Table {
  std::vector<std::string> header;             // the th cells, in order
  std::vector<std::vector<std::string>> rows;  // the td cells of each row that has some
};

class HtmlReader {
 public:
  explicit HtmlReader(const std::string& html) : output_(gumbo_parse(html.c_str())) {}
  ~HtmlReader() { gumbo_destroy_output(&kGumboDefaultOptions, output_); }
  HtmlReader(const HtmlReader&) = delete;
  HtmlReader& operator=(const HtmlReader&) = delete;

  // Every table of the document, in document order.
  std::vector<Table> tables() const {
    std::vector<Table> out;
    visit(output_->root, [&](const GumboNode* node) {
      if (node->v.element.tag != GUMBO_TAG_TABLE) return;
      Table table;
      visit(node, [&](const GumboNode* row) {
        if (row->v.element.tag != GUMBO_TAG_TR) return;
        std::vector<std::string> cells;
        for (unsigned i = 0; i < row->v.element.children.length; ++i) {
          auto* cell = static_cast<const GumboNode*>(row->v.element.children.data[i]);
          if (cell->type != GUMBO_NODE_ELEMENT) continue;
          if (cell->v.element.tag == GUMBO_TAG_TH) table.header.push_back(text(cell));
          if (cell->v.element.tag == GUMBO_TAG_TD) cells.push_back(text(cell));
        }
        if (!cells.empty()) table.rows.push_back(cells);
      });
      out.push_back(table);
    });
    return out;
  }

  // The texts of every element with `tag`, in document order.
  std::vector<std::string> texts(GumboTag tag) const {
    std::vector<std::string> out;
    visit(output_->root, [&](const GumboNode* node) {
      if (node->v.element.tag == tag) out.push_back(text(node));
    });
    return out;
  }

  // The names of every element in the document (including those the parser adds: html,
  // head, body, tbody, tr).
  std::set<std::string> tagNames() const {
    std::set<std::string> out;
    visit(output_->root, [&](const GumboNode* node) { out.insert(gumbo_normalized_tagname(node->v.element.tag)); });
    return out;
  }

  // The text of a node: its text descendants, a <br> as "\n".
  static std::string text(const GumboNode* node) {
    if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE) return node->v.text.text;
    if (node->type != GUMBO_NODE_ELEMENT) return "";
    if (node->v.element.tag == GUMBO_TAG_BR) return "\n";
    std::string out;
    for (unsigned i = 0; i < node->v.element.children.length; ++i) {
      out += text(static_cast<const GumboNode*>(node->v.element.children.data[i]));
    }
    return out;
  }

 private:
  // Calls `f` for `node` and each element below it, in document order.
  static void visit(const GumboNode* node, const std::function<void(const GumboNode*)>& f) {
    if (node->type != GUMBO_NODE_ELEMENT) return;
    f(node);
    for (unsigned i = 0; i < node->v.element.children.length; ++i) {
      visit(static_cast<const GumboNode*>(node->v.element.children.data[i]), f);
    }
  }

  GumboOutput* output_;
};

}  // namespace reporttest
