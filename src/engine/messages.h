// The engine's messages to the user, in the program's language, ready for
// the log. Technical detail (line, offset, library text) follows the text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velloran::engine::msg {

inline constexpr std::string_view DWG_OUTPUT_NOT_SUPPORTED =
    "内置引擎只能输出 DXF：请将输出格式改为“DXF（实验）”，或安装 AutoCAD。";
inline constexpr std::string_view WRITE_FAILED = "无法写入输出文件：";
inline constexpr std::string_view NOTHING_TO_PLOT = "图纸中没有可打印的对象。";
// A plot by frames that found none: the rules follow, with the names of
// blocks and layers that count.
inline constexpr std::string_view NO_FRAMES = "图纸中没有找到图框，未输出。";
inline constexpr std::string_view DRAWING_TOO_COMPLEX =
    "图纸过于复杂，超出内置引擎的绘制上限；为免输出不完整的 PDF，已停止转换。";
// PDF output: the font names or characters (U+XXXX) follow.
inline constexpr std::string_view FONT_NOT_FOUND = "找不到可用的字体，图中的文字无法写入 PDF：";
inline constexpr std::string_view FONT_NOT_EMBEDDED = "无法把字体嵌入 PDF：";
inline constexpr std::string_view NOT_BUILT = "内置引擎的这一部分尚未完成。";

// Reading DXF drawings: the prefix, then "第 N 行：" (text files) or
// "第 N 字节：" (binary files), then the fault.
inline constexpr std::string_view DXF_READ_FAILED = "DXF 图纸读取失败：";
inline constexpr std::string_view DXF_AT = "第 ";
inline constexpr std::string_view DXF_LINE = " 行：";
inline constexpr std::string_view DXF_BYTE = " 字节：";
inline constexpr std::string_view DXF_NOT_A_DRAWING = "文件不是 DXF 图纸。";
inline constexpr std::string_view DXF_CODE_NOT_INTEGER = "组码不是整数。";
inline constexpr std::string_view DXF_BAD_NUMBER = "数值无效。";
inline constexpr std::string_view DXF_TRUNCATED = "文件不完整，在此处意外结束。";
inline constexpr std::string_view DXF_BAD_STRUCTURE = "图纸结构错误，此处应为 SECTION 或 EOF。";
inline constexpr std::string_view DXF_CANNOT_OPEN = "无法打开 DXF 文件：";

// Reading DWG drawings: the prefix, then the cause. Decoding runs in a
// worker process; its crash or its limits are causes too.
inline constexpr std::string_view DWG_READ_FAILED = "DWG 图纸读取失败：";
inline constexpr std::string_view DWG_CANNOT_OPEN = "无法打开 DWG 文件：";
inline constexpr std::string_view DWG_NOT_A_DRAWING = "文件不是 DWG 图纸。";
inline constexpr std::string_view DWG_DAMAGED = "图纸已损坏或版本不受支持";
inline constexpr std::string_view DWG_ERROR_CODE = "错误代码 ";  // then LibreDWG's code, as detail
inline constexpr std::string_view DWG_ONLY_3D = "图纸只包含内置引擎无法绘制的三维实体。";
inline constexpr std::string_view DWG_WORKER_MISSING = "找不到 DWG 读取程序：";
inline constexpr std::string_view DWG_WORKER_START_FAILED = "无法启动 DWG 读取进程：";
inline constexpr std::string_view DWG_WORKER_NO_OUTPUT = "读取进程没有写出 PDF";
inline constexpr std::string_view DWG_WORKER_CRASHED = "读取进程崩溃";  // the signal follows, as detail
inline std::string dwg_signal(int signal) { return "信号 " + std::to_string(signal); }
inline constexpr std::string_view DWG_WORKER_EXITED = "读取进程异常退出";  // the exit code follows, as detail
inline std::string dwg_exit_code(int code) { return "代码 " + std::to_string(code); }

// Labels of the report beside a result ("未绘制：代理对象 5 个").
inline constexpr std::string_view REPORT_PROXY = "代理对象";
inline constexpr std::string_view REPORT_PROXY_BAD = "图形数据损坏的代理对象";
inline constexpr std::string_view REPORT_MISSING_IMAGE = "找不到文件的图像";
inline constexpr std::string_view REPORT_EXTERNAL_REFERENCE = "外部参照";
inline constexpr std::string_view REPORT_HATCH_TOO_COMPLEX = "超出上限的图案填充";
inline constexpr std::string_view REPORT_OUT_OF_RANGE = "坐标超出范围的对象";
inline constexpr std::string_view REPORT_IMAGE_TOO_LARGE = "过大的图像";
inline constexpr std::string_view REPORT_ARRAY_TOO_LARGE = "超出上限的阵列插入";
inline constexpr std::string_view REPORT_BLOCK_TOO_DEEP = "嵌套过深或引用自身的块";
inline constexpr std::string_view REPORT_DENSE_HATCH = "图案过密的填充已按实心打印";
// A file the drawing names that lies outside the folders a conversion may
// read (another computer, or outside the drawing's folder when confined):
// its path follows.
inline constexpr std::string_view REPORT_REFUSED = "未读取图纸允许范围以外的文件 ";

// Importing PDF pages. The technical detail (qpdf's own text, the path) is
// kept apart and shown in parentheses.
inline constexpr std::string_view PDF_OPEN_FAILED = "无法打开 PDF 文件。";
inline constexpr std::string_view PDF_NOT_PDF = "该文件不是 PDF 文件，无法导入。";
inline constexpr std::string_view PDF_PASSWORD = "PDF 文件设有打开密码，无法导入。";
// The PDF reader's module beside the program is missing or from another build.
inline constexpr std::string_view PDF_MODULE_UNUSABLE = "无法载入 PDF 导入组件，请重新安装本程序。";
inline constexpr std::string_view PDF_DAMAGED = "PDF 文件已损坏，无法读取。";
inline std::string pdf_page_beyond(std::int64_t page_count, std::int64_t page) {
  return "PDF 只有 " + std::to_string(page_count) + " 页，无法导入第 " + std::to_string(page) + " 页。";
}
// A compressed part of the file (an object stream) that inflates past its
// bound (`limit`: "64 MB"), which the PDF reader would hold whole.
inline std::string pdf_object_stream_too_large(std::string_view limit) {
  return "文件过于复杂：PDF 的对象流解压后超出上限（" + std::string(limit) + "），已停止转换。";
}
// A cross-reference stream that inflates past its bound (`limit`), which
// the PDF reader would decode whole while it opens the file.
inline std::string pdf_xref_stream_too_large(std::string_view limit) {
  return "文件过于复杂：PDF 的交叉引用流解压后超出上限（" + std::string(limit) + "），已停止转换。";
}
inline std::string pdf_page_empty(std::int64_t page) {
  return "PDF 第 " + std::to_string(page) + " 页没有可导入的内容。";
}

// Merging PDF files into one: the part's path follows the text; qpdf's
// own words, or the system's, are the detail.
inline constexpr std::string_view PDF_MERGE_CANNOT_OPEN = "无法打开要合并的 PDF 文件：";
inline constexpr std::string_view PDF_MERGE_DAMAGED = "要合并的 PDF 文件已损坏，无法读取：";
inline constexpr std::string_view PDF_MERGE_PASSWORD = "要合并的 PDF 文件设有打开密码，无法读取：";
inline constexpr std::string_view PDF_MERGE_NO_PAGES = "没有可合并的 PDF 页面。";

// An SHX font of the drawing that was not found or could not be read, and
// the outline font drawn instead: "缺少字体 gbcbig.shx，已用 Noto Sans CJK SC 代替".
inline constexpr std::string_view FONT_MISSING_PREFIX = "缺少字体 ";
inline constexpr std::string_view FONT_BROKEN_PREFIX = "字体文件损坏 ";
inline constexpr std::string_view FONT_STAND_IN_PREFIX = "，已用 ";
inline constexpr std::string_view FONT_STAND_IN_SUFFIX = " 代替";

}  // namespace velloran::engine::msg
