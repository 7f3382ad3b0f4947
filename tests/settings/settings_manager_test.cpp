/*
 * Tests SettingsManager, which picks a settings file location when it is constructed and then
 * loads and saves a JSON document there. The constructor takes the executable path, a working
 * folder and an environment lookup. It tries candidate folders in a fixed order and creates an
 * empty file in the first one it can use. path() reports the choice even when no candidate worked.
 * load() gives an empty object for anything unusable. save() writes dump_document's CRLF text,
 * keeps unknown stored members, and on failure leaves the old file and no stray files behind.
 */
#include "settings/settings_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "app/constants.h"
#include "files/paths.h"
#include "platform/fs.h"
#include "settings/settings_text.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace velloran::settings {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using test::read_file;
using test::TempDir;

// The settings file name that every candidate folder ends in.
const std::string kName(SETTINGS_FILE_NAME);

std::string join(const std::string& folder, std::string_view name) {
  // Uses the host's path style so that expected paths compare equal to the ones the manager
  // builds.
  return files::join_path(folder, name, files::native_path_style());
}

SettingsManager::EnvLookup env_of(std::map<std::string, std::string> vars) {
  // A name absent from the map gives std::nullopt, while a name mapped to "" is present but empty,
  // so the cases can test an unset variable and an empty one separately.
  return [vars = std::move(vars)](const std::string& name) -> std::optional<std::string> {
    const auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

// The document the window saves with every variable at its start value.
ordered_json default_document() {
  // Members are added in the same order as the fixture lists them. ordered_json keeps insertion
  // order, so dumping this document must match the fixture byte for byte.
  ordered_json doc = ordered_json::object();
  doc["window_geometry"] = "1220x840+120+60";
  doc["mode"] = MODE_CAD_TO_PDF;
  doc["cad_to_pdf"] = {{"plotter", DEFAULT_PLOTTER},
                       {"paper_name", DEFAULT_PAPER},
                       {"plot_style", CTB_CANDIDATES[0]},
                       {"use_monochrome", true},
                       {"center_plot", true},
                       {"scale_to_fit", true},
                       {"lineweight", true}};
  doc["pdf_to_cad"] = {{"output_format", DEFAULT_IMPORT_OUTPUT_FORMAT},
                       {"page_number", "1"},
                       {"insertion_point", "0,0"},
                       {"scale_factor", "1.0"},
                       {"rotation_deg", "0"},
                       {"layer_mode", LAYER_MODES[0]}};
  doc["shared"] = {{"hide_autocad", false}, {"close_each_drawing", true}, {"overwrite", true}};
  return doc;
}

std::string fixture(const std::string& name) {
  // Fixtures are found beside this source file through __FILE__, so they must exist at that path
  // when the tests run.
  const fs::path here = fs::path(__FILE__).parent_path();
  return read_file(platform::from_fs_path(here / "fixtures" / name));
}

// Entries of a folder, to see that a save leaves no temporary file behind.
std::vector<std::string> entries_of(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(platform::to_fs_path(folder))) {
    names.push_back(platform::from_fs_path(e.path().filename()));
  }
  // Sorting makes the comparison independent of directory iteration order.
  std::sort(names.begin(), names.end());
  return names;
}

// A manager whose file lies in `folder` (the executable's folder).
SettingsManager manager_in(const std::string& folder) {
  // The working folder does not exist and the environment is empty, so only the executable's
  // folder can hold the file; the file named velloran is never created.
  return SettingsManager(join(folder, "velloran"), "/nonexistent-cwd", env_of({}));
}

// Running as root, permission bits do not stop anyone, so a candidate is
// made unusable by putting a regular file where its folder would have to
// be: creating the folder then fails for every user.
struct Blocked {
  // write_file returns the path of the regular file it made, and that file stands where folder()
  // would have to be created.
  explicit Blocked(const TempDir& dir, const std::string& name)
      : file(dir.write_file(name, "not a folder")) {}
  // A path below a regular file, whose creation fails whatever the permission bits say.
  std::string folder() const { return join(file, "sub"); }
  std::string file;
};

TEST(SettingsLocationTest, ExecutableFolderFirstCreatingAnEmptyFile) {
  TempDir dir;
  const std::string bin = dir.sub("app/bin");  // not there yet: the probe creates it
  SettingsManager manager(join(bin, "velloran"), dir.make_dir("cwd"),
                          env_of({{"LOCALAPPDATA", dir.sub("local")}}));
  // LOCALAPPDATA is set but unused, because the executable's folder comes first.
  EXPECT_EQ(manager.path(), join(bin, kName));
  EXPECT_TRUE(platform::is_regular_file(manager.path()));
  // The probe leaves an empty file, and an empty file loads as an empty object rather than
  // failing.
  EXPECT_EQ(read_file(manager.path()), "");
  EXPECT_EQ(manager.load(), ordered_json::object());
}

TEST(SettingsLocationTest, ProbeLeavesAnExistingFileAlone) {
  TempDir dir;
  const std::string content = "{\r\n  \"mode\": \"PDF 转 CAD\"\r\n}";
  // The file is written with CRLF line ends before the manager exists, to show that the probe does
  // not rewrite it.
  dir.write_file(join("bin", kName), content);
  const SettingsManager manager = manager_in(dir.sub("bin"));
  EXPECT_EQ(read_file(manager.path()), content);
  EXPECT_EQ(manager.load(), (ordered_json{{"mode", "PDF 转 CAD"}}));
}

TEST(SettingsLocationTest, ExecutableLinkIsResolved) {
  TempDir dir;
  // The real executable is an ordinary file in real/, and only a link to it sits in links/.
  const std::string real = dir.write_file("real/velloran", "program");
  dir.make_dir("links");
  std::error_code ec;
  // Because the expected path lies in real/, the manager must follow the link before it takes the
  // folder.
  fs::create_symlink(platform::to_fs_path(real), platform::to_fs_path(dir.sub("links/velloran")), ec);
  // Skip where the system or the user's rights do not allow symbolic links.
  if (ec) GTEST_SKIP() << "symbolic links cannot be made here: " << ec.message();
  SettingsManager manager(dir.sub("links/velloran"), dir.make_dir("cwd"), env_of({}));
  EXPECT_EQ(manager.path(), join(dir.sub("real"), kName));
}

TEST(SettingsLocationTest, FallbacksInOrder) {
  TempDir dir;
  // The executable's folder is blocked in every case, so each case starts from the next candidate
  // in the order.
  const Blocked exe_dir(dir, "exe_blocker");
  const Blocked cwd(dir, "cwd_blocker");
  const Blocked local_blocked(dir, "local_blocker");
  const std::string good_cwd = dir.make_dir("cwd");
  const std::string local = dir.sub("local");
  const std::string roaming = dir.sub("roaming");
  // Builds base/vendor/product/file, the layout used under LOCALAPPDATA or APPDATA.
  auto below = [](const std::string& base) {
    return join(join(join(base, SETTINGS_VENDOR_DIR), SETTINGS_PRODUCT_DIR), kName);
  };
  struct Case {
    const char* label;
    std::string cwd;
    std::map<std::string, std::string> env;
    std::string expected;
    bool created;
  };
  // No case sets XDG_CONFIG_HOME or HOME, so on non-Windows systems the user's configuration
  // folder is never a candidate here. With a blocked working folder, the LOCALAPPDATA layout is
  // the last resort. When it fails too, path() still names the file in the working folder, but
  // nothing is created.
  const std::vector<Case> cases = {
      {"working folder", good_cwd, {{"LOCALAPPDATA", local}}, join(good_cwd, kName), true},
#ifdef _WIN32
      // On Windows the user's own folder, %APPDATA%\Velloran, comes before
      // the working folder.
      {"LOCALAPPDATA", cwd.folder(), {{"LOCALAPPDATA", local}}, below(local), true},
      {"APPDATA", cwd.folder(), {{"LOCALAPPDATA", local}, {"APPDATA", roaming}},
       join(join(roaming, "Velloran"), kName), true},
#else
      {"LOCALAPPDATA", cwd.folder(), {{"LOCALAPPDATA", local}, {"APPDATA", roaming}},
       below(local), true},
      {"empty LOCALAPPDATA gives APPDATA", cwd.folder(),
       {{"LOCALAPPDATA", ""}, {"APPDATA", roaming}}, below(roaming), true},
      {"unset LOCALAPPDATA gives APPDATA", cwd.folder(), {{"APPDATA", roaming}}, below(roaming),
       true},
      // APPDATA is the alternative to a missing LOCALAPPDATA, not a further
      // candidate after a failing one.
      {"failing LOCALAPPDATA", cwd.folder(),
       {{"LOCALAPPDATA", local_blocked.folder()}, {"APPDATA", roaming}},
       join(cwd.folder(), kName), false},
#endif
      {"nothing usable", cwd.folder(), {{"APPDATA", ""}}, join(cwd.folder(), kName), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Removing the folders an earlier case created keeps that case's file from being found and
    // counted as this case's.
    fs::remove_all(platform::to_fs_path(local));
    fs::remove_all(platform::to_fs_path(roaming));
    // Each case gets a fresh manager with its own working folder and environment.
    SettingsManager manager(join(exe_dir.folder(), "velloran"), c.cwd, env_of(c.env));
    EXPECT_EQ(manager.path(), c.expected);
    // created says whether a file really exists, because failing cases still report a path.
    EXPECT_EQ(platform::is_regular_file(manager.path()), c.created);
  }
}

// A program folder that cannot be written keeps the settings in the user's
// own folder, which is made when missing.
TEST(SettingsLocationTest, UserFolderWhenTheProgramsFolderCannotBeWritten) {
  TempDir dir;
  // With the program's folder blocked, the user's own folder is chosen ahead of the usable working
  // folder.
  const Blocked exe_dir(dir, "exe_blocker");
  const std::string cwd = dir.make_dir("cwd");
  const std::string config = dir.sub("config");
  const std::string home = dir.sub("home");
  struct Case {
    const char* label;
    std::map<std::string, std::string> env;
    std::string expected;
  };
#ifdef _WIN32
  const std::vector<Case> cases = {
      {"APPDATA", {{"APPDATA", config}, {"LOCALAPPDATA", dir.sub("local")}}, join(join(config, "Velloran"), kName)},
      {"no APPDATA: the working folder", {{"LOCALAPPDATA", ""}}, join(cwd, kName)},
  };
#else
  // Outside Windows the user folder is named in lower case. A relative XDG_CONFIG_HOME counts as
  // unset, so HOME/.config is used instead, and with neither variable set the working folder is
  // used.
  const std::vector<Case> cases = {
      {"XDG_CONFIG_HOME", {{"XDG_CONFIG_HOME", config}, {"HOME", home}}, join(join(config, "velloran"), kName)},
      {"no XDG_CONFIG_HOME: HOME/.config", {{"HOME", home}}, join(join(join(home, ".config"), "velloran"), kName)},
      {"relative XDG_CONFIG_HOME is ignored", {{"XDG_CONFIG_HOME", "rel"}, {"HOME", home}},
       join(join(join(home, ".config"), "velloran"), kName)},
      {"neither: the working folder", {}, join(cwd, kName)},
  };
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case starts without the folders, so the manager has to create the missing parents
    // itself.
    fs::remove_all(platform::to_fs_path(config));
    fs::remove_all(platform::to_fs_path(home));
    SettingsManager manager(join(exe_dir.folder(), "velloran"), cwd, env_of(c.env));
    EXPECT_EQ(manager.path(), c.expected);
    // The chosen file exists right after construction, including any parent folders it needed.
    EXPECT_TRUE(platform::is_regular_file(manager.path()));
    ordered_json doc = default_document();
    doc["mode"] = MODE_PDF_TO_CAD;
    // The save must succeed at the chosen path; a fresh manager built from the same inputs then
    // reads the saved mode.
    ASSERT_TRUE(manager.save(doc));
    // The next start finds them again.
    EXPECT_EQ(SettingsManager(join(exe_dir.folder(), "velloran"), cwd, env_of(c.env)).load()["mode"],
              MODE_PDF_TO_CAD);
  }
}

// Settings in both places: the ones beside the program are read, also when
// that folder cannot be written (an administrator's settings for everyone).
TEST(SettingsLocationTest, SettingsBesideTheProgramWinOverTheUsersOwn) {
  TempDir dir;
  const std::string bin = dir.make_dir("bin");
  const std::string config = dir.sub("config");
  // One folder serves as both XDG_CONFIG_HOME and APPDATA, so the same setup works on both
  // systems.
  const auto env = env_of({{"XDG_CONFIG_HOME", config}, {"APPDATA", config}});
#ifdef _WIN32
  const std::string user_file = join(join(config, "Velloran"), kName);
#else
  const std::string user_file = join(join(config, "velloran"), kName);
#endif
  dir.write_file(join("config", join(files::final_name(files::parent_path(user_file, files::native_path_style()),
                                                       files::native_path_style()),
                                     kName)),
                 "{\"mode\": \"PDF 转 CAD\"}");
  // The copy beside the program carries the other mode, so the test can tell which copy load()
  // reads.
  dir.write_file(join("bin", kName), "{\"mode\": \"CAD 转 PDF\"}");

  // A writable program folder: its file is the one used.
  const SettingsManager writable(join(bin, "velloran"), dir.make_dir("cwd"), env);
  EXPECT_EQ(writable.path(), join(bin, kName));
  EXPECT_EQ(writable.load()["mode"], "CAD 转 PDF");

#ifndef _WIN32
  // A read-only one: saved in the user's folder, read beside the program.
  fs::permissions(platform::to_fs_path(join(bin, kName)), fs::perms::owner_read | fs::perms::group_read |
                                                               fs::perms::others_read);
  // Read and execute for the owner only, so the folder can be entered and read but no file can be
  // created in it.
  fs::permissions(platform::to_fs_path(bin), fs::perms::owner_read | fs::perms::owner_exec);
  const SettingsManager read_only(join(bin, "velloran"), dir.sub("cwd"), env);
  // Root ignores the bits and still picks the program's folder; that case is detected here and
  // skipped.
  const bool privileged = read_only.path() == join(bin, kName);  // root writes anyway
  // Permissions are restored before any skip so that the temporary folder can be removed
  // afterwards.
  fs::permissions(platform::to_fs_path(bin), fs::perms::owner_all);
  if (privileged) GTEST_SKIP() << "the folder's permissions do not bind this user";
  // Saves would go to the user's file, but load() reads the program's copy, which takes
  // precedence.
  EXPECT_EQ(read_only.path(), user_file);
  EXPECT_EQ(read_only.load()["mode"], "CAD 转 PDF");
#endif
}

TEST(SettingsLocationTest, UnusableFileSavesFailQuietly) {
  TempDir dir;
  const Blocked exe_dir(dir, "exe_blocker");
  const Blocked cwd(dir, "cwd_blocker");
  // The executable's folder and the working folder are both blocked and the environment is empty,
  // so no candidate works.
  SettingsManager manager(join(exe_dir.folder(), "velloran"), cwd.folder(), env_of({}));
  EXPECT_EQ(manager.load(), ordered_json::object());
  // The failure is reported by returning false, not by throwing.
  EXPECT_FALSE(manager.save(default_document()));
}

TEST(SettingsFileTest, SavedDefaultDocumentMatchesTheFixture) {
  TempDir dir;
  const std::string expected = fixture("default_settings.json");
  // An empty read means the fixture was not found, so the test stops there instead of reporting
  // confusing mismatches.
  ASSERT_FALSE(expected.empty());
  // dump_document is static, so its text can be checked without any file.
  EXPECT_EQ(SettingsManager::dump_document(default_document()), expected);

  const SettingsManager manager = manager_in(dir.path());
  ASSERT_TRUE(manager.save(default_document()));
  EXPECT_EQ(read_file(manager.path()), expected);
  // Only the settings file remains, so any temporary file used while saving was removed or renamed
  // over it.
  EXPECT_EQ(entries_of(dir.path()), (std::vector<std::string>{kName}));
  // Reading it back keeps the members in their order.
  EXPECT_EQ(manager.load().dump(), default_document().dump());
}

TEST(SettingsFileTest, EscapesAsJsonRequiresAndKeepsOtherTextAsItIs) {
  ordered_json doc = ordered_json::object();
  doc["text"] = "quote\" backslash\\ tab\t lf\n cr\r bell\x07 del\x7f 中文 é";
  doc["empty"] = ordered_json::object();
  doc["list"] = ordered_json::array();
  EXPECT_EQ(SettingsManager::dump_document(doc),
            "{\r\n"
            "  \"text\": \"quote\\\" backslash\\\\ tab\\t lf\\n cr\\r bell\\u0007 del\x7f 中文 é\",\r\n"
            "  \"empty\": {},\r\n"
            "  \"list\": []\r\n"
            "}");
}

TEST(SettingsFileTest, UnusableContentLoadsAsEmptyAndTheNextSaveReplacesIt) {
  struct Case {
    const char* label;
    std::string content;
  };
  // load() must reject each of these whole: invalid UTF-8 anywhere, incomplete text, trailing
  // text, a byte-order mark, or a top level that is not an object.
  const std::vector<Case> cases = {
      {"empty file", ""},
      {"not UTF-8", "{\"mode\": \"\xC4\xFF\"}"},
      {"not UTF-8 outside strings", "{\"mode\": \"x\"}\xFF"},
      {"malformed", "{\"mode\": "},
      {"trailing garbage", "{\"mode\": \"x\"} x"},
      {"byte-order mark", "\xEF\xBB\xBF{\"mode\": \"PDF 转 CAD\"}"},
      {"array", "[1, 2]"},
      {"number", "3"},
      {"string", "\"settings\""},
      {"null", "null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    dir.write_file(kName, c.content);
    const SettingsManager manager = manager_in(dir.path());
    // Rejected content gives an empty object, never part of the document.
    EXPECT_EQ(manager.load(), ordered_json::object());
    ASSERT_TRUE(manager.save(default_document()));
    // The next save ignores the bad content and writes exactly the default text.
    EXPECT_EQ(read_file(manager.path()), fixture("default_settings.json"));
    EXPECT_EQ(manager.load(), default_document());
  }
}

TEST(SettingsFileTest, MissingFileAndEmptyObject) {
  TempDir dir;
  const SettingsManager manager = manager_in(dir.path());
  // The constructor created an empty file, and removing it sets up the missing-file case.
  ASSERT_TRUE(platform::remove_file(manager.path()));
  EXPECT_EQ(manager.load(), ordered_json::object());
  // Whitespace around the object is allowed.
  dir.write_file(kName, " {} ");
  EXPECT_EQ(manager.load(), ordered_json::object());
  dir.write_file(kName, "{\"b\": 1, \"a\": {\"x\": [true]}, \"unknown\": null}");
  // Loading keeps member order and unknown members, null included.
  EXPECT_EQ(manager.load().dump(), R"({"b":1,"a":{"x":[true]},"unknown":null})");
}

TEST(SettingsFileTest, FolderInPlaceOfTheFile) {
  TempDir dir;
  const SettingsManager manager = manager_in(dir.path());
  ASSERT_TRUE(platform::remove_file(manager.path()));
  // A folder with content takes the file's name, so neither reading nor replacing the file can
  // succeed.
  dir.make_dir(join(kName, "inside"));
  EXPECT_EQ(manager.load(), ordered_json::object());
  EXPECT_FALSE(manager.save(default_document()));
  // No temporary file is left beside the folder.
  EXPECT_EQ(entries_of(dir.path()), (std::vector<std::string>{kName}));
}

TEST(SettingsFileTest, FailedSaveKeepsThePreviousFile) {
  TempDir dir;
  const SettingsManager manager = manager_in(dir.path());
  ASSERT_TRUE(manager.save(default_document()));
  const std::string before = read_file(manager.path());

  // A string that is not UTF-8 cannot be written as JSON.
  ordered_json bad = default_document();
  bad["mode"] = "\xFF";
  EXPECT_FALSE(manager.save(bad));
  // The earlier file is untouched, and no partial or temporary file remains.
  EXPECT_EQ(read_file(manager.path()), before);
  EXPECT_EQ(entries_of(dir.path()), (std::vector<std::string>{kName}));

  // A write that fails part-way (here at a file-size limit, in a child so
  // that the limit does not reach the test runner).
  ordered_json longer = default_document();
  longer["mode"] = MODE_PDF_TO_CAD;
  // 4000 characters make the new text larger than the old by far more than 100 bytes.
  longer["window_geometry"] = std::string(4000, 'x');
  // max_file_bytes caps the child's files at the old file's size plus 100, so the old content fits
  // and the new content cannot.
  const auto result = test::run_in_child(
      [&] { return std::string(manager.save(longer) ? "saved" : "failed"); },
      {.max_file_bytes = static_cast<long>(before.size()) + 100});
  // An empty result means the child could not be run with the limit.
  if (!result) GTEST_SKIP() << "cannot limit file sizes here";
  EXPECT_EQ(*result, "failed");
  // The limited write failed without damaging the old file or leaving a temporary one.
  EXPECT_EQ(read_file(manager.path()), before);
  EXPECT_EQ(entries_of(dir.path()), (std::vector<std::string>{kName}));

  // Without the limit the same save goes through.
  EXPECT_TRUE(manager.save(longer));
  // Once written, the same document loads back equal.
  EXPECT_EQ(manager.load(), longer);
}

TEST(SettingsFileTest, HugeOrDeepFilesLoadAsEmptyAndAreReplaced) {
  struct Case {
    const char* label;
    std::string content;
  };
  const std::string head = "{\"mode\": \"PDF 转 CAD\", \"pad\": \"";
  // The first case is over kMaxSettingsBytes from its padding alone; the second is small but 20000
  // levels deep.
  const std::vector<Case> cases = {
      {"larger than the limit", head + std::string(kMaxSettingsBytes, 'x') + "\"}"},
      {"nested twenty thousand levels",
       "{\"mode\": \"PDF 转 CAD\", \"shared\": {\"x\": " + std::string(20000, '[') + std::string(20000, ']') +
           "}}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    dir.write_file(kName, c.content);
    const SettingsManager manager = manager_in(dir.path());
    // Both are rejected whole, even though the first member is readable.
    EXPECT_EQ(manager.load(), ordered_json::object());
    ASSERT_TRUE(manager.save(default_document()));
    // A save replaces them with the default text, as with any other unusable content.
    EXPECT_EQ(read_file(manager.path()), fixture("default_settings.json"));
  }
}

TEST(SettingsFileTest, UnreadableUnknownMembersCostNothingAndSurviveASave) {
  TempDir dir;
  // Values the JSON library cannot hold: a number out of double range, an unpaired surrogate
  // escape, and an integer too long for 64 bits.
  const std::string unknown = "\"later\": {\"limit\": 1e400, \"mark\": \"\\udc00\", \"id\": 123456789012345678901234567890}";
  dir.write_file(kName, "{\"mode\": \"PDF 转 CAD\", " + unknown +
                            ", \"pdf_to_cad\": {\"page_number\": 123456789012345678901234567890}}");
  const SettingsManager manager = manager_in(dir.path());
  const ordered_json loaded = manager.load();
  EXPECT_EQ(loaded["mode"], MODE_PDF_TO_CAD);
  // An oversized integer in a known member is read as its literal digits.
  EXPECT_EQ(loaded["pdf_to_cad"]["page_number"], "123456789012345678901234567890");
  ordered_json doc = default_document();
  doc["mode"] = MODE_PDF_TO_CAD;
  ASSERT_TRUE(manager.save(doc));
  const std::string text = read_file(manager.path());
  // The program's members first, then the unknown one exactly as it was.
  const std::string own = SettingsManager::dump_document(doc);
  // The program's dump must end in CRLF and a brace so that the unknown member can be spliced in
  // before them.
  ASSERT_EQ(own.substr(own.size() - 3), "\r\n}");
  // The unknown member follows the program's own members, with its original escapes and number
  // text intact.
  EXPECT_EQ(read_file(manager.path()), own.substr(0, own.size() - 3) + ",\r\n  " + unknown + "\r\n}");
}

fs::perms permissions_of(const std::string& path) {
  // Masking keeps only the permission bits, plus set-id and sticky bits, for the comparison.
  return fs::status(platform::to_fs_path(path)).permissions() & fs::perms::mask;
}

TEST(SettingsSaveTest, KeepsThePermissionBits) {
#ifdef _WIN32
  // GTEST_SKIP returns from the test, so the loop below never runs on Windows.
  GTEST_SKIP() << "permission bits are POSIX";
#endif
  // One mode grants write access to others, and every mode must survive the save unchanged.
  for (const fs::perms mode : {fs::perms::owner_read | fs::perms::owner_write,
                               fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read,
                               fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_write}) {
    SCOPED_TRACE(static_cast<int>(mode));
    TempDir dir;
    const SettingsManager manager = manager_in(dir.path());
    // The bits are set after the constructor created the file, so the save replaces a file with
    // known bits.
    fs::permissions(platform::to_fs_path(manager.path()), mode);
    ASSERT_TRUE(manager.save(default_document()));
    // The saved file carries the same bits it had before.
    EXPECT_EQ(permissions_of(manager.path()), mode);
    EXPECT_EQ(read_file(manager.path()), fixture("default_settings.json"));
  }
}

TEST(SettingsSaveTest, ALinkedFileIsWrittenThroughTheLink) {
  TempDir dir;
  const std::string real = dir.write_file("shared/real.json", "{}");
  const std::string bin = dir.make_dir("bin");
  std::error_code ec;
  // The link target is relative and resolves from bin to the file in shared/.
  fs::create_symlink(platform::to_fs_path("../shared/real.json"), platform::to_fs_path(join(bin, kName)), ec);
  if (ec) GTEST_SKIP() << "symbolic links cannot be made here: " << ec.message();
  const SettingsManager manager = manager_in(bin);
  ASSERT_TRUE(manager.save(default_document()));
  // The link itself is still a link after the save.
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(platform::to_fs_path(manager.path()))));
  // The new content lands in the target file.
  EXPECT_EQ(read_file(real), fixture("default_settings.json"));
  // No temporary or backup file appears in either folder.
  EXPECT_EQ(entries_of(bin), (std::vector<std::string>{kName}));
  EXPECT_EQ(entries_of(dir.sub("shared")), (std::vector<std::string>{"real.json"}));
}

// Root may create files anywhere, so the save runs in a child that has
// given up root.
TEST(SettingsSaveTest, AFolderClosedToNewFilesGetsItsWritableFileRewrittenInPlace) {
  TempDir dir;
  const std::string folder = dir.make_dir("closed");
  const SettingsManager manager = manager_in(folder);
  dir.write_file(join("closed", kName), "{\"mode\": \"PDF 转 CAD\"}");
  // Everyone may write the file itself.
  fs::permissions(platform::to_fs_path(manager.path()), fs::perms::all);
  // Only the owner may create files in the folder, while group and others may only list and enter
  // it.
  fs::permissions(platform::to_fs_path(folder), fs::perms::owner_all | fs::perms::group_read |
                                                    fs::perms::group_exec | fs::perms::others_read |
                                                    fs::perms::others_exec);
  ordered_json doc = default_document();
  doc["mode"] = MODE_PDF_TO_CAD;
  const auto result = test::run_in_child(
      [&] { return std::string(manager.save(doc) ? "saved" : "failed"); }, {.drop_root = true});
  if (!result) GTEST_SKIP() << "cannot save as an unprivileged user here";
  EXPECT_EQ(*result, "saved");
  EXPECT_EQ(manager.load(), doc);
  // The save went into the existing file, so no new name appears in the folder.
  EXPECT_EQ(entries_of(folder), (std::vector<std::string>{kName}));

  // A file the user may not write either: the save fails and the file stays.
  fs::permissions(platform::to_fs_path(manager.path()),
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
  const auto refused = test::run_in_child(
      [&] { return std::string(manager.save(default_document()) ? "saved" : "failed"); }, {.drop_root = true});
  // The same setup ran a child just before, so a missing result here is an error rather than a
  // reason to skip.
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(*refused, "failed");
  // The document from the successful save is still there.
  EXPECT_EQ(manager.load(), doc);
}

}  // namespace
}  // namespace velloran::settings
