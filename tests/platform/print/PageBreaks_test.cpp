/*
 * Tests pageTops, which takes a document height, a page height and two lists of KeepTogether
 * stretches (rows, and the lines inside them) and returns the top offset of each page. A page ends
 * before any stretch that would cross its bottom edge; overlapping stretches count as one, and a
 * line taller than a page is cut.
 */
#include "platform/print/PageBreaks.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using print::KeepTogether;
using print::pageTops;
using Tops = std::vector<double>;

TEST(PageBreaksTest, PagesEndWhereNothingIsCut) {
  struct Case {
    const char* what;
    double height;
    std::vector<KeepTogether> blocks;
    std::vector<KeepTogether> lines;
    Tops expected;
  };
  const Case cases[] = {
      {"an empty document has one page", 0, {}, {}, {0}},
      {"a document that fits has one page", 100, {{0, 100}}, {}, {0}},
      {"nothing to keep: pages end at the page height", 250, {}, {}, {0, 100, 200}},
      {"a row across the end moves whole to the next page", 180, {{0, 40}, {40, 90}, {90, 130}, {130, 180}}, {},
       {0, 90}},
      {"rows that only touch may be parted between them", 200, {{0, 50}, {50, 100}, {100, 150}, {150, 200}}, {},
       {0, 100}},
      {"overlapping stretches move together", 150, {{20, 60}, {55, 110}, {110, 150}}, {}, {0, 20, 110}},
      {"a row taller than a page breaks between its lines", 260, {{10, 250}},
       {{10, 40}, {40, 70}, {70, 105}, {105, 140}, {140, 250}}, {0, 10, 105, 140, 240}},
      {"a line taller than a page is cut at the page end", 300, {{0, 300}}, {{0, 300}}, {0, 100, 200}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pageTops(c.height, 100, c.blocks, c.lines), c.expected) << c.what;
  }
}

// With 17-point rows and 841.8-point pages, each page takes 49 whole rows (833 points), and every
// top is a multiple of 17 that lies past the one before it.
TEST(PageBreaksTest, FractionalPageHeightAlwaysAdvances) {
  std::vector<KeepTogether> rows;
  for (int i = 0; i < 1000; ++i) rows.push_back({i * 17.0, i * 17.0 + 17.0});
  Tops tops = pageTops(17000, 841.8, rows, {});
  ASSERT_GT(tops.size(), 1u);
  for (size_t i = 1; i < tops.size(); ++i) {
    EXPECT_GT(tops[i], tops[i - 1]);
    EXPECT_LE(tops[i] - tops[i - 1], 841.8);
    EXPECT_EQ(static_cast<int>(tops[i]) % 17, 0) << "page " << i << " starts inside a row";
  }
}

}  // namespace
