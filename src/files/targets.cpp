/*
 * Plans output paths for a batch. components_below tests containment by comparing normalised
 * texts, common_folder climbs from the first file's folder until it holds every other file's
 * folder, and plan_targets uses components_below to mirror source folders under the output folder,
 * then keys each target by its folded normalised text to find duplicates in one pass.
 */
#include "files/targets.h"

#include <unordered_map>

#include "app/constants.h"

namespace velloran::files {

namespace {

char sep_of(PathStyle style) { return style == PathStyle::Windows ? '\\' : '/'; }

// Case is folded only for Windows; POSIX names differing in case remain distinct files.
std::string fold_case(std::string text, PathStyle style) {
  if (style == PathStyle::Windows) {
    for (char& c : text) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return text;
}

}  // namespace

std::optional<std::vector<std::string>> components_below(std::string_view path, std::string_view folder,
                                                         PathStyle style) {
  const char sep = sep_of(style);
  const std::string p = normalize_path(path, style);
  const std::string f = normalize_path(folder, style);
  if (p.size() < f.size() || fold_case(p.substr(0, f.size()), style) != fold_case(f, style)) return std::nullopt;
  std::size_t i = f.size();
  // "C:\a" holds "C:\a\b" but not "C:\ab"; a root ("C:\", "/") ends with
  // its separator already.
  if (i < p.size() && !f.empty() && f.back() != sep) {
    if (p[i] != sep) return std::nullopt;
    ++i;
  }
  std::vector<std::string> names;
  while (i < p.size()) {
    std::size_t end = p.find(sep, i);
    if (end == std::string::npos) end = p.size();
    if (end > i) names.emplace_back(p.substr(i, end - i));
    i = end + 1;
  }
  return names;
}

std::string common_folder(const std::vector<std::string>& files, PathStyle style) {
  if (files.empty()) return {};
  std::string common = parent_path(normalize_path(files.front(), style), style);
  for (std::size_t k = 1; k < files.size(); ++k) {
    const std::string folder = parent_path(normalize_path(files[k], style), style);
    // Example: "C:\a\b\x.dwg" and "C:\a\c\y.dwg" start from "C:\a\b", which does not hold
    // "C:\a\c", so common climbs to "C:\a".
    while (!components_below(folder, common, style)) {
      const std::string up = parent_path(common, style);
      if (up == common) return {};  // a root that does not hold it: another drive
      common = up;
    }
  }
  return common;
}

TargetPlan plan_targets(std::string_view mode, const std::vector<std::string>& sources,
                        std::string_view output_format, std::string_view output_dir,
                        std::string_view mirror_root, PathStyle style) {
  TargetPlan plan;
  plan.targets.reserve(sources.size());
  plan.collides_with.reserve(sources.size());
  std::unordered_map<std::string, std::size_t> first_of;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    std::string folder(output_dir);
    if (!mirror_root.empty()) {
      // Only the source's folder is compared, so a source directly in `mirror_root` adds no
      // components and a source outside it stays in `output_dir`.
      if (const auto below = components_below(parent_path(sources[i], style), mirror_root, style)) {
        for (const auto& name : *below) folder = join_path(folder, name, style);
      }
    }
    std::string target = target_path_for(mode, sources[i], output_format, folder, style);
    // try_emplace keeps the first index for a key, so every later duplicate points at that first
    // source rather than the one just before it: on Windows "R\a.dwg" and "R\A.DWG" give
    // "OUT\a.pdf" and "OUT\A.pdf", which fold alike, and the second records 0.
    const auto [at, inserted] = first_of.try_emplace(fold_case(normalize_path(target, style), style), i);
    if (inserted) {
      plan.collides_with.emplace_back(std::nullopt);
    } else {
      plan.collides_with.emplace_back(at->second);
      ++plan.collisions;
    }
    plan.targets.push_back(std::move(target));
  }
  return plan;
}

}  // namespace velloran::files
