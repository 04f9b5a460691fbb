// The audit status derived from the log (latest audit, due date, overdue,
// open measures) and the form rule of the annex forms.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "annexes/audit.h"
#include "common/datum.h"

using namespace taverdo;

namespace {

// A fixed day passed in as today keeps the results independent of the date on which the tests run.
const Tag HEUTE{2026, 5, 10};

// The day n days after HEUTE as YYYY-MM-DD, negative n for the past. Counting in days since the
// epoch takes care of month and year ends: relativ(-10) is 2026-04-30.
std::string relativ(long long n) { return iso_tag(tag_aus_tagen(tage_seit_epoche(HEUTE) + n)); }

// Holds just the three fields these tests need. By default nothing is planned and no measures are
// open.
Datensatz audit(const std::string& datum, const std::string& naechstes = "",
                const std::string& ergebnis = "Ohne Feststellungen") {
  return {{"datum", datum}, {"naechstes", naechstes}, {"ergebnis", ergebnis}};
}

}  // namespace

// A planned date decides alone; without one the audit falls due 365 days after its date, so 400
// days ago gives 35 days ago. Due today is not yet overdue. If the deciding date cannot be read,
// there is no due date and nothing is reported as overdue.
TEST(AuditStatus, FaelligkeitDesLetztenAudits) {
  struct Fall {
    const char* name;
    Datensatz letztes;
    std::optional<std::string> faellig_am;  // YYYY-MM-DD
    bool ueberfaellig;
  };
  // The two fixed dates work out as follows: 2025-03-01 plus 365 days is 2026-03-01, before HEUTE
  // and so overdue. ISO week 1 of 2026 begins on 2025-12-29, and 52 weeks later week 53 begins on
  // 2026-12-28, still ahead.
  const Fall faelle[] = {
      {"vor 400 Tagen, nichts geplant", audit(relativ(-400)), relativ(-35), true},
      {"vor 365 Tagen, nichts geplant: heute fällig", audit(relativ(-365)), relativ(0), false},
      {"vor 366 Tagen, nichts geplant", audit(relativ(-366)), relativ(-1), true},
      {"geplant morgen", audit(relativ(-400), relativ(1)), relativ(1), false},
      {"geplant heute", audit(relativ(-400), relativ(0)), relativ(0), false},
      {"geplant gestern", audit(relativ(-10), relativ(-1)), relativ(-1), true},
      {"Grundform ohne Bindestriche", audit("20250301"), "2026-03-01", true},
      {"Wochendatum", audit(relativ(-3), "2026-W53-1"), "2026-12-28", false},
      // An invalid planned date does not fall back to the audit date.
      {"geplant ungültig", audit(relativ(-400), "bald"), std::nullopt, false},
      {"geplant im deutschen Format", audit(relativ(-400), "31.12.2025"), std::nullopt, false},
      {"Datum ungültig, nichts geplant", audit("2025-02-30"), std::nullopt, false},
      {"Datum leer, nichts geplant", audit(""), std::nullopt, false},
  };
  for (const auto& f : faelle) {
    auto s = audit_status_aus({f.letztes}, HEUTE);
    // Even an audit with an unreadable date counts as the latest one; only its due date is
    // missing.
    ASSERT_TRUE(s.letztes) << f.name;
    // Converted to optional text, so that a missing due date can be compared with the expected
    // nullopt and a failure prints readable dates.
    EXPECT_EQ(s.faellig_am ? std::optional<std::string>(iso_tag(*s.faellig_am)) : std::nullopt, f.faellig_am)
        << f.name;
    EXPECT_EQ(s.ueberfaellig, f.ueberfaellig) << f.name;
  }
}

// Unlike an audit with an unreadable date, a log without any audit is overdue although it has no
// due date.
TEST(AuditStatus, LeeresLogIstUeberfaellig) {
  auto s = audit_status_aus({}, HEUTE);
  EXPECT_FALSE(s.letztes);
  EXPECT_FALSE(s.faellig_am);
  EXPECT_TRUE(s.ueberfaellig);
  EXPECT_TRUE(s.offen.empty());
}

// The third audit's planned date passed 500 days ago, yet nothing is overdue, because the newest
// audit is planned 300 days ahead. Its own result does not hide the open measures of older audits.
TEST(AuditStatus, NurDasNeuesteZaehltOffeneMassnahmenAlle) {
  // Newest first, as audits() delivers them: the first decides the due
  // date, while open measures are collected from every audit.
  auto s =
      audit_status_aus({audit(relativ(-5), relativ(300)), audit(relativ(-200), "", AUDIT_MASSNAHMEN_OFFEN),
                        audit(relativ(-900), relativ(-500), AUDIT_MASSNAHMEN_OFFEN),
                        audit(relativ(-950), "", "Feststellungen – Maßnahmen erledigt")},
                       HEUTE);
  EXPECT_EQ(wert(*s.letztes, "datum"), relativ(-5));
  EXPECT_EQ(iso_tag(*s.faellig_am), relativ(300));
  EXPECT_FALSE(s.ueberfaellig);
  // Two of the four audits have the open result; the one with completed measures does not count.
  // The order stays newest first.
  ASSERT_EQ(s.offen.size(), 2u);
  EXPECT_EQ(wert(s.offen[0], "datum"), relativ(-200));
  EXPECT_EQ(wert(s.offen[1], "datum"), relativ(-900));
}

// The form rule without a server: values are trimmed at both ends while inner line breaks stay,
// and rejected input is returned as entered so that it can be shown again. The report field takes
// any text, even one that looks like a wrong date.
TEST(AuditFormular, WerteUndMeldungen) {
  struct Fall {
    std::map<std::string, std::string> form;
    std::vector<std::string> fehler;
    // Lists only the values worth checking in a case; the others are covered by the count of keys
    // below.
    std::map<std::string, std::string> werte;  // checked values
  };
  const std::vector<Fall> faelle = {
      {{{"datum", "2025-03-01"}, {"pruefer", "Maria Huber"}},
       {},
       {{"datum", "2025-03-01"},
        {"art", "Jährliche Überprüfung (intern)"},
        {"ergebnis", "Ohne Feststellungen"},
        {"umfang", ""},
        {"naechstes", ""},
        {"bericht", ""}}},
      {{{"datum", " 20250301 "},
        {"pruefer", "  Prüfer\n"},
        {"art", "Externes Audit"},
        {"ergebnis", AUDIT_MASSNAHMEN_OFFEN},
        {"massnahmen", "\n a\nb \n"}},
       {},
       {{"datum", "20250301"},
        {"pruefer", "Prüfer"},
        {"art", "Externes Audit"},
        {"ergebnis", AUDIT_MASSNAHMEN_OFFEN},
        {"massnahmen", "a\nb"}}},
      // Forged or changed options fall back to the first without a message.
      {{{"datum", "2025-03-01"}, {"pruefer", "X"}, {"art", "externes audit"}, {"ergebnis", "Alles gut"}},
       {},
       {{"art", "Jährliche Überprüfung (intern)"}, {"ergebnis", "Ohne Feststellungen"}}},
      {{{"datum", "2025-03-01"}, {"pruefer", "   "}},
       {"Bitte „Durchgeführt von“ angeben."},
       {{"pruefer", ""}}},
      {{{"datum", "31.12.2025"}, {"pruefer", "X"}},
       {"Ungültiges Datum bei „Datum des Audits“."},
       {{"datum", "31.12.2025"}}},
      {{}, {"Bitte „Datum des Audits“ angeben.", "Bitte „Durchgeführt von“ angeben."}, {}},
      // Every date field is checked, errors in field order.
      {{{"datum", "2025-02-30"},
        {"erledigt_bis", "2025-13-01"},
        {"naechstes", "31.12.2025"},
        {"bericht", "2025-99-99"}},
       {"Ungültiges Datum bei „Datum des Audits“.", "Bitte „Durchgeführt von“ angeben.",
        "Ungültiges Datum bei „Maßnahmen erledigt bis“.", "Ungültiges Datum bei „Nächstes Audit geplant“."},
       {{"bericht", "2025-99-99"}}},
  };
  for (const auto& f : faelle) {
    // The rule reads its fields through a function, so a map can stand in for the request here. A
    // missing field is delivered as an empty string.
    auto r = audit_formular([&](const std::string& k) {
      auto it = f.form.find(k);
      return it == f.form.end() ? std::string() : it->second;
    });
    std::string fall = ::testing::PrintToString(f.form);
    EXPECT_EQ(r.fehler, f.fehler) << fall;
    // There is a value for every key even when fields are missing or wrong, as the case with the
    // empty form shows.
    EXPECT_EQ(r.werte.size(), AUDIT_KEYS.size()) << fall;
    for (const auto& [k, v] : f.werte) EXPECT_EQ(wert(r.werte, k), v) << fall << " " << k;
  }
}
