// The bounded XML stream over expat.
#include "import/xml_strom.h"

#include <expat.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <string>

#include "common/text.h"
#include "import/grenzen.h"

namespace taverdo {

namespace {

const char* const BESCHAEDIGT = "Die Arbeitsmappe ist beschädigt und kann nicht gelesen werden.";
const char* const KEIN_UTF8 =
    "Die Arbeitsmappe enthält Text, der kein gültiger UTF-8-Text ist, und kann nicht gelesen werden.";

std::string_view lokal(const char* name) {
  std::string_view n = name;
  auto p = n.find(':');
  return p == std::string_view::npos ? n : n.substr(p + 1);
}

// True when the part declares an encoding other than UTF-8 or is UTF-16:
// expat converts those itself, and their bytes are no UTF-8 to check.
// How many first bytes decide the encoding.
constexpr size_t KOPF = 256;

bool andere_kodierung(std::string_view anfang) {
  if (anfang.starts_with("\xFE\xFF") || anfang.starts_with("\xFF\xFE")) return true;
  if (anfang.size() >= 2 && (anfang[0] == '\0' || anfang[1] == '\0')) return true;
  if (!anfang.starts_with("<?xml")) return false;
  auto ende = anfang.find("?>");
  std::string_view dekl = anfang.substr(0, ende);
  auto p = dekl.find("encoding");
  if (p == std::string_view::npos) return false;
  auto q = dekl.find_first_of("\"'", p);
  if (q == std::string_view::npos) return false;
  auto r = dekl.find(dekl[q], q + 1);
  if (r == std::string_view::npos) return false;
  std::string name = lower_ascii(std::string(dekl.substr(q + 1, r - q - 1)));
  return name != "utf-8" && name != "utf8";
}

}  // namespace

std::string_view xml_attribut(const char** attribute, std::string_view name) {
  for (size_t i = 0; attribute && attribute[i]; i += 2)
    if (lokal(attribute[i]) == name) return attribute[i + 1];
  return {};
}

size_t utf8_pruefen(Utf8Pruefung& z, std::string_view stueck) {
  const auto* s = reinterpret_cast<const unsigned char*>(stueck.data());
  const size_t n = stueck.size();
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = s[i];
    if (z.fehlt > 0) {
      if (c < z.von || c > z.bis) return i;
      z.von = 0x80;
      z.bis = 0xBF;
      --z.fehlt;
      continue;
    }
    if (c < 0x80) continue;
    if (c >= 0xC2 && c <= 0xDF) {
      z.fehlt = 1;
    } else if (c == 0xE0) {
      z.fehlt = 2;
      z.von = 0xA0;
    } else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) {
      z.fehlt = 2;
    } else if (c == 0xED) {
      z.fehlt = 2;
      z.bis = 0x9F;
    } else if (c == 0xF0) {
      z.fehlt = 3;
      z.von = 0x90;
    } else if (c >= 0xF1 && c <= 0xF3) {
      z.fehlt = 3;
    } else if (c == 0xF4) {
      z.fehlt = 3;
      z.bis = 0x8F;
    } else {
      return i;
    }
  }
  return n;
}

struct XmlStrom::Impl {
  explicit Impl(XmlLeser& l) : leser(l) {}
  ~Impl() {
    if (p) XML_ParserFree(p);
  }

  XmlLeser& leser;
  XML_Parser p = nullptr;
  std::exception_ptr fehler;  // thrown by an event of the reader
  bool abgelehnt = false;     // beyond a bound (depth, document type)
  size_t tiefe = 0;
  unsigned long long gefuettert = 0;  // bytes given to expat
  unsigned long long letztes = 0;     // where the last event began
  bool begonnen = false;
  // The first bytes, kept until there are enough of them to tell the
  // encoding: the decision must not depend on how the part is cut.
  std::string kopf;
  bool pruefen = true;  // the bytes are UTF-8 and checked here
  Utf8Pruefung utf8;

  bool still() const { return fehler || abgelehnt; }
  void merken() { letztes = static_cast<unsigned long long>(XML_GetCurrentByteIndex(p)); }
  void anhalten() { XML_StopParser(p, XML_FALSE); }

  // The reader's event, with anything it throws kept for after expat has
  // returned: nothing may unwind through expat's C frames.
  template <typename F>
  void ereignis(F&& f) {
    if (still()) return;
    merken();
    try {
      f();
    } catch (...) {
      fehler = std::current_exception();
      anhalten();
    }
  }

  static void anfang_cb(void* d, const XML_Char* name, const XML_Char** attribute) {
    auto* i = static_cast<Impl*>(d);
    if (i->still()) return;
    if (++i->tiefe > XML_TIEFE_MAX) {
      i->abgelehnt = true;
      i->anhalten();
      return;
    }
    i->ereignis([&] { i->leser.anfang(lokal(name), attribute); });
  }
  static void ende_cb(void* d, const XML_Char* name) {
    auto* i = static_cast<Impl*>(d);
    if (i->still()) return;
    --i->tiefe;
    i->ereignis([&] { i->leser.ende(lokal(name)); });
  }
  static void text_cb(void* d, const XML_Char* s, int n) {
    auto* i = static_cast<Impl*>(d);
    i->ereignis([&] { i->leser.text(std::string_view(s, static_cast<size_t>(n))); });
  }
  // Comments, processing instructions, the XML declaration: only where
  // they began counts (the bound on a single piece of markup).
  static void sonst_cb(void* d, const XML_Char*, int) {
    auto* i = static_cast<Impl*>(d);
    if (!i->still()) i->merken();
  }
  static void doctype_cb(void* d, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    auto* i = static_cast<Impl*>(d);
    i->abgelehnt = true;
    i->anhalten();
  }

  void beginnen(std::string_view anfang) {
    begonnen = true;
    pruefen = !andere_kodierung(anfang);
    p = XML_ParserCreate(nullptr);
    if (!p) throw std::bad_alloc();
    XML_SetUserData(p, this);
    XML_SetElementHandler(p, anfang_cb, ende_cb);
    XML_SetCharacterDataHandler(p, text_cb);
    XML_SetDefaultHandlerExpand(p, sonst_cb);
    XML_SetStartDoctypeDeclHandler(p, doctype_cb);
    XML_SetParamEntityParsing(p, XML_PARAM_ENTITY_PARSING_NEVER);
  }

  void einspeisen(const char* daten, size_t n, bool schluss) {
    do {
      const size_t stueck = std::min<size_t>(n, 1 << 20);
      const bool letzter = schluss && stueck == n;
      auto status = XML_Parse(p, daten, static_cast<int>(stueck), letzter ? XML_TRUE : XML_FALSE);
      gefuettert += stueck;
      if (fehler) std::rethrow_exception(fehler);
      if (status != XML_STATUS_OK || abgelehnt) throw ImportFehler{BESCHAEDIGT};
      // Text comes in pieces as it arrives; a start tag, a comment or a
      // name is held whole by expat until it ends.
      if (gefuettert - letztes > XML_MARKE_MAX) throw ImportFehler{BESCHAEDIGT};
      daten += stueck;
      n -= stueck;
    } while (n > 0);
  }
  // The bytes checked for UTF-8 (when they are meant to be UTF-8) and
  // given to expat.
  void weitergeben(const char* daten, size_t n) {
    if (pruefen) {
      size_t gut = utf8_pruefen(utf8, std::string_view(daten, n));
      if (gut < n) {
        // Every event before the byte reaches the reader, which then knows
        // the cell it is in.
        if (gut > 0) einspeisen(daten, gut, false);
        leser.kein_utf8();
        throw ImportFehler{KEIN_UTF8};
      }
    }
    einspeisen(daten, n, false);
  }
};

XmlStrom::XmlStrom(XmlLeser& leser) : impl_(std::make_unique<Impl>(leser)) {}

XmlStrom::~XmlStrom() = default;

void XmlStrom::lesen(const char* daten, size_t n) {
  if (n == 0) return;
  auto& i = *impl_;
  if (!i.begonnen) {
    const size_t k = std::min(n, KOPF - i.kopf.size());
    i.kopf.append(daten, k);
    daten += k;
    n -= k;
    if (i.kopf.size() < KOPF) return;
    i.beginnen(i.kopf);
    i.weitergeben(i.kopf.data(), i.kopf.size());
  }
  if (n > 0) i.weitergeben(daten, n);
}

void XmlStrom::ende() {
  auto& i = *impl_;
  if (!i.begonnen) {
    if (i.kopf.empty()) throw ImportFehler{BESCHAEDIGT};
    i.beginnen(i.kopf);
    i.weitergeben(i.kopf.data(), i.kopf.size());
  }
  if (i.pruefen && i.utf8.fehlt > 0) {
    i.leser.kein_utf8();
    throw ImportFehler{KEIN_UTF8};
  }
  i.einspeisen("", 0, true);
}

}  // namespace taverdo
