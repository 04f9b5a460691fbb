// The connections the server holds, shared fairly between remote addresses,
// and the sign-in gate of each address: password checks of one address run
// one after the other, a second apart after a failure, and a request that
// waits for its turn, or an answer held back by the brake, holds no thread.
#pragma once
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace taverdo {

using VerbindungsUhr = std::chrono::steady_clock;

// What a connection does right now; the order in which an address gives way
// when the server is full follows it.
enum class Phase {
  warten,    // kept alive, no byte of a request yet
  kopf,      // reading a request's header
  koerper,   // reading a request's body
  arbeiten,  // the page runs or its answer is written
  geparkt,   // no thread: waits for its sign-in turn or its braked answer
};

// What becomes of a request once the page has run.
enum class Nachher {
  antworten,  // its answer is written now
  parken,     // it waits for the sign-in gate and is read again then
  abweisen,   // it gets the short 503 (its turn could not be kept)
};

// One accepted connection. Fields after `adresse` are guarded by the book's
// mutex, except those marked as the connection's own, which only the thread
// that serves it (or, while parked, the book) touches.
struct Verbindung {
  socket_t sock;
  std::string adresse;
  Phase phase = Phase::warten;
  VerbindungsUhr::time_point seit;
  bool gezaehlt = true;      // counts for its address and the total
  bool geschlossen = false;  // its socket was closed by the book
  bool vorrecht = false;     // the gate of its address is held for its request
  // The connection's own:
  std::string mitschnitt;        // the request as read, to be read again after waiting
  bool mitschnitt_voll = false;  // too long to be kept
  bool tor_gehalten = false;     // its request holds the gate of its address
  Nachher nachher = Nachher::antworten;
  std::optional<VerbindungsUhr::time_point> antwort_ab;  // braked: the answer goes out then
  std::string antwort;                                   // the answer held back
  int nachgesendet = 0;                                  // further steps of sending it
};

// The longest request kept while it waits for the sign-in gate; a browser's
// sign-in form with its header is a kilobyte or two.
inline constexpr std::size_t MITSCHNITT_MAX = 16 * 1024;

// Refused connections held for their delayed answer at most.
inline constexpr int ABGEWIESEN_MAX = 1024;

class Verbindungsbuch {
 public:
  // grenze: connections held before the largest holder must give way;
  // reserve: how many more a smaller address may get when the largest holds
  // nothing that can give way. fortsetzen runs a parked request whose turn
  // has come (on a thread of its own, or it answers 503 and ends it).
  Verbindungsbuch(int grenze, int reserve, std::function<void(std::shared_ptr<Verbindung>)> fortsetzen);
  ~Verbindungsbuch();
  Verbindungsbuch(const Verbindungsbuch&) = delete;
  Verbindungsbuch& operator=(const Verbindungsbuch&) = delete;

  // A new connection from the address: its entry, or nothing when it is
  // refused. When the server is full, the address with the most connections
  // gives way to a smaller one (its idle connections are cut first, then
  // slow headers, parked requests, slow bodies), and its own new ones are
  // refused.
  std::shared_ptr<Verbindung> aufnehmen(socket_t sock, const std::string& adresse);
  void phase(Verbindung& v, Phase p);
  // The connection's thread is done with it; the caller closes the socket.
  void austragen(Verbindung& v);
  // The connection's socket now belongs to the book: its request waits at
  // the gate (nachher == parken) or its answer waits for antwort_ab.
  void parken(const std::shared_ptr<Verbindung>& v);

  // A refused connection gets its short answer after the delay, without a
  // thread, so that a client that comes straight back costs the listen
  // thread one accept a second, not thousands; false when ABGEWIESEN_MAX are
  // waiting already (the caller answers at once).
  bool spaeter_abweisen(socket_t sock, const std::string& antwort, std::chrono::milliseconds verzoegerung);

  // The sign-in gate of the connection's address: true when its request may
  // check a password now (the gate is then held until tor_verlassen).
  bool tor_betreten(Verbindung& v);
  // Leaves the gate: at once, or once a braked answer is out.
  void tor_verlassen(Verbindung& v);
  // A replayed request that did not reach the gate gives its turn back.
  void vorrecht_verfallen(Verbindung& v);

  // Waits until no connection thread runs and closes every parked one.
  void beenden();
  void thread_beginnt();
  void thread_endet();

  // For the measurements: connections held, threads running, parked.
  struct Stand {
    int gehalten, threads, geparkt;
  };
  Stand stand();

 private:
  struct Tor {
    bool belegt = false;
    std::deque<std::shared_ptr<Verbindung>> wartend;
  };
  struct Termin {
    std::shared_ptr<Verbindung> v;  // a held-back answer, or nothing
    std::string tor;                // the address whose gate is freed then, or empty
    bool abgewiesen = false;        // a refused connection's delayed answer
  };

  void zaehlen_aus(Verbindung& v);
  bool weichen(const std::string& adresse);
  // Closes a connection the book holds (parked, or given way); it leaves
  // the queue of its gate too unless the caller is taking it from there.
  void schliessen(Verbindung& v, bool aus_der_schlange = true);
  std::shared_ptr<Verbindung> tor_freigeben(const std::string& adresse);
  void parkplatz();
  bool parkplatz_starten();
  void starten(std::shared_ptr<Verbindung> v);

  const int grenze_, reserve_;
  std::function<void(std::shared_ptr<Verbindung>)> fortsetzen_;
  std::mutex m_;
  std::condition_variable cv_;
  std::map<std::string, std::vector<std::shared_ptr<Verbindung>>> je_adresse_;
  int gehalten_ = 0;
  int threads_ = 0;
  int geparkt_ = 0;
  int abgewiesen_ = 0;  // refused connections waiting for their answer
  std::map<std::string, Tor> tore_;
  std::multimap<VerbindungsUhr::time_point, Termin> termine_;
  bool ende_ = false;
  std::thread parkplatz_;
};

// The connection whose request this thread serves (set by the server), or
// nothing outside a connection.
Verbindung* aktuelle_verbindung();
void aktuelle_verbindung_setzen(Verbindung* v, Verbindungsbuch* buch);
Verbindungsbuch* aktuelles_buch();

// For the frame's brake: the answer of this request goes out after the
// delay, without a thread waiting; false outside a connection.
bool antwort_zurueckhalten(std::chrono::milliseconds dauer);

// Shuts a socket down both ways and closes it.
void sockel_zu(socket_t sock);

}  // namespace taverdo
