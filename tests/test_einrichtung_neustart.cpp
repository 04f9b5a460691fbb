// First-run setup in the real program with a port other than the running
// one: the answer is the restart page, and the successor serves the new
// port with the administrator just created.
#include <gtest/gtest.h>

#include <string>

#include "hilfe/testserver.h"
#include "test_einrichtung_hilfe.h"
#include "test_port_fremde.h"

using namespace taverdo;
using namespace taverdo::test;
using namespace taverdo::test::einrichtung;

TEST(ErsteinrichtungNeustart, AndererPortEndetAufDerNeustartseite) {
  Kopie kopie;
  int alt = freier_port();
  int neu = freier_port();
  LaufendesProgramm prog({}, {{"VVZ_PORT", std::to_string(alt)}, {"VVZ_HOST", "127.0.0.1"}},
                         kopie.programm());
  ASSERT_TRUE(prog.warten_auf_port(alt)) << prog.ausgabe();
  Nachfolger nachfolger(prog);

  Browser b(alt);
  auto r = b.post("/einrichtung/erst", {{"name", "admin"},
                                        {"passwort", "geheim-1234"},
                                        {"passwort2", "geheim-1234"},
                                        {"port", std::to_string(neu)}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_TRUE(enthaelt_text(r, "<title>Neustart</title>")) << r->body;
  EXPECT_TRUE(enthaelt_text(r, "Das Programm startet jetzt mit Port " + std::to_string(neu) + " neu."));
  // Network access off, asked at the server: back via 127.0.0.1.
  EXPECT_TRUE(enthaelt_text(r, "<a href=\"http://127.0.0.1:" + std::to_string(neu) + "/\">"));
  EXPECT_FALSE(enthaelt_text(r, "action=\"/login\""));

  EXPECT_EQ(prog.warten(), 0) << prog.ausgabe();
  ASSERT_TRUE(nachfolger.finden()) << prog.ausgabe();
  ASSERT_TRUE(prog.warten_auf_port(neu)) << "der Nachfolger antwortet nicht auf Port " << neu << "\n"
                                             << prog.ausgabe();
  Browser nachher(neu);
  auto login =
      nachher.post("/login", {{"name", "admin"}, {"passwort", "geheim-1234"}, {"weiter", "/einrichtung"}});
  ASSERT_TRUE(login);
  EXPECT_EQ(login->status, 302);
  EXPECT_EQ(login->get_header_value("Location"), "/einrichtung");
}
