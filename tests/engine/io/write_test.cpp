// Every file the engine writes is written whole or not at all, under a
// temporary name no other conversion uses.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/errors.h"
#include "engine/io/files.h"
#include "engine/messages.h"
#include "engine/support/external_tool.h"

namespace velloran::engine {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(io::path_of(folder))) names.push_back(io::utf8_of(e.path().filename()));
  return names;
}

// Several conversions writing one target at the same moment (two sources of
// one name, or two programs) never take each other's temporary file away:
// every write succeeds and the target is always one whole file.
TEST(EngineWrite, ConcurrentWritesOfOneTargetNeverShareATemporaryFile) {
  testing::ScratchFolder dir;
  const std::string target = dir.path("平面图.pdf");
  std::atomic<int> failures{0};
  std::vector<std::thread> writers;
  for (int t = 0; t < 8; ++t) {
    writers.emplace_back([&, t] {
      const std::string content(64 * 1024, static_cast<char>('a' + t));
      for (int k = 0; k < 40; ++k) {
        try {
          io::write_whole_file(target, content);
        } catch (const ConversionError&) {
          ++failures;
        }
      }
    });
  }
  for (auto& w : writers) w.join();
  EXPECT_EQ(failures.load(), 0);
  const std::string written = dir.read("平面图.pdf");
  ASSERT_EQ(written.size(), 64u * 1024);
  EXPECT_EQ(written.find_first_not_of(written[0]), std::string::npos);
  EXPECT_EQ(names_in(dir.path("")), std::vector<std::string>{"平面图.pdf"});
  EXPECT_NE(io::temporary_name_for(target), io::temporary_name_for(target));
}

// A write that cannot be made names the target and the system's reason, and
// leaves the old target as it was and no temporary file.
TEST(EngineWrite, AFailedWriteKeepsTheOldTarget) {
  testing::ScratchFolder dir;
  const std::string target = dir.write("a.pdf", "old");
  // A temporary name that is a folder cannot be opened as a file.
  const std::string temp = io::temporary_name_for(target);
  fs::create_directory(io::path_of(temp));
  try {
    io::write_whole_file(target, "new", temp);
    ADD_FAILURE() << "the write should fail";
  } catch (const ConversionError& e) {
    const std::string text = e.what();
    EXPECT_EQ(text.rfind(std::string(msg::WRITE_FAILED) + target + "（", 0), 0u) << text;
    EXPECT_GT(text.size(), msg::WRITE_FAILED.size() + target.size() + 6) << text;  // a reason is given
  }
  EXPECT_EQ(dir.read("a.pdf"), "old");
  fs::remove(io::path_of(temp));

  // A target folder that does not exist: nothing is created anywhere.
  const std::string missing = dir.path("gone/b.pdf");
  EXPECT_THROW(io::write_whole_file(missing, "new"), ConversionError);
  EXPECT_EQ(names_in(dir.path("")), std::vector<std::string>{"a.pdf"});
}

}  // namespace
}  // namespace velloran::engine
