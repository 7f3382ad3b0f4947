// Text as a draughtsman wants it back from a PDF: one TEXT per cell of a
// table, styles naming fonts a CAD program on Windows has, lineweights
// shown, and SHX text recovered from AutoCAD's comments.
#ifndef POINTERHOLDER_TRANSITION
#define POINTERHOLDER_TRANSITION 4
#endif
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/dxf/reader.h"
#include "engine/dxfout/writer.h"
#include "engine/model/aci_palette.h"
#include "engine/pdfin/import.h"
#include "engine/support/external_tool.h"
#include "engine/support/pdf_fixture.h"

namespace velloran::engine::pdfin {
namespace {

using test::PageSpec;
using test::PdfBuilder;
using test::TempPdf;

constexpr double kMm = 25.4 / 72.0;

ImportedPage import(const PageSpec& spec, ImportOptions options = {}, PdfBuilder extra = {}) {
  TempPdf file(test::one_page_pdf(spec, std::move(extra)));
  return import_pdf_page(file.path(), options);
}

const ChunkedList<Entity>& entities(const ImportedPage& page) { return page.drawing.model_space()->entities; }

std::vector<const Entity*> texts_of(const ImportedPage& page) {
  std::vector<const Entity*> out;
  for (const auto& e : entities(page)) {
    if (std::holds_alternative<TextEnt>(e.geometry)) out.push_back(&e);
  }
  return out;
}

std::vector<std::string> texts(const ImportedPage& page) {
  std::vector<std::string> out;
  for (const Entity* e : texts_of(page)) out.push_back(std::get<TextEnt>(e->geometry).text);
  return out;
}

const TextEnt& text_at(const ImportedPage& page, std::size_t i) { return std::get<TextEnt>(texts_of(page).at(i)->geometry); }

// Object 1: a simple font, every character half an em wide.
PdfBuilder half_em_font(const std::string& base_font = "ABCDEF+Helvetica") {
  PdfBuilder b;
  std::string widths;
  for (int i = 32; i < 128; ++i) widths += " 500";
  b.add("<< /Type /Font /Subtype /Type1 /BaseFont /" + base_font + " /FirstChar 32 /LastChar 127 /Widths [" + widths +
        "] /Encoding /WinAnsiEncoding >>");
  return b;
}
const std::string kFont = "<< /Font << /F1 1 0 R >> >>";

// Two cells of a title block: "SEMNATURA" ends at x = 95 (9 characters of
// 5 pt from 50), "DATA" starts at 104, less than an em (10 pt) further.
const std::string kTwoCells = "BT /F1 10 Tf 50 25 Td (SEMNATURA) Tj 54 0 Td (DATA) Tj ET ";

TEST(PdfImportTextRuns, ALineBetweenGlyphsOrAWideGapSplitsTheRun) {
  struct Case {
    std::string name, content;
    std::vector<std::string> expected;
    double second_x = 0;  // where the second text starts, points
  } cases[] = {
      {"no line: one text", kTwoCells, {"SEMNATURA DATA"}},
      {"a cell line before the text", "100 15 m 100 40 l S " + kTwoCells, {"SEMNATURA", "DATA"}, 104},
      {"a cell line after the text", kTwoCells + "100 15 m 100 40 l S", {"SEMNATURA", "DATA"}, 104},
      {"the cell as a rectangle", "0 15 100 25 re S " + kTwoCells, {"SEMNATURA", "DATA"}, 104},
      {"a rule as a thin filled rectangle", "99.5 15 1 25 re f " + kTwoCells, {"SEMNATURA", "DATA"}, 104},
      {"a filled square", "95.5 20 8 8 re f " + kTwoCells, {"SEMNATURA DATA"}},
      {"a slanted line", kTwoCells + "97 15 m 102 40 l S", {"SEMNATURA", "DATA"}, 104},
      {"a horizontal line through the text", kTwoCells + "40 28 m 140 28 l S", {"SEMNATURA DATA"}},
      {"a line above the text", kTwoCells + "100 40 m 100 60 l S", {"SEMNATURA DATA"}},
      {"a line ending at mid-height", kTwoCells + "100 15 m 100 29 l S", {"SEMNATURA DATA"}},
      {"a line through a glyph", kTwoCells + "67 15 m 67 40 l S", {"SEMNATURA DATA"}},
      {"a line beside the text", kTwoCells + "150 15 m 150 40 l S", {"SEMNATURA DATA"}},
      // Five blanks: 2.5 em between the words.
      {"blanks wider than an em", "BT /F1 10 Tf 50 25 Td (SEMNATURA     DATA) Tj ET", {"SEMNATURA", "DATA"}, 120},
      {"a blank", "BT /F1 10 Tf 50 25 Td (SEMNATURA DATA) Tj ET", {"SEMNATURA DATA"}},
      // Text turned a quarter: a horizontal line runs across its baseline.
      {"turned text", "BT /F1 10 Tf 0 1 -1 0 50 25 Tm (SEMNATURA) Tj 0 1 -1 0 50 79 Tm (DATA) Tj ET "
                      "40 75 m 60 75 l S",
       {"SEMNATURA", "DATA"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto page = import(PageSpec{c.content, kFont}, {}, half_em_font());
    ASSERT_EQ(texts(page), c.expected);
    EXPECT_NEAR(text_at(page, 0).insert.x, 50 * kMm, 1e-9);
    if (c.second_x > 0) {
      // Each part starts at its own first glyph, on the same baseline.
      EXPECT_NEAR(text_at(page, 1).insert.x, c.second_x * kMm, 1e-9);
      EXPECT_NEAR(text_at(page, 1).insert.y, 25 * kMm, 1e-9);
    }
  }
}

TEST(PdfImportTextRuns, PartsKeepTheTextsPropertiesAndItsPlaceInTheDrawing) {
  ImportOptions options;
  options.layer_mode = LayerMode::ObjectLayers;
  // The second text, elsewhere, ends the first one's run before the lines
  // that follow.
  const auto page = import(PageSpec{"0 0 m 10 0 l S 1 0 0 rg BT /F1 10 Tf 50 25 Td (SEMNATURA) Tj 54 0 Td (DATA) "
                                    "Tj 0 40 Td (X) Tj ET 0 0 m 0 10 l S 100 15 m 100 40 l S",
                                    kFont},
                           options, half_em_font());
  std::string kinds;
  for (const auto& e : entities(page)) kinds += std::string(kind_name(e)) + " ";
  EXPECT_EQ(kinds, "LINE TEXT TEXT LINE LINE TEXT ");
  ASSERT_EQ(texts(page), (std::vector<std::string>{"SEMNATURA", "DATA", "X"}));
  const auto parts = texts_of(page);
  for (const Entity* e : parts) {
    const auto& t = std::get<TextEnt>(e->geometry);
    EXPECT_EQ(e->props.layer, "PDF_Text");
    EXPECT_EQ(e->props.color.aci, 1);
    EXPECT_NEAR(t.height, 10 * 0.7 * kMm, 1e-9);
    EXPECT_EQ(t.width_factor, 1);
    EXPECT_EQ(t.style, "Helvetica");
  }
}

// Styles name the face and file a CAD program on Windows finds: the font
// table's, or for a font it does not know SimSun for Chinese text and
// Arial for any other.
TEST(PdfImportFonts, StylesNameFontsThatWindowsHas) {
  // A composite font that shows 中 (code 1) and A (code 2).
  auto composite = [](const std::string& base_font, const std::string& ordering) {
    PdfBuilder b;
    b.add_stream("",
                 "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                 "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
                 "2 beginbfchar <0001> <4E2D> <0002> <0041> endbfchar\n"
                 "endcmap CMapName currentdict /CMap defineresource pop end end");  // 1
    b.add("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /" + base_font +
          " /CIDSystemInfo << /Registry (Adobe) /Ordering (" + ordering + ") /Supplement 0 >> /DW 1000 >>");  // 2
    b.add("<< /Type /Font /Subtype /Type0 /BaseFont /" + base_font +
          " /Encoding /Identity-H /DescendantFonts [2 0 R] /ToUnicode 1 0 R >>");  // 3
    return b;
  };
  struct Case {
    std::string name;
    PdfBuilder objects;
    std::string font_ref, shown;
    std::string style, family, file;
  } cases[] = {
      {"known, with a subset prefix and a style", half_em_font("ABCDEF+ArialMT,Bold"), "1 0 R", "(Hi)",
       "ArialMT,Bold", "Arial", "arial.ttf"},
      {"Helvetica", half_em_font("Helvetica-Oblique"), "1 0 R", "(Hi)", "Helvetica-Oblique", "Arial", "arial.ttf"},
      {"unknown Latin", half_em_font("TCVN7284"), "1 0 R", "(Hi)", "TCVN7284", "Arial", "arial.ttf"},
      {"SimSun", composite("ABCDEF+SimSun", "Identity"), "3 0 R", "<00010002>", "SimSun", "SimSun", "simsun.ttc"},
      {"unknown, Chinese text", composite("CIDFont+F1", "Identity"), "3 0 R", "<00010002>", "CIDFont+F1", "SimSun",
       "simsun.ttc"},
      {"unknown, Latin text", composite("CIDFont+F1", "Identity"), "3 0 R", "<0002>", "CIDFont+F1", "Arial",
       "arial.ttf"},
      {"unknown, a Chinese collection", composite("CIDFont+F1", "GB1"), "3 0 R", "<0002>", "CIDFont+F1", "SimSun",
       "simsun.ttc"},
      {"a Linux CJK face", composite("WenQuanYiZenHei", "Identity"), "3 0 R", "<0001>", "WenQuanYiZenHei",
       "Microsoft YaHei", "msyh.ttc"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto page =
        import(PageSpec{"BT /F 10 Tf 10 10 Td " + c.shown + " Tj ET", "<< /Font << /F " + c.font_ref + " >> >>"}, {},
               c.objects);
    ASSERT_EQ(texts_of(page).size(), 1u);
    const TextEnt& t = text_at(page, 0);
    EXPECT_EQ(t.style, c.style);
    const TextStyle* style = page.drawing.text_style(t.style);
    ASSERT_NE(style, nullptr);
    EXPECT_EQ(style->family, c.family);
    EXPECT_EQ(style->font_file, c.file);
  }
}

TEST(PdfImportFonts, AnUnknownFontTakesTheChineseFaceWhenAnyOfItsTextIsChinese) {
  PdfBuilder b;
  b.add_stream("",
               "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
               "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
               "2 beginbfchar <0001> <4E2D> <0002> <0041> endbfchar\n"
               "endcmap CMapName currentdict /CMap defineresource pop end end");
  b.add("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /F1 /CIDSystemInfo << /Registry (Adobe) /Ordering "
        "(Identity) /Supplement 0 >> /DW 1000 >>");
  b.add("<< /Type /Font /Subtype /Type0 /BaseFont /F1 /Encoding /Identity-H /DescendantFonts [2 0 R] /ToUnicode 1 0 R >>");
  // Latin first, Chinese further down: one style, the Chinese face.
  const auto page = import(PageSpec{"BT /F 10 Tf 10 80 Td <0002> Tj 0 -40 Td <0001> Tj ET", "<< /Font << /F 3 0 R >> >>"},
                           {}, b);
  ASSERT_EQ(texts(page), (std::vector<std::string>{"A", "\xE4\xB8\xAD"}));
  const TextStyle* style = page.drawing.text_style("F1");
  ASSERT_NE(style, nullptr);
  EXPECT_EQ(style->font_file, "simsun.ttc");
}

// ---- SHX text comments --------------------------------------------------------

// A page whose strokes (red) draw two letters inside a comment's area
// [20 20 60 30], with a line wholly outside it and one that leaves it.
const std::string kLetters = "1 0 0 RG 20 20 m 25 30 l 30 20 l S 35 20 m 35 30 l 40 30 l 40 20 l S ";
const std::string kOtherLines = "0 0 0 RG 0 5 m 100 5 l S 50 25 m 80 25 l S ";

struct CommentPage {
  PdfBuilder objects;
  std::string annots;
};
CommentPage with_comments(const std::vector<std::string>& dicts) {
  CommentPage out;
  out.annots = "/Annots [";
  for (const auto& d : dicts) out.annots += std::to_string(out.objects.add(d)) + " 0 R ";
  out.annots += "]";
  return out;
}

const std::string kShxComment =
    "<< /Type /Annot /Subtype /Square /Rect [20 20 60 30] /T (AutoCAD SHX Text) /Contents (AB) /F 2 >>";

TEST(PdfImportShxText, ACommentOverStrokesBecomesTextAndTheStrokesGo) {
  struct Case {
    std::string name, annot;
  } cases[] = {
      {"titled", kShxComment},
      {"by its subject", "<< /Type /Annot /Subtype /Square /Rect [20 20 60 30] /T (jdoe) /Subj (AutoCAD SHX Text) "
                         "/Contents (AB) >>"},
      {"in rich text", "<< /Type /Annot /Subtype /FreeText /Rect [20 20 60 30] /T (AutoCAD SHX Text) /Contents () "
                       "/RC (<?xml version=\"1.0\"?><body><p>A&amp;B</p></body>) >>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto comments = with_comments({c.annot});
    ImportOptions options;
    options.layer_mode = LayerMode::ObjectLayers;
    const auto page = import(PageSpec{kLetters + kOtherLines, "<<>>", comments.annots}, options, comments.objects);
    std::string kinds;
    for (const auto& e : entities(page)) kinds += std::string(kind_name(e)) + " ";
    EXPECT_EQ(kinds, "LINE LINE TEXT ");
    ASSERT_EQ(texts_of(page).size(), 1u);
    const Entity& e = *texts_of(page)[0];
    const auto& t = std::get<TextEnt>(e.geometry);
    EXPECT_EQ(t.text, c.name == "in rich text" ? "A&B" : "AB");
    EXPECT_EQ(e.props.layer, "PDF_Text");
    EXPECT_EQ(e.props.color.aci, 1);  // the strokes' colour
    // Capitals: the strokes' height is the text height, their foot the
    // baseline, their left end the start.
    EXPECT_NEAR(t.insert.x, 20 * kMm, 1e-9);
    EXPECT_NEAR(t.insert.y, 20 * kMm, 1e-9);
    EXPECT_NEAR(t.height, 10 * kMm, 1e-9);
    EXPECT_NEAR(t.rotation_deg, 0, 1e-9);
    const TextStyle* style = page.drawing.text_style(t.style);
    ASSERT_NE(style, nullptr);
    EXPECT_EQ(style->font_file, "txt.shx");
    EXPECT_EQ(style->big_font_file, "gbcbig.shx");
  }
}

TEST(PdfImportShxText, TheTextTakesItsStrokesLayerInEachLayerMode) {
  auto comments = with_comments({kShxComment});
  comments.objects.add("<< /Type /OCG /Name (Text) >>");  // 2
  const PageSpec spec{"/OC /oc1 BDC " + kLetters + "EMC " + kOtherLines, "<< /Properties << /oc1 2 0 R >> >>",
                      comments.annots};
  struct Case {
    LayerMode mode;
    std::string layer;
  } cases[] = {{LayerMode::PdfLayers, "Text"}, {LayerMode::Current, "0"}, {LayerMode::ObjectLayers, "PDF_Text"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.layer);
    ImportOptions options;
    options.layer_mode = c.mode;
    const auto page = import(spec, options, comments.objects);
    ASSERT_EQ(texts_of(page).size(), 1u);
    EXPECT_EQ(texts_of(page)[0]->props.layer, c.layer);
  }
}

TEST(PdfImportShxText, CommentsOverNothingOrNotShxAreLeftAlone) {
  struct Case {
    std::string name, annot;
  } cases[] = {
      {"over no stroke", "<< /Type /Annot /Subtype /Square /Rect [150 60 190 80] /T (AutoCAD SHX Text) /Contents (X) >>"},
      {"a reviewer's comment", "<< /Type /Annot /Subtype /Square /Rect [20 20 60 30] /T (Reviewer) /Contents (AB) >>"},
      {"without text", "<< /Type /Annot /Subtype /Square /Rect [20 20 60 30] /T (AutoCAD SHX Text) >>"},
      {"a link", "<< /Type /Annot /Subtype /Link /Rect [20 20 60 30] /T (AutoCAD SHX Text) /Contents (AB) >>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto comments = with_comments({c.annot});
    const auto page = import(PageSpec{kLetters + kOtherLines, "<<>>", comments.annots}, {}, comments.objects);
    EXPECT_TRUE(texts(page).empty());
    EXPECT_EQ(entities(page).size(), 4u);
  }
}

TEST(PdfImportShxText, PlaceSizeAndTurnFollowTheCommentAndItsStrokes) {
  struct Case {
    std::string name, annot, strokes;
    std::string text;
    double x, y, height, rotation;  // points, degrees
  } cases[] = {
      // Small letters with a descender: the strokes reach a third of the
      // height below the baseline, and the small letters two thirds above.
      {"descenders", "<< /Subtype /Square /Rect [20 17 60 30] /T (AutoCAD SHX Text) /Contents (gap) >>",
       "20 18 m 20 26 l 30 26 l S", "gap", 20, 18 + 8.0 / 3, 8, 0},
      // A stroke under the letters is their underline.
      {"underlined", "<< /Subtype /Square /Rect [20 19 60 30] /T (AutoCAD SHX Text) /Contents (AB) >>",
       "20 22 m 25 30 l 30 22 l S 20 20 m 40 20 l S", "%%uAB", 20, 22, 8, 0},
      // Quadrilateral points give the turn: along the text from the first
      // point to the second, here upwards.
      {"quad points", "<< /Subtype /Square /Rect [100 10 130 70] /T (AutoCAD SHX Text) /Contents (HI) "
                      "/QuadPoints [110 20 110 60 120 20 120 60] >>",
       "112 25 m 118 25 l 118 55 l S", "HI", 118, 25, 6, 90},
      // A box much taller than wide holds text turned a quarter.
      {"a tall box", "<< /Subtype /Square /Rect [110 20 120 60] /T (AutoCAD SHX Text) /Contents (HI) >>",
       "112 25 m 118 25 l 118 55 l S", "HI", 118, 25, 6, 90},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto comments = with_comments({c.annot});
    const auto page = import(PageSpec{c.strokes + " 0 0 m 1 1 l S", "<<>>", comments.annots}, {}, comments.objects);
    ASSERT_EQ(texts(page), (std::vector<std::string>{c.text}));
    const TextEnt& t = text_at(page, 0);
    EXPECT_NEAR(t.insert.x, c.x * kMm, 1e-9);
    EXPECT_NEAR(t.insert.y, c.y * kMm, 1e-9);
    EXPECT_NEAR(t.height, c.height * kMm, 1e-9);
    EXPECT_NEAR(t.rotation_deg, c.rotation, 1e-9);
  }
}

TEST(PdfImportShxText, APageOfOnlyShxTextIsItsComments) {
  auto comments = with_comments({kShxComment, "<< /Subtype /Square /Rect [20 50 60 60] /T (AutoCAD SHX Text) "
                                              "/Contents (CD) >>"});
  const auto page = import(PageSpec{kLetters + "20 50 m 20 60 l 30 60 l S", "<<>>", comments.annots}, {},
                           comments.objects);
  ASSERT_EQ(texts(page), (std::vector<std::string>{"AB", "CD"}));
  EXPECT_EQ(entities(page).size(), 2u);
}

// Lines of a comment: on the lines of strokes when there are as many;
// at CAD's line spacing in the comment's area when the strokes do not tell
// them apart; a paragraph (an MTEXT's lines joined by blanks) shared out
// over the lines of strokes, or an MTEXT when it has fewer words.
TEST(PdfImportShxText, LinesOfACommentStandOnTheirLinesOfStrokes) {
  const std::string area = "/Subtype /Square /Rect [20 50 80 70] /T (AutoCAD SHX Text) ";
  const std::string two_lines_of_strokes = "20 62 m 20 68 l 50 68 l S 20 52 m 20 58 l 60 58 l S";
  // 20 = h + 5/3 h
  const double h = 20 / (1 + 5.0 / 3);
  struct Case {
    std::string name, contents, strokes;
    std::vector<std::string> texts;
    std::vector<double> baselines, heights;  // points
  } cases[] = {
      {"a line per line of strokes", "(ONE\rTWO)", two_lines_of_strokes, {"ONE", "TWO"}, {62, 52}, {6, 6}},
      {"one line of strokes", "(ONE\nTWO)", "20 52 m 20 58 l 60 58 l S", {"ONE", "TWO"}, {70 - h, 50}, {h, h}},
      // The words shared out by the lines' lengths (30 and 40).
      {"a paragraph", "(ONE TWO THREE)", two_lines_of_strokes, {"ONE TWO", "THREE"}, {62, 52}, {6, 6}},
      {"fewer words than lines", "(ABC)", two_lines_of_strokes, {}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto comments = with_comments({"<< " + area + "/Contents " + c.contents + " >>"});
    const auto page = import(PageSpec{c.strokes, "<<>>", comments.annots}, {}, comments.objects);
    ASSERT_EQ(texts(page), c.texts);
    for (std::size_t i = 0; i < c.texts.size(); ++i) {
      EXPECT_NEAR(text_at(page, i).insert.x, 20 * kMm, 1e-9);
      EXPECT_NEAR(text_at(page, i).insert.y, c.baselines[i] * kMm, 1e-9);
      EXPECT_NEAR(text_at(page, i).height, c.heights[i] * kMm, 1e-9);
    }
    if (c.texts.empty()) {
      ASSERT_EQ(entities(page).size(), 1u);
      const auto& m = std::get<MTextEnt>(entities(page)[0].geometry);
      EXPECT_EQ(m.contents, "ABC");
      EXPECT_EQ(m.attachment, 1);  // top left, at the top of the first line
      EXPECT_NEAR(m.insert.x, 20 * kMm, 1e-9);
      EXPECT_NEAR(m.insert.y, 68 * kMm, 1e-9);
      // Lines 10 apart: 0.6 of that high at CAD's own spacing.
      EXPECT_NEAR(m.char_height, 6 * kMm, 1e-9);
      EXPECT_NEAR(m.line_spacing_factor, 1, 1e-9);
      EXPECT_NEAR(m.rect_width, 40 * 1.05 * kMm, 1e-9);
      EXPECT_EQ(m.style, "PDF_SHX");
    }
  }
}

// ---- The written drawing ---------------------------------------------------------


TEST(PdfImportDrawing, LineweightsShowAndTheFileReadsBackClean) {
  PdfBuilder objects = half_em_font();
  objects.add(kShxComment);  // 2
  ImportOptions options;
  options.layer_mode = LayerMode::ObjectLayers;
  const auto page = import(PageSpec{"2 w " + kLetters + kTwoCells + "100 15 m 100 40 l S", kFont, "/Annots [2 0 R]"},
                           options, objects);
  ASSERT_EQ(texts(page), (std::vector<std::string>{"SEMNATURA", "DATA", "AB"}));
  const std::string dxf = dxfout::write_dxf(page.drawing);
  EXPECT_TRUE(dxf::read_dxf(dxf).header.lwdisplay);
#ifndef _WIN32
  const auto ezdxf = testing::run_tool({"/usr/bin/python3", "-c", "import ezdxf; print(1)"});
  if (!ezdxf || ezdxf->out.find('1') == std::string::npos) GTEST_SKIP() << "python3-ezdxf is not installed";
  testing::ScratchFolder dir;
  const std::string file = dir.write("page.dxf", dxf);
  const std::string script = dir.write("check.py", "import sys, ezdxf\n"
                                                   "doc = ezdxf.readfile(sys.argv[1])\n"
                                                   "print('errors', len(doc.audit().errors))\n"
                                                   "print('lwdisplay', doc.header['$LWDISPLAY'])\n"
                                                   "for t in doc.modelspace().query('TEXT'):\n"
                                                   "    print('text', t.dxf.text, t.dxf.layer, "
                                                   "doc.styles.get(t.dxf.style).dxf.font)\n");
  const auto result = testing::run_tool({"/usr/bin/python3", script, file});
  ASSERT_TRUE(result.has_value());
  const std::string& out = result->out;
  EXPECT_NE(out.find("errors 0\n"), std::string::npos) << out;
  EXPECT_NE(out.find("lwdisplay 1\n"), std::string::npos) << out;
  EXPECT_NE(out.find("text SEMNATURA PDF_Text arial.ttf\n"), std::string::npos) << out;
  EXPECT_NE(out.find("text DATA PDF_Text arial.ttf\n"), std::string::npos) << out;
  EXPECT_NE(out.find("text AB PDF_Text txt.shx\n"), std::string::npos) << out;
#endif
}

}  // namespace
}  // namespace velloran::engine::pdfin
