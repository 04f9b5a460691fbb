// The retention of the daily backups.
#include "sicherung/aufbewahrung.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "platform/datei.h"

namespace fs = std::filesystem;

namespace taverdo {

namespace {

// The Monday of the day's ISO week, as days since 1970-01-01 (a Thursday).
long long wochenanfang(const Tag& t) {
  long long tage = tage_seit_epoche(t);
  long long wochentag = ((tage + 3) % 7 + 7) % 7;  // Monday = 0
  return tage - wochentag;
}

}  // namespace

std::vector<std::string> aufbewahrung_ueberzaehlig(const std::vector<Sicherung>& liste) {
  std::vector<const Sicherung*> taegliche;
  for (const auto& s : liste)
    if (s.grund == GRUND_TAEGLICH) taegliche.push_back(&s);
  std::sort(taegliche.begin(), taegliche.end(),
            [](const Sicherung* a, const Sicherung* b) { return a->stempel > b->stempel; });

  std::set<std::string> behalten;
  for (size_t i = 0; i < taegliche.size() && i < TAEGLICH_BEHALTEN; ++i) behalten.insert(taegliche[i]->name);
  // The first copy of each week stands for that week; it does not change
  // while the week goes on.
  std::map<long long, const Sicherung*, std::greater<>> wochen;
  for (const Sicherung* s : taegliche) {
    auto [it, neu] = wochen.emplace(wochenanfang(s->tag), s);
    if (!neu && s->stempel < it->second->stempel) it->second = s;
  }
  size_t n = 0;
  for (const auto& [woche, s] : wochen) {
    if (n++ == WOECHENTLICH_BEHALTEN) break;
    behalten.insert(s->name);
  }

  std::vector<std::string> weg;
  for (const Sicherung* s : taegliche)
    if (!behalten.count(s->name)) weg.push_back(s->name);
  return weg;
}

std::vector<std::string> aufbewahrung_anwenden(const std::string& ordner) {
  std::vector<std::string> fehler;
  for (const auto& name : aufbewahrung_ueberzaehlig(sicherungen(ordner))) {
    std::error_code ec;
    fs::remove(dateipfad(ordner) / dateipfad(name), ec);
    if (ec) fehler.push_back(name + ": " + ec.message());
  }
  return fehler;
}

}  // namespace taverdo
