/*
 * Measures, draws and hit-tests a row of candidate columns and shows them in a floating window.
 * Size, drawing and clicks all work from one column width, computed from the current texts, so a
 * click finds the column that was painted. The panel fetches the writing through writing() each
 * time, which makes a new one when the face file changes. show() stores the new texts first, then
 * measures, places and raises the window, and last updates what a screen reader is told.
 */
#include "app/panels/candidate_panel.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "picture/font.h"
#include "picture/typesetter.h"
#include "picture/upright_marks.h"

namespace kavor {

double CandidateList::columnWidth(CandidateWriting& writing) const {
  // Starting from the line height gives an empty list a usable width too. A tallest text of 24.3
  // gives 25 + 8 = 33 for every column.
  double tallest = writing.lineHeight();
  for (const auto& text : texts) tallest = std::max(tallest, writing.measure(text).height);
  return std::ceil(tallest) + columnPadding;
}

Size CandidateList::size(CandidateWriting& writing) const {
  double longest = 0;
  for (const auto& text : texts) longest = std::max(longest, writing.measure(text).width);
  // Three columns of 33 give 99 + 10 = 109 wide; a longest text of 60.4 gives 61 + 20 = 81 high.
  return {static_cast<double>(texts.size()) * columnWidth(writing) + 2 * margin,
          std::max(minimumHeight, std::ceil(longest) + 20)};
}

std::optional<size_t> CandidateList::indexAt(const Point& point, CandidateWriting& writing) const {
  const double width = columnWidth(writing);
  // A real floor: a click left of the first column (x < margin) gives -1, not column 0.
  const double index = std::floor((point.x - margin) / width);
  // Checked before the cast, because converting a negative or non-finite double to size_t is
  // undefined. With columns of 33, x = 40 gives floor(35 / 33) = 1.
  if (!std::isfinite(index) || index < 0 || index >= static_cast<double>(texts.size())) return std::nullopt;
  return static_cast<size_t>(index);
}

void CandidateList::draw(cairo_t* cr, const Size& size, CandidateWriting& writing) const {
  if (!cr) return;
  const double width = columnWidth(writing);
  for (size_t i = 0; i < texts.size(); ++i) {
    const Rect column(margin + static_cast<double>(i) * width, 0, width, size.height);
    PanelLook::Color color = PanelLook::label;
    // An empty highlight equals no index, so no column is then coloured.
    if (highlighted == i) {
      PanelLook::roundedRectangle(cr, Rect(column.minX(), column.minY() + 5, column.width(), column.height() - 10), 4);
      PanelLook::setColor(cr, PanelLook::selectedContentBackground);
      cairo_fill(cr);
      color = PanelLook::alternateSelectedText;
    }
    // The line runs down the column from 10 points below the top, centred across it,
    // the tops of its letters facing right.
    const double h = writing.measure(texts[i]).height;
    cairo_save(cr);
    writing.draw(cr, texts[i], {column.midX() + h / 2, textTop}, color);
    cairo_restore(cr);
  }
}

namespace {

// The candidates set by the picture typesetter in the script's font, upright marks and all.
class ScriptWriting final : public CandidateWriting {
 public:
  explicit ScriptWriting(Font font) : font_(std::move(font)) {}

  // The height is the font's line height whatever the text, so in this writing all texts ask for
  // the same column width.
  Size measure(const std::string& text) override { return {typeset(text).totalWidth(), lineHeight()}; }
  double lineHeight() override { return font_.ascent() + font_.descent(); }
  void draw(cairo_t* cr, const std::string& text, const Point& start, const PanelLook::Color& color) override {
    const TextLine line = typeset(text).wholeLine();
    PanelLook::setColor(cr, color);
    // The baseline lies the ascent below the line's top edge.
    UprightMarks::drawColumn(cr, line, start.x - font_.ascent(), start.y, 1);
  }

 private:
  // The texts of the last few shows, shaped once: a show measures each text several
  // times (column width, size, drawing).
  const Typesetter& typeset(const std::string& text) {
    auto it = cache_.find(text);
    if (it != cache_.end()) return it->second;
    // Clearing ends the references handed out earlier, so callers use the result at once and do
    // not keep it.
    if (cache_.size() >= 64) cache_.clear();
    Typesetter typesetter(text, font_);
    // Done before the text is stored, so that measuring and drawing see the same spacing.
    UprightMarks::makeRoom(typesetter);
    return cache_.emplace(text, std::move(typesetter)).first->second;
  }

  Font font_;
  // Keyed by the text alone, since one writing keeps one font; another face gets a new writing
  // with an empty cache.
  std::map<std::string, Typesetter> cache_;
};

}  // namespace

std::unique_ptr<CandidateWriting> CandidatePanel::makeScriptWriting(const std::optional<std::string>& face) {
  // A face file that cannot be opened falls through to the standard font.
  if (face)
    if (auto opened = FontFace::open(*face)) return std::make_unique<ScriptWriting>(Font(opened, CandidateList::fontSize));
  return std::make_unique<ScriptWriting>(Font::standard(CandidateList::fontSize));
}

CandidatePanel& CandidatePanel::shared() {
  return sharedOverCurrentLayer<CandidatePanel>();
}

CandidatePanel::CandidatePanel(WindowLayer& layer, WritingMaker maker, FaceSource face)
    : FloatingPanel(layer), maker_(std::move(maker)), face_(std::move(face)) {
  if (!maker_) maker_ = makeScriptWriting;
  window_->setDrawing([this](cairo_t* cr, const Size& size) { list_.draw(cr, size, writing()); });
  window_->setClickHandler([this](const Point& point) { clicked(point); });
  window_->setAccessible({Accessible::Role::panel, "", {{"live", "polite"}}});
}

CandidateWriting& CandidatePanel::writing() {
  std::optional<std::string> face = face_ ? face_() : std::nullopt;
  // The outer optional is empty until a writing has been made; an empty inner one means it was
  // made without a face file. The returned reference lasts only until the face changes.
  if (!made_ || !madeFor_ || *madeFor_ != face) {
    made_ = maker_(face);
    madeFor_ = face;
  }
  return *made_;
}

void CandidatePanel::show(std::vector<std::string> texts, std::optional<size_t> highlighted,
                          const Placement::Anchor& anchor, std::optional<int64_t> level) {
  // A highlight outside the list is treated as none.
  if (highlighted && *highlighted >= texts.size()) highlighted.reset();
  // Compared before the list is overwritten. The same index over different texts counts as a
  // change, since another candidate may now stand there.
  const bool changed = highlighted && (!list_.highlighted || *list_.highlighted != *highlighted ||
                                       list_.texts != texts);
  list_.texts = std::move(texts);
  list_.highlighted = highlighted;
  window_->setNeedsDisplay();

  // Must follow the new texts, as the size is measured from the list.
  const Size size = list_.size(writing());
  place(size, anchor, {CandidateList::margin, CandidateList::textTop}, level);
  window_->orderFront();

  // Read, changed and set again, so the role and the live setting from the constructor are kept.
  Accessible accessible = window_->accessible();
  accessible.name = highlighted ? list_.texts[*highlighted] : std::string();
  window_->setAccessible(accessible);
  // `changed` is true only with a valid highlight, so reading the index here is sound.
  if (changed && layer_.screenReaderRunning()) window_->announce(list_.texts[*highlighted]);
}

void CandidatePanel::clicked(const Point& point) {
  const auto index = list_.indexAt(point, writing());
  // Clicks in the margins give no index and are ignored, as are clicks while no pick handler is
  // set.
  if (index && list_.onPick) list_.onPick(*index);
}

}  // namespace kavor
