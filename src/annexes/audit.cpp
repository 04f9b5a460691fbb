// Audit log: reading the audits and deriving when the next one is due.
#include "annexes/audit.h"

namespace taverdo {

std::vector<Datensatz> audits(db::Verbindung& con, std::int64_t mid) {
  std::vector<Datensatz> r;
  for (const auto& z : con.abfragen("SELECT * FROM audit WHERE mandant_id = ? ORDER BY datum DESC, id DESC", {mid}))
    r.push_back(als_datensatz(z));
  return r;
}

AuditStatus audit_status_aus(const std::vector<Datensatz>& liste, const Tag& heute) {
  AuditStatus s;
  for (const auto& a : liste)
    if (wert(a, "ergebnis") == AUDIT_MASSNAHMEN_OFFEN) s.offen.push_back(a);
  if (liste.empty()) return s;  // no audit: overdue
  s.letztes = liste.front();
  const std::string& naechstes = wert(*s.letztes, "naechstes");
  if (!naechstes.empty()) {
    // An invalid planned date does not fall back to the audit date.
    s.faellig_am = datum_lesen(naechstes);
  } else if (auto d = datum_lesen(wert(*s.letztes, "datum"))) {
    s.faellig_am = tag_aus_tagen(tage_seit_epoche(*d) + AUDIT_INTERVALL_TAGE);
  }
  s.ueberfaellig = s.faellig_am && *s.faellig_am < heute;
  return s;
}

AuditStatus audit_status(db::Verbindung& con, std::int64_t mid) { return audit_status_aus(audits(con, mid), heute()); }

}  // namespace taverdo
