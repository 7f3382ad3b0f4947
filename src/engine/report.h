// What a conversion left out, repaired or replaced, gathered beside its
// result. Readers, the plot stage and the PDF interpreter add to the report
// of the file they work on; the window's log and velloran-cli print it after
// the success line, and --json carries it as `warnings`. A file with entries
// still counts as converted.
//
// Entries are counted by kind: adding a kind again raises its count. The
// kind is a stable key for scripts ("entity.MESH", "proxy", "pdf.stream");
// the label is the user's word for it, in the program's language.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velloran::engine {

// The kinds the engine's stages report. An entity of a kind the model does
// not hold is "entity." and its name ("entity.MESH"), labelled by its name.
inline constexpr std::string_view kReportEntityPrefix = "entity.";
inline constexpr std::string_view kReportProxy = "proxy";                  // proxy entities without graphics
inline constexpr std::string_view kReportProxyBad = "proxy.bad";          // proxy graphics unreadable or past the bounds
inline constexpr std::string_view kReportMissingImage = "image.missing";   // raster images not found
inline constexpr std::string_view kReportExternalReference = "xref";       // external references not bound
inline constexpr std::string_view kReportHatchTooComplex = "hatch.too_complex";  // boundaries beyond the bounds
inline constexpr std::string_view kReportOutOfRange = "geometry.out_of_range";  // coordinates beyond any drawing's
inline constexpr std::string_view kReportImageTooLarge = "image.too_large";     // rasters beyond the decode bound
inline constexpr std::string_view kReportArrayTooLarge = "insert.too_large";   // arrays past the work bound
inline constexpr std::string_view kReportBlockTooDeep = "block.too_deep";       // nested past the bound, or cycles
inline constexpr std::string_view kReportDenseHatch = "hatch.dense";            // patterns filled solid
inline constexpr std::string_view kReportRefused = "read.refused";              // files outside the allowed folders

// How an entry reads in the summary line.
enum class ReportSection {
  not_drawn,    // "未绘制：MESH 2 个，代理对象 5 个"
  damaged,      // "损坏的内容流 1 处"
  note,         // a sentence of its own: "缺少字体 gbcbig.shx，已用 Noto Sans CJK SC 代替"
};

struct ReportEntry {
  ReportSection section;
  std::string kind;
  std::string label;
  std::size_t count = 0;
};

class Report {
 public:
  // Counts `count` more of `kind`; the first call for a kind fixes its
  // section and label, and entries keep the order in which kinds arrived.
  void add(ReportSection section, std::string_view kind, std::string_view label, std::size_t count = 1);
  // The same, for a whole report (the DWG worker's, a page's).
  void merge(const Report& other);

  bool empty() const { return entries_.empty(); }
  const std::vector<ReportEntry>& entries() const { return entries_; }
  // Count of one kind, 0 when absent.
  std::size_t count(std::string_view kind) const;

  // One line for the log, or "" when empty:
  // "未绘制：MESH 2 个，代理对象 5 个；损坏的内容流 1 处；缺少字体 x.shx，已用 Y 代替。"
  std::string summary_line() const;

 private:
  std::vector<ReportEntry> entries_;
};

}  // namespace velloran::engine
