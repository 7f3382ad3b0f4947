// Path rules as pure text functions. Every function takes the path style
// explicitly, so that the Windows form (drive letters, network shares,
// backslashes) is tested on every machine; the program passes
// native_path_style(). Nothing here touches the file system except
// native_absolute_path, which reads the current folder.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace velloran::files {

enum class PathStyle { Windows, Posix };

// Windows on Windows, POSIX everywhere else.
PathStyle native_path_style();

// Extensions in lower case with their dot, as in CAD_EXTS and PDF_EXTS.
using ExtensionList = std::span<const std::string_view>;

// Lexical normalisation. Windows form: forward slashes become backslashes,
// doubled separators are reduced (the leading pair of a network share is
// kept), "." components are dropped, ".." removes the component before it
// (never climbing above a root), a trailing separator is dropped, letter
// case is kept. A root keeps its separator ("C:\", "\\srv\share\", "\");
// a relative path that reduces to nothing gives ".". Verbatim paths
// ("\\?\...") are returned unchanged, since Windows does not normalise them
// either. POSIX form: the same with "/", where exactly two leading slashes
// are kept and three or more become one.
std::string normalize_path(std::string_view path, PathStyle style);

// The separator and "." clean-up of normalize_path without resolving "..":
// a ".." component stays where it is, because after a symbolic link or a
// junction it need not mean the folder written before it. Never makes a
// path absolute; an empty path stays empty.
std::string tidy_path(std::string_view path, PathStyle style);

// Makes `path` absolute against `current_dir` (an absolute folder) and
// normalises it. Windows: "a\b" and "\a" are taken against the current
// folder and its drive or share; a drive-relative "D:a" against the current
// folder when that lies on drive D, else against the root of D.
std::string absolute_path(std::string_view path, std::string_view current_dir, PathStyle style);

// absolute_path in the host's form against the process's current folder.
std::string native_absolute_path(std::string_view path);

// `base` followed by `name`, with one separator between them. A `name` that
// is absolute replaces `base` (on Windows a rooted name without a drive
// keeps the drive of `base`). Texts are not otherwise changed.
std::string join_path(std::string_view base, std::string_view name, PathStyle style);

// Last component of the tidied path ("" for a root or an empty path).
std::string final_name(std::string_view path, PathStyle style);

// The tidied path without its last component. A root is its own parent;
// a relative path of one component has the parent ".".
std::string parent_path(std::string_view path, PathStyle style);

// `name` (a final name) without its last extension: the part from the last
// dot on is removed, unless that dot is the name's first character.
std::string name_stem(std::string_view name);

// The last extension of the path's final name, lower-cased, with its dot;
// "" when the name has none. The last dot must be neither the first nor the
// last character of the name, so ".dwg" and "a." have no extension. Only
// ASCII letters are lower-cased: the extension lists are ASCII, and no other
// letter lower-cases to an ASCII one that could match them.
std::string path_extension(std::string_view path, PathStyle style);

bool has_extension_in(std::string_view path, ExtensionList extensions, PathStyle style);

// The same test on a final name alone, without copying it (for folder
// walks, which test every name they meet).
bool name_has_extension_in(std::string_view name, ExtensionList extensions);

// The automatic output folder for a list whose first file is `first_file`
// (absolute): P joined with the final name of P followed by `suffix`, where
// P is the file's folder. A file in a drive or share root gives the suffix
// alone in that root (D:\plan.dwg gives D:\_PDF).
std::string output_dir_for_first_file(std::string_view first_file, std::string_view suffix,
                                      PathStyle style);

// The file a job writes for `source`: the source's stem with ".pdf" in the
// mode MODE_CAD_TO_PDF, else ".dxf" when `output_format` is "DXF" and
// ".dwg" otherwise, joined with `output_dir` and tidied. A relative output
// folder stays relative.
std::string target_path_for(std::string_view mode, std::string_view source,
                            std::string_view output_format, std::string_view output_dir,
                            PathStyle style);

}  // namespace velloran::files
