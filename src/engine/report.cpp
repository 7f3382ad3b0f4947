#include "engine/report.h"

#include <algorithm>

namespace velloran::engine {

void Report::add(ReportSection section, std::string_view kind, std::string_view label, std::size_t count) {
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const ReportEntry& e) { return e.kind == kind; });
  if (it != entries_.end()) {
    it->count += count;
    return;
  }
  entries_.push_back(ReportEntry{section, std::string(kind), std::string(label), count});
}

void Report::merge(const Report& other) {
  for (const auto& e : other.entries_) add(e.section, e.kind, e.label, e.count);
}

std::size_t Report::count(std::string_view kind) const {
  for (const auto& e : entries_) {
    if (e.kind == kind) return e.count;
  }
  return 0;
}

std::string Report::summary_line() const {
  std::vector<std::string> parts;
  std::string not_drawn;
  for (const auto& e : entries_) {
    if (e.section != ReportSection::not_drawn) continue;
    if (!not_drawn.empty()) not_drawn += "，";
    not_drawn += e.label + " " + std::to_string(e.count) + " 个";
  }
  if (!not_drawn.empty()) parts.push_back("未绘制：" + not_drawn);
  for (const auto& e : entries_) {
    if (e.section == ReportSection::damaged) parts.push_back(e.label + " " + std::to_string(e.count) + " 处");
  }
  for (const auto& e : entries_) {
    if (e.section == ReportSection::note) parts.push_back(e.label);
  }
  std::string line;
  for (const auto& p : parts) {
    if (!line.empty()) line += "；";
    line += p;
  }
  if (!line.empty()) line += "。";
  return line;
}

}  // namespace velloran::engine
