// The XML stream of the import gives the same events and the same verdict
// however the archive cuts a part into pieces: the encoding is told from
// the part's first bytes, never from the first piece alone.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "import/grenzen.h"
#include "import/xml_strom.h"

using namespace taverdo;

namespace {

class Mitschrift : public XmlLeser {
 public:
  std::string ereignisse;
  void anfang(std::string_view name, const char**) override { ereignisse += "<" + std::string(name) + ">"; }
  void ende(std::string_view name) override { ereignisse += "</" + std::string(name) + ">"; }
  void text(std::string_view s) override { ereignisse += s; }
};

// The events, or "abgelehnt" when the part was refused.
std::string lesen(std::string_view bytes, size_t stueck) {
  Mitschrift m;
  try {
    XmlStrom s(m);
    for (size_t i = 0; i < bytes.size(); i += stueck) s.lesen(bytes.data() + i, std::min(stueck, bytes.size() - i));
    s.ende();
  } catch (const ImportFehler&) {
    return "abgelehnt";
  }
  return m.ereignisse;
}

std::string utf16le(std::string_view ascii) {
  std::string s;
  for (char c : ascii) {
    s += c;
    s += '\0';
  }
  return s;
}

}  // namespace

TEST(XmlStrom, StueckelungAendertNichts) {
  const std::string langer_kopf = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><!--" + std::string(300, 'x') + "--><a>ä</a>";
  struct Fall {
    const char* name;
    std::string bytes;
    std::string erwartet;
  };
  const Fall faelle[] = {
      {"UTF-16 ohne Kennung", utf16le("<a>xy</a>"), "<a>xy</a>"},
      {"UTF-16 mit Kennung", "\xFF\xFE" + utf16le("<a>z</a>"), "<a>z</a>"},
      {"UTF-16 mit Zeichen, die als UTF-8 ungültig wären", std::string("<\0a\0>\0\xCD\x6B<\0/\0a\0>\0", 16),
       "<a>\xE6\xAF\x8D</a>"},
      {"UTF-8", "<a>\xC3\xA4</a>", "<a>\xC3\xA4</a>"},
      {"UTF-8 mit langem Kopf", langer_kopf, "<a>\xC3\xA4</a>"},
      {"kein UTF-8", "<a>\xC3(</a>", "abgelehnt"},
      {"kein UTF-8 nach dem Kopf", langer_kopf + "\xFF", "abgelehnt"},
  };
  for (const auto& f : faelle)
    for (size_t stueck = 1; stueck <= f.bytes.size() + 1; ++stueck)
      EXPECT_EQ(lesen(f.bytes, stueck), f.erwartet) << f.name << ", Stücke zu " << stueck << " Bytes";
}

TEST(XmlStrom, LeererTeilIstBeschaedigt) { EXPECT_EQ(lesen("", 1), "abgelehnt"); }
