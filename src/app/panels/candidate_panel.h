#pragma once
// The candidate panel: the composer's candidate bar beside the caret, one vertical column
// per candidate, left to right, each written top to bottom in the script's direction, the
// highlighted one on a coloured rounded background. A click on a column picks it. The
// input controller and the pad share the one panel.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/panels/floating_panel.h"
#include "platform/windows/panel_look.h"

namespace kavor {

// How the candidate texts are written: measured as a horizontal line, drawn as a column.
class CandidateWriting {
 public:
  virtual ~CandidateWriting() = default;
  // The text's typographic size as a line: width along the line, height across it.
  virtual Size measure(const std::string& text) = 0;
  // The font's line height (ascender minus descender).
  virtual double lineHeight() = 0;
  // Draws the text as a column running down from `start` (y down): the line's top edge (the
  // side the tops of the letters face) at start.x, the start of the text at start.y.
  virtual void draw(cairo_t* cr, const std::string& text, const Point& start, const PanelLook::Color& color) = 0;
};

class CandidateList {
 public:
  static constexpr double fontSize = 17;
  static constexpr double margin = 5;     // left and right of the columns
  static constexpr double textTop = 10;   // from the top edge to the start of the text
  static constexpr double columnPadding = 8;
  static constexpr double minimumHeight = 48;

  std::vector<std::string> texts;
  std::optional<size_t> highlighted;
  std::function<void(size_t)> onPick;

  // Width of one column: the tallest text or the line height, rounded up, plus padding.
  double columnWidth(CandidateWriting& writing) const;
  // The list's size: the columns and margins wide, the longest text plus 20 high (at least 48).
  Size size(CandidateWriting& writing) const;
  // Which candidate a point of the list (y down) falls on; none in the margins or past the end.
  std::optional<size_t> indexAt(const Point& point, CandidateWriting& writing) const;
  void draw(cairo_t* cr, const Size& size, CandidateWriting& writing) const;
};

class CandidatePanel : public FloatingPanel {
 public:
  // Makes the writing for a font file (none: the script's font as the system finds it).
  using WritingMaker = std::function<std::unique_ptr<CandidateWriting>(const std::optional<std::string>& face)>;
  // The file of the script face the candidates are written in, when there is one.
  using FaceSource = std::function<std::optional<std::string>()>;

  // The process's candidate panel, made on first use (main thread) and kept until the end.
  static CandidatePanel& shared();
  // The candidates' writing in the script's font at 17 points: the given face file, else
  // the system's Noto Sans Mongolian, with fallback fonts for what the face lacks.
  static std::unique_ptr<CandidateWriting> makeScriptWriting(const std::optional<std::string>& face);

  explicit CandidatePanel(WindowLayer& layer = WindowLayer::current(), WritingMaker maker = {},
                          FaceSource face = {});

  // Shows `texts` beside `anchor`, above a client window of `level`; `highlighted` is an
  // index into `texts`. A changed highlight is told to a running screen reader.
  void show(std::vector<std::string> texts, std::optional<size_t> highlighted, const Placement::Anchor& anchor,
            std::optional<int64_t> level);

  CandidateList& list() { return list_; }
  const CandidateList& list() const { return list_; }
  // The writing of the current face, remade only when the face's file changes.
  CandidateWriting& writing();
  // The pick handler callers set before they show the panel.
  void setOnPick(std::function<void(size_t)> onPick) { list_.onPick = std::move(onPick); }

 private:
  void clicked(const Point& point);

  CandidateList list_;
  WritingMaker maker_;
  FaceSource face_;
  std::optional<std::optional<std::string>> madeFor_;
  std::unique_ptr<CandidateWriting> made_;
};

}  // namespace kavor
