#include "engine/pdfin/report_kinds.h"

namespace velloran::engine::pdfin {

SkippedKind skipped_kind(Skipped what) {
  using enum ReportSection;
  switch (what) {
    case Skipped::Operator: return {"pdf.operator", damaged, "无效的内容流操作符"};
    case Skipped::Stream: return {"pdf.stream", damaged, "损坏的内容流"};
    case Skipped::Image: return {"pdf.image", not_drawn, "图像"};
    case Skipped::XObject: return {"pdf.xobject", not_drawn, "缺失的外部对象"};
    case Skipped::Form: return {"pdf.form", not_drawn, "嵌套过深或循环引用的表单"};
    case Skipped::Shading: return {"pdf.shading", not_drawn, "渐变填充"};
    case Skipped::Font: return {"pdf.font", not_drawn, "缺少字体的文字"};
    case Skipped::Limit: return {"pdf.limit", note, "页面内容超出处理上限，其余部分未导入"};
    case Skipped::StreamCut: return {"pdf.stream_cut", note, "内容流超出大小上限，其后部分未导入"};
    case Skipped::Decoded: return {"pdf.decoded", note, "页面数据超出解码上限，其余部分未导入"};
    case Skipped::FormUses: return {"pdf.form_uses", note, "表单引用次数超出上限，其余部分未导入"};
    case Skipped::ImageLarge: return {"pdf.image_large", not_drawn, "过大的图像"};
    case Skipped::ImageLimit: return {"pdf.image_limit", not_drawn, "超出页面图像总量上限的图像"};
    case Skipped::PathLarge: return {"pdf.path_large", not_drawn, "过长的路径"};
  }
  return {"pdf.operator", damaged, "无效的内容流操作符"};
}

void note_skipped(Report* report, Skipped what, std::size_t count) {
  if (report == nullptr || count == 0) return;
  const SkippedKind k = skipped_kind(what);
  report->add(k.section, k.kind, k.label, count);
}

}  // namespace velloran::engine::pdfin
