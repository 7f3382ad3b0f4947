// The font lookup's answers kept between processes: each test starts a new
// cache object on the same file, as the next process would.
#include "engine/fonts/font_lookup_cache.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>

namespace velloran::engine::fonts {
namespace {

namespace fs = std::filesystem;

// Each SetUp makes a fresh root with a random suffix. The root holds a configuration, a fonts
// folder with one font, and a watched path that does not exist yet. The cache's own "cache" folder
// is not created here, so store must make it for the next-process tests to find anything.
class FontLookupCacheTest : public ::testing::Test {
 public:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("velloran-lookup-cache-" + std::to_string(std::random_device{}()));
    fs::create_directories(root_ / "fonts");
    file_ = root_ / "cache" / "font-lookup";
    conf_ = root_ / "fonts.conf";
    font_ = root_ / "fonts" / "sans.ttf";
    absent_ = root_ / "user.conf";
    write(conf_, "<fontconfig/>");
    write(font_, "font program");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  static void write(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
  }
  // Moves a path's modification time, as an edit a second later would.
  static void touch(const fs::path& p) {
    fs::last_write_time(p, fs::last_write_time(p) + std::chrono::seconds(1));
  }
  // The three paths the answers are said to depend on. store receives them as a callable.
  std::vector<std::string> watched() const { return {conf_.string(), (root_ / "fonts").string(), absent_.string()}; }
  // A first process: asks the system (here: answers given) and records.
  void record(const std::string& context = "LANG=zh_CN.UTF-8;") {
    FontLookupCache cache(file_, context);
    // Inside this void helper, ASSERT returns only from the helper, not from the calling test.
    ASSERT_FALSE(cache.find("sans"));
    cache.store("sans", FontFile{.path = font_.string(), .index = 2}, [&] { return watched(); });
    cache.store("No Such Family", std::nullopt, [&] { return watched(); });
  }

  fs::path root_, file_, conf_, font_, absent_;
};

TEST_F(FontLookupCacheTest, TheNextProcessFindsTheAnswersFontsAndNone) {
  record();
  FontLookupCache next(file_, "LANG=zh_CN.UTF-8;");
  // find gives an empty outer value when the name was never asked. Otherwise the inner value holds
  // the font, or is empty when none was found.
  const auto sans = next.find("sans");
  ASSERT_TRUE(sans);
  ASSERT_TRUE(*sans);
  EXPECT_EQ(**sans, (FontFile{.path = font_.string(), .index = 2}));
  const auto none = next.find("No Such Family");
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  EXPECT_FALSE(next.find("never asked"));
}

TEST_F(FontLookupCacheTest, AnyChangeToWhatTheAnswersDependOnMakesThemStale) {
#ifdef _WIN32
  // The answers are fontconfig's, which Windows does not use; its folders'
  // times cannot be set through std::filesystem there either.
  GTEST_SKIP() << "fontconfig's answers are kept on Debian only";
#endif
  struct Case {
    const char* name;
    std::function<void(FontLookupCacheTest&)> change;
    std::string context = "LANG=zh_CN.UTF-8;";
  };
  const Case cases[] = {
      {"configuration edited", [](FontLookupCacheTest& t) { t.touch(t.conf_); }},
      {"configuration rewritten in the same second", [](FontLookupCacheTest& t) {
         const auto time = fs::last_write_time(t.conf_);
         write(t.conf_, "<fontconfig><dir>/x</dir></fontconfig>");
         fs::last_write_time(t.conf_, time);
       }},
      {"font added to a folder", [](FontLookupCacheTest& t) {
         write(t.root_ / "fonts" / "new.ttf", "x");
         // The folder's time is moved on explicitly, because adding a file within the same second
         // may leave it unchanged.
         t.touch(t.root_ / "fonts");
       }},
      {"user configuration created", [](FontLookupCacheTest& t) { write(t.absent_, "<fontconfig/>"); }},
      {"font file found replaced", [](FontLookupCacheTest& t) { t.touch(t.font_); }},
      {"font file found removed", [](FontLookupCacheTest& t) { fs::remove(t.font_); }},
      {"another locale", [](FontLookupCacheTest&) {}, "LANG=ja_JP.UTF-8;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Restarting the fixture gives every case a new root, so one case's change does not carry into
    // the next.
    TearDown();
    SetUp();
    record();
    c.change(*this);
    FontLookupCache next(file_, c.context);
    EXPECT_FALSE(next.find("sans"));
    // The recorded "no font" answer goes stale as well, not only the found font.
    EXPECT_FALSE(next.find("No Such Family"));
  }
}

TEST_F(FontLookupCacheTest, AStaleRecordStartsAfresh) {
  record();
  touch(conf_);
  {
    // The inner scope ends before third is constructed, so whatever next writes is in place before
    // third opens the file.
    FontLookupCache next(file_, "LANG=zh_CN.UTF-8;");
    ASSERT_FALSE(next.find("sans"));
    next.store("cjk", FontFile{.path = font_.string()}, [&] { return watched(); });
  }
  FontLookupCache third(file_, "LANG=zh_CN.UTF-8;");
  EXPECT_TRUE(third.find("cjk"));
  // A stale record is replaced, not merged with the new answers.
  EXPECT_FALSE(third.find("sans"));  // asked under the old configuration
}

TEST_F(FontLookupCacheTest, ADamagedRecordIsNotTrusted) {
  record();
  std::string text;
  {
    std::ifstream in(file_, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), {});
  }
  // The record ends with an "end" marker; cutting before it leaves the record incomplete.
  const std::string cut_short = text.substr(0, text.rfind("end"));
  std::string bad_number = text;
  // The face index 2 sits between tabs; replacing it with a letter leaves a number that cannot be
  // parsed.
  bad_number.replace(bad_number.find("\t2\t"), 3, "\tx\t");
  for (const std::string& damaged : {cut_short, bad_number, std::string("garbage\n"), std::string()}) {
    write(file_, damaged);
    FontLookupCache next(file_, "LANG=zh_CN.UTF-8;");
    EXPECT_FALSE(next.find("sans")) << damaged;
  }
}

TEST_F(FontLookupCacheTest, AnswersThatCannotBeWrittenStillServeThisProcess) {
  // The cache's folder is a file: nothing can be written under it.
  write(root_ / "blocked", "");
  // A file stands where the folder should be, so the record cannot be written. store must still
  // keep the answer in memory and must not fail the call.
  FontLookupCache cache(root_ / "blocked" / "font-lookup", "");
  cache.store("sans", FontFile{.path = font_.string()}, [&] { return watched(); });
  EXPECT_TRUE(cache.find("sans"));
  FontLookupCache next(root_ / "blocked" / "font-lookup", "");
  EXPECT_FALSE(next.find("sans"));
}

}  // namespace
}  // namespace velloran::engine::fonts
