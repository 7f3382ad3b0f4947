// The line a user reads after a conversion that left something out: counts
// merge by kind, sections keep their order, and an empty report says nothing.
#include <gtest/gtest.h>

#include "engine/report.h"

namespace velloran::engine {
namespace {

TEST(Report, SummaryLineGroupsBySectionAndCountsByKind) {
  Report r;
  EXPECT_TRUE(r.empty());
  EXPECT_EQ(r.summary_line(), "");

  r.add(ReportSection::not_drawn, "entity.MESH", "MESH");
  r.add(ReportSection::damaged, "pdf.stream", "损坏的内容流");
  r.add(ReportSection::not_drawn, "proxy", "代理对象", 5);
  r.add(ReportSection::note, "font.missing.gbcbig.shx", "缺少字体 gbcbig.shx，已用 Noto Sans CJK SC 代替");
  r.add(ReportSection::not_drawn, "entity.MESH", "MESH");

  EXPECT_EQ(r.count("entity.MESH"), 2u);
  EXPECT_EQ(r.count("absent"), 0u);
  EXPECT_EQ(r.summary_line(),
            "未绘制：MESH 2 个，代理对象 5 个；损坏的内容流 1 处；缺少字体 gbcbig.shx，已用 Noto Sans CJK SC 代替。");

  Report worker;
  worker.add(ReportSection::not_drawn, "proxy", "代理对象", 2);
  worker.add(ReportSection::damaged, "image.missing", "找不到的图像", 1);
  r.merge(worker);
  EXPECT_EQ(r.count("proxy"), 7u);
  EXPECT_EQ(r.entries().back().kind, "image.missing");
}

}  // namespace
}  // namespace velloran::engine
