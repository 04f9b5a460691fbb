// Fixtures of the print-view and export tests: rows written straight into
// the test server's database (company, activities, TOMs, audits, contracts
// with links), and small readers for the responses.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/datum.h"
#include "hilfe/testserver.h"
#include "platform/zeit.h"

namespace taverdo::test {

using Werte = std::map<std::string, std::string>;

// Inserts one row with the given text columns and returns its id. The
// table and column names are the test's own constants.
inline std::int64_t einfuegen(TestServer& s, const std::string& tabelle, const Werte& werte) {
  std::string spalten, fragen;
  std::vector<db::Param> p;
  for (const auto& [k, v] : werte) {
    spalten += (spalten.empty() ? "" : ", ") + k;
    fragen += fragen.empty() ? "?" : ", ?";
    p.emplace_back(v);
  }
  auto con = s.db();
  con.ausfuehren("INSERT INTO " + tabelle + " (" + spalten + ") VALUES (" + fragen + ")", p);
  auto id = con.letzte_id();
  con.commit();
  return id;
}

inline std::int64_t firma_anlegen(TestServer& s, Werte w = {}) {
  w.emplace("name", "Muster GmbH");
  w.emplace("rolle", "Verantwortlicher");
  w.emplace("created", "2025-01-01T08:00:00");
  return einfuegen(s, "mandant", w);
}

inline std::int64_t taetigkeit_anlegen(TestServer& s, std::int64_t mid, Werte w) {
  w["mandant_id"] = std::to_string(mid);
  w.emplace("updated", "2025-01-02T09:00:00");
  return einfuegen(s, "verarbeitung", w);
}

inline std::int64_t audit_anlegen(TestServer& s, std::int64_t mid, Werte w) {
  w["mandant_id"] = std::to_string(mid);
  w.emplace("created", "2025-03-01T10:11:12");
  w.emplace("updated", "2025-03-01T10:11:12");
  return einfuegen(s, "audit", w);
}

inline std::int64_t vertrag_anlegen(TestServer& s, std::int64_t mid, Werte w,
                                    const std::vector<std::int64_t>& verarbeitungen = {}) {
  w["mandant_id"] = std::to_string(mid);
  w.emplace("created", "2025-02-03T04:05:06");
  w.emplace("updated", "2025-02-04T05:06:07");
  auto id = einfuegen(s, "avv", w);
  for (auto vid : verarbeitungen)
    einfuegen(s, "avv_verarbeitung",
              {{"avv_id", std::to_string(id)}, {"verarbeitung_id", std::to_string(vid)}});
  return id;
}

// The stored TOM document as the TOM page writes it.
inline void toms_speichern(TestServer& s, std::int64_t mid, const std::string& daten) {
  einfuegen(s, "tom",
            {{"mandant_id", std::to_string(mid)}, {"daten", daten}, {"updated", "2025-01-05T06:07:08"}});
}

inline std::string pfad(std::int64_t mid, const std::string& rest) {
  return "/mandant/" + std::to_string(mid) + rest;
}

inline bool enthaelt_text(const std::string& text, const std::string& teil) {
  return text.find(teil) != std::string::npos;
}

// Today as the documents print it.
inline std::string heute_deutsch() { return deutsch(iso_tag(heute())); }

}  // namespace taverdo::test
