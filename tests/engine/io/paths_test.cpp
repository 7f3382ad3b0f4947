// Whole conversions between files whose paths are not plain ASCII: Chinese
// folder and file names with spaces everywhere, and on Windows the same
// folder through its extended-length form (\\?\C:\...), which only the wide
// functions accept. A narrow open anywhere on the way fails these on Windows.
#ifdef _WIN32
#include <windows.h>
#endif

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/convert.h"
#include "engine/dwg/worker.h"
#include "engine/io/files.h"
#include "engine/support/dxf_fixture.h"
#include "engine/support/external_tool.h"

namespace velloran::engine {
namespace {

namespace fs = std::filesystem;

std::string read_all(const std::string& path) {
  std::ifstream in(io::path_of(path), std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_all(const std::string& path, const std::string& bytes) {
  std::ofstream(io::path_of(path), std::ios::binary) << bytes;
}

std::string drawing() {
  const test::DxfTags entities = {{0, "LINE"},  {8, "墙体"}, {10, "0"}, {20, "0"}, {11, "100"}, {21, "50"},
                                  {0, "TEXT"},  {8, "0"},    {10, "5"}, {20, "5"}, {40, "5"},   {1, "Room 1"}};
  return test::ascii_dxf(test::dxf_document("AC1032", {}, {}, {}, entities));
}

// The folders a test runs in: the plain one, and on Windows its
// extended-length form.
std::vector<std::string> folder_forms(const std::string& folder) {
  std::vector<std::string> forms = {folder};
#ifdef _WIN32
  const fs::path absolute = fs::absolute(io::path_of(folder));
  forms.push_back("\\\\?\\" + io::utf8_of(absolute.lexically_normal().make_preferred()));
#endif
  return forms;
}

TEST(EnginePaths, ConversionsReadAndWriteFilesWithChineseNames) {
  testing::ScratchFolder scratch;
  const std::string root = scratch.path("图纸 文件夹");
  fs::create_directories(io::path_of(root));
  for (const std::string& folder : folder_forms(root)) {
    SCOPED_TRACE(folder);
    const std::string sep = folder.find('\\') != std::string::npos ? "\\" : "/";
    const std::string dxf = folder + sep + "平面 图 1.dxf";
    const std::string pdf = folder + sep + "输出 图 1.pdf";
    const std::string back = folder + sep + "回读 图 1.dxf";
    write_all(dxf, drawing());

    convert_cad_to_pdf(dxf, pdf, plot::PlotOptions{});
    EXPECT_EQ(read_all(pdf).rfind("%PDF-", 0), 0u);
    for (const auto& e : fs::directory_iterator(io::path_of(folder))) EXPECT_NE(e.path().extension(), ".velloran-tmp");

    // Converting again replaces the file in place.
    convert_cad_to_pdf(dxf, pdf, plot::PlotOptions{});
    EXPECT_EQ(read_all(pdf).rfind("%PDF-", 0), 0u);

    convert_pdf_to_dxf(pdf, back, pdfin::ImportOptions{});
    const std::string dxf_back = read_all(back);
    EXPECT_NE(dxf_back.find("LINE"), std::string::npos);
    EXPECT_NE(dxf_back.find("Room 1"), std::string::npos);

    for (const std::string& p : {dxf, pdf, back}) fs::remove(io::path_of(p));
  }
}

TEST(EnginePaths, DwgWorkerReadsAndWritesChineseNames) {
  testing::ScratchFolder scratch;
  const std::string root = scratch.path("图纸 文件夹");
  fs::create_directories(io::path_of(root));
  dwg::WorkerOptions worker;
  worker.executable = VELLORAN_DWG_WORKER;
  worker.time_limit = std::chrono::seconds(30);
  for (const std::string& folder : folder_forms(root)) {
    SCOPED_TRACE(folder);
    const std::string sep = folder.find('\\') != std::string::npos ? "\\" : "/";
    const std::string source = folder + sep + "中文 图纸.dwg";
    const std::string target = folder + sep + "中文 图纸.pdf";
    write_all(source, read_all(std::string(VELLORAN_DWG_FIXTURES) + "/chinese.dwg"));
    ASSERT_GT(read_all(source).size(), 1000u);
    dwg::convert_dwg_to_pdf(source, target, plot::PlotOptions{}, worker);
    EXPECT_EQ(read_all(target).rfind("%PDF-", 0), 0u);
    fs::remove(io::path_of(source));
    fs::remove(io::path_of(target));
  }
}

}  // namespace
}  // namespace velloran::engine
