/*
 * Implements the path rules by parsing text into Parts (drive, root, components), editing the
 * component list and rendering it back with the style's separator. normalize_path, tidy_path,
 * final_name and parent_path all go through parse, clean_names and render, differing in whether
 * ".." is resolved and what they drop; absolute_path and join_path choose between base and name
 * from the parsed drive and root. Component views point into the text given to parse, so that text
 * must outlive the Parts until render.
 */
#include "files/paths.h"

#include <vector>

#include "app/constants.h"
#include "platform/fs.h"

namespace velloran::files {

namespace {

// A path taken apart: drive ("C:", "\\srv\share", "\\?\C:" or empty), root
// separator ("\", "/", "//" or empty) and the components between the
// separators, empty ones left out.
struct Parts {
  std::string drive;
  std::string root;
  std::vector<std::string_view> names;
  bool verbatim = false;
};

bool is_sep(char c, PathStyle style) {
  // The backslash is a separator only in the Windows style; on POSIX it is an ordinary name
  // character.
  return c == '/' || (style == PathStyle::Windows && c == '\\');
}

char sep_of(PathStyle style) { return style == PathStyle::Windows ? '\\' : '/'; }

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

// Appends the components of `text`, split at the style's separators.
void split_names(std::string_view text, PathStyle style, std::vector<std::string_view>& out) {
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_sep(text[i], style)) ++i;
    const std::size_t start = i;
    while (i < text.size() && !is_sep(text[i], style)) ++i;
    // Empty components between doubled separators are skipped: "a//b" gives "a" and "b".
    if (i > start) out.push_back(text.substr(start, i - start));
  }
}

// Reads one component starting at `i` (stopping at a separator); moves `i`
// past it.
std::string_view take_name(std::string_view text, std::size_t& i, PathStyle style) {
  const std::size_t start = i;
  while (i < text.size() && !is_sep(text[i], style)) ++i;
  return text.substr(start, i - start);
}

void skip_seps(std::string_view text, std::size_t& i, PathStyle style) {
  while (i < text.size() && is_sep(text[i], style)) ++i;
}

Parts parse_windows(std::string_view text) {
  constexpr PathStyle kWin = PathStyle::Windows;
  Parts p;
  std::size_t i = 0;
  if (text.starts_with("\\\\?\\")) {
    // Verbatim paths: only backslashes separate, and the text is final.
    p.verbatim = true;
    i = 4;
    // Example: "\\?\C:\a\b" gives drive "\\?\C:", root "\" and names "a" and "b".
    std::size_t end = text.find('\\', i);
    std::string_view first = text.substr(i, end == std::string_view::npos ? end : end - i);
    i = end == std::string_view::npos ? text.size() : end;
    p.drive = "\\\\?\\" + std::string(first);
    if (equal_ignoring_ascii_case(first, "UNC")) {
      // After "UNC" the next two components, server and share, join the drive:
      // "\\?\UNC\srv\share\x" gives drive "\\?\UNC\srv\share" and name "x".
      for (int k = 0; k < 2 && i < text.size(); ++k) {
        const std::size_t next = text.find('\\', i + 1);
        const std::size_t stop = next == std::string_view::npos ? text.size() : next;
        p.drive += "\\" + std::string(text.substr(i + 1, stop - i - 1));
        i = stop;
      }
    }
    if (i < text.size()) {
      p.root = "\\";
      ++i;
    }
    std::string_view rest = text.substr(i);
    std::size_t j = 0;
    while (j < rest.size()) {
      const std::size_t next = rest.find('\\', j);
      const std::size_t stop = next == std::string_view::npos ? rest.size() : next;
      if (stop > j) p.names.push_back(rest.substr(j, stop - j));
      j = stop + 1;
    }
    return p;
  }
  if (text.size() >= 3 && is_sep(text[0], kWin) && is_sep(text[1], kWin) &&
      !is_sep(text[2], kWin)) {
    // Network share \\server\share: the share is always rooted.
    i = 2;
    const std::string_view server = take_name(text, i, kWin);
    skip_seps(text, i, kWin);
    const std::string_view share = take_name(text, i, kWin);
    // Forward slashes are accepted but the drive is rebuilt with backslashes, so "//srv/share/a"
    // renders as "\\srv\share\a"; without a share, "\\srv" stays unrooted.
    p.drive = "\\\\" + std::string(server);
    if (!share.empty()) {
      p.drive += "\\" + std::string(share);
      p.root = "\\";
    }
  } else if (text.size() >= 2 && is_ascii_letter(text[0]) && text[1] == ':') {
    // A letter and colon with no separator after it, as in "C:a", is drive-relative and gets no
    // root.
    p.drive = std::string(text.substr(0, 2));
    i = 2;
    if (i < text.size() && is_sep(text[i], kWin)) p.root = "\\";
  } else if (!text.empty() && is_sep(text[0], kWin)) {
    p.root = "\\";
  }
  split_names(text.substr(i), kWin, p.names);
  return p;
}

Parts parse_posix(std::string_view text) {
  Parts p;
  if (text.starts_with("//") && !text.starts_with("///")) {
    // POSIX leaves the meaning of exactly two leading slashes to the system.
    p.root = "//";
  } else if (text.starts_with("/")) {
    p.root = "/";
  }
  split_names(text, PathStyle::Posix, p.names);
  return p;
}

Parts parse(std::string_view text, PathStyle style) {
  return style == PathStyle::Windows ? parse_windows(text) : parse_posix(text);
}

std::string render(const Parts& p, PathStyle style) {
  // The root already ends in a separator, so the first name follows it directly: drive "C:", root
  // "\", names "a" and "b" give "C:\a\b".
  std::string out = p.drive + p.root;
  const char sep = sep_of(style);
  for (std::size_t k = 0; k < p.names.size(); ++k) {
    if (k > 0) out.push_back(sep);
    out.append(p.names[k]);
  }
  return out;
}

// Drops "." components and, when `resolve_parents`, lets ".." remove the
// component before it.
void clean_names(Parts& p, bool resolve_parents) {
  std::vector<std::string_view> out;
  out.reserve(p.names.size());
  for (std::string_view name : p.names) {
    if (name == ".") continue;
    if (name == ".." && resolve_parents) {
      // Example: "a/../../b" gives "../b": the first ".." removes "a", the second has nothing to
      // remove and, with no root, is kept; under a root, as in "/../a", it is dropped, giving
      // "/a".
      if (!out.empty() && out.back() != "..") {
        out.pop_back();
        continue;
      }
      if (!p.root.empty()) continue;  // nothing lies above a root
    }
    out.push_back(name);
  }
  p.names = std::move(out);
}

std::string clean(std::string_view path, PathStyle style, bool resolve_parents) {
  Parts p = parse(path, style);
  if (p.verbatim) return std::string(path);
  clean_names(p, resolve_parents);
  std::string out = render(p, style);
  // A relative path whose components all cancel, such as "a/..", renders empty and becomes "."; an
  // empty input stays empty.
  if (out.empty() && !path.empty()) return ".";
  return out;
}

}  // namespace

PathStyle native_path_style() {
#ifdef _WIN32
  return PathStyle::Windows;
#else
  return PathStyle::Posix;
#endif
}

std::string normalize_path(std::string_view path, PathStyle style) {
  std::string out = clean(path, style, true);
  return out.empty() ? "." : out;
}

std::string tidy_path(std::string_view path, PathStyle style) { return clean(path, style, false); }

std::string absolute_path(std::string_view path, std::string_view current_dir, PathStyle style) {
  Parts p = parse(path, style);
  if (p.verbatim) return std::string(path);
  if (style == PathStyle::Posix) {
    if (!p.root.empty()) return normalize_path(path, style);
    return normalize_path(join_path(current_dir, path, style), style);
  }
  // A drive with a root, or a network share, is already absolute.
  if (!p.drive.empty() && (!p.root.empty() || !is_ascii_letter(p.drive[0]))) {
    return normalize_path(path, style);
  }
  const Parts cur = parse(current_dir, style);
  Parts full;
  if (!p.drive.empty()) {
    // Drive-relative "D:a": Windows keeps a current folder per drive; the
    // process's own is the one it knows, any other drive starts at its root.
    if (equal_ignoring_ascii_case(p.drive, cur.drive) && !cur.root.empty()) {
      // Example: with current folder "C:\work", "c:x" gives "C:\work\x" and "D:x" gives "D:\x";
      // the drive letters match ignoring case.
      full = cur;
    } else {
      full.drive = p.drive;
      full.root = "\\";
    }
  } else if (!p.root.empty()) {
    // A rooted path without a drive, "\a", takes the current folder's drive or share: with
    // "\\srv\share\w" current it gives "\\srv\share\a".
    full.drive = cur.drive;
    full.root = "\\";
  } else {
    full = cur;
  }
  full.names.insert(full.names.end(), p.names.begin(), p.names.end());
  // The joined names are cleaned as one list, so a leading ".." in `path` removes components of
  // the current folder: "..\x" against "C:\w\v" gives "C:\w\x".
  clean_names(full, true);
  return render(full, style);
}

std::string native_absolute_path(std::string_view path) {
  return absolute_path(path, platform::current_directory(), native_path_style());
}

std::string join_path(std::string_view base, std::string_view name, PathStyle style) {
  // An empty side gives the other unchanged, so no stray separator is added.
  if (base.empty()) return std::string(name);
  if (name.empty()) return std::string(base);
  const char sep = sep_of(style);
  if (style == PathStyle::Windows) {
    const Parts n = parse(name, style);
    if (!n.drive.empty()) {
      const Parts b = parse(base, style);
      // Only a drive-relative name on the base's own drive continues the base; a rooted drive,
      // another drive or a share replaces it.
      const bool same_drive_relative = n.root.empty() && is_ascii_letter(n.drive[0]) &&
                                       equal_ignoring_ascii_case(n.drive, b.drive);
      if (!same_drive_relative) return std::string(name);
      // Removes the "X:" prefix: base "C:\w" with "c:x" gives "C:\w\x".
      name.remove_prefix(2);
      if (name.empty()) return std::string(base);
    } else if (!n.root.empty()) {
      return parse(base, style).drive + std::string(name);
    }
  } else if (name.front() == '/') {
    return std::string(name);
  }
  std::string out(base);
  const bool bare_drive = style == PathStyle::Windows && base.size() == 2 && base[1] == ':' &&
                          is_ascii_letter(base[0]);
  // No separator is added after one already there or after a bare "C:", since "C:a" (relative to
  // that drive's current folder) and "C:\a" name different places.
  if (!is_sep(out.back(), style) && !bare_drive) out.push_back(sep);
  out.append(name);
  return out;
}

std::string final_name(std::string_view path, PathStyle style) {
  Parts p = parse(path, style);
  // Cleaning without resolving drops "." components, so "a/b/." gives "b", while a trailing ".."
  // is itself the final name.
  clean_names(p, false);
  return p.names.empty() ? std::string() : std::string(p.names.back());
}

std::string parent_path(std::string_view path, PathStyle style) {
  Parts p = parse(path, style);
  if (p.verbatim) {
    // Verbatim paths lose their last component without any "." clean-up, matching how they are
    // parsed.
    if (!p.names.empty()) p.names.pop_back();
    return render(p, style);
  }
  clean_names(p, false);
  if (!p.names.empty()) p.names.pop_back();
  std::string out = render(p, style);
  // A relative path of one component, such as "a", renders empty and becomes "."; a root keeps its
  // drive and root and so comes back unchanged.
  return out.empty() ? "." : out;
}

std::string name_stem(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  // A leading dot makes the whole name the stem, so ".dwg" stays ".dwg"; "a.b.dwg" gives "a.b".
  if (dot == std::string_view::npos || dot == 0) return std::string(name);
  return std::string(name.substr(0, dot));
}

std::string path_extension(std::string_view path, PathStyle style) {
  const std::string name = final_name(path, style);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return {};
  std::string ext = name.substr(dot);
  for (char& c : ext) c = ascii_lower(c);
  return ext;
}

bool has_extension_in(std::string_view path, ExtensionList extensions, PathStyle style) {
  return name_has_extension_in(final_name(path, style), extensions);
}

bool name_has_extension_in(std::string_view name, ExtensionList extensions) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return false;
  const std::string_view ext = name.substr(dot);
  for (std::string_view candidate : extensions) {
    if (equal_ignoring_ascii_case(candidate, ext)) return true;
  }
  return false;
}

std::string output_dir_for_first_file(std::string_view first_file, std::string_view suffix,
                                      PathStyle style) {
  const std::string folder = parent_path(first_file, style);
  // For a file in a drive root, final_name of the folder is "", so the name is the suffix alone
  // and join_path adds no separator after the root's own.
  const std::string name = final_name(folder, style) + std::string(suffix);
  return tidy_path(join_path(folder, name, style), style);
}

std::string target_path_for(std::string_view mode, std::string_view source,
                            std::string_view output_format, std::string_view output_dir,
                            PathStyle style) {
  std::string_view ext;
  if (mode == MODE_CAD_TO_PDF) {
    ext = ".pdf";
  } else if (output_format == "DXF") {
    ext = ".dxf";
  } else {
    ext = ".dwg";
  }
  // Example: source "C:\in\a.b.dwg" in mode MODE_CAD_TO_PDF with output folder "C:\o" gives
  // "C:\o\a.b.pdf"; only the last extension is replaced.
  const std::string name = name_stem(final_name(source, style)) + std::string(ext);
  return tidy_path(join_path(output_dir, name, style), style);
}

}  // namespace velloran::files
