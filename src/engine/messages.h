// The engine's messages to the user, in the program's language, ready for
// the log. Technical detail (line, offset, library text) follows the text.
#pragma once

#include <string>
#include <string_view>

namespace velloran::engine::msg {

inline constexpr std::string_view DWG_NOT_SUPPORTED =
    "内置引擎暂不支持 DWG 图纸：请安装 AutoCAD，或先将图纸另存为 DXF。";
inline constexpr std::string_view DWG_OUTPUT_NOT_SUPPORTED =
    "内置引擎只能输出 DXF：请将输出格式改为“DXF（实验）”，或安装 AutoCAD。";
inline constexpr std::string_view WRITE_FAILED = "无法写入输出文件：";
inline constexpr std::string_view NOT_BUILT = "内置引擎的这一部分尚未完成。";

// Importing PDF pages. The technical detail (qpdf's own text) follows.
inline constexpr std::string_view PDF_OPEN_FAILED = "无法打开 PDF 文件：";
inline constexpr std::string_view PDF_NOT_PDF = "该文件不是 PDF 文件，无法导入。";
inline constexpr std::string_view PDF_PASSWORD = "PDF 文件设有打开密码，无法导入。";
inline constexpr std::string_view PDF_DAMAGED = "PDF 文件已损坏，无法读取：";
inline std::string pdf_page_beyond(int page_count, int page) {
  return "PDF 只有 " + std::to_string(page_count) + " 页，无法导入第 " + std::to_string(page) + " 页。";
}
inline std::string pdf_page_empty(int page) {
  return "PDF 第 " + std::to_string(page) + " 页没有可导入的内容。";
}

}  // namespace velloran::engine::msg
