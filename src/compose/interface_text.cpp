/*
 * Holds the wording of the user interface in four languages and looks it up by text and language.
 * A compile-time table has one row per text, placed at the index equal to its enum value, and one
 * column per language. Two helpers turn a text into a row and a language into a column, and both
 * end the program on a value they do not know. Language codes come in as strings and are matched
 * exactly, with Mongolian as the fallback for a stored choice. Apart from one list built on first
 * use nothing is computed ahead, so the functions can be called in any order.
 */
#include "compose/interface_text.h"

#include <cstdlib>

namespace kavor::Interface {

namespace {

// The fixed order of the four columns of every row.
constexpr std::array<Language, 4> kLanguageOrder = {Language::mn, Language::en, Language::fr, Language::zhHans};

// The views point at string literals, which live as long as the program. Rows therefore own no
// memory, can be built at compile time, and can hand out views that stay valid.
struct Row {
  // Repeats the row's own index as an enum value, which lets `tableIsWhole` detect a misplaced row
  // and lets `allTexts` list the cases without naming them again.
  Text text;
  // The case's spelling in the source, produced by the macro below and handed out by `caseName`.
  std::string_view name;
  std::array<std::string_view, 4> texts;  // in the order of kLanguageOrder
};

// Taking the enum case and its name from one argument keeps them from drifting apart: `cancel`
// yields both `Text::cancel` and "cancel". Long texts are split into neighbouring literals with no
// comma between them, so they still form one argument; a comma outside the quotes would begin the
// next language's column.
#define KAVOR_TEXT(name, mn, en, fr, zh) Row{Text::name, #name, {mn, en, fr, zh}}

// One row per text, in case order; columns: Mongolian (Cyrillic), English, French,
// Simplified Chinese.
constexpr std::array<Row, textCount> kTable = {
    KAVOR_TEXT(suggestions, "Санал болгох", "Suggestions", "Suggestions", "建议"),
    KAVOR_TEXT(learning, "Бичсэнээс минь суралцах", "Learn from My Typing", "Apprendre de ma saisie", "从我的输入中学习"),
    KAVOR_TEXT(joins, "Нөхцөлийг автоматаар залгах", "Join Suffixes Automatically",
               "Joindre les suffixes automatiquement", "自动连接词缀"),
    KAVOR_TEXT(fuses, "Нөхцөлийг нийлүүлэх", "Fuse Suffixes", "Fusionner les suffixes", "融合词缀"),
    KAVOR_TEXT(autocorrects, "Автоматаар засах", "Autocorrect", "Correction automatique", "自动更正"),
    KAVOR_TEXT(forget, "Сурсан үгсийг арилгах…", "Reset Learned Words…", "Réinitialiser les mots appris…",
               "重置已学习的词语…"),
    KAVOR_TEXT(forgetTitle, "Сурсан үгсийг арилгах уу?", "Reset learned words?", "Réinitialiser les mots appris ?",
               "要重置已学习的词语吗？"),
    KAVOR_TEXT(forgetMessage, "Таны бичсэнээс сурсан үг, нөхцөлүүд энэ компьютерээс устгагдана.",
               "The words and suffixes learned from your typing will be deleted from this computer.",
               "Les mots et les suffixes appris de votre saisie seront supprimés de cet ordinateur.",
               "从您的输入中学习到的词语和词缀将从这台电脑上删除。"),
    KAVOR_TEXT(forgetButton, "Арилгах", "Reset", "Réinitialiser", "重置"),
    KAVOR_TEXT(cancel, "Болих", "Cancel", "Annuler", "取消"),
    KAVOR_TEXT(picture, "Бичвэрийг зураг болгож хуулах", "Copy Text as a Picture", "Copier le texte en image",
               "将文字拷贝为图片"),
    KAVOR_TEXT(pictureCopied, "Зургийг хууллаа. Хүссэн газраа буулгаарай.",
               "Picture copied. Paste it wherever you like.", "Image copiée. Collez-la où vous voulez.",
               "已拷贝图片，可粘贴到任意位置。"),
    KAVOR_TEXT(pictureFromClipboard, "Хуулсан бичвэр зураг боллоо. Хүссэн газраа буулгаарай.",
               "The copied text is now its picture. Paste it wherever you like.",
               "Le texte copié est maintenant une image. Collez-la où vous voulez.",
               "拷贝的文字已变成图片，可粘贴到任意位置。"),
    KAVOR_TEXT(pictureNothing, "Зураг болгох бичвэр алга.", "There’s no text to make a picture of.",
               "Il n’y a pas de texte à mettre en image.", "没有可制作成图片的文字。"),
    KAVOR_TEXT(pictureUnreadable, "Энэ апп бичвэрээ Каворт уншуулдаггүй. Бичвэрээ Ctrl+C-ээр хуулаад %@ дарна уу.",
               "This app doesn’t let Kavor read its text. Copy it with Ctrl+C, then press %@.",
               "Cette app ne laisse pas Kavor lire son texte. Copiez-le avec Ctrl+C, puis appuyez sur %@.",
               "此应用不允许 Kavor 读取其文字。请先用 Ctrl+C 拷贝，再按 %@。"),
    KAVOR_TEXT(pictureUnreadableMenu,
               "Энэ апп бичвэрээ Каворт уншуулдаггүй. Бичвэрээ Ctrl+C-ээр хуулаад оруулах цэснээс зураг болгоно уу.",
               "This app doesn’t let Kavor read its text. Copy it with Ctrl+C, then make the picture from the input menu.",
               "Cette app ne laisse pas Kavor lire son texte. Copiez-le avec Ctrl+C, puis créez l’image depuis le menu de "
               "saisie.",
               "此应用不允许 Kavor 读取其文字。请先用 Ctrl+C 拷贝，再从输入法菜单制作图片。"),
    KAVOR_TEXT(pictureFailed, "Зураг үүсгэж чадсангүй.", "Couldn’t make the picture.", "Impossible de créer l’image.",
               "无法制作图片。"),
    KAVOR_TEXT(fontRemove, "Фонтыг энэ компьютерээс устгах…", "Remove the Font from This Computer…",
               "Supprimer la police de cet ordinateur…", "从这台电脑移除字体…"),
    KAVOR_TEXT(fontRemoveTitle, "Noto Sans Mongolian Kavor фонтыг устгах уу?", "Remove Noto Sans Mongolian Kavor?",
               "Supprimer Noto Sans Mongolian Kavor ?", "要移除 Noto Sans Mongolian Kavor 吗？"),
    KAVOR_TEXT(fontRemoveMessage,
               "Энэ фонтыг Каворын өмнөх хувилбар суулгасан. Кавор үүнийг одоо ашиглахаа больсон. Энэ фонтоор бичсэн "
               "баримтууд энэ компьютер дээр өөр фонтоор харагдана.",
               "An earlier version of Kavor installed this font. Kavor no longer uses it. Documents written in it will "
               "show in another font on this computer.",
               "Une version antérieure de Kavor a installé cette police. Kavor ne l’utilise plus. Les documents écrits "
               "avec elle s’afficheront dans une autre police sur cet ordinateur.",
               "此字体由早期版本的 Kavor 安装。Kavor 已不再使用它。用此字体书写的文稿在这台电脑上将以其他字体显示。"),
    KAVOR_TEXT(fontRemoveButton, "Устгах", "Remove", "Supprimer", "移除"),
    KAVOR_TEXT(fontRemoveFailed, "Фонтыг устгаж чадсангүй.", "Couldn’t remove the font.",
               "Impossible de supprimer la police.", "无法移除字体。"),
    KAVOR_TEXT(pad, "Бичих самбар", "Writing Pad", "Bloc d’écriture", "书写板"),
    KAVOR_TEXT(padText, "Бичвэр", "Text", "Texte", "文字"),
    KAVOR_TEXT(copyText, "Бичвэрийг хуулах", "Copy Text", "Copier le texte", "拷贝文字"),
    KAVOR_TEXT(copyPicture, "Зураг болгож хуулах", "Copy as a Picture", "Copier en image", "拷贝为图片"),
    KAVOR_TEXT(clear, "Цэвэрлэх", "Clear", "Effacer", "清除"),
    KAVOR_TEXT(textCopied, "Бичвэрийг хууллаа.", "Text copied.", "Texte copié.", "已拷贝文字。"),
    KAVOR_TEXT(cut, "Таслах", "Cut", "Couper", "剪切"),
    KAVOR_TEXT(copy, "Хуулах", "Copy", "Copier", "拷贝"),
    KAVOR_TEXT(paste, "Буулгах", "Paste", "Coller", "粘贴"),
    KAVOR_TEXT(selectAll, "Бүгдийг сонгох", "Select All", "Tout sélectionner", "全选"),
    KAVOR_TEXT(settings, "Тохиргоо…", "Settings…", "Réglages…", "设置…"),
    KAVOR_TEXT(settingsTitle, "Каворын тохиргоо", "Kavor Settings", "Réglages de Kavor", "Kavor 设置"),
    KAVOR_TEXT(padShortcut, "Самбарыг нээх товчлол", "Open the Pad With", "Ouvrir le bloc avec", "打开书写板的快捷键"),
    KAVOR_TEXT(record, "Товчлол бичүүлэх", "Record Shortcut", "Enregistrer un raccourci", "录制快捷键"),
    KAVOR_TEXT(recording, "Товчлолоо дарна уу…", "Type the shortcut…", "Tapez le raccourci…", "请按下快捷键…"),
    KAVOR_TEXT(useStandardShortcut, "%@ ашиглах", "Use %@", "Utiliser %@", "使用 %@"),
    KAVOR_TEXT(shortcutTaken,
               "%@ товчлолыг өөр апп эсвэл ширээний орчин ашиглаж байгаа тул самбарыг нээж чадахгүй. Өөр товчлол бичүүлнэ үү. "
               "Самбар оруулах цэснээс нээгдсээр байна.",
               "%@ is already used by another app or by the desktop, so it can’t open the pad. Record another shortcut. The "
               "pad still opens from the input menu.",
               "%@ est déjà utilisé par une autre app ou par le bureau, il ne peut donc pas ouvrir le bloc. Enregistrez un "
               "autre raccourci. Le bloc s’ouvre toujours depuis le menu de saisie.",
               "%@ 已被其他应用或桌面占用，无法用来打开书写板。请录制其他快捷键。书写板仍可从输入法菜单打开。"),
    KAVOR_TEXT(shortcutOptionRefused,
               "Энэ ширээний орчин зөвхөн AltGr-тэй товчлолыг зөвшөөрдөггүй. Ctrl эсвэл Alt-тэй товчлол бичүүлнэ үү. "
               "Самбар оруулах цэснээс нээгдсээр байна.",
               "This desktop doesn’t allow a shortcut with only AltGr. Record one with Ctrl or Alt. The pad still "
               "opens from the input menu.",
               "Ce bureau n’accepte pas de raccourci avec AltGr uniquement. Enregistrez-en un avec Ctrl ou Alt. "
               "Le bloc s’ouvre toujours depuis le menu de saisie.",
               "此桌面不允许只用 AltGr 的快捷键。请录制带 Ctrl 或 Alt 的快捷键。书写板仍可从输入法菜单打开。"),
    KAVOR_TEXT(shortcutNeedsModifier, "Товчтой хамт Alt, Ctrl эсвэл AltGr дарна уу.", "Use Alt, Ctrl or AltGr with the key.",
               "Utilisez Alt, Ctrl ou AltGr avec la touche.", "请将 Alt、Ctrl 或 AltGr 与按键一起使用。"),
    KAVOR_TEXT(shortcutAppKey, "Зөвхөн Alt-тэй товчлолууд аппуудад зориулагдсан. Ctrl эсвэл AltGr нэмнэ үү.",
               "Shortcuts with Alt alone belong to apps. Add Ctrl or AltGr.",
               "Les raccourcis avec Alt seul sont réservés aux apps. Ajoutez Ctrl ou AltGr.",
               "仅带 Alt 的快捷键归应用所用。请加上 Ctrl 或 AltGr。"),
    KAVOR_TEXT(shortcutIsPicture, "%@ зураг хуулдаг. Өөр товчлол сонгоно уу.",
               "%@ copies a picture. Choose another shortcut.", "%@ copie une image. Choisissez un autre raccourci.",
               "%@ 用于拷贝图片。请选择其他快捷键。"),
    KAVOR_TEXT(shortcutIsPad, "%@ самбарыг нээдэг. Өөр товчлол сонгоно уу.", "%@ opens the pad. Choose another shortcut.",
               "%@ ouvre le bloc. Choisissez un autre raccourci.", "%@ 用于打开书写板。请选择其他快捷键。"),
    KAVOR_TEXT(shortcutNone, "Байхгүй", "None", "Aucun", "无"),
    KAVOR_TEXT(shortcutTurnOff, "Товчлолыг унтраах", "Turn Off Shortcut", "Désactiver le raccourci", "关闭快捷键"),
    // Where the shortcuts work on this desktop: X11, GNOME under Wayland, another Wayland desktop.
    KAVOR_TEXT(shortcutsEveryProgram,
               "Самбарын товчлол бүх программд, зураг болгох товчлолууд Кавороор бичиж байгаа газар бүрд ажиллана.",
               "The pad’s shortcut works in every program, the picture shortcuts wherever you type with Kavor.",
               "Le raccourci du bloc fonctionne dans tous les programmes, ceux des images partout où vous tapez avec "
               "Kavor.",
               "书写板的快捷键在所有程序中可用，图片快捷键在用 Kavor 输入的任何地方可用。"),
    KAVOR_TEXT(shortcutsDesktopKeybindings,
               "Эдгээр товчлолыг GNOME өөрийн тусгай товчлолуудын дунд Каворт зориулж ажиллуулна: самбарынх бүх "
               "программд, зураг болгох товчлолууд Кавороор бичиж байгаа газар бүрд ажиллана.",
               "GNOME runs these shortcuts for Kavor among its custom shortcuts: the pad’s works in every program, "
               "the picture shortcuts wherever you type with Kavor.",
               "GNOME exécute ces raccourcis pour Kavor parmi ses raccourcis personnalisés : celui du bloc fonctionne "
               "dans tous les programmes, ceux des images partout où vous tapez avec Kavor.",
               "GNOME 将这些快捷键作为其自定义快捷键为 Kavor 运行：书写板的快捷键在所有程序中可用，图片快捷键在用 Kavor "
               "输入的任何地方可用。"),
    KAVOR_TEXT(shortcutsNowhere,
               "Энэ ширээний орчин нэг программд бусдын товчийг авахыг зөвшөөрдөггүй: зураг болгох товчлолууд зөвхөн "
               "Кавор оруулах арга байх үед бичвэрийн талбарт ажиллана, самбар оруулах цэснээс нээгдэнэ.",
               "This desktop lets no program take keys meant for others: the picture shortcuts work only in text "
               "fields while Kavor is the input method, and the pad opens from the input menu.",
               "Ce bureau ne laisse aucun programme prendre les touches destinées aux autres : les raccourcis d’image "
               "ne fonctionnent que dans les champs de texte quand Kavor est la méthode de saisie, et le bloc s’ouvre "
               "depuis le menu de saisie.",
               "此桌面不允许程序获取发给其他程序的按键：图片快捷键只在 Kavor 为输入法时的文本框中可用，书写板可从输入法菜单打开。"),
    KAVOR_TEXT(startAtLogin, "Нэвтрэх үед Кавор асаж, самбарын товчлол шууд ажиллах",
               "Start Kavor at login, so the pad’s shortcut works right away",
               "Démarrer Kavor à l’ouverture de session, pour que le raccourci du bloc marche tout de suite",
               "登录时启动 Kavor，使书写板的快捷键立即可用"),
    KAVOR_TEXT(pictureSection, "Зураг", "Picture", "Image", "图片"),
    KAVOR_TEXT(pictureFont, "Фонт", "Font", "Police", "字体"),
    KAVOR_TEXT(pictureShortcuts, "Зураг болгож хуулах товчлол", "Copy as a Picture With", "Copier en image avec",
               "拷贝为图片的快捷键"),
    KAVOR_TEXT(fontMissing, "%@ энэ компьютер дээр байхгүй тул зургийг Noto Sans Mongolian фонтоор зурна.",
               "%@ isn’t on this computer, so pictures are drawn in Noto Sans Mongolian.",
               "La police %@ n’est pas sur cet ordinateur, les images sont donc dessinées en Noto Sans Mongolian.",
               "这台电脑上没有 %@，因此图片以 Noto Sans Mongolian 绘制。"),
    KAVOR_TEXT(checkUpdates, "Шинэчлэлт шалгах…", "Check for Updates…", "Rechercher des mises à jour…", "检查更新…"),
    KAVOR_TEXT(updateChecking, "Шинэчлэлт шалгаж байна…", "Checking for updates…", "Recherche de mises à jour…",
               "正在检查更新…"),
    KAVOR_TEXT(updateNone, "Кавор хамгийн сүүлийн хувилбар байна.", "Kavor is up to date.", "Kavor est à jour.",
               "Kavor 已是最新版本。"),
    KAVOR_TEXT(updateCheckFailed, "Шинэчлэлт шалгаж чадсангүй. Дараа дахин оролдоно уу.",
               "Couldn’t check for updates. Try again later.",
               "Impossible de rechercher des mises à jour. Réessayez plus tard.", "无法检查更新。请稍后再试。"),
    KAVOR_TEXT(updateFound, "Кавор %@ гарлаа. Удахгүй өөрөө суугаад дахин нээгдэнэ.",
               "Kavor %@ is out. It will install itself and reopen shortly.",
               "Kavor %@ est disponible. Il s’installera et se rouvrira sous peu.",
               "Kavor %@ 已推出，稍后将自行安装并重新打开。"),
    KAVOR_TEXT(updateReady, "Кавор %@ суулгахад бэлэн боллоо. Оруулах цэснээс суулгана уу.",
               "Kavor %@ is ready to install. Install it from the input menu.",
               "Kavor %@ est prêt à être installé. Installez-le depuis le menu de saisie.",
               "Kavor %@ 已可安装。请从输入法菜单安装。"),
    KAVOR_TEXT(updateInstall, "Кавор %@ суулгах…", "Install Kavor %@…", "Installer Kavor %@…", "安装 Kavor %@…"),
    KAVOR_TEXT(updateInstallTitle, "Кавор %@ суулгах уу?", "Install Kavor %@?", "Installer Kavor %@ ?",
               "要安装 Kavor %@ 吗？"),
    KAVOR_TEXT(updateInstallMessage,
               "Кавор хаагдаад хэдхэн секундэд дахин нээгдэнэ. Сурсан зүйлс болон самбар дахь бичвэр хэвээрээ үлдэнэ.",
               "Kavor will close and open again within seconds. What it has learned and the text in the pad stay as "
               "they are.",
               "Kavor va se fermer et se rouvrir en quelques secondes. Ce qu’il a appris et le texte du bloc restent "
               "tels quels.",
               "Kavor 将关闭并在几秒内重新打开。已学习的内容和书写板中的文字保持不变。"),
    KAVOR_TEXT(updateInstallButton, "Суулгах", "Install", "Installer", "安装"),
    KAVOR_TEXT(updateInstalled, "Кавор %@ хувилбар руу шинэчлэгдлээ.", "Kavor is updated to %@.",
               "Kavor est passé à la version %@.", "Kavor 已更新到 %@。"),
    KAVOR_TEXT(updateInstallFailed, "Шинэ хувилбарыг суулгаж чадсангүй. Кавор дараа дахин оролдоно.",
               "Couldn’t install the new version. Kavor will try again later.",
               "Impossible d’installer la nouvelle version. Kavor réessaiera plus tard.",
               "无法安装新版本。Kavor 将稍后再试。"),
    KAVOR_TEXT(updatesSection, "Шинэчлэлт", "Updates", "Mises à jour", "更新"),
    KAVOR_TEXT(installsUpdates, "Шинэ хувилбарыг автоматаар суулгах", "Install new versions automatically",
               "Installer automatiquement les nouvelles versions", "自动安装新版本"),
    KAVOR_TEXT(version, "Хувилбар", "Version", "Version", "版本"),
    KAVOR_TEXT(updateRequired, "Энэ хувилбарт алдаа байгаа тул Кавор %@ удахгүй өөрөө суугаад дахин нээгдэнэ.",
               "This version has a problem, so Kavor %@ will install itself and reopen shortly.",
               "Cette version a un problème, Kavor %@ va donc s’installer et se rouvrir sous peu.",
               "此版本存在问题，Kavor %@ 将很快自行安装并重新打开。"),
    KAVOR_TEXT(updateRestored, "Кавор %@ байнга зогсож байсан тул өмнөх хувилбарыг нь буцааж тавилаа.",
               "Kavor %@ kept stopping, so the version before it is back.",
               "Kavor %@ s’arrêtait sans cesse, la version précédente est donc de retour.",
               "Kavor %@ 反复停止运行，因此已恢复之前的版本。"),
    KAVOR_TEXT(language, "Хэл", "Language", "Langue", "语言"),
    KAVOR_TEXT(contactSupport, "Тусламж хүсэх…", "Contact Support…", "Contacter l’assistance…", "联系支持…"),
    KAVOR_TEXT(licences, "Лиценз", "Licences", "Licences", "许可协议"),
    KAVOR_TEXT(licenceShow, "Харуулах", "Show", "Afficher", "显示"),
    KAVOR_TEXT(licenceClose, "Хаах", "Close", "Fermer", "关闭"),
    KAVOR_TEXT(settingsGeneral, "Ерөнхий", "General", "Général", "通用"),
    KAVOR_TEXT(settingsShortcuts, "Товчлол", "Shortcuts", "Raccourcis", "快捷键"),
    KAVOR_TEXT(previewsPicture, "Хуулахаас өмнө харуулах", "Show before copying", "Afficher avant de copier",
               "拷贝前显示"),
    KAVOR_TEXT(previewsPictureNote, "Унтраасан үед товчлол шууд хуулна. Самбараас хуулахад хэзээ ч харуулахгүй.",
               "When off, the shortcut copies right away. Copying from the pad never shows it.",
               "Désactivé, le raccourci copie aussitôt. La copie depuis le bloc ne l’affiche jamais.",
               "关闭时，快捷键会立即拷贝。从书写板拷贝时从不显示。"),
    KAVOR_TEXT(copyAll, "Бүгдийг хуулах", "Copy All", "Tout copier", "全部拷贝"),
    KAVOR_TEXT(copyPage, "Энэ хуудсыг хуулах", "Copy This Page", "Copier cette page", "拷贝此页"),
    KAVOR_TEXT(edit, "Засварлах", "Edit", "Modifier", "编辑"),
    KAVOR_TEXT(page, "Хуудас %@", "Page %@", "Page %@", "第 %@ 页"),
    KAVOR_TEXT(picturesCopied, "%@ зургийг хууллаа. Хүссэн газраа буулгаарай.",
               "%@ pictures copied. Paste them wherever you like.", "%@ images copiées. Collez-les où vous voulez.",
               "已拷贝 %@ 张图片，可粘贴到任意位置。"),
    KAVOR_TEXT(picturesFromClipboard, "Хуулсан бичвэр %@ зураг боллоо. Хүссэн газраа буулгаарай.",
               "The copied text is now %@ pictures. Paste them wherever you like.",
               "Le texte copié est maintenant en %@ images. Collez-les où vous voulez.",
               "拷贝的文字已变成 %@ 张图片，可粘贴到任意位置。"),
    KAVOR_TEXT(picturesLeftOut, "Бичвэр урт тул зөвхөн эхний %@ хуудсыг зураг болголоо.",
               "The text is long, so only its first %@ pages are pictures.",
               "Le texte est long : seules ses %@ premières pages sont en images.",
               "文字较长，因此只有前 %@ 页制作成了图片。"),
    KAVOR_TEXT(padPicturesLeftOut,
               "Бичвэр урт тул зөвхөн эхний %@ хуудсыг зураг болголоо. Бүгдийг нь үлдээхийг хүсвэл PDF болгож хуулна "
               "уу.",
               "The text is long, so only its first %@ pages are pictures. Copy it as a PDF to keep all of it.",
               "Le texte est long : seules ses %@ premières pages sont en images. Copiez-le en PDF pour le garder en "
               "entier.",
               "文字较长，因此只有前 %@ 页制作成了图片。拷贝为 PDF 可保留全部内容。"),
    KAVOR_TEXT(everyPageHint, "Бүх хуудас ирэхгүй бол хуудас бүрийг тусад нь хуулна уу.",
               "If not every page arrives, copy each page on its own.",
               "Si toutes les pages n’arrivent pas, copiez chaque page séparément.",
               "如果没有收到所有页面，请逐页拷贝。"),
    KAVOR_TEXT(lintCount, "%@ асуудал", "Issues: %@", "Problèmes : %@", "%@ 个问题"),
    KAVOR_TEXT(lintNote, "Доогуур зураас зөвхөн энд харагдана, зурагт гарахгүй.",
               "The underlines show only here, not in the pictures.",
               "Les soulignements n’apparaissent qu’ici, pas dans les images.", "下划线只在这里显示，不会出现在图片中。"),
    KAVOR_TEXT(copyPDF, "PDF болгож хуулах", "Copy as PDF", "Copier en PDF", "拷贝为 PDF"),
    KAVOR_TEXT(pdfCopied, "PDF-ийг хууллаа. Имэйл, чат эсвэл файл менежерийн хавтсанд буулгаарай.",
               "PDF copied. Paste it into an email, a chat or a folder in the file manager.",
               "PDF copié. Collez-le dans un e-mail, une discussion ou un dossier du gestionnaire de fichiers.",
               "已拷贝 PDF，可粘贴到邮件、聊天或文件管理器的文件夹中。"),
    KAVOR_TEXT(pdfInNoto, "%@ фонтыг PDF-д оруулах боломжгүй тул PDF-ийг Noto Sans Mongolian фонтоор үүсгэлээ.",
               "%@ can’t be embedded in a PDF, so the PDF is in Noto Sans Mongolian.",
               "La police %@ ne peut pas être incorporée dans un PDF, le PDF utilise donc Noto Sans Mongolian.",
               "%@ 无法嵌入 PDF，因此 PDF 使用 Noto Sans Mongolian。"),
    KAVOR_TEXT(pdfFailed, "PDF үүсгэж чадсангүй.", "Couldn’t make the PDF.", "Impossible de créer le PDF.",
               "无法制作 PDF。"),
    KAVOR_TEXT(keepsPictures, "Зургийг хадгалах", "Keep pictures", "Conserver les images", "保留图片"),
    KAVOR_TEXT(keepDay, "Нэг өдөр", "For a day", "Un jour", "一天"),
    KAVOR_TEXT(keepWeek, "Нэг долоо хоног", "For a week", "Une semaine", "一周"),
    KAVOR_TEXT(keepAlways, "Үргэлж", "Always", "Toujours", "始终"),
    KAVOR_TEXT(keepsPicturesNote,
               "Хуулсан зураг, PDF-үүд сонгосон хугацаанд энэ компьютер дээр байгаад дараа нь устгагдана. Үргэлж гэж "
               "сонговол Зураг › Кавор хавтсанд хадгалаад хэзээ ч устгахгүй.",
               "Copied pictures and PDFs stay on this computer for the time chosen, then are deleted. Always keeps them in "
               "Pictures › Кавор and never deletes them.",
               "Les images et PDF copiés restent sur cet ordinateur pendant la durée choisie, puis sont supprimés. « Toujours » "
               "les conserve dans Images › Кавор et ne les supprime jamais.",
               "拷贝的图片和 PDF 会在这台电脑上保留所选的时间，然后被删除。选择“始终”则保存在“图片 › Кавор”中，永不删除。"),
    KAVOR_TEXT(revealInFinder, "Файлуудад харуулах", "Show in Files", "Afficher dans Fichiers", "在“文件”中显示"),
    KAVOR_TEXT(keepFailed, "Зураг › Кавор хавтсанд хадгалж чадсангүй.", "Couldn’t save to Pictures › Кавор.",
               "Impossible d’enregistrer dans Images › Кавор.", "无法存储到“图片 › Кавор”。"),
    KAVOR_TEXT(copiedButNotKept, "Хууллаа, гэхдээ Зураг › Кавор хавтсанд хадгалж чадсангүй.",
               "Copied, but couldn’t save to Pictures › Кавор.", "Copié, mais impossible d’enregistrer dans Images › Кавор.",
               "已拷贝，但无法存储到“图片 › Кавор”。"),
    KAVOR_TEXT(checksCode, "Кодчиллын алдааг шалгах", "Check coding mistakes", "Vérifier les erreurs de codage",
               "检查编码错误"),
    KAVOR_TEXT(checksCodeNote, "Дэлгэц дээр харагдахгүй алдааг самбарт болон хуулахаас өмнө доогуур нь зурна.",
               "Underlines mistakes that can’t be seen on screen, in the pad and before copying.",
               "Souligne les erreurs invisibles à l’écran, dans le bloc et avant la copie.",
               "在书写板中和拷贝前，为屏幕上看不出的错误加下划线。"),
    KAVOR_TEXT(checksSpelling, "Үсгийн алдаа шалгах", "Check spelling", "Vérifier l’orthographe", "检查拼写"),
    KAVOR_TEXT(checksSpellingNote, "Манай үгийн жагсаалтад байхгүй үгсийн доогуур зурна. Тэд зөв байж ч болно.",
               "Underlines words that aren’t in our word list. They may still be right.",
               "Souligne les mots absents de notre liste. Ils peuvent quand même être justes.",
               "为不在我们词表中的词语加下划线。它们仍可能是正确的。"),
    KAVOR_TEXT(fix, "Засах", "Fix", "Corriger", "修正"),
    KAVOR_TEXT(spellUnknown, "Манайд байхгүй үг", "A word we don’t have", "Un mot que nous n’avons pas",
               "词表中没有的词"),
    KAVOR_TEXT(spellUnknownHelp, "Энэ үг манай жагсаалтад байхгүй. Гэхдээ зөв байж болно.",
               "We don’t have this word in our list. It may still be right.",
               "Ce mot n’est pas dans notre liste. Il peut quand même être juste.",
               "我们的词表中没有这个词。它仍可能是正确的。"),
    KAVOR_TEXT(spellLookAlike, "Адил харагдах үсэг", "Look-alike letters", "Lettres semblables", "形似字母"),
    KAVOR_TEXT(spellLookAlikeHelp,
               "Зөв үсэгтэй адилхан харагдах үсгээр бичигдсэн байна. Засах товч зөв үсгийг оруулна.",
               "Written with letters that look the same as the right ones. Fix puts in the right letters.",
               "Écrit avec des lettres qui ressemblent aux bonnes. « Corriger » met les bonnes lettres.",
               "用外形与正确字母相同的字母写成。“修正”会换上正确的字母。"),
    KAVOR_TEXT(spellNone, "Санал болгох үг алга.", "No word to suggest.", "Aucun mot à suggérer.", "没有可建议的词。"),
    KAVOR_TEXT(spellLearn, "Үгийг сурах", "Learn Spelling", "Mémoriser l’orthographe", "学习拼写"),
    KAVOR_TEXT(spellIgnore, "Үгийг үл тоомсорлох", "Ignore Spelling", "Ignorer l’orthographe", "忽略拼写"),
    KAVOR_TEXT(padSetAside, "Самбарын өмнөх бичвэрийг нээж чадсангүй. Түүнийг энд хадгаллаа: %@",
               "The pad’s earlier text couldn’t be opened. It is kept here: %@",
               "Le texte précédent du bloc n’a pas pu être ouvert. Il est conservé ici : %@",
               "无法打开书写板之前的文字。它已保存在这里：%@"),
};

#undef KAVOR_TEXT

// Every row stands at its case index and holds four non-empty texts.
constexpr bool tableIsWhole() {
  // Runs only during compilation. Too many rows already fail to fit the array, but too few would
  // compile, with the places at the end filled by zeroed rows; the loop is what finds those.
  for (std::size_t i = 0; i < kTable.size(); ++i) {
    // If the first two rows changed places, row 0 would hold the value 1 and the check would fail.
    // A zeroed row at the end fails here too, since its value is 0 and its index is not.
    if (static_cast<std::size_t>(kTable[i].text) != i) return false;
    for (const auto& text : kTable[i].texts) {
      // A translation left empty would otherwise show up only as a blank label in that one
      // language.
      if (text.empty()) return false;
    }
  }
  // Reaching this point proves both rules for the whole table, so the lookups below need no search
  // and no test for an absent text.
  return true;
}
// Adding a case to `Text` therefore means adding its row at the same position, with all four
// languages filled in, or the build stops here.
static_assert(tableIsWhole(), "the interface text table must have one full row per text, in case order");

// The codes stand in the order of `kLanguageOrder`, and the same index is used in both directions.
// Changing a code here would make a choice stored under the old code unknown, and `language` would
// then answer Mongolian.
constexpr std::array<std::string_view, 4> kRawValues = {"mn", "en", "fr", "zh-Hans"};
// Each language is named in itself, so a user can find their own whatever language the interface
// is in. The order must again be that of `kLanguageOrder`, because nothing checks it at compile
// time.
constexpr std::array<std::string_view, 4> kNames = {"Монгол", "English", "Français", "简体中文"};

// Finds the column by searching the order list instead of casting the enum, so the numeric values
// of `Language` need not follow the column order. For `Language::zhHans` the result is 3.
std::size_t languageIndex(Language language) {
  for (std::size_t i = 0; i < kLanguageOrder.size(); ++i) {
    if (kLanguageOrder[i] == language) return i;
  }
  // Only a value outside the four can get here. Ending the program keeps such a value from being
  // used as a column, and a function returning a value must not run off its end.
  std::abort();  // every language stands in the order list
}

// The one place where a text becomes a row number. `caseName` and both `string` functions go
// through it, so each of them gets the same bounds check.
std::size_t textIndex(Text text) {
  // The plain cast is right only because the table is proved to be in case order. A negative value
  // would become a huge index and be caught by the next test.
  const auto index = static_cast<std::size_t>(text);
  // Indexing the array does not check bounds itself, so a value cast from a bad number would read
  // past the table. The first index refused is `textCount`.
  if (index >= kTable.size()) std::abort();  // not a case of Text
  return index;
}

}  // namespace

// Gives the languages in column order, Mongolian first. The reference is to a constant that lasts
// for the whole program, so a caller may keep it.
const std::array<Language, 4>& allLanguages() { return kLanguageOrder; }

// The opposite of `languageFromRawValue`: the code given for a language, read back there, gives
// the same language again. Simplified Chinese, for example, gives "zh-Hans".
std::string_view rawValue(Language language) { return kRawValues[languageIndex(language)]; }

// The result depends only on the language asked about, not on the one the interface is shown in.
std::string_view name(Language language) { return kNames[languageIndex(language)]; }

// Turns a code into a language without choosing a fallback, so a caller can tell an unknown code
// from a real choice of Mongolian.
std::optional<Language> languageFromRawValue(std::string_view raw) {
  for (std::size_t i = 0; i < kRawValues.size(); ++i) {
    // The match is exact, including upper and lower case: "zh-Hans" is found, while "zh" and "EN"
    // are not. The index found in the code list is used directly in the order list, which is why
    // the two must stay aligned.
    if (kRawValues[i] == raw) return kLanguageOrder[i];
  }
  return std::nullopt;
}

// Settles which language to use from an optional stored code. It always gives one of the four, so
// its result can go straight into the lookups without reaching the abort in `languageIndex`.
Language language(const std::optional<std::string>& stored) {
  // Without a stored choice the answer is Mongolian; the system's own language is not consulted
  // here.
  if (!stored) return Language::mn;
  // An unknown code is treated like no choice at all: "fr" gives French, while "de" gives
  // Mongolian. The stored string itself is left as it is.
  return languageFromRawValue(*stored).value_or(Language::mn);
}

// Lists every text once, in case order, for callers that need to go through them all. The order
// follows from the table check, since row i holds the case whose value is i.
const std::array<Text, textCount>& allTexts() {
  // Built on the first call and then shared. The language guarantees that a local static is
  // initialised once even when several threads arrive together, and the returned reference stays
  // valid afterwards.
  static const std::array<Text, textCount> texts = [] {
    std::array<Text, textCount> out{};
    // The list and the table both have `textCount` elements, so each place in `out` is overwritten
    // and no zero value from its initialisation remains.
    for (std::size_t i = 0; i < textCount; ++i) out[i] = kTable[i].text;
    return out;
  }();
  return texts;
}

// The name is the identifier in the source, the same in every language, and so is not meant as
// wording for the user. The view points at a literal and needs no copy.
std::string_view caseName(Text text) { return kTable[textIndex(text)].name; }

// Returns the wording exactly as the table has it. A text with a placeholder keeps it:
// `Text::page` in English gives "Page %@", so such texts need the overload that takes an argument.
std::string string(Text text, Language language) {
  // Row first, then column. The copy gives the caller a string of its own that it may change
  // without touching the table.
  return std::string(kTable[textIndex(text)].texts[languageIndex(language)]);
}

// Puts the argument in place of every "%@". With "Page %@" and "3", the marker is found at 5,
// "Page " and "3" are appended, the search goes on from 7 and finds nothing, and the result is
// "Page 3". A text without a marker comes back unchanged and the argument is not used.
std::string string(Text text, Language language, std::string_view argument) {
  static constexpr std::string_view placeholder = "%@";
  // A view of the table's text, which the function only reads; the result is put together in a
  // separate string.
  const std::string_view source = kTable[textIndex(text)].texts[languageIndex(language)];
  std::string out;
  // Enough room for a text with one marker, with two bytes to spare for the marker itself. With
  // more markers the string may still grow, which costs time but changes nothing in the result.
  out.reserve(source.size() + argument.size());
  // Everything before `from` has already been copied to `out` or replaced, so each pass handles
  // only the text after it.
  std::size_t from = 0;
  // The search runs over the source and not over the result, so a "%@" inside the argument is kept
  // as ordinary text and cannot make the loop go on. Searching by bytes is right for UTF-8, where
  // the bytes of "%@" never occur inside a longer character; no cut can split one.
  for (std::size_t at = source.find(placeholder); at != std::string_view::npos;
       at = source.find(placeholder, from)) {
    // The text between the last marker and this one may be empty, as when a text begins with the
    // marker; then only the argument is added.
    out.append(source.substr(from, at - from)).append(argument);
    // Steps over both bytes of the marker. Without this the next search would find the same marker
    // again and the loop would not end.
    from = at + placeholder.size();
  }
  // Adds what follows the last marker, or the whole text when there was none. When the marker ends
  // the text, `from` equals its size, which `substr` allows and answers with an empty view.
  out.append(source.substr(from));
  return out;
}

}  // namespace kavor::Interface
