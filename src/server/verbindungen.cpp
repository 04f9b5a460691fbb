// The book of connections: a fair share per remote address, the sign-in gate
// of each address, and the parking lot, one thread that sends the answers
// held back by the brake and hands the gate to the next waiting request.
#include "server/verbindungen.h"

#include "platform/sockel.h"
#include "server/speicher.h"

#include <algorithm>
#include <system_error>

namespace taverdo {

namespace {

// From this many connections held at once, memory is returned after them.
constexpr int VIELE_VERBINDUNGEN = 64;

thread_local Verbindung* t_verbindung = nullptr;
thread_local Verbindungsbuch* t_buch = nullptr;

// A held-back answer the socket did not take whole is sent on in these
// steps, for at most 5 s; a client that reads nothing loses it then.
constexpr auto NACHSENDEN = std::chrono::milliseconds(10);
constexpr int NACHSENDEN_MAX = 500;

// The rank in which the connections of an address give way: the cheapest to
// lose first.
int rang(Phase p) {
  switch (p) {
    case Phase::warten:
      return 0;
    case Phase::kopf:
      return 1;
    case Phase::geparkt:
      return 2;
    case Phase::koerper:
      return 3;
    case Phase::arbeiten:
      return -1;
  }
  return -1;
}

}  // namespace

void sockel_zu(socket_t sock) { plattform::sockel_schliessen(sock); }

Verbindung* aktuelle_verbindung() { return t_verbindung; }
Verbindungsbuch* aktuelles_buch() { return t_buch; }
void aktuelle_verbindung_setzen(Verbindung* v, Verbindungsbuch* buch) {
  t_verbindung = v;
  t_buch = buch;
}

bool antwort_zurueckhalten(std::chrono::milliseconds dauer) {
  if (!t_verbindung) return false;
  t_verbindung->antwort_ab = VerbindungsUhr::now() + dauer;
  return true;
}

Verbindungsbuch::Verbindungsbuch(int grenze, int reserve,
                                 std::function<void(std::shared_ptr<Verbindung>)> fortsetzen)
    : grenze_(grenze), reserve_(reserve), fortsetzen_(std::move(fortsetzen)) {}

Verbindungsbuch::~Verbindungsbuch() { beenden(); }

std::shared_ptr<Verbindung> Verbindungsbuch::aufnehmen(socket_t sock, const std::string& adresse) {
  auto v = std::make_shared<Verbindung>();
  v->sock = sock;
  v->adresse = adresse;
  v->seit = VerbindungsUhr::now();
  std::lock_guard l(m_);
  if (ende_) return nullptr;
  if (gehalten_ >= grenze_) {
    auto eigen = je_adresse_.find(adresse);
    const size_t eigene = eigen == je_adresse_.end() ? 0 : eigen->second.size();
    const std::string* groesste = nullptr;
    size_t meiste = 0;
    for (const auto& [a, liste] : je_adresse_) {
      if (liste.size() > meiste) {
        meiste = liste.size();
        groesste = &a;
      }
    }
    // The address holds the most itself: its new connection is refused (a
    // connection of its own that gave way would come straight back).
    // Somebody holds more: that one gives way, down to its parked requests
    // and slow bodies; if all of it is working, a little room above the
    // bound is kept for the smaller addresses.
    const bool frei = groesste && eigene < meiste && (weichen(*groesste) || gehalten_ < grenze_ + reserve_);
    if (!frei) return nullptr;
  }
  je_adresse_[adresse].push_back(v);
  // Many connections at once leave the allocator with free memory that no
  // single large answer announces: it goes back once the server is quiet.
  if (++gehalten_ >= VIELE_VERBINDUNGEN) speicher_nach_grosser_antwort();
  return v;
}

bool Verbindungsbuch::weichen(const std::string& adresse) {
  auto it = je_adresse_.find(adresse);
  if (it == je_adresse_.end()) return false;
  std::shared_ptr<Verbindung> opfer;
  int bester = 99;
  for (const auto& v : it->second) {
    const int r = rang(v->phase);
    if (r < 0) continue;
    if (r < bester || (r == bester && v->seit < opfer->seit)) {
      bester = r;
      opfer = v;
    }
  }
  if (!opfer) return false;
  zaehlen_aus(*opfer);
  if (opfer->phase == Phase::geparkt) {
    --geparkt_;
    schliessen(*opfer);
  } else {
    // Its thread notices at once and ends it.
    plattform::sockel_abschalten(opfer->sock);
  }
  return true;
}

void Verbindungsbuch::zaehlen_aus(Verbindung& v) {
  if (!v.gezaehlt) return;
  v.gezaehlt = false;
  --gehalten_;
  auto it = je_adresse_.find(v.adresse);
  if (it == je_adresse_.end()) return;
  auto& liste = it->second;
  liste.erase(std::remove_if(liste.begin(), liste.end(), [&](const auto& p) { return p.get() == &v; }),
              liste.end());
  if (liste.empty()) je_adresse_.erase(it);
}

void Verbindungsbuch::schliessen(Verbindung& v, bool aus_der_schlange) {
  if (v.geschlossen) return;
  v.geschlossen = true;
  sockel_zu(v.sock);
  std::string().swap(v.mitschnitt);
  std::string().swap(v.antwort);
  if (!aus_der_schlange) return;
  auto t = tore_.find(v.adresse);
  if (t != tore_.end()) {
    auto& w = t->second.wartend;
    w.erase(std::remove_if(w.begin(), w.end(), [&](const auto& p) { return p.get() == &v; }), w.end());
    if (!t->second.belegt && w.empty()) tore_.erase(t);
  }
}

void Verbindungsbuch::phase(Verbindung& v, Phase p) {
  std::lock_guard l(m_);
  v.phase = p;
  v.seit = VerbindungsUhr::now();
}

void Verbindungsbuch::austragen(Verbindung& v) {
  std::lock_guard l(m_);
  zaehlen_aus(v);
}

void Verbindungsbuch::parken(const std::shared_ptr<Verbindung>& v) {
  std::shared_ptr<Verbindung> jetzt;
  {
    std::lock_guard l(m_);
    // The parking lot's thread starts with the first parked connection, so
    // a server that never brakes has none. Without it (a system limit) a
    // held-back answer goes out at once.
    parkplatz_starten();
    if (v->antwort_ab) {
      const std::string tor = v->tor_gehalten ? v->adresse : std::string();
      v->tor_gehalten = false;
      if (parkplatz_.joinable() && v->gezaehlt && !ende_) {
        termine_.emplace(*v->antwort_ab, Termin{v, tor});
        cv_.notify_all();
      } else {
        if (v->gezaehlt) plattform::sockel_ohne_warten_senden(v->sock, v->antwort);
        zaehlen_aus(*v);
        schliessen(*v);
        if (!tor.empty()) jetzt = tor_freigeben(tor);
      }
    }
    if (!v->gezaehlt || ende_) {
      // It gave way meanwhile, the server stops, or its answer went out.
      zaehlen_aus(*v);
      schliessen(*v);
    } else {
      v->phase = Phase::geparkt;
      v->seit = VerbindungsUhr::now();
      ++geparkt_;
      if (v->nachher == Nachher::parken) {
        Tor& t = tore_[v->adresse];
        if (!t.belegt && t.wartend.empty()) {
          // The gate came free before the request was parked.
          t.belegt = true;
          v->vorrecht = true;
          v->phase = Phase::arbeiten;
          --geparkt_;
          jetzt = v;
        } else {
          t.wartend.push_back(v);
        }
      }
    }
  }
  if (jetzt) starten(jetzt);
}

bool Verbindungsbuch::parkplatz_starten() {
  if (!parkplatz_.joinable() && !ende_) {
    try {
      parkplatz_ = std::thread([this] { parkplatz(); });
    } catch (const std::system_error&) {
    }
  }
  return parkplatz_.joinable();
}

bool Verbindungsbuch::spaeter_abweisen(socket_t sock, const std::string& antwort,
                                       std::chrono::milliseconds verzoegerung) {
  std::lock_guard l(m_);
  if (ende_ || abgewiesen_ >= ABGEWIESEN_MAX || !parkplatz_starten()) return false;
  auto v = std::make_shared<Verbindung>();
  v->sock = sock;
  v->gezaehlt = false;
  v->antwort = antwort;
  ++abgewiesen_;
  termine_.emplace(VerbindungsUhr::now() + verzoegerung, Termin{v, std::string(), true});
  cv_.notify_all();
  return true;
}

bool Verbindungsbuch::tor_betreten(Verbindung& v) {
  std::lock_guard l(m_);
  if (v.vorrecht) {
    v.vorrecht = false;
    v.tor_gehalten = true;
    return true;
  }
  Tor& t = tore_[v.adresse];
  if (!t.belegt && t.wartend.empty()) {
    t.belegt = true;
    v.tor_gehalten = true;
    return true;
  }
  v.nachher = !v.mitschnitt_voll && !ende_ ? Nachher::parken : Nachher::abweisen;
  return false;
}

void Verbindungsbuch::tor_verlassen(Verbindung& v) {
  // A braked answer frees the gate when it goes out.
  if (!v.tor_gehalten || v.antwort_ab) return;
  std::shared_ptr<Verbindung> naechste;
  {
    std::lock_guard l(m_);
    v.tor_gehalten = false;
    naechste = tor_freigeben(v.adresse);
  }
  if (naechste) starten(naechste);
}

void Verbindungsbuch::vorrecht_verfallen(Verbindung& v) {
  std::shared_ptr<Verbindung> naechste;
  {
    std::lock_guard l(m_);
    if (!v.vorrecht) return;
    v.vorrecht = false;
    naechste = tor_freigeben(v.adresse);
  }
  if (naechste) starten(naechste);
}

std::shared_ptr<Verbindung> Verbindungsbuch::tor_freigeben(const std::string& adresse) {
  auto it = tore_.find(adresse);
  if (it == tore_.end()) return nullptr;
  Tor& t = it->second;
  t.belegt = false;
  while (!t.wartend.empty() && !ende_) {
    auto n = t.wartend.front();
    t.wartend.pop_front();
    if (n->geschlossen || !n->gezaehlt) continue;
    if (plattform::sockel_gegenseite_zu(n->sock)) {
      // Its client left while it waited: it takes no turn.
      zaehlen_aus(*n);
      --geparkt_;
      schliessen(*n, false);
      continue;
    }
    t.belegt = true;
    n->vorrecht = true;
    n->phase = Phase::arbeiten;
    --geparkt_;
    return n;
  }
  tore_.erase(it);
  return nullptr;
}

void Verbindungsbuch::starten(std::shared_ptr<Verbindung> v) { fortsetzen_(std::move(v)); }

void Verbindungsbuch::parkplatz() {
  std::unique_lock l(m_);
  while (!ende_) {
    if (termine_.empty()) {
      cv_.wait(l);
      continue;
    }
    const auto wann = termine_.begin()->first;
    if (VerbindungsUhr::now() < wann) {
      cv_.wait_until(l, wann);
      continue;
    }
    Termin t = std::move(termine_.begin()->second);
    termine_.erase(termine_.begin());
    if (t.abgewiesen) --abgewiesen_;
    if (t.v && !t.v->geschlossen) {
      Verbindung& v = *t.v;
      const long n = plattform::sockel_ohne_warten_senden(v.sock, v.antwort);
      if (n >= 0 && static_cast<size_t>(n) < v.antwort.size() && v.nachgesendet++ < NACHSENDEN_MAX) {
        v.antwort.erase(0, static_cast<size_t>(n));
        if (t.abgewiesen) ++abgewiesen_;
        termine_.emplace(VerbindungsUhr::now() + NACHSENDEN, Termin{t.v, std::string(), t.abgewiesen});
      } else {
        if (v.gezaehlt && v.phase == Phase::geparkt) --geparkt_;
        zaehlen_aus(v);
        schliessen(v);
      }
    }
    std::shared_ptr<Verbindung> naechste;
    if (!t.tor.empty()) naechste = tor_freigeben(t.tor);
    if (naechste) {
      l.unlock();
      starten(naechste);
      l.lock();
    }
  }
}

void Verbindungsbuch::thread_beginnt() {
  std::lock_guard l(m_);
  ++threads_;
}

void Verbindungsbuch::thread_endet() {
  std::lock_guard l(m_);
  if (--threads_ == 0) cv_.notify_all();
}

void Verbindungsbuch::beenden() {
  {
    std::lock_guard l(m_);
    ende_ = true;
    cv_.notify_all();
  }
  if (parkplatz_.joinable()) parkplatz_.join();
  std::unique_lock l(m_);
  cv_.wait(l, [this] { return threads_ == 0; });
  // Whatever is parked is closed unanswered.
  for (auto& [wann, t] : termine_)
    if (t.v) {
      zaehlen_aus(*t.v);
      schliessen(*t.v);
    }
  termine_.clear();
  abgewiesen_ = 0;
  std::vector<std::shared_ptr<Verbindung>> rest;
  for (auto& [a, liste] : je_adresse_)
    for (auto& v : liste)
      if (v->phase == Phase::geparkt) rest.push_back(v);
  for (auto& v : rest) {
    zaehlen_aus(*v);
    schliessen(*v);
  }
  geparkt_ = 0;
  tore_.clear();
}

Verbindungsbuch::Stand Verbindungsbuch::stand() {
  std::lock_guard l(m_);
  return {gehalten_, threads_, geparkt_};
}

}  // namespace taverdo
