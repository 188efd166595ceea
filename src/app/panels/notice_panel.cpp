#include "app/panels/notice_panel.h"

#include <pango/pangocairo.h>

#include <cmath>
#include <memory>
#include <utility>

#include "platform/windows/panel_look.h"

namespace kavor {

namespace {

// One line of interface text, measured and drawn with the desktop's sans-serif interface
// font through Pango, in points.
struct GObjectUnref {
  void operator()(void* object) const { g_object_unref(object); }
};
struct FontDescriptionFree {
  void operator()(PangoFontDescription* d) const { pango_font_description_free(d); }
};

std::unique_ptr<PangoFontDescription, FontDescriptionFree> description(double points) {
  std::unique_ptr<PangoFontDescription, FontDescriptionFree> d(pango_font_description_from_string("Sans"));
  // Absolute size in device units: one unit is one point of our drawing.
  pango_font_description_set_absolute_size(d.get(), points * PANGO_SCALE);
  return d;
}

// Unhinted metrics, so a text measures the same at every scale it is drawn at.
void setFontOptions(PangoContext* context) {
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  pango_cairo_context_set_font_options(context, options);
  cairo_font_options_destroy(options);
}

// Lays the text out in one line (no wrapping) with the interface font.
std::unique_ptr<PangoLayout, GObjectUnref> layout(PangoContext* context, const std::string& text, double points) {
  std::unique_ptr<PangoLayout, GObjectUnref> l(pango_layout_new(context));
  pango_layout_set_font_description(l.get(), description(points).get());
  pango_layout_set_single_paragraph_mode(l.get(), TRUE);
  pango_layout_set_text(l.get(), text.data(), static_cast<int>(text.size()));
  return l;
}

Size measureLine(const std::string& text, double points) {
  PangoFontMap* map = pango_cairo_font_map_get_default();
  std::unique_ptr<PangoContext, GObjectUnref> context(pango_font_map_create_context(map));
  setFontOptions(context.get());
  auto l = layout(context.get(), text, points);
  PangoRectangle logical;
  pango_layout_get_extents(l.get(), nullptr, &logical);
  return {static_cast<double>(logical.width) / PANGO_SCALE, static_cast<double>(logical.height) / PANGO_SCALE};
}

void drawLine(cairo_t* cr, const std::string& text, double points, const Point& origin, const PanelLook::Color& color) {
  cairo_save(cr);
  auto l = std::unique_ptr<PangoLayout, GObjectUnref>(pango_cairo_create_layout(cr));
  setFontOptions(pango_layout_get_context(l.get()));
  pango_layout_context_changed(l.get());
  pango_layout_set_font_description(l.get(), description(points).get());
  pango_layout_set_single_paragraph_mode(l.get(), TRUE);
  pango_layout_set_text(l.get(), text.data(), static_cast<int>(text.size()));
  PanelLook::setColor(cr, color);
  cairo_move_to(cr, origin.x, origin.y);
  pango_cairo_show_layout(cr, l.get());
  cairo_restore(cr);
}

NoticePanel::Elsewhere& elsewhere() {
  static NoticePanel::Elsewhere e;
  return e;
}

}  // namespace

void NoticePanel::setElsewhere(Elsewhere e) { elsewhere() = std::move(e); }
bool NoticePanel::hasElsewhere() { return elsewhere().show && elsewhere().hide; }

NoticePanel& NoticePanel::shared() {
  return sharedOverCurrentLayer<NoticePanel>();
}

NoticePanel::NoticePanel(WindowLayer& layer) : FloatingPanel(layer) {
  window_->setClickHandler(nullptr);  // clicks pass through to what lies below
  window_->setDrawing([this](cairo_t* cr, const Size&) {
    drawLine(cr, text_, fontSize, {12, 6}, PanelLook::label);
  });
  window_->setAccessible({Accessible::Role::notification, "", {}});
}

NoticePanel::~NoticePanel() {
  if (hides_) layer_.cancel(*hides_);
}

Size NoticePanel::labelSize(const std::string& text) { return measureLine(text, fontSize); }

void NoticePanel::show(const std::string& text, const Placement::Anchor& anchor, std::optional<int64_t> level) {
  text_ = text;
  if (hides_) layer_.cancel(*hides_);
  hides_.reset();
  if (elsewhere().show && elsewhere().show(text, shownSeconds)) {
    // The window of an earlier notice goes at once.
    shownElsewhere_ = true;
    if (window_->isVisible()) window_->orderOut();
    return;
  }
  if (std::exchange(shownElsewhere_, false) && elsewhere().hide) elsewhere().hide();

  const Size label = labelSize(text);
  const Size size{std::ceil(label.width) + 24, std::ceil(label.height) + 12};
  place(size, anchor, {0, 0}, level);
  window_->setNeedsDisplay();
  window_->setAlpha(1);
  window_->setAccessible({Accessible::Role::notification, text, {}});
  window_->orderFront();
  window_->announce(text);

  const uint64_t notice = ++shown_;
  std::weak_ptr<FloatingPanel*> weak = self_;
  hides_ = layer_.after(shownSeconds, [weak, notice] {
    auto panel = weak.lock();
    if (!panel) return;
    auto* self = static_cast<NoticePanel*>(*panel);
    self->hides_.reset();
    self->window_->fadeOut(fadeSeconds, [weak, notice] {
      auto alive = weak.lock();
      if (!alive) return;
      auto* me = static_cast<NoticePanel*>(*alive);
      // A newer notice shown during the fade stays.
      if (me->shown_ == notice) me->window_->orderOut();
    });
  });
}

}  // namespace kavor
