// Server settings of the setup page, the restart page and the addresses
// under which the users' computers reach the program.
#include "server/serverbetrieb.h"

#include <array>

#include "common/text.h"
#include "platform/plattform.h"
#include "server/einstellungen.h"
#include "server/konstanten.h"
#include "server/port.h"
#include "server/rahmen.h"

namespace taverdo {

namespace {

constexpr int STANDARD_PORT = 5000;

// The server speaks plain HTTP only.
constexpr const char* SCHEMA = "http";

bool nur_ziffern(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// The Host header without its port: the part before the last colon; a
// bracketed IPv6 address without port stays whole.
std::string host_ohne_port(const std::string& host) {
  if (endet_mit(host, "]")) return host;
  auto p = host.rfind(':');
  return p == std::string::npos ? host : host.substr(0, p);
}

}  // namespace

std::pair<int, bool> server_gespeichert() {
  Ini ini = ini_lesen();
  int port = STANDARD_PORT;
  // As the setup page shows them: no range check, only what is no number
  // at all leaves the default.
  if (auto text = ini.wert("server", "port"))
    if (auto zahl = ganzzahl(*text)) port = static_cast<int>(*zahl);
  auto netz = ini.wert("server", "netzwerk");
  return {port, !(netz && ist_aus(*netz))};
}

ServerFormular server_formular(const Anfrage& a) {
  ServerFormular f;
  auto port = ganzzahl(a.form("port"));
  if (!port || *port < 1024 || *port > 65535) {
    f.fehler = "Der Port muss eine Zahl zwischen 1024 und 65535 sein (Standard: 5000).";
    return f;
  }
  f.port = static_cast<int>(*port);
  // The running port is taken by this very process.
  auto l = laufend();
  if ((!l || l->port != f.port) && port_belegt(f.port)) {
    f.fehler = "Port " + std::to_string(f.port) +
               " wird auf diesem Server bereits von einem anderen Programm verwendet.";
    return f;
  }
  f.netzwerk = !a.form("netzwerk").empty();
  return f;
}

bool server_speichern(int port, bool netzwerk) {
  // Defaults are never written: 5000 and network access on remove the keys.
  ini_schreiben("server",
                {{"port", port == STANDARD_PORT ? std::nullopt : std::optional(std::to_string(port))},
                 {"netzwerk", netzwerk ? std::nullopt : std::optional<std::string>("nein")}});
  auto l = laufend();
  return l && (l->port != port || l->netzwerk != netzwerk);
}

std::string neustart_adresse(const Anfrage& a, int port, bool netzwerk) {
  std::string host = host_ohne_port(a.req.get_header_value("Host"));
  // Without network access only the server itself reaches the program.
  if (!netzwerk) host = am_server(a) ? "127.0.0.1" : "";
  if (host.empty()) return {};
  return std::string(SCHEMA) + "://" + host + ":" + std::to_string(port) + "/";
}

std::string nachfolger_adresse(const Anfrage& a) {
  auto [port, netzwerk] = server_gespeichert();
  return neustart_adresse(a, port, netzwerk);
}

void neustart_antwort(Anfrage& a, const NeustartWerte& w) {
  auto wert = [](const std::string& s) { return s.empty() ? Daten(false) : Daten(s); };
  Daten d;
  d.set("titel", "Neustart");
  std::string ueberschrift = w.titel;
  if (ueberschrift.empty())
    ueberschrift = w.update.empty() ? "Einstellungen gespeichert" : "Update wird installiert";
  d.set("ueberschrift", ueberschrift);
  d.set("text", wert(w.text));
  d.set("update", wert(w.update));
  d.set("automatisch", w.automatisch);
  d.set("port", wert(w.port));
  d.set("neu", wert(w.neu));
  // The page script reads these two from attributes, where empty is fine.
  d.set("neu_text", w.neu);
  d.set("ziel_text", w.ziel_version);
  d.set("ziel_version", wert(w.ziel_version));
  d.set("programm", w.programm);
  d.set("beendet", w.beendet);
  seite(a, "neustart.html", d);
}

void neustart_seite(Anfrage& a, int port, bool netzwerk, const std::string& text, bool hintergrund,
                    const std::string& titel) {
  std::string neu = neustart_adresse(a, port, netzwerk);
  bool laeuft = laufend().has_value();
  // Background operation: the caller has handed the program to the task,
  // which starts it anew, without a window, once this process is gone.
  if (!hintergrund && laeuft) neustart_ausloesen();
  NeustartWerte w;
  w.titel = titel;
  w.text = text;
  w.automatisch = laeuft || hintergrund;
  w.port = std::to_string(port);
  w.neu = neu;
  w.programm = programm_datei();
  neustart_antwort(a, w);
}

std::string netzwerk_adresse(const Anfrage& a) {
  std::string host = a.req.get_header_value("Host");
  std::string name, port;
  if (!endet_mit(host, "]")) {
    auto p = host.rfind(':');
    if (p != std::string::npos) {
      name = host.substr(0, p);
      port = host.substr(p + 1);
    }
  }
  if (name.empty() || !nur_ziffern(port)) {
    name = host;
    auto l = laufend();
    port = std::to_string(l ? l->port : server_gespeichert().first);
  }
  // localhost in a shortcut would point every user's computer to itself.
  std::string klein = lower_ascii(name);
  for (const char* lokal : LOKALE_NAMEN)
    if (klein == lokal) name = plattform::rechnername();
  return std::string(SCHEMA) + "://" + name + ":" + port + "/";
}

std::optional<std::string> server_ip() {
  // 192.0.2.1 (a documentation address) is never reached: connecting a UDP
  // socket only asks the system which local address it would use.
  auto ip = plattform::ausgehende_ipv4("192.0.2.1", 9);
  if (!ip || beginnt_mit(*ip, "127.")) return std::nullopt;
  return ip;
}

std::string verknuepfung_text(const std::string& adresse) {
  return "[InternetShortcut]\r\nURL=" + adresse + "\r\nIconFile=" + adresse +
         "favicon.ico\r\nIconIndex=0\r\n";
}

Daten serverbetrieb_werte(Anfrage& a) {
  auto [port, netzwerk] = server_gespeichert();
  Daten server;
  server.set("port", std::to_string(port));
  server.set("netzwerk", netzwerk);
  Daten d;
  d.set("adresse", netzwerk_adresse(a));
  auto ip = server_ip();
  d.set("ip", ip ? Daten(*ip) : Daten(false));
  d.set("server", server);
  d.set("programm", programm_datei());
  d.set("lokal", ist_lokal(a));
  return d;
}

}  // namespace taverdo
