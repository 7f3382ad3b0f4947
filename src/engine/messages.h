// The engine's messages to the user, in the program's language, ready for
// the log. Technical detail (line, offset, library text) follows the text.
#pragma once

#include <string_view>

namespace velloran::engine::msg {

inline constexpr std::string_view DWG_NOT_SUPPORTED =
    "内置引擎暂不支持 DWG 图纸：请安装 AutoCAD，或先将图纸另存为 DXF。";
inline constexpr std::string_view DWG_OUTPUT_NOT_SUPPORTED =
    "内置引擎只能输出 DXF：请将输出格式改为“DXF（实验）”，或安装 AutoCAD。";
inline constexpr std::string_view WRITE_FAILED = "无法写入输出文件：";
// PDF output: the font names or characters (U+XXXX) follow.
inline constexpr std::string_view FONT_NOT_FOUND = "找不到可用的字体，图中的文字无法写入 PDF：";
inline constexpr std::string_view FONT_NOT_EMBEDDED = "无法把字体嵌入 PDF：";
inline constexpr std::string_view NOT_BUILT = "内置引擎的这一部分尚未完成。";

}  // namespace velloran::engine::msg
