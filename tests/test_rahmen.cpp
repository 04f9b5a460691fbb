// The web frame over real HTTP: guard, stamp headers, error pages, /status.
#include <gtest/gtest.h>

#include "hilfe/testserver.h"
#include "server/instanz.h"

using namespace taverdo;
using namespace taverdo::test;

TEST(Rahmen, StatusAntwortetMitVersion) {
  TestServer s;
  auto b = s.browser();
  auto r = b.get("/status");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "{\"version\": \"1.3.1\"}");
  EXPECT_EQ(r->get_header_value("Cache-Control"), "no-store");
  EXPECT_EQ(r->get_header_value("X-Anwendung"), "Verarbeitungsverzeichnis");
  EXPECT_EQ(r->get_header_value("X-Instanz"), instanz_kennung());
}
