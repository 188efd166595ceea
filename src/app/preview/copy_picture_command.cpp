#include "app/preview/copy_picture_command.h"

#include <algorithm>

#include <gdk/gdk.h>

#include "app/startup/app_services.h"
#include "app/front_end/client_apps.h"
#include "app/front_end/hot_keys.h"
#include "platform/desktop/gtk_pasteboard.h"
#include "platform/desktop/gtk_preview_clipboard.h"
#include "update/updaters/font_updater.h"
#include "app/front_end/key_names.h"
#include "app/panels/notice_panel.h"
#include "app/store/store.h"
#include "core/data/kavor_data.h"
#include "lint/virora_lint.h"
#include "pad/checks.h"
#include "platform/system/log.h"
#include "platform/text/text.h"
#include "platform/windows/window_layer.h"

namespace kavor {

namespace {

std::unique_ptr<CopyPictureCommand> gShared;

bool isLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }

// The most a spelling finding gets suggestions for, counted from the first.
constexpr size_t suggestedFindings = 30;

}  // namespace

// ---- PictureHost ----

std::optional<Utf16Range> PictureHost::selection() {
  if (!reportsText_) return std::nullopt;
  const Utf16Range r = client_.selectedRange();
  if (!r.found() || r.location < 0 || r.length < 0) return std::nullopt;
  return r;
}

std::optional<int64_t> PictureHost::length() {
  auto n = client_.length();
  if (!n || *n == Utf16Range::notFound || *n < 0) return std::nullopt;
  return n;
}

std::optional<std::string> PictureHost::text(Utf16Range range) {
  if (!range.found() || range.location < 0 || range.length < 0) return std::nullopt;
  auto piece = client_.stringFromRange(range);
  if (!piece) return std::nullopt;
  std::u16string_view units = piece->text;
  // A client that answers with more than was asked is cut back to the range's length.
  if (static_cast<int64_t>(units.size()) > range.length) units = units.substr(0, static_cast<size_t>(range.length));
  if (!units.empty() && isLowSurrogate(units.front())) units.remove_prefix(1);
  if (!units.empty() && isHighSurrogate(units.back())) units.remove_suffix(1);
  return fromUtf16(units);
}

// ---- CopyPictureCommand ----

CopyPictureCommand& CopyPictureCommand::shared() {
  if (!gShared) {
    logLine("the picture command was used before start-up made it");
    std::abort();
  }
  return *gShared;
}

bool CopyPictureCommand::hasShared() { return gShared != nullptr; }

std::vector<std::string> CopyPictureCommand::System::unconnected() const {
  std::vector<std::string> names;
  if (!secureInput) names.emplace_back("secureInput");
  if (!clipboard) names.emplace_back("clipboard");
  if (!notice) names.emplace_back("notice");
  return names;
}

void CopyPictureCommand::installAtStartUp(bool desktop) {
  PictureServices& services = PictureServices::shared();
  System system;
  system.notice = [](const std::string& text, const Placement::Anchor& at, std::optional<int64_t> level) {
    NoticePanel::shared().show(text, at, level);
  };
  if (desktop) {
    services.pasteboard = std::make_shared<GtkPasteboard>();
    services.beep = [] { gdk_display_beep(gdk_display_get_default()); };
    system.clipboard = [] {
      const auto offer = GtkClipboardText::read();
      return Clipboard{offer.text, offer.types, offer.passwordHint};
    };
  } else {
    // Without a display there is no other program's clipboard to read and nothing to beep on:
    // the pictures stay in the process's own pasteboard.
    services.beep = [] { logLine("beep"); };
    system.clipboard = [] { return Clipboard{}; };
  }
  // The secure flag of the session the running copy came from.
  auto secure = std::make_shared<bool>(false);
  system.secureInput = [secure] { return *secure; };
  setShared(std::make_unique<CopyPictureCommand>(services, PreviewController::shared(), system));
  // The picture keys copy every page of a preview that has the keyboard, and beep when the
  // input method's client is gone.
  HotKeyHooks& keys = HotKeyHooks::current();
  keys.previewIsKey = [] {
    PreviewPanel* panel = PreviewController::shared().panel();
    return panel != nullptr && panel->window().isKey();
  };
  keys.previewCopyAll = [] { PreviewController::shared().copyAll(); };
  keys.beep = [] {
    if (const auto& beep = PictureServices::shared().beep) beep();
  };
  AppServices& app = AppServices::shared();
  app.copyPictureFrom = [secure](KavorInputController& controller, InputClient& client, bool isSecure) {
    *secure = isSecure;
    shared().copy(&controller, client);
  };
}

void CopyPictureCommand::setShared(std::unique_ptr<CopyPictureCommand> command) { gShared = std::move(command); }

CopyPictureCommand::CopyPictureCommand(PictureServices& services, PreviewController& preview, System system)
    : services_(services), preview_(preview), system_(std::move(system)), self_(std::make_shared<CopyPictureCommand*>(this)) {
  if (!system_.after) {
    system_.after = [](double seconds, std::function<void()> work) { WindowLayer::current().after(seconds, std::move(work)); };
  }
}

CopyPictureCommand::~CopyPictureCommand() = default;

std::vector<std::string> CopyPictureCommand::markedTypes(const Clipboard& clipboard) {
  std::vector<std::string> types = clipboard.types;
  if (clipboard.passwordHint) {
    std::string hint = *clipboard.passwordHint;
    while (!hint.empty() && (hint.back() == '\0' || hint.back() == '\n' || hint.back() == ' ')) hint.pop_back();
    types.push_back(hint == "transient" ? "org.nspasteboard.TransientType" : "org.nspasteboard.ConcealedType");
  }
  return types;
}

std::string CopyPictureCommand::noticeText(Interface::Text text) {
  const Interface::Language language = Store::language();
  if (text == Interface::Text::pictureUnreadable) {
    const auto pictures = Store::shortcuts().picture();
    if (pictures.empty()) return Interface::string(Interface::Text::pictureUnreadableMenu, language);
    return Interface::string(text, language, KeyNames::name(pictures.front(), language));
  }
  return Interface::string(text, language);
}

CopyPictureCommand::Rendered CopyPictureCommand::render(const Job& job) {
  Rendered out;
  try {
    out.pictures = PictureCopy::pictures(toUtf16(job.text), job.page, PagedPicture::Paging::pictures());
    if (!out.pictures || !job.previews) return out;
    const std::u16string& paged = out.pictures->paged->text();
    std::vector<PadMark> marks;
    if (job.code) {
      auto findings = ViroraLint::findings(std::u16string_view(paged), Interface::rawValue(job.language), ViroraLint::bundled());
      marks = Checks::marks(findings);
    }
    if (job.spelling) {
      auto data = KavorData::current();
      std::shared_ptr<SpellCheck> check = data ? SpellCheck::make(*data) : nullptr;
      if (check) {
        const std::string text = fromUtf16(paged);
        const auto found = check->check(text, job.learnt, {});
        for (size_t i = 0; i < found.size(); ++i) {
          const SpellFinding& f = found[i];
          PadMark mark;
          mark.range = f.range;
          mark.kind = PadMark::Kind::spelling;
          std::string word;
          if (f.range.location >= 0 && f.range.end() <= static_cast<int64_t>(paged.size())) {
            word = fromUtf16(std::u16string_view(paged).substr(static_cast<size_t>(f.range.location),
                                                                static_cast<size_t>(f.range.length)));
          }
          mark.message = Checks::described(word, f.fix, *check, job.language, i < suggestedFindings);
          mark.fix = f.fix;
          marks.push_back(std::move(mark));
        }
      }
    }
    out.marks = Checks::sorted(std::move(marks));
  } catch (const std::exception& e) {
    // A failing check gives no marks; a failing rendering gives no pictures.
    logLine(std::string("Kavor: the picture copy failed: ") + e.what());
    if (!out.pictures) return Rendered{};
    out.marks.clear();
  }
  return out;
}

void CopyPictureCommand::copy(KavorInputController* controller, InputClient& client) {
  // 1. The composition becomes part of the client's text before it is read.
  if (controller) controller->commitAll(&client);
  // 2. Where the notices go.
  const Placement::Anchor anchor = controller ? controller->anchor(client) : Placement::Anchor(client.caretRectangle());
  const std::optional<int64_t> level = KavorInputController::safeLevel(client.windowLevel());
  auto tell = [&](Interface::Text t) {
    if (system_.notice) system_.notice(noticeText(t), anchor, level);
  };
  // 3. Secure input: nothing is read (nor when nobody can say whether it is on).
  if (!system_.secureInput || system_.secureInput()) {
    tell(Interface::Text::pictureNothing);
    return;
  }
  // 4, 5. The text: the client's, else the clipboard's.
  Interface::Text copied = Interface::Text::pictureCopied;
  PictureHost host(client, ClientApps::reportsText(client.bundleIdentifier()));
  PictureText::Choice choice = PictureText::choose(host);
  if (choice.kind == PictureText::Choice::Kind::nothing) {
    tell(Interface::Text::pictureNothing);
    return;
  }
  if (choice.kind == PictureText::Choice::Kind::unreadable) {
    const Clipboard clipboard = system_.clipboard ? system_.clipboard() : Clipboard{};
    choice = PictureText::fromClipboard(clipboard.text, markedTypes(clipboard));
    if (choice.kind != PictureText::Choice::Kind::text) {
      tell(Interface::Text::pictureUnreadable);
      return;
    }
    copied = Interface::Text::pictureFromClipboard;
  }
  // 6, 7. One copy at a time.
  if (copying_) return;
  copying_ = true;
  const uint64_t generation = ++generation_;
  // 8. The values the rendering needs, read here.
  Job job;
  job.text = std::move(choice.text);
  job.page = services_.page(services_.font());
  job.previews = Store::previewsPicture();
  job.language = Store::language();
  job.code = Store::checksCode();
  job.spelling = Store::checksSpelling();
  if (job.previews && job.spelling) {
    if (PersonalCounts* personal = Store::personal()) job.learnt = personal->learnt(3);
  }
  // 9. Off the main thread; the answer comes back through the main queue.
  std::weak_ptr<CopyPictureCommand*> weak = self_;
  auto toMain = services_.toMain;
  auto renderWith = renderer;
  previews_ = job.previews;
  services_.background([weak, toMain, renderWith, job, generation, anchor, level, copied] {
    Rendered rendered;
    try {
      rendered = renderWith(job);
    } catch (...) {
      rendered = Rendered{};
    }
    toMain([weak, generation, anchor, level, copied, rendered = std::move(rendered)]() mutable {
      if (auto self = weak.lock()) (*self)->finish(generation, std::move(rendered), anchor, level, copied);
    });
  });
  // A rendering that never answers still ends the copy.
  system_.after(system_.patience, [weak, generation, anchor, level, copied] {
    if (auto self = weak.lock()) (*self)->finish(generation, Rendered{}, anchor, level, copied);
  });
}

void CopyPictureCommand::finish(uint64_t generation, Rendered rendered, const Placement::Anchor& anchor,
                                std::optional<int64_t> level, Interface::Text copied) {
  // Only the first answer of the running copy counts: a late rendering after the time-out,
  // or the time-out after the rendering, does nothing.
  if (!copying_ || generation != generation_) return;
  copying_ = false;
  auto tell = [&](const std::string& text) {
    if (system_.notice) system_.notice(text, anchor, level);
  };
  if (!rendered.pictures) {
    tell(noticeText(Interface::Text::pictureFailed));
    return;
  }
  if (previews_) {
    preview_.show(std::move(*rendered.pictures), rendered.marks, copied, anchor, level);
    return;
  }
  const auto folder = services_.folder();
  if (!folder || !services_.pasteboard || !PictureCopy::put(*rendered.pictures, *services_.pasteboard, *folder)) {
    tell(noticeText(Interface::Text::pictureFailed));
    return;
  }
  tell(PreviewController::copiedWords(*rendered.pictures, copied));
  if (Store::keepsPictures() == Store::Keeping::always && services_.keep) {
    std::weak_ptr<CopyPictureCommand*> weak = self_;
    services_.keep(KeptPictures::files(*rendered.pictures, std::chrono::system_clock::now()), [weak, anchor, level](KeptPictures::Names names) {
      if (names) return;
      auto self = weak.lock();
      if (self && (*self)->system_.notice) {
        (*self)->system_.notice(noticeText(Interface::Text::copiedButNotKept), anchor, level);
      }
    });
  }
}

}  // namespace kavor
