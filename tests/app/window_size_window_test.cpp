// The window on small and common screens: what shows at each size, the
// content scrolling below its least size, and the wheel over the column.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/constants.h"
#include "app/window_view.h"
#include "support/window_fixture.h"

namespace velloran::test {
namespace {

class WindowSizeTest : public WindowTest {
 protected:
  int num(std::initializer_list<tk::Arg> words) { return std::stoi(tk().call(words)); }

  void resize(const std::string& size) {
    tk().call({"wm", "geometry", ".", size + "+0+0"});
    pump();
    tk().update();
  }

  // True when the whole widget lies inside the window and its centre is not
  // covered by anything else.
  bool shown_whole(const std::string& w) {
    const int wx = num({"winfo", "rootx", "."});
    const int wy = num({"winfo", "rooty", "."});
    const int ww = num({"winfo", "width", "."});
    const int wh = num({"winfo", "height", "."});
    if (tk().call({"winfo", "viewable", w}) != "1") return false;
    const int x = num({"winfo", "rootx", w});
    const int y = num({"winfo", "rooty", w});
    const int width = num({"winfo", "width", w});
    const int height = num({"winfo", "height", w});
    if (x < wx || y < wy || x + width > wx + ww || y + height > wy + wh) return false;
    // Also inside the column's viewport when it lies in the column.
    const std::string under = tk().call({"winfo", "containing", x + width / 2, y + height / 2});
    return under == w || under.rfind(w + ".", 0) == 0;
  }

  // Lines of text the log shows whole.
  int log_lines_shown() {
    const std::string& log = app().log_text;
    const int inner = num({"winfo", "height", log}) -
                      2 * (num({log, "cget", "-borderwidth"}) + num({log, "cget", "-highlightthickness"}) +
                           num({log, "cget", "-pady"}));
    const int line = num({"font", "metrics", tk().call({log, "cget", "-font"}), "-linespace"});
    return inner / line;
  }

  std::vector<std::string> buttons() {
    std::vector<std::string> out;
    std::vector<std::string> todo{"."};
    while (!todo.empty()) {
      const std::string w = todo.back();
      todo.pop_back();
      if (tk().call({"winfo", "class", w}) == "TButton" && tk().call({"winfo", "ismapped", w}) == "1") {
        out.push_back(w);
      }
      for (const auto& c : tk().split_list(tk().call({"winfo", "children", w}))) todo.push_back(c);
    }
    return out;
  }
};

// What a 1366 × 768 laptop gives the window (its default size fitted to
// the screen, and the whole width), and the least size of the content.
TEST_F(WindowSizeTest, TheLogAndEveryButtonShowAtTheseSizes) {
  VelloranApp& a = build(false);
  const std::string laptop = fit_geometry_to_screen(DEFAULT_WINDOW_GEOMETRY, 1366, 768, SCREEN_RESERVED_HEIGHT);
  EXPECT_EQ(laptop, "1220x688");
  for (const std::string& size :
       {laptop, std::string("1366x688"), std::string("1920x1000"),
        std::to_string(MIN_LAYOUT_WIDTH) + "x" + std::to_string(MIN_LAYOUT_HEIGHT)}) {
    resize(size);
    EXPECT_GE(log_lines_shown(), 8) << size;
    EXPECT_TRUE(shown_whole(a.log_text)) << size;
    EXPECT_TRUE(shown_whole(a.drop_hint_label)) << size;
    const auto all = buttons();
    EXPECT_GE(all.size(), 9u);
    for (const std::string& b : all) {
      // The parameter column scrolls on its own (the wheel test below): a
      // button of it past the column's fold is reached that way.
      if (b.rfind(a.scroll_panel->inner + ".", 0) == 0) {
        EXPECT_EQ(tk().call({"winfo", "viewable", b}), "1") << size << " " << tk().call({b, "cget", "-text"});
        continue;
      }
      EXPECT_TRUE(shown_whole(b)) << size << " " << tk().call({b, "cget", "-text"});
    }
    EXPECT_EQ(tk().call({"winfo", "ismapped", a.window_view->xbar}), "0") << size;
    EXPECT_EQ(tk().call({"winfo", "ismapped", a.window_view->ybar}), "0") << size;
  }
}

TEST_F(WindowSizeTest, BelowTheLeastSizeTheContentScrollsInsteadOfBeingCut) {
  VelloranApp& a = build(false);
  EXPECT_EQ(tk().call({"wm", "minsize", "."}),
            std::to_string(MIN_WINDOW_WIDTH) + " " + std::to_string(MIN_WINDOW_HEIGHT));
  resize(std::to_string(MIN_WINDOW_WIDTH) + "x" + std::to_string(MIN_WINDOW_HEIGHT));
  EXPECT_EQ(tk().call({"winfo", "ismapped", a.window_view->xbar}), "1");
  EXPECT_EQ(tk().call({"winfo", "ismapped", a.window_view->ybar}), "1");
  // The content keeps its least size; its lower right part is scrolled to.
  const std::string content = a.window_view->canvas + ".outer";
  EXPECT_EQ(num({"winfo", "width", content}), MIN_LAYOUT_WIDTH);
  EXPECT_EQ(num({"winfo", "height", content}), MIN_LAYOUT_HEIGHT);
  EXPECT_FALSE(shown_whole(a.start_btn));
  tk().call({a.window_view->canvas, "xview", "moveto", 1});
  tk().call({a.window_view->canvas, "yview", "moveto", 1});
  tk().update();
  EXPECT_TRUE(shown_whole(a.start_btn));
  EXPECT_GE(log_lines_shown(), 8);

  // Made large again, the bars go and the content fills the window.
  resize("1220x688");
  EXPECT_EQ(tk().call({"winfo", "ismapped", a.window_view->xbar}), "0");
  EXPECT_EQ(tk().call({"winfo", "ismapped", a.window_view->ybar}), "0");
  EXPECT_TRUE(shown_whole(a.start_btn));
}

TEST_F(WindowSizeTest, TheWheelScrollsTheParameterColumnUnderThePointer) {
  VelloranApp& a = build(false);
  resize("1220x688");
  FixedScrollableFrame& column = *a.scroll_panel;
  ASSERT_TRUE(column._can_scroll());
  const auto top = [&] { return std::stod(tk().split_list(tk().call({column.canvas, "yview"})).at(0)); };
  // The pointer moves onto the output entry at the top of the column, as a
  // user's would: the crossing events come from the display.
  tk().call({"event", "generate", a.output_entry, "<Motion>", "-warp", 1, "-x", 5, "-y", 5});
  pump();
  tk().update();
  ASSERT_EQ(tk().call({"winfo", "containing", num({"winfo", "rootx", a.output_entry}) + 5,
                       num({"winfo", "rooty", a.output_entry}) + 5}),
            a.output_entry);
  tk().call({"event", "generate", a.output_entry, "<Button-5>"});  // X11: wheel down
  tk().update();
  const double after_down = top();
  EXPECT_GT(after_down, 0.0);
  tk().call({"event", "generate", a.output_entry, "<Button-4>"});  // wheel up
  tk().update();
  EXPECT_DOUBLE_EQ(top(), 0.0);
  tk().call({"event", "generate", a.output_entry, "<MouseWheel>", "-delta", -240});  // Windows: two units down
  tk().update();
  EXPECT_GT(top(), after_down);

  // Over the file list the wheel no longer reaches the column.
  const double before = top();
  tk().call({"event", "generate", a.file_listbox, "<Motion>", "-warp", 1, "-x", 5, "-y", 5});
  pump();
  tk().update();
  tk().call({"event", "generate", a.file_listbox, "<Button-5>"});
  tk().update();
  EXPECT_DOUBLE_EQ(top(), before);
}

// Names and terms in the explanatory texts stay on one line, and every line
// fits the room its label has, at every size of the window.
TEST_F(WindowSizeTest, ExplanatoryTextsNeverBreakInsideANameOrTerm) {
  VelloranApp& a = build(false);
  const std::vector<std::string> terms = {"DWG To PDF.pc3", "矢量 PDF", "“开始转换”", "“DXF（实验）”", "AutoCAD"};
  for (const char* mode : {"CAD", "PDF"}) {
    if (std::string(mode) == "PDF") {
      a.mode_var->set(MODE_PDF_TO_CAD);
      a._on_mode_changed();
    }
    for (const std::string& size : {std::string("1220x688"), std::string("1920x1000"),
                                    std::to_string(MIN_LAYOUT_WIDTH) + "x" + std::to_string(MIN_LAYOUT_HEIGHT)}) {
      resize(size);
      ASSERT_GE(a._wrapped_labels.size(), 7u);
      for (const auto& [label, wrapped] : a._wrapped_labels) {
        const std::string shown = tk().call({label, "cget", "-text"});
        std::string unbroken = shown;
        std::erase(unbroken, '\n');
        std::string given = wrapped.text;
        std::erase(given, '\n');
        EXPECT_EQ(unbroken, given) << label;
        for (const std::string& term : terms) {
          if (given.find(term) != std::string::npos) EXPECT_NE(shown.find(term), std::string::npos) << term << "\n" << shown;
        }
        const int room = num({label, "cget", "-wraplength"});
        EXPECT_LE(room, wrapped.max_width);
        const std::string font = tk().call({"ttk::style", "lookup", tk().call({"winfo", "class", label}), "-font"});
        for (const auto& line : tk().split_list(tk().call({"split", shown, "\n"}))) {
          EXPECT_LE(num({"font", "measure", font.empty() ? "TkDefaultFont" : font, line}), room) << line;
        }
        // The label is not cut by its group.
        if (tk().call({"winfo", "ismapped", label}) == "1") {
          EXPECT_LE(num({"winfo", "reqwidth", label}), num({"winfo", "width", tk().call({"winfo", "parent", label})}))
              << mode << " " << size << " " << label;
        }
      }
    }
  }
}

}  // namespace
}  // namespace velloran::test
