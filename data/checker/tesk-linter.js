// Kavor's script checker: finds coding mistakes in Mongolian-script text that cannot be
// seen on screen (look-alike letters of other scripts, suffixes joined the wrong way,
// misplaced separators, selectors and format characters, letters of the other Mongolian
// alphabets). Plain ECMAScript: no modules and no host functions.
//
// The global object "TeskLint" offers two methods:
//   lint(text)                 -> an array of findings {rule, severity, start, end, message, fix?}
//                                 with start and end counted in code points;
//   localize(finding, language) -> the finding's message in "mn", "en", "fr" or "zh-Hans".
//
// The build replaces the next line with the tables made from the language-data sources:
// the suffix list, the endings attached to any word, and the known written words.
var TABLES = {"suffixes": [], "attached": [], "words": []};

var TeskLint = (function () {
  "use strict";

  var MVS = 0x180E;      // vowel separator: Kavor writes it before every joined suffix
  var NNBSP = 0x202F;    // narrow no-break space: the other connector before a suffix
  var ZWNJ = 0x200C;
  var ZWJ = 0x200D;
  var CONNECTOR = "\u180E";
  var MOST = 10000;

  function isTraditional(c) { return c >= 0x1820 && c <= 0x1842; }
  function isOtherAlphabet(c) { return c >= 0x1843 && c <= 0x18AA; }
  function isMongolianLetter(c) { return c >= 0x1820 && c <= 0x18AA; }
  function isSelector(c) { return (c >= 0x180B && c <= 0x180D) || c === 0x180F; }
  function selectorNumber(c) { return c === 0x180F ? 4 : c - 0x180A; }
  function isLatin(c) {
    return (c >= 0x41 && c <= 0x5A) || (c >= 0x61 && c <= 0x7A) ||
      (c >= 0xC0 && c <= 0x24F && c !== 0xD7 && c !== 0xF7);
  }
  function isCyrillic(c) { return c >= 0x400 && c <= 0x52F; }
  function isForeign(c) { return isLatin(c) || isCyrillic(c); }
  function isStray(c) { return c === 0x200B || c === 0x2060 || c === 0xFEFF; }
  function inWord(c) {
    return isMongolianLetter(c) || (c >= 0x180A && c <= 0x180F) || c === ZWNJ || c === ZWJ ||
      c === NNBSP || isForeign(c) || isStray(c);
  }
  // A character after which a suffix or a separated vowel has ended.
  function endsPiece(c) {
    return c === undefined || c === MVS || c === NNBSP || !inWord(c);
  }

  // The code points of a text; a lone surrogate counts as one.
  function scalars(text) {
    var out = [];
    for (var i = 0; i < text.length; i++) {
      var c = text.charCodeAt(i);
      if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.length) {
        var d = text.charCodeAt(i + 1);
        if (d >= 0xDC00 && d <= 0xDFFF) {
          out.push((c - 0xD800) * 0x400 + (d - 0xDC00) + 0x10000);
          i++;
          continue;
        }
      }
      out.push(c);
    }
    return out;
  }

  function textOf(cps, from, to) {
    var s = "";
    for (var i = from; i < to; i++) s += String.fromCodePoint(cps[i]);
    return s;
  }

  // The tables, as code point arrays and look-up objects.
  var suffixes = [];        // {text, cps, category}
  var suffixCodes = [];     // the suffix texts as code point arrays
  var followers = [];       // code point arrays that may follow a connector
  var known = Object.create(null);
  (function () {
    var i;
    for (i = 0; i < TABLES.suffixes.length; i++) {
      var s = TABLES.suffixes[i];
      var entry = {text: s.text, cps: scalars(s.text), category: s.category};
      suffixes.push(entry);
      suffixCodes.push(entry.cps);
      followers.push(entry.cps);
    }
    for (i = 0; i < TABLES.attached.length; i++) followers.push(scalars(TABLES.attached[i]));
    for (i = 0; i < TABLES.words.length; i++) known[TABLES.words[i]] = true;
  })();

  // Suffixes that a word may carry with no connector only by mistake: the case suffixes of
  // three letters or more (shorter endings and the derivational ones end ordinary words).
  var CASES = {"genitive": 1, "accusative": 1, "dative-locative": 1, "ablative": 1, "instrumental": 1};
  var joinable = suffixes.filter(function (s) {
    return CASES[s.category] === 1 && s.cps.length >= 3 && s.cps.indexOf(MVS) < 0;
  }).sort(function (a, b) { return b.cps.length - a.cps.length; });

  // The highest free variation selector each letter has a variant for, by position
  // (isolated, initial, medial, final), as the script's fonts draw them.
  var VARIANTS = {
    0x1820: [1, 1, 2, 1], 0x1821: [0, 1, 1, 1], 0x1822: [0, 0, 1, 0], 0x1823: [0, 0, 1, 1],
    0x1824: [0, 0, 1, 0], 0x1825: [0, 0, 2, 1], 0x1826: [1, 1, 2, 1], 0x1828: [1, 2, 4, 2],
    0x182A: [0, 0, 0, 1], 0x182C: [2, 2, 3, 1], 0x182D: [2, 2, 4, 1], 0x1830: [0, 0, 0, 2],
    0x1832: [0, 0, 1, 0], 0x1833: [0, 1, 4, 1], 0x1835: [1, 0, 1, 0], 0x1836: [0, 1, 2, 0],
    0x1838: [0, 0, 1, 1], 0x183A: [0, 1, 1, 0]
  };

  // Whether `list` holds a sequence that stands at `at` and ends a piece there.
  function followedBy(cps, at, list) {
    for (var k = 0; k < list.length; k++) {
      var t = list[k];
      if (at + t.length > cps.length) continue;
      var same = true;
      for (var j = 0; j < t.length && same; j++) same = cps[at + j] === t[j];
      if (same && endsPiece(cps[at + t.length])) return t;
    }
    return null;
  }

  function joins(c) { return isMongolianLetter(c) || c === ZWJ || c === 0x180A; }
  // The position of the letter at k: 0 isolated, 1 initial, 2 medial, 3 final.
  function position(cps, k, start, end) {
    var b = k - 1;
    while (b >= start && isSelector(cps[b])) b--;
    var a = k + 1;
    while (a < end && isSelector(cps[a])) a++;
    var before = b >= start && joins(cps[b]);
    var after = a < end && joins(cps[a]);
    return before ? (after ? 2 : 3) : (after ? 1 : 0);
  }

  var SEVERITY = {
    "foreign-letter": "error", "mongolian-letter": "error",
    "suffix-after-space": "warning", "suffix-unjoined": "warning",
    "vowel-separator": "warning", "narrow-space": "warning",
    "selector-no-variant": "warning", "selector-twice": "warning", "selector-no-letter": "warning",
    "format-character": "warning", "non-joiner": "warning", "other-alphabet": "warning"
  };

  var MESSAGES = {
    "foreign-letter": {
      "mn": "Монгол үгийн дотор латин эсвэл кирилл үсэг байна. Адилхан харагдаж болох ч өөр үсэг.",
      "en": "A Latin or Cyrillic letter inside a Mongolian word. It may look the same, but it is another letter.",
      "fr": "Une lettre latine ou cyrillique dans un mot mongol. Elle peut sembler identique, mais c’est une autre lettre.",
      "zh-Hans": "蒙古文单词中有拉丁或西里尔字母。它看起来可能一样，但却是另一个字母。"
    },
    "mongolian-letter": {
      "mn": "Латин эсвэл кирилл үгийн дотор монгол үсэг байна.",
      "en": "A Mongolian letter inside a Latin or Cyrillic word.",
      "fr": "Une lettre mongole dans un mot latin ou cyrillique.",
      "zh-Hans": "拉丁或西里尔单词中有蒙古文字母。"
    },
    "suffix-after-space": {
      "mn": "Нөхцөлийг энгийн зайгаар тусгаарласан байна. Үгтэй нь сул зайгаар (U+180E) холбоно уу.",
      "en": "This suffix is set apart with an ordinary space. Join it to its word with the vowel separator (U+180E).",
      "fr": "Ce suffixe est séparé par une espace ordinaire. Liez-le à son mot par le séparateur de voyelle (U+180E).",
      "zh-Hans": "此词缀与词之间是普通空格。请用元音分隔符（U+180E）把它连到词上。"
    },
    "suffix-unjoined": {
      "mn": "Нөхцөлийг үгэнд нь зайгүй залгасан байна. Дунд нь сул зай (U+180E) хэрэгтэй.",
      "en": "This suffix is written onto its word with nothing between them. It needs the vowel separator (U+180E).",
      "fr": "Ce suffixe est collé à son mot sans rien entre eux. Il lui faut le séparateur de voyelle (U+180E).",
      "zh-Hans": "此词缀直接连写在词上，中间缺少元音分隔符（U+180E）。"
    },
    "vowel-separator": {
      "mn": "Сул зайны (U+180E) дараа тусгаар А, Э эсвэл нөхцөл алга.",
      "en": "A vowel separator (U+180E) that is followed by neither a separate A or E nor a suffix.",
      "fr": "Un séparateur de voyelle (U+180E) qui n’est suivi ni d’un A ou E séparé ni d’un suffixe.",
      "zh-Hans": "元音分隔符（U+180E）后面既不是分写的 A 或 E，也不是词缀。"
    },
    "narrow-space": {
      "mn": "Нарийн зайны (U+202F) дараа нөхцөл алга.",
      "en": "A narrow no-break space (U+202F) that is not followed by a suffix.",
      "fr": "Une espace fine insécable (U+202F) qui n’est pas suivie d’un suffixe.",
      "zh-Hans": "窄不换行空格（U+202F）后面不是词缀。"
    },
    "selector-no-variant": {
      "mn": "Энэ үсэг энэ байрлалд ийм хувилбаргүй тул хувилбар сонгогч юу ч хийхгүй.",
      "en": "This letter has no such variant here, so the variation selector does nothing.",
      "fr": "Cette lettre n’a pas cette variante ici : le sélecteur de variante ne fait rien.",
      "zh-Hans": "此字母在这个位置没有这种变体，变体选择符不起作用。"
    },
    "selector-twice": {
      "mn": "Хоёр хувилбар сонгогч дараалсан байна.",
      "en": "Two variation selectors in a row.",
      "fr": "Deux sélecteurs de variante à la suite.",
      "zh-Hans": "连续出现两个变体选择符。"
    },
    "selector-no-letter": {
      "mn": "Хувилбар сонгогчийн өмнө үсэг алга.",
      "en": "A variation selector with no letter before it.",
      "fr": "Un sélecteur de variante sans lettre avant lui.",
      "zh-Hans": "变体选择符前面没有字母。"
    },
    "format-character": {
      "mn": "Үгийн дотор үл үзэгдэх хэлбэржүүлэх тэмдэгт байна. Энд ямар ч үүрэггүй.",
      "en": "An invisible format character inside a word, where it does nothing.",
      "fr": "Un caractère de formatage invisible dans un mot, où il ne sert à rien.",
      "zh-Hans": "单词中有一个不可见的格式字符，在这里不起作用。"
    },
    "non-joiner": {
      "mn": "Үгийн дотор холбоо таслагч (U+200C) байгаа тул үг хоёр хуваагдаж харагдана.",
      "en": "A zero-width non-joiner (U+200C) inside a word breaks it in two.",
      "fr": "Un antiliant sans chasse (U+200C) dans un mot le coupe en deux.",
      "zh-Hans": "单词中的零宽不连字（U+200C）把它断成两半。"
    },
    "other-alphabet": {
      "mn": "Уйгуржин монгол үгийн дотор тод, манж эсвэл али гали үсэг байна.",
      "en": "A letter of another Mongolian alphabet (Todo, Manchu or Ali Gali) inside a word of the traditional script.",
      "fr": "Une lettre d’un autre alphabet mongol (todo, mandchou ou ali gali) dans un mot de l’écriture traditionnelle.",
      "zh-Hans": "传统蒙古文单词中有其他蒙古字母（托忒文、满文或阿礼嘎礼字）。"
    }
  };

  function finding(rule, start, end, fix) {
    var f = {rule: rule, severity: SEVERITY[rule], start: start, end: end, message: MESSAGES[rule].en};
    if (fix !== undefined) f.fix = fix;
    return f;
  }

  // Runs of the characters for which `test` holds, within start..end.
  function runs(cps, start, end, test, each) {
    var k = start;
    while (k < end) {
      if (!test(cps[k])) { k++; continue; }
      var r = k;
      while (r < end && test(cps[r])) r++;
      each(k, r);
      k = r;
    }
  }

  // Scripts are compared piece by piece: a Latin abbreviation may take a Mongolian suffix
  // after a connector ("DNA" U+180E "yin").
  function checkScripts(cps, start, end, out) {
    var piece = start;
    for (var k = start; k <= end; k++) {
      if (k === end || cps[k] === MVS || cps[k] === NNBSP) {
        checkPieceScripts(cps, piece, k, out);
        piece = k + 1;
      }
    }
  }

  function checkPieceScripts(cps, start, end, out) {
    var mongolian = 0, traditional = 0, other = 0, foreign = 0;
    for (var k = start; k < end; k++) {
      var c = cps[k];
      if (isTraditional(c)) traditional++;
      if (isOtherAlphabet(c)) other++;
      if (isMongolianLetter(c)) mongolian++;
      if (isForeign(c)) foreign++;
    }
    if (mongolian > 0 && foreign > 0) {
      if (mongolian >= foreign) {
        runs(cps, start, end, isForeign, function (a, b) { out.push(finding("foreign-letter", a, b)); });
      } else {
        runs(cps, start, end, isMongolianLetter, function (a, b) { out.push(finding("mongolian-letter", a, b)); });
      }
    }
    if (traditional > 0 && other > 0 && traditional >= other) {
      runs(cps, start, end, isOtherAlphabet, function (a, b) { out.push(finding("other-alphabet", a, b)); });
    }
  }

  function checkConnectors(cps, start, end, out) {
    for (var k = start; k < end; k++) {
      var c = cps[k];
      if (c === MVS) {
        var v = cps[k + 1];
        var a = k + 2;
        while (a < end && isSelector(cps[a])) a++;
        if ((v === 0x1820 || v === 0x1821) && k + 1 < end && endsPiece(cps[a])) continue;
        if (followedBy(cps, k + 1, followers)) continue;
        out.push(finding("vowel-separator", k, k + 1));
      } else if (c === NNBSP) {
        if (followedBy(cps, k + 1, followers)) continue;
        out.push(finding("narrow-space", k, k + 1));
      }
    }
  }

  function checkSelectors(cps, start, end, out) {
    for (var k = start; k < end; k++) {
      var c = cps[k];
      if (!isSelector(c)) continue;
      var before = k > start ? cps[k - 1] : undefined;
      if (before !== undefined && isSelector(before)) {
        out.push(finding("selector-twice", k, k + 1, ""));
      } else if (before === undefined || !isMongolianLetter(before)) {
        out.push(finding("selector-no-letter", k, k + 1, ""));
      } else if (isTraditional(before)) {
        var most = VARIANTS[before] ? VARIANTS[before][position(cps, k - 1, start, end)] : 0;
        if (selectorNumber(c) > most) out.push(finding("selector-no-variant", k, k + 1, ""));
      }
    }
  }

  function checkFormatCharacters(cps, start, end, out) {
    for (var k = start; k < end; k++) {
      var c = cps[k];
      var inside = k > start && k + 1 < end;
      if (isStray(c)) {
        if (inside) out.push(finding("format-character", k, k + 1, ""));
      } else if (c === ZWJ || c === ZWNJ) {
        if (k > start && cps[k - 1] === c) {
          out.push(finding("format-character", k, k + 1, ""));
          continue;
        }
        var b = k - 1;
        while (b >= start && isSelector(cps[b])) b--;
        var between = inside && b >= start && isMongolianLetter(cps[b]) && isMongolianLetter(cps[k + 1]);
        if (!between) continue;
        if (c === ZWJ) out.push(finding("format-character", k, k + 1, ""));
        else out.push(finding("non-joiner", k, k + 1));
      }
    }
  }

  function allTraditional(cps, from, to) {
    if (from >= to) return false;
    for (var k = from; k < to; k++) if (!isTraditional(cps[k])) return false;
    return true;
  }

  function checkSuffixes(cps, start, end, out) {
    var piece = start;
    while (piece < end && cps[piece] !== MVS && cps[piece] !== NNBSP) piece++;
    if (!allTraditional(cps, start, piece)) return;
    var head = textOf(cps, start, piece);
    if (known[head]) return;
    // A suffix set apart after an ordinary space that follows a Mongolian word.
    var suffix = followedBy(cps, start, suffixCodes);
    if (suffix && start >= 2 && cps[start - 1] === 0x20 &&
        (isMongolianLetter(cps[start - 2]) || isSelector(cps[start - 2]))) {
      out.push(finding("suffix-after-space", start - 1, start, CONNECTOR));
      return;
    }
    // A case suffix written onto a known word with no connector.
    for (var i = 0; i < joinable.length; i++) {
      var s = joinable[i];
      var cut = piece - s.cps.length;
      if (cut - start < 2) continue;
      if (textOf(cps, cut, piece) !== s.text) continue;
      var stem = textOf(cps, start, cut);
      if (!known[stem]) continue;
      out.push(finding("suffix-unjoined", start, piece, stem + CONNECTOR + s.text));
      return;
    }
  }

  function lint(text) {
    var cps = scalars(String(text));
    var out = [];
    var k = 0;
    // Words come in text order, so the first findings are the ones a reader meets first; the
    // bridge reads no more than 10,000 of them.
    while (k < cps.length && out.length < MOST) {
      if (!inWord(cps[k])) { k++; continue; }
      var end = k;
      while (end < cps.length && inWord(cps[end])) end++;
      checkScripts(cps, k, end, out);
      checkConnectors(cps, k, end, out);
      checkSelectors(cps, k, end, out);
      checkFormatCharacters(cps, k, end, out);
      checkSuffixes(cps, k, end, out);
      k = end;
    }
    // Text order; findings at the same place keep the order of the checks.
    return out.map(function (f, i) { return [f, i]; })
      .sort(function (x, y) { return x[0].start - y[0].start || x[1] - y[1]; })
      .map(function (p) { return p[0]; });
  }

  function localize(f, language) {
    var m = f && MESSAGES[f.rule];
    if (!m) return f && typeof f.message === "string" ? f.message : "";
    return m[language] || m.en;
  }

  return {lint: lint, localize: localize, rules: Object.keys(SEVERITY)};
})();
