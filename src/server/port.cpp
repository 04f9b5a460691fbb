// Port choice and instance detection: which port the start-up serves on, and
// whether the program already answering there is this one on the same database.
#include "server/port.h"

#include <httplib.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "common/text.h"
#include "server/instanz.h"
#include "server/konstanten.h"

namespace taverdo {

namespace {

using Uhr = std::chrono::steady_clock;

constexpr auto PROBE_LIMIT = std::chrono::seconds(3);
// The time limit ends every probe anyway; the hop count only stops a loop
// of instant redirects from running on until then.
constexpr int MAX_WEITERLEITUNGEN = 10;
constexpr int WARTE_VERSUCHE = 60;
constexpr auto WARTE_PAUSE = std::chrono::milliseconds(500);

// Where the next request of the probe goes.
struct Ziel {
  std::string basis;  // scheme://host[:port]
  std::string pfad;   // path with query
};

std::string ohne_query(const std::string& pfad) { return pfad.substr(0, pfad.find('?')); }

// The target of a Location header, resolved against the current request;
// nothing for a scheme the probe cannot follow.
std::optional<Ziel> aufloesen(const Ziel& jetzt, std::string ort) {
  ort = ort.substr(0, ort.find('#'));
  if (ort.empty()) return std::nullopt;
  auto schema_ende = ort.find("://");
  if (schema_ende != std::string::npos && ort.find_first_of("/?") > schema_ende) {
    std::string schema = lower_ascii(ort.substr(0, schema_ende));
    if (schema != "http" && schema != "https") return std::nullopt;
    std::string rest = ort.substr(schema_ende + 3);
    auto p = rest.find_first_of("/?");
    std::string autoritaet = rest.substr(0, p);
    if (autoritaet.empty()) return std::nullopt;
    std::string pfad = p == std::string::npos ? "/" : rest.substr(p);
    if (pfad[0] == '?') pfad = "/" + pfad;
    return Ziel{schema + "://" + autoritaet, pfad};
  }
  if (beginnt_mit(ort, "//"))
    return aufloesen(jetzt, jetzt.basis.substr(0, jetzt.basis.find("://")) + ":" + ort);
  if (ort[0] == '/') return Ziel{jetzt.basis, ort};
  std::string pfad = ohne_query(jetzt.pfad);
  if (ort[0] == '?') return Ziel{jetzt.basis, pfad + ort};
  return Ziel{jetzt.basis, pfad.substr(0, pfad.rfind('/') + 1) + ort};
}

bool ist_weiterleitung(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// One status line and its headers, as the server sent them.
struct Antwort {
  int status = 0;
  httplib::Headers kopf;
};

// One GET within the remaining time; the body is never read, the headers
// are all the probe needs. Nothing when no HTTP answer came.
std::optional<Antwort> abfragen(const Ziel& ziel, Uhr::time_point bis) {
  auto rest = std::chrono::duration_cast<std::chrono::microseconds>(bis - Uhr::now());
  if (rest.count() <= 0) return std::nullopt;
  httplib::Client c(ziel.basis);
  if (!c.is_valid()) return std::nullopt;
  c.set_connection_timeout(rest);
  c.set_read_timeout(rest);
  c.set_write_timeout(rest);
  c.set_keep_alive(false);
  c.set_follow_location(false);
  std::optional<Antwort> antwort;
  auto r = c.Get(
      ziel.pfad, httplib::Headers{},
      [&antwort](const httplib::Response& res) {
        antwort = Antwort{res.status, res.headers};
        return false;  // headers are in: stop before the body
      },
      [](const char*, size_t) { return true; });
  // A 204 has no body, so httplib hands it over without the handler.
  if (!antwort && r) antwort = Antwort{r->status, r->headers};
  return antwort;
}

std::string kopfwert(const httplib::Headers& kopf, const char* name) {
  auto it = kopf.find(name);
  return it == kopf.end() ? std::string() : it->second;
}

// The final answer to GET /einrichtung on the port, redirects followed,
// within the probe's time limit.
std::optional<Antwort> endgueltige_antwort(int port) {
  auto bis = Uhr::now() + PROBE_LIMIT;
  Ziel ziel{"http://127.0.0.1:" + std::to_string(port), "/einrichtung"};
  for (int schritt = 0; schritt <= MAX_WEITERLEITUNGEN; ++schritt) {
    auto antwort = abfragen(ziel, bis);
    if (!antwort) return std::nullopt;
    std::string ort = kopfwert(antwort->kopf, "Location");
    if (!ist_weiterleitung(antwort->status) || ort.empty()) return antwort;
    auto weiter = aufloesen(ziel, ort);
    if (!weiter) return std::nullopt;
    ziel = *weiter;
  }
  return std::nullopt;
}

}  // namespace

bool ist_eigene_instanz(int port) {
  try {
    auto antwort = endgueltige_antwort(port);
    if (!antwort) return false;
    return kopfwert(antwort->kopf, "X-Anwendung") == APP_KENNUNG &&
           kopfwert(antwort->kopf, "X-Instanz") == instanz_kennung();
  } catch (...) {
    // Whatever goes wrong with a stranger's answer, it is not the own instance.
    return false;
  }
}

PortWahl port_waehlen(int start, bool fest) {
  int anzahl = fest ? 1 : PORT_SUCHBREITE;
  for (int port = start; port < start + anzahl && port <= 65535; ++port) {
    if (!port_belegt(port)) return PortWahl{port, false};
    if (ist_eigene_instanz(port)) return PortWahl{port, true};
  }
  return PortWahl{std::nullopt, false};
}

void auf_freien_port_warten(int port) {
  for (int versuch = 0; versuch < WARTE_VERSUCHE; ++versuch) {
    if (!port_belegt(port)) return;
    std::this_thread::sleep_for(WARTE_PAUSE);
  }
}

}  // namespace taverdo
