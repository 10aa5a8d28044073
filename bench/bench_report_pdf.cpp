// The report's PDF export on a long table: N rows (3,000, then 6,000) of two cells each,
// styled as the report's party tables, laid out on A4 and drawn page by page into one PDF
// in memory through the print layer (the same steps as the report's export, without the
// file write).
//
// Beside it, in the same run, a floor: cairo's PDF surface writing the same text runs at
// fixed places, a row after another, a new page every 46 rows, with one pango layout
// reused for every run (text shaping, no HTML layout). Goal: linear, 6,000 rows costing
// at most 2.2x what 3,000 cost (printed at the end, with both times).
//
// Then the report itself: a trip of 10 members (two groups of three, four without a
// group) with 1,000 expenses, then 2,000, each paid by 2 payers in 2 currencies and shared
// by every member (every 10th with 2 direct shares in a third currency), every 50th a
// repayment from one member to another. Timed apart: the HTML's build (tripReportHTML in
// the second currency) and the PDF's render of that HTML through the same print-layer steps
// as above. Goal: linear, the 2,000-expense report (build + render) costing at most 2.2x
// the 1,000-expense one (both times printed). The trip's making is not timed. Beside the
// render, its floor: the bare cairo floor above writing the report's own text runs (as the
// layout cut them), two a row; goal: the render at 1,000 expenses at most 3x its floor, and
// its growth to 2,000 at most 2.1x in CPU time. The load average is printed first: the
// machine may be shared.
//
// Run from a release build: build/<dir>/bench/bench_report_pdf

#include <cairo-pdf.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "model/Currency.h"
#include "model/ExpenseType.h"
#include "model/Group.h"
#include "model/TallifyModel.h"
#include "model/Trip.h"
#include "model/TripMember.h"
#include "platform/base/Date.h"
#include "platform/foundation/Decimal.h"
#include "platform/print/HTMLLayout.h"
#include "platform/print/UIGraphicsPDFContext.h"
#include "platform/print/UIMarkupTextPrintFormatter.h"
#include "platform/print/UIPrintPageRenderer.h"
#include "screens/reports/MailStyleHelper.h"
#include "screens/reports/TripReportHTML.h"
#include "tests/support/TripBuilder.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string leftCell(int row) { return "Dinner at the harbour " + std::to_string(row) + " (1/5/26)"; }
std::string rightCell(int row) { return std::to_string(10 + row % 90) + ".35 EUR (" + std::to_string(row % 50) + " USD)"; }

std::string tableHTML(int rows) {
  std::string html = tallify::MailStyleHelper::getMailStyleString() + "<h3>Rome</h3><b>Paid for:</b><br/><table  style=\"" +
                     tallify::MailStyleHelper::getTableStyleForInline() + "\" class=\"tbl\">";
  for (int i = 0; i < rows; ++i) html += "<tr><td>" + leftCell(i) + "</td><td> " + rightCell(i) + "</td></tr>";
  html += "</table><br/><br/>";
  return html;
}

struct Result {
  double milliseconds = 0;
  size_t pages = 0;
  size_t bytes = 0;
  double cpuMilliseconds = 0;  // the process's CPU time over the same run
};

double cpuNow() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Best of `runs`, so a stray pause of the machine does not count.
template <class F>
Result best(int runs, F run) {
  Result out;
  out.milliseconds = 1e300;
  for (int i = 0; i < runs; ++i) {
    auto start = Clock::now();
    const double cpuStart = cpuNow();
    Result r = run();
    r.milliseconds = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    r.cpuMilliseconds = cpuNow() - cpuStart;
    if (r.milliseconds < out.milliseconds) out = r;
  }
  return out;
}

Result exportThroughPrintLayer(const std::string& html) {
  print::UIPrintPageRenderer renderer;
  renderer.addPrintFormatter(std::make_shared<print::UIMarkupTextPrintFormatter>(html), 0);
  const uikit::Rect page = print::UIGraphicsPDFContext::defaultPageRect();
  if (!renderer.setValue(page, "paperRect") || !renderer.setValue(page, "printableRect")) std::abort();
  std::vector<uint8_t> data;
  auto pdf = print::UIGraphicsPDFContext::beginPDFContextToData(&data, uikit::Rect{});
  const size_t pages = renderer.numberOfPages();
  for (size_t i = 0; i < pages; ++i) {
    pdf->beginPDFPage();
    renderer.drawPageAtIndex(i, pdf->getPDFContextBounds(), *pdf);
  }
  if (foundation::Error error; !pdf->endPDFContext(&error)) {
    std::fprintf(stderr, "PDF failed: %s\n", error.localizedDescription.c_str());
    std::abort();
  }
  return Result{0, pages, data.size()};
}

cairo_status_t appendBytes(void* closure, const unsigned char* bytes, unsigned int length) {
  static_cast<std::vector<uint8_t>*>(closure)->insert(static_cast<std::vector<uint8_t>*>(closure)->end(), bytes,
                                                      bytes + length);
  return CAIRO_STATUS_SUCCESS;
}

// Writes `runs` two a row, 46 rows a page, at fixed places in one font.
Result bareCairoFloor(const std::vector<std::string>& runs) {
  constexpr double kWidth = 595.2, kRowHeight = 18;
  constexpr size_t kRowsPerPage = 46;
  std::vector<uint8_t> data;
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(appendBytes, &data, kWidth, 841.8);
  cairo_t* cr = cairo_create(surface);
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font = pango_font_description_from_string("Liberation Sans 12px");
  pango_layout_set_font_description(layout, font);
  size_t pages = 1;
  for (size_t i = 0; i < runs.size(); ++i) {
    const size_t row = i / 2, onPage = row % kRowsPerPage;
    if (i % 2 == 0 && row > 0 && onPage == 0) {
      cairo_show_page(cr);
      ++pages;
    }
    cairo_move_to(cr, i % 2 == 0 ? 14 : 320, 20 + static_cast<double>(onPage) * kRowHeight);
    pango_layout_set_text(layout, runs[i].c_str(), static_cast<int>(runs[i].size()));
    pango_cairo_show_layout(cr, layout);
  }
  pango_font_description_free(font);
  g_object_unref(layout);
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  cairo_status_t status = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) std::abort();
  return Result{0, pages, data.size(), 0};
}

std::vector<std::string> tableRuns(int rows) {
  std::vector<std::string> runs;
  for (int i = 0; i < rows; ++i) {
    runs.push_back(leftCell(i));
    runs.push_back(rightCell(i));
  }
  return runs;
}

// The text runs the print layer draws for `html` (its layout is not timed).
std::vector<std::string> layoutRuns(const std::string& html) {
  const uikit::Rect page = print::UIGraphicsPDFContext::defaultPageRect();
  print::HTMLLayout layout(html, static_cast<int>(page.width()), static_cast<int>(page.height()));
  std::vector<std::string> runs;
  for (const auto& text : layout.displayList().texts()) runs.push_back(text.text);
  return runs;
}

// The report's trip: kept whole (its context owns every object) while it is measured.
struct ReportTrip {
  std::shared_ptr<coredata::ManagedObjectContext> context;
  tallify::Trip* trip = nullptr;
  tallify::Currency* reportCurrency = nullptr;
};

// "<prefix><n>"; appended rather than `+`, which GCC 12 misreads at -O2 (-Wrestrict).
std::string numbered(const char* prefix, int n) {
  std::string text(prefix);
  text += std::to_string(n);
  return text;
}

ReportTrip buildReportTrip(int expenses) {
  using foundation::Decimal;
  using testsupport::TripBuilder;
  constexpr int kMembers = 10, kGroups = 2, kMembersPerGroup = 3;
  ReportTrip t;
  t.context = coredata::ManagedObjectContext::create(tallify::TallifyModel::shared());
  tallify::ExpenseType::preloadTypes(t.context.get());
  TripBuilder b(*t.context, "Report trip", "EUR");
  t.trip = b.trip;
  tallify::Currency* main = b.main();
  tallify::Currency* second = b.currency("USD");
  tallify::Currency* third = b.currency("JPY");
  b.rate(second, "1.0834");
  b.rate(third, "161.37");
  t.reportCurrency = second;

  std::vector<tallify::Group*> groups;
  for (int g = 0; g < kGroups; ++g) groups.push_back(b.group(numbered("Group ", g)));
  std::vector<tallify::TripMember*> members;
  for (int i = 0; i < kMembers; ++i) {
    tallify::Group* group = i < kGroups * kMembersPerGroup ? groups[i / kMembersPerGroup] : nullptr;
    members.push_back(b.member(numbered("Member ", i), Decimal(1 + i % 3), group));
  }

  std::vector<TripBuilder::Paid> paid;
  std::vector<TripBuilder::Share> shares;
  for (int n = 0; n < expenses; ++n) {
    tallify::Expense* e = nullptr;
    if (n % 50 == 49) {
      e = b.expense({{members[n % kMembers], Decimal::fromMantissa(2500 + n % 5000, -2), main}},
                    {{members[(n + 3) % kMembers], "1"}}, tallify::ExpenseType::kDebtTransferCode);
    } else {
      paid.clear();
      for (int k = 0; k < 2; ++k) {
        paid.push_back({members[(n * 7 + k * 3) % kMembers],
                        Decimal::fromMantissa(1000 + (n * 37 + k * 101) % 90000, -2), k == 0 ? main : second});
      }
      shares.clear();
      for (int i = 0; i < kMembers; ++i) {
        bool direct = n % 10 == 0 && i % 5 == n % 5;
        if (direct) {
          shares.push_back({members[i], nullptr, Decimal::fromMantissa(500 + n % 1000, 0), third});
        } else {
          shares.push_back({members[i], *members[i]->defaultWeight(), nullptr, third});
        }
      }
      e = b.expense(paid, shares);
    }
    e->setName(numbered("Expense ", n));
    e->setExpenseDate(foundation::Date::fromTimeIntervalSince1970(1767225600.0 + (n % 400) * 3600.0));
  }
  t.context->processPendingChanges();
  return t;
}

struct ReportResult {
  Result html;  // pages unused; bytes: the HTML's
  Result pdf;
  Result floor;  // the bare cairo floor writing the report's text runs
  double total() const { return html.milliseconds + pdf.milliseconds; }
};

ReportResult measureReport(int expenses) {
  const ReportTrip t = buildReportTrip(expenses);
  std::string html;
  ReportResult r;
  r.html = best(3, [&] {
    html = tallify::tripReportHTML(*t.trip, t.reportCurrency);
    return Result{0, 0, html.size()};
  });
  r.pdf = best(3, [&] { return exportThroughPrintLayer(html); });
  const std::vector<std::string> runs = layoutRuns(html);
  r.floor = best(3, [&] { return bareCairoFloor(runs); });
  return r;
}

void reportCase() {
  const int sizes[] = {1000, 2000};
  ReportResult results[2];
  std::printf("\n%8s %10s %10s %12s %8s %10s %10s %10s\n", "expenses", "html_ms", "html_bytes", "render_ms", "pages",
              "pdf_bytes", "ms/page", "total_ms");
  for (int k = 0; k < 2; ++k) {
    const ReportResult& r = results[k] = measureReport(sizes[k]);
    std::printf("%8d %10.1f %10zu %12.1f %8zu %10zu %10.2f %10.1f\n", sizes[k], r.html.milliseconds, r.html.bytes,
                r.pdf.milliseconds, r.pdf.pages, r.pdf.bytes,
                r.total() / static_cast<double>(std::max<size_t>(r.pdf.pages, 1)), r.total());
  }
  for (int k = 0; k < 2; ++k) {
    const ReportResult& r = results[k];
    std::printf("render at %d expenses: %.1f ms (cpu %.1f ms); floor %.1f ms (cpu %.1f ms, %zu pages): %.2fx the "
                "floor%s\n",
                sizes[k], r.pdf.milliseconds, r.pdf.cpuMilliseconds, r.floor.milliseconds, r.floor.cpuMilliseconds,
                r.floor.pages, r.pdf.milliseconds / r.floor.milliseconds, k == 0 ? " (goal <= 3x)" : "");
  }
  std::printf("render growth 1000 -> 2000 in cpu time: %.2fx (goal <= 2.1x); floor's %.2fx\n",
              results[1].pdf.cpuMilliseconds / results[0].pdf.cpuMilliseconds,
              results[1].floor.cpuMilliseconds / results[0].floor.cpuMilliseconds);
  std::printf("growth 1000 -> 2000 expenses: report %.1f -> %.1f ms (%.2fx, goal <= 2.2x); html %.1f -> %.1f ms "
              "(%.2fx); render %.1f -> %.1f ms (%.2fx); pages %zu -> %zu\n",
              results[0].total(), results[1].total(), results[1].total() / results[0].total(),
              results[0].html.milliseconds, results[1].html.milliseconds,
              results[1].html.milliseconds / results[0].html.milliseconds, results[0].pdf.milliseconds,
              results[1].pdf.milliseconds, results[1].pdf.milliseconds / results[0].pdf.milliseconds,
              results[0].pdf.pages, results[1].pdf.pages);
}

}  // namespace

int main() {
  if (FILE* load = std::fopen("/proc/loadavg", "r")) {
    char line[128] = {};
    if (std::fgets(line, sizeof line, load)) std::printf("load average: %s", line);
    std::fclose(load);
  }
  const int sizes[] = {3000, 6000};
  Result printed[2], floors[2];
  std::printf("%8s %12s %8s %10s %10s %10s %8s %10s\n", "rows", "export_ms", "pages", "bytes", "ms/page", "floor_ms",
              "f_pages", "x_floor");
  for (int k = 0; k < 2; ++k) {
    const std::string html = tableHTML(sizes[k]);
    printed[k] = best(3, [&] { return exportThroughPrintLayer(html); });
    floors[k] = best(3, [&] { return bareCairoFloor(tableRuns(sizes[k])); });
    std::printf("%8d %12.1f %8zu %10zu %10.2f %10.1f %8zu %10.2f\n", sizes[k], printed[k].milliseconds, printed[k].pages,
                printed[k].bytes, printed[k].milliseconds / static_cast<double>(std::max<size_t>(printed[k].pages, 1)),
                floors[k].milliseconds, floors[k].pages, printed[k].milliseconds / floors[k].milliseconds);
  }
  std::printf("growth 3000 -> 6000 rows: export %.1f -> %.1f ms (%.2fx, goal <= 2.2x); floor %.1f -> %.1f ms (%.2fx)\n",
              printed[0].milliseconds, printed[1].milliseconds, printed[1].milliseconds / printed[0].milliseconds,
              floors[0].milliseconds, floors[1].milliseconds, floors[1].milliseconds / floors[0].milliseconds);
  reportCase();
  return 0;
}
