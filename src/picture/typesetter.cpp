/*
 * Shapes a text once with HarfBuzz, finds its line-break opportunities with ICU and cuts it into
 * lines that draw through cairo. build() picks a face for each grapheme, shapes the runs and sums
 * the advances into one pen position per UTF-16 index. Measuring, breaking and line making all
 * read these positions. setRoom() recomputes them without shaping again, so it has to come before
 * the breaks and lines that should show the new room. Lines share the typesetter's data, which is
 * copied before a change while anyone else holds it.
 */
#include "picture/typesetter.h"

#include <cairo.h>
#include <hb.h>
#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "picture/glyph_drawing.h"
#include "platform/text/graphemes.h"
#include "platform/text/text.h"

namespace kavor {

namespace {

// One shaped glyph, with lengths scaled to the font size and the cluster as an index into the
// whole text. Extra room is left out of the advance and added by roomOf(), which is why new room
// needs no new shaping.
struct Shaped {
  uint32_t id = 0;
  int64_t cluster = 0;
  double advance = 0;  // as shaped; for a hidden tab, its room
  double dx = 0;
  double dy = 0;
  int16_t face = -1;
  bool hidden = false;
};

// White space that may stick out past a line's end without counting towards its width. The
// no-break spaces are also space separators to ICU, so they must be ruled out before the default
// case.
bool hangs(char16_t c) {
  switch (c) {
    case 0x20: case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x85:
    case 0x2028: case 0x2029: case 0x3000:
      return true;
    case 0xA0: case 0x2007: case 0x202F:
      return false;
    default:
      return u_charType(c) == U_SPACE_SEPARATOR;
  }
}

// Characters that take no room and draw nothing: controls and the line and paragraph
// separators. A tab takes room but draws nothing.
bool isControl(char16_t c) { return u_charType(c) == U_CONTROL_CHAR || c == 0x2028 || c == 0x2029; }

// One iterator per thread, since it keeps a text and a place in it and cannot be shared between
// threads. Whoever uses it must set a text first.
icu::BreakIterator& lineIterator() {
  thread_local std::unique_ptr<icu::BreakIterator> it = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> made(icu::BreakIterator::createLineInstance(icu::Locale("mn"), status));
    if (U_FAILURE(status) || !made) std::abort();
    return made;
  }();
  return *it;
}

}  // namespace

struct Typesetter::Data {
  std::u16string text;
  Font font;
  std::vector<std::shared_ptr<const FontFace>> faces;
  // An index into faces, or -1 where no face has the character.
  std::vector<int16_t> faceOf;  // per index
  std::vector<Shaped> glyphs;   // in text order
  std::vector<double> room;     // per index, may be empty
  std::vector<WideRange> wide;  // sorted, disjoint
  std::vector<double> positions;  // length + 1
  std::vector<int64_t> graphemes;
  // breaks, hard and trimmed run in parallel: the same place in each describes the same
  // opportunity.
  std::vector<int64_t> breaks;    // opportunities after index 0, in order
  std::vector<char> hard;
  std::vector<int64_t> trimmed;   // each break stepped back over hanging white space
  double tab = 0;

  Data(std::u16string t, Font f) : text(std::move(t)), font(std::move(f)) {}

  int64_t length() const { return static_cast<int64_t>(text.size()); }

  // Extra room goes only to glyphs that advance, so a mark with no advance stays on its base. A
  // hidden tab keeps its plain width.
  double roomOf(const Shaped& g) const {
    if (g.hidden) return g.advance;
    if (g.advance > 0 && !room.empty()) return g.advance + room[static_cast<size_t>(g.cluster)];
    return g.advance;
  }

  // Shapes [s, e) run by run. With `whole`, the whole text is every run's context; without,
  // only [s, e) is (a line cut inside a word).
  std::vector<Shaped> shape(int64_t s, int64_t e, bool whole) const;

  // Pen positions of [s, e) for its glyphs.
  std::vector<double> positionsOf(const Shaped* begin, const Shaped* end, int64_t s, int64_t e) const {
    // The first glyph of a cluster sets the position of its index, and an index without a glyph
    // takes the one before it. Clusters 0 and 2 with advances 10 and 8 over three units give 0, 0,
    // 10, 18. NaN marks the places not yet set, and the clusters must lie in [s, e).
    const size_t n = static_cast<size_t>(e - s);
    std::vector<double> pos(n + 1, std::numeric_limits<double>::quiet_NaN());
    double pen = 0;
    for (const Shaped* it = begin; it != end; ++it) {
      const Shaped& g = *it;
      double& p = pos[static_cast<size_t>(g.cluster - s)];
      if (std::isnan(p)) p = pen;
      pen += roomOf(g);
    }
    pos[n] = pen;
    if (std::isnan(pos[0])) pos[0] = 0;
    for (size_t i = 1; i < n; ++i)
      if (std::isnan(pos[i])) pos[i] = pos[i - 1];
    return pos;
  }

  std::optional<size_t> wideAt(int64_t index) const {
    // Finds the first range that starts after the index and steps back one, which works only while
    // the ranges are sorted and disjoint. A range at 5 of length 3 holds 7 but not 8.
    auto it = std::upper_bound(wide.begin(), wide.end(), index,
                               [](int64_t i, const WideRange& w) { return i < w.range.location; });
    if (it == wide.begin()) return std::nullopt;
    --it;
    if (index < it->range.location + it->range.length) return static_cast<size_t>(it - wide.begin());
    return std::nullopt;
  }
};

std::vector<Shaped> Typesetter::Data::shape(int64_t s, int64_t e, bool whole) const {
  std::vector<Shaped> out;
  const double size = font.size();
  hb_buffer_t* buf = hb_buffer_create();
  int64_t a = s;
  while (a < e) {
    // A run is the longest stretch with one face, because HarfBuzz shapes with a single font at a
    // time.
    const int16_t slot = faceOf[static_cast<size_t>(a)];
    int64_t b = a + 1;
    while (b < e && faceOf[static_cast<size_t>(b)] == slot) ++b;
    if (slot < 0) {
      // No face has these characters: each takes no room and draws nothing.
      for (int64_t i = a; i < b; ++i) out.push_back(Shaped{0, i, 0, 0, 0, -1, true});
      a = b;
      continue;
    }
    const FontFace& face = *faces[static_cast<size_t>(slot)];
    // Clearing also drops the direction and script, so they are set anew for each run. Guessing
    // comes after the text is added, as it reads the script from it, and it leaves the direction
    // already set.
    hb_buffer_clear_contents(buf);
    const auto* units = reinterpret_cast<const uint16_t*>(text.data());
    if (whole)
      hb_buffer_add_utf16(buf, units, static_cast<int>(text.size()), static_cast<unsigned>(a), static_cast<int>(b - a));
    else
      hb_buffer_add_utf16(buf, units + s, static_cast<int>(e - s), static_cast<unsigned>(a - s), static_cast<int>(b - a));
    hb_buffer_set_direction(buf, HB_DIRECTION_LTR);
    // Gives each character its own cluster to begin with, so marks keep their own index, while
    // clusters still rise in text order. The binary searches over glyphs rely on that order.
    hb_buffer_set_cluster_level(buf, HB_BUFFER_CLUSTER_LEVEL_MONOTONE_CHARACTERS);
    hb_buffer_guess_segment_properties(buf);
    hb_shape(face.harfBuzz(), buf, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &count);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &count);
    // Converts font units to the font size: at size 20 with 1000 units per em, an advance of 600
    // becomes 12.
    const double k = size / face.unitsPerEm();
    // HarfBuzz counts clusters from the start of the text it was given, which is s when only the
    // cut piece was passed.
    const int64_t base = whole ? 0 : s;
    for (unsigned i = 0; i < count; ++i) {
      Shaped g;
      g.id = info[i].codepoint;
      g.cluster = base + info[i].cluster;
      g.advance = pos[i].x_advance * k;
      g.dx = pos[i].x_offset * k;
      g.dy = pos[i].y_offset * k;
      g.face = slot;
      const char16_t c = text[static_cast<size_t>(g.cluster)];
      // The tab is tested first because it is a control character too and would otherwise lose its
      // room. Glyph 0 is the font's missing-glyph shape and is hidden, not drawn as a box.
      if (c == u'\t') {
        g.hidden = true;
        g.advance = tab;
      } else if (g.id == 0 || isControl(c)) {
        g.hidden = true;
        g.advance = 0;
      }
      out.push_back(g);
    }
    a = b;
  }
  hb_buffer_destroy(buf);
  return out;
}

namespace {

// The order of steps matters: shaping needs the face of every index and the tab width, and
// positions need the shaped glyphs.
std::shared_ptr<Typesetter::Data> build(std::u16string text, Font font) {
  auto d = std::make_shared<Typesetter::Data>(std::move(text), std::move(font));
  const int64_t n = d->length();
  d->graphemes = graphemeBoundaries(std::u16string_view(d->text));
  // If the boundaries do not reach the end, the whole text counts as one grapheme, so the loops
  // over neighbouring pairs still cover every unit.
  if (d->graphemes.empty() || d->graphemes.back() != n) d->graphemes = {0, n};
  if (n == 0) d->graphemes = {0};

  // A face for every character.
  d->faceOf.assign(static_cast<size_t>(n), -1);
  // The face is chosen for a whole grapheme, so a base and its marks land in one run and can be
  // shaped together.
  for (size_t k = 0; k + 1 < d->graphemes.size(); ++k) {
    const int64_t a = d->graphemes[k], b = d->graphemes[k + 1];
    auto face = d->font.faceFor(std::u16string_view(d->text).substr(static_cast<size_t>(a), static_cast<size_t>(b - a)));
    int16_t slot = -1;
    if (face) {
      for (size_t f = 0; f < d->faces.size(); ++f)
        if (d->faces[f] == face) slot = static_cast<int16_t>(f);
      // The bound keeps the slot within int16_t; a further face would leave its characters at -1,
      // without room or drawing.
      if (slot < 0 && d->faces.size() < 30000) {
        slot = static_cast<int16_t>(d->faces.size());
        d->faces.push_back(face);
      }
    }
    for (int64_t i = a; i < b; ++i) d->faceOf[static_cast<size_t>(i)] = slot;
  }

  const auto& primary = d->font.face();
  if (primary) {
    auto space = primary->glyph(U' ');
    // A tab is four spaces wide. Without a space glyph the space counts as a quarter of the font
    // size, so the tab equals the font size, as it does when there is no primary face.
    d->tab = 4 * (space ? primary->advance(*space, d->font.size()) : 0.25 * d->font.size());
  } else {
    d->tab = d->font.size();
  }

  d->glyphs = d->shape(0, n, true);
  d->positions = d->positionsOf(d->glyphs.data(), d->glyphs.data() + d->glyphs.size(), 0, n);

  // Line-break opportunities.
  if (n > 0) {
    icu::BreakIterator& it = lineIterator();
    UErrorCode status = U_ZERO_ERROR;
    // The UText refers to the characters in d->text without copying them, and its indices are
    // UTF-16 units like those of the other arrays.
    UText* ut = utext_openUChars(nullptr, d->text.data(), n, &status);
    it.setText(ut, status);
    if (U_SUCCESS(status)) {
      for (int32_t p = it.next(); p != icu::BreakIterator::DONE; p = it.next()) {
        d->breaks.push_back(p);
        d->hard.push_back(it.getRuleStatus() >= UBRK_LINE_HARD ? 1 : 0);
      }
    }
    // The iterator outlives this call, so it is pointed at an empty text before the UText over
    // d->text is closed; otherwise it would keep referring to characters that may be gone.
    UText* empty = utext_openUChars(nullptr, u"", 0, &status);
    it.setText(empty, status);
    utext_close(empty);
    utext_close(ut);
    // The end of the text must be the last opportunity, also when ICU failed, so that a rest that
    // fits can be taken whole.
    if (d->breaks.empty() || d->breaks.back() != n) {
      d->breaks.push_back(n);
      d->hard.push_back(0);
    }
    d->trimmed.reserve(d->breaks.size());
    // In "ab  cd" the breaks 4 and 6 are trimmed to 2 and 6, so the two spaces do not count
    // towards the first line's width.
    for (int64_t b : d->breaks) {
      int64_t t = b;
      while (t > 0 && hangs(d->text[static_cast<size_t>(t - 1)])) --t;
      d->trimmed.push_back(t);
    }
  }
  return d;
}

}  // namespace

Typesetter::Typesetter(std::u16string text, Font font) : data_(build(std::move(text), std::move(font))) {}

Typesetter::Typesetter(std::string_view utf8, Font font) : Typesetter(toUtf16(utf8), std::move(font)) {}

const std::u16string& Typesetter::text() const { return data_->text; }
int64_t Typesetter::length() const { return data_->length(); }
const Font& Typesetter::font() const { return data_->font; }

double Typesetter::offset(int64_t index) const {
  index = std::clamp<int64_t>(index, 0, length());
  return data_->positions[static_cast<size_t>(index)];
}

const std::vector<int64_t>& Typesetter::characterBoundaries() const { return data_->graphemes; }

bool Typesetter::isBreakOpportunity(int64_t index) const {
  // Both ends of the text count as opportunities, so line() does not take them for cuts inside a
  // word.
  if (index <= 0 || index >= length()) return true;
  return std::binary_search(data_->breaks.begin(), data_->breaks.end(), index);
}

// Returns how many UTF-16 units from start go on the line, and 0 only when no text is left. With
// every character 10 wide, "ab  cd" at width 25 gives 4: "ab" needs 20, and its spaces hang.
int64_t Typesetter::suggestLineBreak(int64_t start, double width) const {
  const Data& d = *data_;
  const int64_t n = d.length();
  if (start < 0) start = 0;
  if (start >= n) return 0;
  const double origin = d.positions[static_cast<size_t>(start)];
  // The small tolerance keeps rounding in the summed advances from pushing out a word that fits
  // exactly.
  const double limit = width + 1e-9 * std::max(1.0, std::fabs(width));
  int64_t best = -1;
  for (auto it = std::upper_bound(d.breaks.begin(), d.breaks.end(), start); it != d.breaks.end(); ++it) {
    const size_t k = static_cast<size_t>(it - d.breaks.begin());
    // When the line starts within white space, the trimmed end can lie before start; the maximum
    // makes its width zero instead of negative.
    const int64_t t = std::max(start, d.trimmed[k]);
    if (d.positions[static_cast<size_t>(t)] - origin > limit) break;
    best = *it;
    // A mandatory break ends the line even when more would fit.
    if (d.hard[k]) break;
  }
  if (best > start) return best - start;
  // Not one word fits: cut after the last whole character that does (at least one).
  auto g = std::upper_bound(d.graphemes.begin(), d.graphemes.end(), start);
  if (g == d.graphemes.end()) return n - start;
  // Taken without looking at the width, so even a width of zero yields a character and a caller
  // that loops over lines moves on.
  best = *g;
  for (++g; g != d.graphemes.end(); ++g) {
    if (d.positions[static_cast<size_t>(*g)] - origin > limit) break;
    best = *g;
  }
  return best - start;
}

std::shared_ptr<const FontFace> Typesetter::faceAt(int64_t index) const {
  if (index < 0 || index >= length()) return nullptr;
  const int16_t slot = data_->faceOf[static_cast<size_t>(index)];
  return slot < 0 ? nullptr : data_->faces[static_cast<size_t>(slot)];
}

// Gives the visible glyphs as shaped within the whole text, with x measured from the start of the
// text and not of the range. Unlike in line(), a length of 0 gives no glyphs.
std::vector<PlacedGlyph> Typesetter::glyphs(Utf16Range range) const {
  const Data& d = *data_;
  const int64_t s = std::clamp<int64_t>(range.location, 0, length());
  const int64_t e = std::clamp<int64_t>(range.location + range.length, s, length());
  std::vector<PlacedGlyph> out;
  auto first = std::lower_bound(d.glyphs.begin(), d.glyphs.end(), s,
                                [](const Shaped& g, int64_t i) { return g.cluster < i; });
  double pen = d.positions[static_cast<size_t>(s)];
  for (auto it = first; it != d.glyphs.end() && it->cluster < e; ++it) {
    const double adv = d.roomOf(*it);
    // A hidden glyph is left out, but its advance still moves the pen, which keeps the gap of a
    // tab.
    if (!it->hidden) out.push_back(PlacedGlyph{it->id, it->cluster, pen + it->dx, it->dy, adv, 0});
    pen += adv;
  }
  return out;
}

void Typesetter::setRoom(std::vector<double> room, std::vector<WideRange> wide) {
  // Lines hold this data and point into its text, so it is copied while shared; lines already made
  // keep their old room.
  if (data_.use_count() > 1) data_ = std::make_shared<Data>(*data_);
  Data& d = *data_;
  // Room that does not match the text's length is dropped as a whole, because roomOf() indexes it
  // by cluster.
  if (room.size() != static_cast<size_t>(d.length())) room.clear();
  d.room = std::move(room);
  // wideAt() searches by start, so the ranges are sorted here; the caller must see to it that they
  // do not overlap.
  std::sort(wide.begin(), wide.end(),
            [](const WideRange& a, const WideRange& b) { return a.range.location < b.range.location; });
  d.wide = std::move(wide);
  d.positions = d.positionsOf(d.glyphs.data(), d.glyphs.data() + d.glyphs.size(), 0, d.length());
}

const std::vector<Typesetter::WideRange>& Typesetter::wideRanges() const { return data_->wide; }

std::optional<Typesetter::WideRange> Typesetter::wideRangeAt(int64_t index) const {
  auto k = data_->wideAt(index);
  if (!k) return std::nullopt;
  return data_->wide[*k];
}

// Builds a line that can be measured and drawn on its own. A length of 0 means up to the end of
// the text.
TextLine Typesetter::line(Utf16Range range) const {
  const Data& d = *data_;
  const int64_t n = d.length();
  const int64_t s = std::clamp<int64_t>(range.location, 0, n);
  const int64_t e = range.length == 0 ? n : std::clamp<int64_t>(range.location + range.length, s, n);
  TextLine line;
  // Keeps the data alive for as long as the line, which makes the bare pointer to its text valid.
  line.owner_ = data_;
  line.text_ = &d.text;
  line.range_ = Utf16Range(s, e - s);

  // A line cut inside a word is shaped again on its own, so its ends take end forms.
  const bool cut = (s > 0 && !isBreakOpportunity(s)) || (e < n && !isBreakOpportunity(e));
  std::vector<Shaped> own;
  const Shaped* begin = nullptr;
  const Shaped* finish = nullptr;
  if (cut) {
    own = d.shape(s, e, false);
    begin = own.data();
    finish = own.data() + own.size();
  } else {
    // An uncut line borrows the glyphs already shaped, from the first cluster at or after s up to
    // the first at or after e.
    auto first = std::lower_bound(d.glyphs.begin(), d.glyphs.end(), s,
                                  [](const Shaped& g, int64_t i) { return g.cluster < i; });
    auto last = std::lower_bound(first, d.glyphs.end(), e, [](const Shaped& g, int64_t i) { return g.cluster < i; });
    begin = d.glyphs.data() + (first - d.glyphs.begin());
    finish = d.glyphs.data() + (last - d.glyphs.begin());
  }
  // Positions start at 0 at the line's start. They come from the glyphs the line uses, since a
  // line shaped again may differ in width from the same stretch of the whole text.
  line.positions_ = d.positionsOf(begin, finish, s, e);

  // Collects the grapheme boundaries from s to e inclusive, and adds s or e itself where the range
  // cuts through a grapheme.
  auto b0 = std::lower_bound(d.graphemes.begin(), d.graphemes.end(), s);
  auto b1 = std::upper_bound(d.graphemes.begin(), d.graphemes.end(), e);
  line.boundaries_.assign(b0, b1);
  if (line.boundaries_.empty() || line.boundaries_.front() != s) line.boundaries_.insert(line.boundaries_.begin(), s);
  if (line.boundaries_.back() != e) line.boundaries_.push_back(e);

  // Runs of visible glyphs by face and by wide range.
  double pen = 0;
  // No slot has the value -2, so it matches no glyph's face.
  int16_t runFace = -2;
  std::optional<size_t> runWide;
  // Kept as indices, because a pointer would dangle once the runs or glyphs grow.
  std::optional<std::pair<size_t, size_t>> lastVisible;  // run and glyph
  int64_t lastIndex = -1;
  auto placedAt = [&](std::pair<size_t, size_t> at) -> PlacedGlyph& { return line.runs_[at.first].glyphs[at.second]; };
  for (const Shaped* g = begin; g != finish; ++g) {
    const double adv = d.roomOf(*g);
    if (!g->hidden) {
      const auto wide = d.wideAt(g->cluster);
      // A new run starts when the face or the wide range changes. Hidden glyphs do not split a
      // run.
      if (line.runs_.empty() || g->face != runFace || wide != runWide) {
        GlyphRun run;
        run.face = d.faces[static_cast<size_t>(g->face)];
        run.size = d.font.size();
        if (wide) run.wideSpine = d.wide[*wide].spine;
        line.runs_.push_back(std::move(run));
        runFace = g->face;
        runWide = wide;
      }
      line.runs_.back().glyphs.push_back(PlacedGlyph{g->id, g->cluster, pen + g->dx, g->dy, adv, 0});
      // Only the first visible glyph of a cluster receives a text length; further ones keep 0, so
      // no text is counted twice. Visible clusters 0, 2 and 5 in a line ending at 6 get lengths 2,
      // 3 and 1.
      if (g->cluster != lastIndex) {
        // The previous character's text reaches up to this one.
        if (lastVisible) placedAt(*lastVisible).length = g->cluster - placedAt(*lastVisible).index;
        lastVisible = std::make_pair(line.runs_.size() - 1, line.runs_.back().glyphs.size() - 1);
        lastIndex = g->cluster;
      }
    }
    pen += adv;
  }
  if (lastVisible) placedAt(*lastVisible).length = e - placedAt(*lastVisible).index;
  return line;
}

double TextLine::offset(int64_t index) const {
  if (positions_.empty()) return 0;
  index = std::clamp<int64_t>(index, start(), end());
  return positions_[static_cast<size_t>(index - start())];
}

// Returns the grapheme boundary nearest to a distance along the line. On a tie the earlier one
// stays, as the comparison is strict: with boundaries at 0 and 10, a distance of 5 gives the
// first.
int64_t TextLine::index(double along) const {
  if (boundaries_.empty()) return start();
  int64_t best = boundaries_.front();
  double distance = std::numeric_limits<double>::infinity();
  for (int64_t b : boundaries_) {
    const double dd = std::fabs(offset(b) - along);
    if (dd < distance) {
      distance = dd;
      best = b;
    }
  }
  return best;
}

std::optional<Rect> TextLine::inkBounds() const {
  // The infinite start values make the test at the end fail when no glyph has bounds, so a line of
  // spaces gives nothing.
  double x0 = std::numeric_limits<double>::infinity(), y0 = x0;
  double x1 = -x0, y1 = -x0;
  for (const GlyphRun& run : runs_) {
    for (const PlacedGlyph& g : run.glyphs) {
      auto box = run.face->glyphBounds(g.glyph, run.size);
      if (!box) continue;
      x0 = std::min(x0, g.x + box->minX());
      x1 = std::max(x1, g.x + box->maxX());
      y0 = std::min(y0, g.y + box->minY());
      y1 = std::max(y1, g.y + box->maxY());
    }
  }
  if (!(x1 > x0) || !(y1 > y0)) return std::nullopt;
  return Rect(x0, y0, x1 - x0, y1 - y0);
}

std::u16string_view TextLine::text() const {
  if (!text_) return {};
  return *text_;
}

void TextLine::draw(cairo_t* cr) const {
  for (const GlyphRun& run : runs_) {
    std::vector<GlyphDraw> draws;
    draws.reserve(run.glyphs.size());
    // Glyph offsets count upwards while cairo's y grows downwards, hence the minus. The whole text
    // is passed along because each glyph's index counts from its start, not from the line's.
    for (const PlacedGlyph& g : run.glyphs) draws.push_back(GlyphDraw{g.glyph, g.x, -g.y, g.index, g.length});
    showGlyphs(cr, *run.face, run.size, draws, text());
  }
}

}  // namespace kavor
