// Benchmark of the company page: one company with 1,000 activities of
// realistic content (gaps, review dates, linked processor contracts) in a
// temporary database, the real server in-process on a free loopback port,
// a signed-in client, and GET /mandant/1 measured three ways: the time the
// frame spends per request inside the process, the latency seen by the
// client, and the throughput of 1 and 4 client threads. A breakdown of the
// page's parts follows, to show where the time goes.
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "annexes/audit.h"
#include "annexes/avv.h"
#include "annexes/tom.h"
#include "common/datum.h"
#include "register/katalog.h"
#include "register/mandant.h"
#include "register/pruefung.h"
#include "register/starter.h"
#include "register/starter_daten.h"
#include "server/pfade.h"
#include "server/rahmen.h"
#include "server/routen.h"
#include "server/schema.h"
#include "server/server.h"
#include "server/vorlagen.h"
#include "users/passwort.h"

namespace fs = std::filesystem;
using namespace taverdo;
using Uhr = std::chrono::steady_clock;

namespace {

constexpr int ANZAHL = 1000;
constexpr double DAUER_S = 3.0;

// Keeps the optimiser from dropping work whose result is not used.
volatile size_t senke = 0;

double ms_seit(Uhr::time_point t0) {
  return std::chrono::duration<double, std::milli>(Uhr::now() - t0).count();
}

struct Statistik {
  double mittel = 0, p50 = 0, p95 = 0, max = 0;
  size_t n = 0;
};

Statistik auswerten(std::vector<double> werte) {
  Statistik s;
  if (werte.empty()) return s;
  std::sort(werte.begin(), werte.end());
  double summe = 0;
  for (double w : werte) summe += w;
  s.n = werte.size();
  s.mittel = summe / double(s.n);
  s.p50 = werte[s.n / 2];
  s.p95 = werte[std::min(s.n - 1, size_t(double(s.n) * 0.95))];
  s.max = werte.back();
  return s;
}

// The examples' texts, varied per activity, with some fields left blank or
// set so that the gap rules fire for a realistic share of the register.
void register_fuellen(db::Verbindung& con, std::int64_t mid) {
  std::mt19937 zufall(4711);
  const Tag h = heute();
  auto tag = [&](long long versatz) { return iso_tag(tag_aus_tagen(tage_seit_epoche(h) + versatz)); };
  const char* STATUS[] = {"Aktiv", "Aktiv", "Aktiv", "Entwurf", "Archiviert"};
  std::vector<std::int64_t> vertraege;
  for (int k = 0; k < 12; ++k) {
    con.ausfuehren(
        "INSERT INTO avv (mandant_id, dienstleister, leistung, vertrag_vom, status, created) VALUES (?, ?, "
        "?, ?, ?, ?)",
        {static_cast<long long>(mid), "Dienstleister " + std::to_string(k) + " GmbH, Wien",
         "Hosting, Wartung und Fernwartung", tag(-400 + k), k % 4 == 3 ? "Gekündigt" : "Aktiv", now_iso()});
    vertraege.push_back(con.letzte_id());
  }
  std::string spalten = "mandant_id, updated";
  std::string fragen = "?, ?";
  for (const auto& key : FIELD_KEYS) {
    spalten += ", " + key;
    fragen += ", ?";
  }
  const std::string sql = "INSERT INTO verarbeitung (" + spalten + ") VALUES (" + fragen + ")";
  for (int i = 0; i < ANZAHL; ++i) {
    Datensatz d = starter_datensatz(size_t(i) % STARTER.size());
    d["bezeichnung"] += " – Standort " + std::to_string(i / 4 + 1);
    d["nr"] = i % 97 == 5
                  ? std::string("")
                  : "V-" + std::string(i + 1 < 100 ? (i + 1 < 10 ? "00" : "0") : "") + std::to_string(i + 1);
    d["status"] = STATUS[zufall() % 5];
    int p = int(zufall() % 10);
    d["letzte_pruefung"] = p < 6 ? tag(-int(zufall() % 300)) : p < 8 ? tag(-400 - int(zufall() % 300)) : "";
    if (zufall() % 3) d["notizen"] = "Mit der Geschäftsführung abgestimmt am " + deutsch(tag(-30)) + ".";
    if (zufall() % 6 == 0) d["zweck"] = "";
    if (zufall() % 8 == 0) d["loeschfrist"] = "  ";
    if (zufall() % 5 == 0) d["toms"] = "Siehe allgemeine TOMs (Anhang)";
    if (zufall() % 4 == 0) d["dsfa"] = "Nein";
    std::vector<db::Param> params{static_cast<long long>(mid), now_iso()};
    for (const auto& key : FIELD_KEYS) params.emplace_back(wert(d, key));
    con.ausfuehren(sql, params);
    auto vid = con.letzte_id();
    // Most activities that name a processor are covered by one or two contracts.
    if (zufall() % 10 < 7) {
      con.ausfuehren(
          "INSERT INTO avv_verarbeitung (avv_id, verarbeitung_id) VALUES (?, ?)",
          {static_cast<long long>(vertraege[zufall() % vertraege.size()]), static_cast<long long>(vid)});
      if (zufall() % 3 == 0)
        con.ausfuehren(
            "INSERT OR IGNORE INTO avv_verarbeitung (avv_id, verarbeitung_id) VALUES (?, ?)",
            {static_cast<long long>(vertraege[zufall() % vertraege.size()]), static_cast<long long>(vid)});
    }
  }
  con.ausfuehren("INSERT INTO tom (mandant_id, daten, updated) VALUES (?, ?, ?)",
                 {static_cast<long long>(mid),
                  R"({"auswahl": ["Zutrittskontrolle", "Backups"], "ergaenzung": {}})", now_iso()});
  con.ausfuehren(
      "INSERT INTO audit (mandant_id, datum, art, ergebnis, created) VALUES (?, ?, 'intern', 'ohne "
      "Feststellungen', ?)",
      {static_cast<long long>(mid), tag(-100), now_iso()});
}

// Requests from one keep-alive client until the deadline; latencies in ms.
std::vector<double> abrufen(int port, const std::string& cookie, Uhr::time_point bis,
                            std::atomic<bool>& fehler) {
  std::vector<double> zeiten;
  try {
    httplib::Client c("127.0.0.1", port);
    c.set_keep_alive(true);
    c.set_read_timeout(30, 0);
    httplib::Headers kopf{{"Cookie", cookie}};
    while (Uhr::now() < bis) {
      auto t0 = Uhr::now();
      auto r = c.Get("/mandant/1", kopf);
      double ms = ms_seit(t0);
      if (!r || r->status != 200) {
        fehler = true;
        break;
      }
      zeiten.push_back(ms);
    }
  } catch (...) {
    fehler = true;
  }
  return zeiten;
}

// A signed-in browser's GET as the frame receives it.
httplib::Request frame_anfrage(const std::string& pfad, int port, const std::string& cookie) {
  httplib::Request req;
  req.method = "GET";
  req.path = pfad;
  req.remote_addr = "127.0.0.1";
  req.headers.emplace("Host", "127.0.0.1:" + std::to_string(port));
  req.headers.emplace("Cookie", cookie);
  return req;
}

// Repeats f and returns the mean time per call in ms.
double mittel_ms(int runden, const std::function<void()>& f) {
  f();  // warm-up
  auto t0 = Uhr::now();
  for (int i = 0; i < runden; ++i) f();
  return ms_seit(t0) / runden;
}

// The HTTP figures for 1 and 4 clients, then the page's parts one by one.
void messung(int port, const std::string& cookie, const Router& router, std::atomic<bool>& messen,
             std::mutex& zeiten_sperre, std::vector<double>& server_ms) {
  std::printf("%-34s %8s %8s %8s %8s %8s %10s\n", "GET /mandant/1", "Anfr.", "Mittel", "p50", "p95", "Max",
              "Anfr./s");
  for (int threads : {1, 4}) {
    {
      std::lock_guard l(zeiten_sperre);
      server_ms.clear();
    }
    std::atomic<bool> fehler{false};
    std::vector<std::vector<double>> je_thread(static_cast<size_t>(threads));
    std::vector<std::thread> clients;
    messen = true;
    auto t0 = Uhr::now();
    auto bis = t0 + std::chrono::duration_cast<Uhr::duration>(std::chrono::duration<double>(DAUER_S));
    for (int t = 0; t < threads; ++t)
      clients.emplace_back([&, t] { je_thread[size_t(t)] = abrufen(port, cookie, bis, fehler); });
    for (auto& c : clients) c.join();
    double sekunden = ms_seit(t0) / 1000.0;
    messen = false;
    if (fehler) throw std::runtime_error("Anfrage fehlgeschlagen");
    std::vector<double> alle;
    for (auto& v : je_thread) alle.insert(alle.end(), v.begin(), v.end());
    Statistik client = auswerten(alle), server;
    {
      std::lock_guard l(zeiten_sperre);
      server = auswerten(server_ms);
    }
    auto zeile = [&](const std::string& name, const Statistik& s, double durchsatz) {
      std::printf("%-34s %8zu %8.2f %8.2f %8.2f %8.2f %10.1f\n", name.c_str(), s.n, s.mittel, s.p50, s.p95,
                  s.max, durchsatz);
    };
    std::string n = std::to_string(threads) + (threads == 1 ? " Client" : " Clients");
    zeile(n + ", im Server (ms)", server, double(server.n) / sekunden);
    zeile(n + ", beim Client (ms)", client, double(client.n) / sekunden);
  }

  // Where the time goes: the page's parts, each on its own.
  std::printf("\nTeile der Seite (Mittel je Aufruf, ms)\n");
  {
    auto con = db::Verbindung::oeffnen(DB_PATH(), true);
    Datensatz m = *das_unternehmen(con);
    std::vector<Datensatz> eintraege;
    std::set<std::int64_t> avv;
    const int R = 50;
    std::vector<std::pair<std::string, double>> teile;
    teile.emplace_back("Verarbeitungen lesen (mandant_eintraege)",
                       mittel_ms(R, [&] { eintraege = mandant_eintraege(con, 1); }));
    // Every request opens its own connection, whose page cache starts empty.
    teile.emplace_back("  dasselbe mit neuer Verbindung", mittel_ms(R, [&] {
                         auto neu = db::Verbindung::oeffnen(DB_PATH(), true);
                         eintraege = mandant_eintraege(neu, 1);
                       }));
    // Its parts: the query as such, with and without sorting, and the
    // conversion of the rows into maps.
    const std::string alle = "SELECT * FROM verarbeitung WHERE mandant_id = ?";
    teile.emplace_back("  davon SELECT * ohne ORDER BY",
                       mittel_ms(R, [&] { senke = con.abfragen(alle, {1}).size(); }));
    teile.emplace_back("  davon SELECT * mit ORDER BY", mittel_ms(R, [&] {
                         senke = con.abfragen(alle + " ORDER BY CAST(nr AS TEXT), id", {1}).size();
                       }));
    db::Zeilen roh = con.abfragen(alle, {1});
    teile.emplace_back("  davon als_datensatz je Zeile", mittel_ms(R, [&] {
                         size_t n = 0;
                         for (const auto& z : roh) n += als_datensatz(z).size();
                         senke = n;
                       }));
    teile.emplace_back("aktive_avv", mittel_ms(R, [&] { avv = aktive_avv(con, 1); }));
    teile.emplace_back("luecken_eintrag + is_faellig", mittel_ms(R, [&] {
                         size_t n = 0;
                         for (const auto& e : eintraege)
                           n += luecken_eintrag(m, e, &avv).size() + is_faellig(e);
                         senke = n;
                       }));
    teile.emplace_back("fehlende_beispiele (eigene Abfrage)",
                       mittel_ms(R, [&] { (void)fehlende_beispiele(con, 1); }));
    teile.emplace_back("fehlende_beispiele (geladene Zeilen)",
                       mittel_ms(R, [&] { (void)fehlende_beispiele(eintraege); }));
    teile.emplace_back("TOM- und Audit-Stand", mittel_ms(R, [&] {
                         (void)tom_erfasst(con, 1);
                         (void)audit_status(con, 1);
                       }));
    MandantSeite s;
    teile.emplace_back("mandant_seite_laden (alles oben)",
                       mittel_ms(R, [&] { s = mandant_seite_laden(con, m); }));
    Daten d;
    teile.emplace_back("mandant_seite_daten", mittel_ms(R, [&] { d = mandant_seite_daten(s); }));
    std::string html;
    teile.emplace_back("rendern(mandant.html)", mittel_ms(R, [&] { html = rendern("mandant.html", d); }));
    // The frame around a page: guard, session, database check, layout of
    // the small 404 page, and the whole company page through the frame.
    auto durch_frame = [&](const std::string& pfad, int erwartet) {
      const httplib::Request req = frame_anfrage(pfad, port, cookie);
      return mittel_ms(R, [&] {
        httplib::Response res;
        anfrage_bearbeiten(router, req, res);
        if (res.status != erwartet)
          throw std::runtime_error(pfad + " antwortet " + std::to_string(res.status));
      });
    };
    teile.emplace_back("Rahmen allein (GET /mandant/999, 404)", durch_frame("/mandant/999", 404));
    teile.emplace_back("GET /mandant/1 durch den Rahmen", durch_frame("/mandant/1", 200));
    for (const auto& [name, ms] : teile) std::printf("  %-40s %8.3f\n", name.c_str(), ms);
  }
}

}  // namespace

// With "--nur-frame N" the program only passes N requests straight through
// the frame, without sockets: the run to hand to callgrind.
int main(int argc, char** argv) {
  int nur_frame = argc == 3 && std::string(argv[1]) == "--nur-frame" ? std::atoi(argv[2]) : 0;
  fs::path ordner = fs::temp_directory_path() / ("taverdo-bench-" + std::to_string(std::random_device{}()));
  fs::create_directories(ordner);
  int status = 0;
  try {
    programmordner_festlegen(ordner.string());
    aktive_datenbank_setzen(STANDARD_DB(), "Benchmark");
    init_db();
    {
      auto con = db::Verbindung::oeffnen(DB_PATH(), true);
      con.ausfuehren(
          "INSERT INTO mandant (name, rolle, anschrift, kontakt, created) VALUES ('Tischlerei Gruber GmbH', "
          "'Verantwortlicher', 'Hauptstraße 1, 1010 Wien', 'Maria Gruber, office@gruber.at', ?)",
          {now_iso()});
      con.ausfuehren("INSERT INTO benutzer (name, pw_hash, admin, created) VALUES ('admin', ?, 1, ?)",
                     {passwort_hash("geheim123", "", 1000), now_iso()});
      register_fuellen(con, 1);
      con.commit();
    }

    // The real server, with its request hook wrapped by a stopwatch: the
    // time the frame needs per request (guard, page, layout, stamp).
    Router router = alle_routen();
    auto svr = server_bauen(router);
    std::mutex zeiten_sperre;
    std::vector<double> server_ms;
    std::atomic<bool> messen{false};
    svr->set_pre_routing_handler([&](const httplib::Request& req, httplib::Response& res) {
      if (req.has_header("Transfer-Encoding") || req.get_header_value<uint64_t>("Content-Length") > 0)
        return httplib::Server::HandlerResponse::Unhandled;
      auto t0 = Uhr::now();
      anfrage_bearbeiten(router, req, res);
      double ms = ms_seit(t0);
      if (messen) {
        std::lock_guard l(zeiten_sperre);
        server_ms.push_back(ms);
      }
      return httplib::Server::HandlerResponse::Handled;
    });
    int port = svr->bind_to_any_port("127.0.0.1");
    std::thread lauf([&] { svr->listen_after_bind(); });
    while (!svr->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));

    // Sign in like a browser and keep the session cookie.
    std::string cookie;
    {
      httplib::Client c("127.0.0.1", port);
      auto r = c.Post("/login", {{"Origin", "http://127.0.0.1:" + std::to_string(port)}},
                      httplib::Params{{"name", "admin"}, {"passwort", "geheim123"}, {"weiter", "/"}});
      if (!r || r->status != 302) throw std::runtime_error("Anmeldung fehlgeschlagen");
      for (const auto& [k, v] : r->headers)
        if (k == "Set-Cookie") cookie = v.substr(0, v.find(';'));
      auto probe = c.Get("/mandant/1", {{"Cookie", cookie}});
      if (!probe || probe->status != 200) throw std::runtime_error("Unternehmensseite nicht erreichbar");
      std::printf("Unternehmensseite: %d Verarbeitungen, %zu kB HTML\n\n", ANZAHL, probe->body.size() / 1024);
    }

    if (nur_frame > 0) {
      const httplib::Request req = frame_anfrage("/mandant/1", port, cookie);
      auto t0 = Uhr::now();
      for (int i = 0; i < nur_frame; ++i) {
        httplib::Response res;
        anfrage_bearbeiten(router, req, res);
        if (res.status != 200) throw std::runtime_error("Frame antwortet " + std::to_string(res.status));
      }
      std::printf("%d Anfragen direkt durch den Frame: %.2f ms je Anfrage\n", nur_frame,
                  ms_seit(t0) / nur_frame);
    } else {
      messung(port, cookie, router, messen, zeiten_sperre, server_ms);
    }
    svr->stop();
    lauf.join();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "FEHLER: %s\n", e.what());
    status = 1;
  }
  std::error_code ec;
  fs::remove_all(ordner, ec);
  return status;
}
