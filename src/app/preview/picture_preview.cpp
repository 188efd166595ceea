/*
 * Shows copied pictures in a floating window and carries out what the user picks there. A new
 * preview first ends the one before, then stores the pictures and has a fresh panel work out one
 * layout; drawing, clicks, drags and tool tips all read that stored layout, so the measuring and
 * drawing code must use the same fonts, widths and gaps. Buttons and keys go back to the
 * controller through a weak pointer, since an action may drop the panel that sent it. Copying,
 * dragging and revealing share a single keeping of the pictures per preview, and its late answer
 * is matched to the preview by a running number.
 */
#include "app/preview/picture_preview.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <ctime>

#include "app/panels/notice_panel.h"
#include "app/store/store.h"
#include "platform/windows/panel_look.h"
#include "platform/text/text.h"

namespace kavor {

namespace {

std::string words(Interface::Text t) { return Interface::string(t, Store::language()); }

std::string filled(Interface::Text t, const std::string& value) { return Interface::string(t, Store::language(), value); }

// Half-open: the left and lower-value edges belong to the rectangle, the far ones do not. With two
// screens side by side at 0 to 1440 and 1440 to 2880, x = 1440 lies on the second one only.
bool contains(const Rect& r, const Point& p) {
  return p.x >= r.minX() && p.x < r.maxX() && p.y >= r.minY() && p.y < r.maxY();
}

// Halves away from zero, as the page sizes are rounded.
double rounded(double v) { return std::round(v); }

// ---- Interface text through Pango: measured and drawn the same way ----

struct Unref {
  // Takes void*, so it serves for GObject types such as PangoLayout; it gives back the one
  // reference the unique_ptr holds.
  void operator()(void* p) const { g_object_unref(p); }
};

void describe(PangoLayout* l, double points, bool bold) {
  PangoFontDescription* d = pango_font_description_from_string("Sans");
  // An absolute size is in drawing units and is not scaled by the font map's resolution, so text
  // sizes stay in step with the panel's coordinates.
  pango_font_description_set_absolute_size(d, points * PANGO_SCALE);
  if (bold) pango_font_description_set_weight(d, PANGO_WEIGHT_BOLD);
  pango_layout_set_font_description(l, d);
  pango_font_description_free(d);
}

// Without `wrapWidth` the layout keeps Pango's default of no width and breaks lines only where the
// text itself does. With one, lines break between words, and inside a word when it is too long for
// a line.
std::unique_ptr<PangoLayout, Unref> textLayout(PangoContext* context, const std::string& text, double points,
                                               std::optional<double> wrapWidth, bool bold) {
  std::unique_ptr<PangoLayout, Unref> l(pango_layout_new(context));
  describe(l.get(), points, bold);
  if (wrapWidth) {
    pango_layout_set_width(l.get(), static_cast<int>(*wrapWidth * PANGO_SCALE));
    pango_layout_set_wrap(l.get(), PANGO_WRAP_WORD_CHAR);
  }
  pango_layout_set_text(l.get(), text.data(), static_cast<int>(text.size()));
  return l;
}

// Made on first use and kept for the life of the process. Hinting is off here just as in
// `drawText`; if the two differed, the drawn text could be wider than the space measured for it.
PangoContext* measuringContext() {
  static PangoContext* context = [] {
    PangoContext* c = pango_font_map_create_context(pango_cairo_font_map_get_default());
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    pango_cairo_context_set_font_options(c, options);
    cairo_font_options_destroy(options);
    return c;
  }();
  return context;
}

// Pango answers in units of 1/PANGO_SCALE; the size is rounded up to whole points, so 41.2 becomes
// 42 and a frame built from it does not cut off the last fraction.
Size measure(const std::string& text, double points, std::optional<double> wrapWidth = std::nullopt, bool bold = false) {
  auto l = textLayout(measuringContext(), text, points, wrapWidth, bold);
  PangoRectangle logical;
  pango_layout_get_extents(l.get(), nullptr, &logical);
  return Size{std::ceil(static_cast<double>(logical.width) / PANGO_SCALE),
              std::ceil(static_cast<double>(logical.height) / PANGO_SCALE)};
}

// `firstColour` colours the text's first character (a finding's bullet).
void drawText(cairo_t* cr, const std::string& text, double points, const Point& at, const PanelLook::Color& colour,
              std::optional<double> wrapWidth = std::nullopt, bool bold = false,
              std::optional<Colour> firstColour = std::nullopt) {
  cairo_save(cr);
  std::unique_ptr<PangoLayout, Unref> l(pango_cairo_create_layout(cr));
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  pango_cairo_context_set_font_options(pango_layout_get_context(l.get()), options);
  cairo_font_options_destroy(options);
  // The layout was created before the font options were changed on its context, so it has to be
  // told to drop what it worked out with the old ones.
  pango_layout_context_changed(l.get());
  describe(l.get(), points, bold);
  if (wrapWidth) {
    pango_layout_set_width(l.get(), static_cast<int>(*wrapWidth * PANGO_SCALE));
    pango_layout_set_wrap(l.get(), PANGO_WRAP_WORD_CHAR);
  }
  pango_layout_set_text(l.get(), text.data(), static_cast<int>(text.size()));
  if (firstColour && !text.empty()) {
    PangoAttrList* attributes = pango_attr_list_new();
    // Pango colours have 16 bits a channel: 0.5 becomes 32767, and values outside 0 to 1 are
    // clamped first so the conversion cannot wrap round.
    auto channel = [](double v) { return static_cast<guint16>(std::clamp(v, 0.0, 1.0) * 65535); };
    PangoAttribute* a = pango_attr_foreground_new(channel(firstColour->red), channel(firstColour->green), channel(firstColour->blue));
    a->start_index = 0;
    // Attribute ranges count bytes, not characters. The bullet U+25CF takes three bytes in UTF-8,
    // so its range is 0 to 3.
    a->end_index = static_cast<guint>(g_utf8_next_char(text.data()) - text.data());
    // The list takes ownership of the attribute, and the layout takes its own reference to the
    // list, which is why only the list is released here.
    pango_attr_list_insert(attributes, a);
    pango_layout_set_attributes(l.get(), attributes);
    pango_attr_list_unref(attributes);
  }
  PanelLook::setColor(cr, colour);
  cairo_move_to(cr, at.x, at.y);
  pango_cairo_show_layout(cr, l.get());
  cairo_restore(cr);
}

constexpr PanelLook::Color secondary{0.0, 0.0, 0.0, 0.5};
constexpr PanelLook::Color buttonFace{1.0, 1.0, 1.0, 1.0};
constexpr PanelLook::Color buttonEdge{0.0, 0.0, 0.0, 0.2};

// A preview made on the main thread of the process; its controller lives as long.
PreviewController* gShared = nullptr;

}  // namespace

// ---- PreviewController ----

PreviewController& PreviewController::shared() {
  if (!gShared) gShared = new PreviewController(PictureServices::shared());
  return *gShared;
}

// `self_` does not own the controller: it holds a plain pointer to it, and callbacks take weak
// copies. Once the controller is destroyed those copies no longer lock, and the callbacks can
// tell.
PreviewController::PreviewController(PictureServices& services)
    : services_(services), self_(std::make_shared<PreviewController*>(this)) {
  // Both functions are public and may be replaced or emptied; the code here tests them before each
  // call.
  notice = [](const std::string& text, const Placement::Anchor& at, std::optional<int64_t> level) {
    NoticePanel::shared().show(text, at, level);
  };
  editInPad = PreviewEdit::openInPad;
}

// The weak copies expire first, so nothing that runs while the panel is being torn down can reach
// back into a half-destroyed controller.
PreviewController::~PreviewController() {
  self_.reset();
  panel_.reset();
}

void PreviewController::beep() {
  if (services_.beep) services_.beep();
}

void PreviewController::show(PictureCopy::Pictures pictures, const std::vector<PadMark>& marks, Interface::Text copied,
                             const Placement::Anchor& caret, std::optional<int64_t> clientLevel) {
  close();
  // Gives this preview a new number, so that an answer to a keeping begun for an earlier preview
  // no longer matches it.
  ++shown_;
  pictures_ = std::move(pictures);
  copied_ = copied;
  caret_ = caret;
  clientLevel_ = clientLevel;
  panel_ = std::make_unique<PreviewPanel>(self_);
  panel_->build(*pictures_, marks, caret_, clientLevel_);
  panel_->makeKeyAndOrderFront();
}

// Does no harm when nothing is shown. Callbacks still waiting for the keeping are dropped
// uncalled, while `shown_`, `caret_` and `clientLevel_` stay as they were; a late answer therefore
// recognises a closed preview by its missing pictures, not by the number.
void PreviewController::close() {
  if (panel_) {
    panel_->orderOut();
    panel_.reset();
  }
  pictures_.reset();
  keptNames_.reset();
  keeping_.reset();
}

std::string PreviewController::copiedWords(const PictureCopy::Pictures& pictures, Interface::Text copied) {
  const size_t n = pictures.count();
  std::string text;
  if (n < 2) {
    text = words(copied);
  } else {
    // The number filled in is the count of pictures made. With three pictures and text left over,
    // the left-out sentence and the copied sentence are both given 3.
    text = filled(copied == Interface::Text::pictureFromClipboard ? Interface::Text::picturesFromClipboard
                                                                   : Interface::Text::picturesCopied,
                  std::to_string(n));
  }
  if (n >= 2 && pictures.leftOut() >= 1) text = filled(Interface::Text::picturesLeftOut, std::to_string(n)) + " " + text;
  return text;
}

// The preview ends whether or not the copying worked; a missing folder or pasteboard counts as
// failure. Keeping and the wording both need `pictures_`, so they come before `close()`, and the
// notice comes after it.
void PreviewController::copyAll() {
  if (!pictures_) return;
  const auto folder = services_.folder();
  const bool put = folder && services_.pasteboard && PictureCopy::put(*pictures_, *services_.pasteboard, *folder);
  std::string message;
  if (put) {
    keep(Interface::Text::copiedButNotKept, nullptr);
    message = copiedWords(*pictures_, copied_);
  } else {
    message = words(Interface::Text::pictureFailed);
  }
  const Placement::Anchor caret = caret_;
  const auto level = clientLevel_;
  close();
  if (notice) notice(message, caret, level);
}

// Unlike `copyAll`, this leaves the preview open, so more pages can be copied. The keeping it asks
// for covers all the pictures, not just this page.
void PreviewController::copyPage(size_t index) {
  if (!pictures_ || index >= pictures_->count()) {
    beep();
    return;
  }
  const PictureCopy::Picture picture = PictureCopy::picture(index, *pictures_);
  const bool put = services_.pasteboard && PictureCopy::put(picture, *services_.pasteboard);
  if (put) keep(Interface::Text::copiedButNotKept, nullptr);
  say(words(put ? Interface::Text::pictureCopied : Interface::Text::pictureFailed));
}

std::optional<std::filesystem::path> PreviewController::file(size_t index) {
  if (!pictures_ || index >= pictures_->pngs.size()) return std::nullopt;
  const auto folder = services_.folder();
  if (!folder) return std::nullopt;
  std::filesystem::path written;
  // A write that throws becomes an empty result, which the panel answers with a beep. File names
  // count from 1, so index 0 gives "kavor-1.png".
  try {
    written = PictureCopy::write(pictures_->pngs[index], "kavor-" + std::to_string(index + 1) + ".png", *folder);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  keep(Interface::Text::keepFailed, nullptr);
  return written;
}

// Keeps the pictures at most once at a time for each preview. Known names are passed to `then` at
// once; while a keeping is under way `then` joins the queue; otherwise one is started. A failed
// keeping leaves neither names nor queue, so the next call tries again. When the setting is not
// `always`, `then` is not called at all. The `failing` wording used is that of the call that
// started the keeping.
void PreviewController::keep(std::optional<Interface::Text> failing, Kept then) {
  if (Store::keepsPictures() != Store::Keeping::always) return;
  if (!pictures_) return;
  if (keptNames_) {
    if (then) then(*keptNames_);
    return;
  }
  if (keeping_) {
    if (then) keeping_->push_back(std::move(then));
    return;
  }
  // The queue exists before the service is called, because its presence is what marks a keeping as
  // under way and makes later calls wait instead of starting another.
  keeping_.emplace();
  if (then) keeping_->push_back(std::move(then));
  if (!services_.keep) {
    keeping_.reset();
    return;
  }
  // Copied into the callback, since a newer preview may have replaced the members by the time a
  // failure has to be told.
  const Placement::Anchor caret = caret_;
  const auto level = clientLevel_;
  const int64_t shown = shown_;
  std::weak_ptr<PreviewController*> weak = self_;
  services_.keep(KeptPictures::files(*pictures_, std::chrono::system_clock::now()),
                 [weak, shown, caret, level, failing](KeptPictures::Names names) {
                   auto self = weak.lock();
                   if (self) {
                     PreviewController& c = **self;
                     // Both tests are needed: the number rules out a newer preview, and the
                     // pictures rule out one that was closed with no other following, which leaves
                     // the number unchanged.
                     if (c.shown_ == shown && c.pictures_) {
                       if (names) c.keptNames_ = names;
                       // The queue is moved out and cleared before the callbacks run, so one that
                       // calls `keep()` again does not add to the list being walked.
                       std::vector<Kept> waiting = c.keeping_ ? std::move(*c.keeping_) : std::vector<Kept>{};
                       c.keeping_.reset();
                       for (auto& w : waiting) w(names);
                     }
                   }
                   // The failure is told even when the preview has ended meanwhile.
                   if (!names && failing && self && (*self)->notice) (*self)->notice(words(*failing), caret, level);
                 });
}

void PreviewController::say(const std::string& text) {
  if (!notice) return;
  if (!panel_ || !panel_->isVisible()) {
    notice(text, caret_, clientLevel_);
    return;
  }
  // While the panel is visible the notice is anchored to a point at the middle of its bottom edge,
  // at the panel's own level; otherwise it goes to the caret.
  const Rect frame = panel_->window().frame();
  notice(text, Placement::Anchor(Rect(Point{frame.midX(), frame.minY()}, Size{}), std::nullopt, Placement::Orientation::horizontal),
         panel_->window().level());
}

void PreviewController::reveal() {
  std::weak_ptr<PreviewController*> weak = self_;
  auto beepLater = [weak] {
    if (auto self = weak.lock()) (*self)->beep();
  };
  // Tested here as well as in `keep()`, because `keep()` returns silently in these cases and the
  // user would get no beep.
  if (Store::keepsPictures() != Store::Keeping::always || !pictures_) {
    beep();
    return;
  }
  // The answer may come later, so `this` is used only once the weak pointer has shown that the
  // controller still exists. `beepLater` makes the same check for itself, as it is handed on to
  // the service.
  keep(std::nullopt, [this, weak, beepLater](KeptPictures::Names names) {
    if (!weak.lock()) return;
    if (!names || names->empty() || !services_.reveal) {
      beepLater();
      return;
    }
    services_.reveal(*names, beepLater);
  });
}

void PreviewController::edit() {
  if (!pictures_ || !pictures_->paged) return;
  // The text is taken out before `close()` drops the pictures it belongs to. Pictures without
  // `paged` have no text to edit, and the preview then stays open.
  const std::string text = fromUtf16(pictures_->paged->text());
  close();
  if (editInPad) editInPad(text);
}

// ---- PreviewPanel ----

PreviewPanel::PreviewPanel(std::weak_ptr<PreviewController*> controller, WindowLayer& layer)
    : FloatingPanel(layer), controller_(std::move(controller)), alive_(std::make_shared<PreviewPanel*>(this)) {}

// The window's handlers hold weak copies of `alive_`; after this they do nothing.
PreviewPanel::~PreviewPanel() { alive_.reset(); }

Rect PreviewPanel::visibleArea(const Placement::Anchor& anchor, WindowLayer& layer) {
  // An all-zero line rectangle means that no caret position is known, and the mouse then decides
  // the screen. The main screen is next in line, and a fixed 1440 by 900 area is the last resort.
  const Point point = anchor.line == Rect() ? layer.mouseLocation() : anchor.line.origin;
  for (const Screen& s : layer.screens()) {
    if (contains(s.frame, point)) return s.visibleFrame;
  }
  if (auto main = layer.mainScreen()) return main->visibleFrame;
  return Rect(0, 0, 1440, 900);
}

// Names the first page the finding touches, and only when there are several. With pages 0 to 100
// and 100 to 150, a finding at 95 to 105 gets "1/2". One of zero length at 100 overlaps neither
// page but starts where the second does, so it gets "2/2"; at 50 it gets no prefix.
std::string PreviewPanel::findingLine(const PadMark& finding, const std::vector<PagedPicture::Sheet>& sheets) {
  std::string prefix;
  if (sheets.size() >= 2) {
    for (size_t i = 0; i < sheets.size(); ++i) {
      const Utf16Range r = sheets[i].range;
      const int64_t from = std::max(r.location, finding.range.location);
      const int64_t to = std::min(r.end(), finding.range.end());
      if (to - from > 0 || r.location == finding.range.location) {
        prefix = std::to_string(i + 1) + "/" + std::to_string(sheets.size()) + " \u00B7 ";
        break;
      }
    }
  }
  return "\u25CF " + prefix + finding.message;
}

void PreviewPanel::build(const PictureCopy::Pictures& pictures, const std::vector<PadMark>& findings,
                         const Placement::Anchor& anchor, std::optional<int64_t> level) {
  Layout l;
  const std::vector<PagedPicture::Sheet> sheets = pictures.paged ? pictures.paged->sheets() : std::vector<PagedPicture::Sheet>{};
  const size_t n = sheets.size();
  l.visible = visibleArea(anchor, layer_);

  // The findings in text that made it into the pictures.
  const int64_t end = n ? sheets.back().range.location + sheets.back().range.length : 0;
  // Judged by where a finding starts: with the last page ending at 150, one at 148 to 155 stays
  // and one at 150 goes. Without pages the end is 0 and none is listed.
  for (const PadMark& f : findings) {
    if (f.range.location < end) l.findings.push_back(f);
  }
  l.tallest = 0;
  for (const auto& s : sheets) l.tallest = std::max(l.tallest, s.size().height);
  // Keeps the division below from having a zero height when there are no pages.
  if (n == 0) l.tallest = 450;

  double available = l.visible.height() - (l.findings.empty() ? 150 : 290);
  if (n >= 2) available -= 40;
  // Pages are shrunk to fit but never enlarged, and the height they are fitted to is at least 200.
  // With 860 points of screen, findings and two pages, 860 - 290 - 40 = 530 remain; a tallest page
  // of 1060 gives a scale of 0.5.
  l.scale = std::min(1.0, std::max(200.0, available) / l.tallest);

  // The page strip.
  std::vector<Size> sizes;
  for (const auto& s : sheets) sizes.push_back(Size{rounded(s.size().width * l.scale), rounded(s.size().height * l.scale)});
  l.stripWidth = 0;
  for (const Size& s : sizes) l.stripWidth += s.width;
  if (n > 1) l.stripWidth += pageSpacing * static_cast<double>(n - 1);
  // Leaves room for the two insets of 16, so the window takes at most nine tenths of the screen
  // area: at 1440 wide, 1264 for the content and 1296 in all. The minimum of 460 below gives way
  // to this limit.
  l.widest = l.visible.width() * 0.9 - 32;
  l.scroller = l.stripWidth > l.widest;
  l.contentWidth = std::min(std::max(460.0, l.stripWidth), l.widest);
  // The 30 points under the pages are the gap of 6 plus `rowHeight`, used below for the page
  // numbers and copy buttons.
  double stripHeight = rounded(l.tallest * l.scale) + (n >= 2 ? 30 : 0) + (l.scroller ? 14 : 0);

  const double inset = 16;
  double y = inset;
  l.strip = Rect(inset, y, l.contentWidth, stripHeight);
  // Centres a narrow strip: 300 points of pages in a content width of 460 start at 16 + 80 = 96. A
  // strip that is too wide starts at the left inset.
  double x = inset + std::max(0.0, (l.contentWidth - l.stripWidth) * 0.5);
  pages_.clear();
  for (size_t i = 0; i < n; ++i) {
    const Rect frame(x, y, sizes[i].width, sizes[i].height);
    l.pages.push_back(frame);
    std::optional<Bitmap> image = i < pictures.images.size() ? std::optional<Bitmap>(pictures.images[i]) : std::nullopt;
    // A page without an image still gets a view, so that `pages_` and `l.pages` keep the same
    // indices; drawing, dragging and tool tips rely on that.
    if (!image) image = Bitmap::make(1, 1);
    auto page = std::make_unique<PageView>(*image, sheets[i], l.findings, sizes[i]);
    std::weak_ptr<PreviewController*> controller = controller_;
    page->onDrag = [controller, i]() -> std::optional<std::filesystem::path> {
      auto c = controller.lock();
      if (!c) return std::nullopt;
      return (*c)->file(i);
    };
    const std::string number = std::to_string(i + 1) + "/" + std::to_string(n);
    if (n == 1) {
      page->label = words(Interface::Text::picture);
    } else {
      page->label = filled(Interface::Text::page, number);
      const double rowTop = y + sizes[i].height + 6;
      l.numbers.push_back(Rect(x, rowTop, sizes[i].width, rowHeight));
      const std::string title = words(Interface::Text::copyPage);
      // The button is never wider than its page, however long the title is in the current
      // language, and sits at the page's right edge.
      const double w = std::min(sizes[i].width, measure(title, smallFont).width + 16);
      l.buttons.push_back(Button{Action::copyPage, title, Rect(x + sizes[i].width - w, rowTop + 2, w, rowHeight - 4), i});
      // `run()` calls the first action of the page for its copy button, so this one has to stay at
      // the front.
      page->actions.push_back(std::make_shared<PageAction>([controller, i] {
        if (auto c = controller.lock()) (*c)->copyPage(i);
      }));
    }
    pages_.push_back(std::move(page));
    x += sizes[i].width + pageSpacing;
  }
  y += stripHeight + columnSpacing;

  // The note.
  std::vector<std::string> notes;
  if (pictures.leftOut() >= 1) notes.push_back(filled(Interface::Text::picturesLeftOut, std::to_string(n)));
  if (n >= 2) notes.push_back(words(Interface::Text::everyPageHint));
  for (size_t i = 0; i < notes.size(); ++i) l.note += (i ? " " : "") + notes[i];
  if (!l.note.empty()) {
    const Size s = measure(l.note, smallFont, l.contentWidth);
    l.noteFrame = Rect(inset, y, l.contentWidth, s.height);
    y += s.height + columnSpacing;
  }

  // The findings block: title, list (18 … 110 points), note.
  if (!l.findings.empty()) {
    const double top = y;
    const std::string title = filled(Interface::Text::lintCount, std::to_string(l.findings.size()));
    double h = measure(title, smallFont, std::nullopt, true).height + 6;
    double list = 0;
    for (const PadMark& f : l.findings) {
      l.findingLines.push_back(findingLine(f, sheets));
      list += measure(l.findingLines.back(), smallFont, l.contentWidth - 16).height + 4;
    }
    // The loop adds a gap of 4 after the last line too, which is taken off here. Three lines of 15
    // come to 57 - 4 = 53; twelve come to 224 and are held to 110, and `draw()` clips what lies
    // beyond.
    l.findingsListHeight = std::clamp(list - 4, 18.0, 110.0);
    h += l.findingsListHeight + 6 + measure(words(Interface::Text::lintNote), smallFont, l.contentWidth).height;
    l.findingsFrame = Rect(inset, top, l.contentWidth, h);
    y += h + columnSpacing;
  }

  // The button row.
  auto button = [&](Action action, Interface::Text text) {
    // The x position is left at 0 for the two rows below to fill in; `y` is captured by reference
    // and is already that of the button row.
    const std::string title = words(text);
    return Button{action, title, Rect(0, y, measure(title, buttonFont).width + 28, buttonHeight), 0};
  };
  std::vector<Button> leading{button(Action::edit, Interface::Text::edit)};
  if (Store::keepsPictures() == Store::Keeping::always) leading.push_back(button(Action::reveal, Interface::Text::revealInFinder));
  std::vector<Button> trailing{button(Action::cancel, Interface::Text::cancel),
                               button(Action::copyAll, n >= 2 ? Interface::Text::copyAll : Interface::Text::copy)};
  double bx = inset;
  for (Button& b : leading) {
    b.frame.origin.x = bx;
    bx += b.frame.size.width + 8;
    l.buttons.push_back(b);
  }
  double ex = inset + l.contentWidth;
  // Placed from the right edge inwards, so the copy button ends flush with the content. With an
  // edge at 476, a copy button 70 wide starts at 406 and a cancel button 80 wide at 318.
  for (auto it = trailing.rbegin(); it != trailing.rend(); ++it) {
    ex -= it->frame.size.width;
    it->frame.origin.x = ex;
    ex -= 8;
  }
  for (const Button& b : trailing) l.buttons.push_back(b);
  y += buttonHeight + 14;

  l.size = Size{l.contentWidth + 2 * inset, y};
  l.level = levelAbove(level);
  // Centred on the screen area, but never below its lower edge; a panel that is too tall runs over
  // at the top instead.
  l.origin = Point{l.visible.midX() - l.size.width / 2, std::max(l.visible.minY(), l.visible.midY() - l.size.height / 2)};
  // `l` is moved from here, so everything after this line reads `layout_`. It is in place before
  // the window is resized or asked to redraw.
  layout_ = std::move(l);

  window_->setContentSize(layout_.size);
  window_->setOrigin(layout_.origin);
  window_->setLevel(layout_.level);
  std::weak_ptr<PreviewPanel*> alive = alive_;
  window_->setDrawing([alive](cairo_t* cr, const Size& size) {
    if (auto p = alive.lock()) (*p)->draw(cr, size);
  });
  window_->setClickHandler([alive](const Point& point) {
    if (auto p = alive.lock()) (*p)->click(point);
  });
  window_->setKeyHandler([alive](const KeyEvent& event) {
    auto p = alive.lock();
    return p ? (*p)->keyDown(event) : false;
  });
  window_->setDragSource([alive](const Point& point) -> std::optional<std::string> {
    auto p = alive.lock();
    return p ? (*p)->dragFile(point) : std::nullopt;
  });
  window_->setAccessible(Accessible{Accessible::Role::panel, words(Interface::Text::picture), {}});
  window_->setNeedsDisplay();
}

void PreviewPanel::makeKeyAndOrderFront() { window_->makeKey(); }

void PreviewPanel::draw(cairo_t* cr, const Size&) const {
  const Layout& l = layout_;
  cairo_save(cr);
  cairo_rectangle(cr, l.strip.origin.x, l.strip.origin.y, l.strip.size.width, l.strip.size.height);
  cairo_clip(cr);
  for (size_t i = 0; i < pages_.size(); ++i) {
    cairo_save(cr);
    // Each page draws from its own origin of 0, 0; the rounded clip then trims its corners and is
    // undone by the restore.
    cairo_translate(cr, l.pages[i].origin.x, l.pages[i].origin.y);
    PanelLook::roundedRectangle(cr, Rect(Point{}, l.pages[i].size), 4);
    cairo_clip(cr);
    pages_[i]->draw(cr);
    cairo_restore(cr);
  }
  for (size_t i = 0; i < l.numbers.size(); ++i) {
    drawText(cr, std::to_string(i + 1) + "/" + std::to_string(l.numbers.size()), smallFont,
             Point{l.numbers[i].origin.x, l.numbers[i].origin.y + 4}, secondary);
  }
  cairo_restore(cr);

  if (l.noteFrame) drawText(cr, l.note, smallFont, l.noteFrame->origin, secondary, l.noteFrame->size.width);
  if (l.findingsFrame) {
    const Rect& f = *l.findingsFrame;
    const std::string title = filled(Interface::Text::lintCount, std::to_string(l.findings.size()));
    drawText(cr, title, smallFont, f.origin, PanelLook::label, std::nullopt, true);
    // Repeats the title height and gap that `build()` used to size the block. A change to either
    // place has to be made in both, or the list no longer fits its frame.
    double y = f.origin.y + measure(title, smallFont, std::nullopt, true).height + 6;
    const double listTop = y;
    cairo_save(cr);
    cairo_rectangle(cr, f.origin.x, listTop, f.size.width, l.findingsListHeight);
    cairo_clip(cr);
    for (size_t i = 0; i < l.findings.size(); ++i) {
      const std::string& line = l.findingLines[i];
      // The bullet in the mark's colour.
      drawText(cr, line, smallFont, Point{f.origin.x, y}, PanelLook::label, f.size.width - 16, false,
               PageView::colour(l.findings[i].kind, l.findings[i].fix.has_value()));
      y += measure(line, smallFont, f.size.width - 16).height + 4;
    }
    cairo_restore(cr);
    drawText(cr, words(Interface::Text::lintNote), smallFont, Point{f.origin.x, listTop + l.findingsListHeight + 6},
             secondary, f.size.width);
  }
  for (const Button& b : l.buttons) {
    const bool main = b.action == Action::copyAll;
    const double points = b.action == Action::copyPage ? smallFont : buttonFont;
    PanelLook::roundedRectangle(cr, b.frame, 6);
    PanelLook::setColor(cr, main ? PanelLook::selectedContentBackground : buttonFace);
    // Filling keeps the path, so the edge is stroked along the same outline.
    cairo_fill_preserve(cr);
    PanelLook::setColor(cr, buttonEdge);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    const Size t = measure(b.title, points);
    drawText(cr, b.title, points,
             Point{b.frame.origin.x + (b.frame.size.width - t.width) / 2, b.frame.origin.y + (b.frame.size.height - t.height) / 2},
             main ? PanelLook::alternateSelectedText : PanelLook::label);
  }
}

void PreviewPanel::run(const Button& button) {
  // Goes through the page's own action, so the button and that action cannot come to differ. The
  // same case in the switch below is there only for completeness.
  if (button.action == Action::copyPage) {
    if (button.page < pages_.size() && !pages_[button.page]->actions.empty()) pages_[button.page]->actions.front()->run();
    return;
  }
  auto c = controller_.lock();
  if (!c) return;
  PreviewController& controller = **c;
  switch (button.action) {
    case Action::edit: controller.edit(); break;
    case Action::reveal: controller.reveal(); break;
    case Action::cancel: controller.cancel(); break;
    case Action::copyAll: controller.copyAll(); break;
    case Action::copyPage: break;
  }
}

void PreviewPanel::click(const Point& point) {
  for (const Button& b : layout_.buttons) {
    if (contains(b.frame, point)) {
      const Button chosen = b;  // the action may close and drop this panel
      run(chosen);
      return;
    }
  }
}

std::optional<size_t> PreviewPanel::pageAt(const Point& point) const {
  // `draw()` clips the pages to the strip, so a part of a page that lies outside it must not react
  // either.
  if (!contains(layout_.strip, point)) return std::nullopt;
  for (size_t i = 0; i < layout_.pages.size(); ++i) {
    if (contains(layout_.pages[i], point)) return i;
  }
  return std::nullopt;
}

std::optional<std::string> PreviewPanel::dragFile(const Point& point) {
  auto page = pageAt(point);
  if (!page) return std::nullopt;
  auto file = pages_[*page]->dragFile();
  // A page whose file could not be made beeps, through the shared services if the controller is
  // already gone. A drag that starts beside the pages has returned above without a sound.
  if (!file) {
    if (auto c = controller_.lock()) {
      (*c)->beep();
    } else if (PictureServices::shared().beep) {
      PictureServices::shared().beep();
    }
    return std::nullopt;
  }
  return file->string();
}

std::optional<std::string> PreviewPanel::toolTipAt(const Point& point) const {
  auto page = pageAt(point);
  if (!page) return std::nullopt;
  const Rect& f = layout_.pages[*page];
  // Marks are looked up in the page's own coordinates: on a page at 96, 16 the point 100, 30
  // becomes 4, 14.
  return pages_[*page]->toolTipAt(Point{point.x - f.origin.x, point.y - f.origin.y});
}

bool PreviewPanel::keyDown(const KeyEvent& event) {
  if (event.type != KeyEvent::Type::keyDown) return false;
  // These are macOS virtual key codes, which stand for a key's place on the keyboard and not for
  // the letter a layout puts there.
  constexpr uint16_t keyW = 13, keyC = 8, escape = 53, enter = 36, padEnter = 76;
  auto c = controller_.lock();
  const KeyState state(event.modifierFlags);
  // The user's own shortcut is tested first and so wins over the fixed keys below. A recognised
  // key counts as used even when the controller is gone.
  if (Store::shortcuts().copiesPicture(event.keyCode, state)) {
    if (c) (*c)->copyAll();
    return true;
  }
  // Command alone among the device-independent modifiers (the upper 16 bits of the flags).
  const uint64_t deviceIndependent = event.modifierFlags.rawValue & 0xFFFF0000u;
  // Compared for equality, so Command with Shift and C does not match and is left for others to
  // handle.
  if (deviceIndependent == KeyEvent::ModifierFlags::command && (event.keyCode == keyW || event.keyCode == keyC)) {
    if (c) {
      if (event.keyCode == keyW) {
        (*c)->close();
      } else {
        (*c)->copyAll();
      }
    }
    return true;
  }
  if (deviceIndependent == 0 && event.keyCode == escape) {
    if (c) (*c)->cancel();
    return true;
  }
  if (deviceIndependent == 0 && (event.keyCode == enter || event.keyCode == padEnter)) {
    if (c) (*c)->copyAll();
    return true;
  }
  return false;
}

}  // namespace kavor
