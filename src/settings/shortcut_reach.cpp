#include "settings/shortcut_reach.h"

#include <array>
#include <string_view>

namespace kavor::ShortcutReach {

namespace {

// Each note in the languages in their declared order: mn, en, fr, zh-Hans.
using Texts = std::array<std::string_view, 4>;

constexpr Texts kEveryProgram = {
    "Самбарын товчлол бүх программд, зураг болгох товчлолууд Кавороор бичиж байгаа газар бүрд ажиллана.",
    "The pad’s shortcut works in every program, the picture shortcuts wherever you type with Kavor.",
    "Le raccourci du bloc fonctionne dans tous les programmes, ceux des images partout où vous tapez avec Kavor.",
    "书写板的快捷键在所有程序中可用，图片快捷键在用 Kavor 输入的任何地方可用。",
};

constexpr Texts kDesktopKeybindings = {
    "Эдгээр товчлолыг GNOME өөрийн тусгай товчлолуудын дунд Каворт зориулж ажиллуулна: самбарынх бүх программд, "
    "зураг болгох товчлолууд Кавороор бичиж байгаа газар бүрд ажиллана.",
    "GNOME runs these shortcuts for Kavor among its custom shortcuts: the pad’s works in every program, the picture "
    "shortcuts wherever you type with Kavor.",
    "GNOME exécute ces raccourcis pour Kavor parmi ses raccourcis personnalisés : celui du bloc fonctionne dans tous "
    "les programmes, ceux des images partout où vous tapez avec Kavor.",
    "GNOME 将这些快捷键作为其自定义快捷键为 Kavor 运行：书写板的快捷键在所有程序中可用，图片快捷键在用 Kavor 输入的任何地方可用。",
};

constexpr Texts kNowhere = {
    "Энэ ширээний орчин нэг программд бусдын товчийг авахыг зөвшөөрдөггүй: зураг болгох товчлолууд зөвхөн Кавор "
    "оруулах арга байх үед бичвэрийн талбарт ажиллана, самбар оруулах цэснээс нээгдэнэ.",
    "This desktop lets no program take keys meant for others: the picture shortcuts work only in text fields while "
    "Kavor is the input method, and the pad opens from the input menu.",
    "Ce bureau ne laisse aucun programme prendre les touches destinées aux autres : les raccourcis d’image ne "
    "fonctionnent que dans les champs de texte quand Kavor est la méthode de saisie, et le bloc s’ouvre depuis le "
    "menu de saisie.",
    "此桌面不允许程序获取发给其他程序的按键：图片快捷键只在 Kavor 为输入法时的文本框中可用，书写板可从输入法菜单打开。",
};

}  // namespace

std::string note(HotKeyLayer::Reach reach, Interface::Language language) {
  const Texts& texts = reach == HotKeyLayer::Reach::everyProgram         ? kEveryProgram
                       : reach == HotKeyLayer::Reach::desktopKeybindings ? kDesktopKeybindings
                                                                          : kNowhere;
  return std::string(texts[static_cast<size_t>(language)]);
}

}  // namespace kavor::ShortcutReach
