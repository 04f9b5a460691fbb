// The task definition: parsed back with pugixml, element by element in its
// order, its escaping, its line ends and the UTF-16 form of the file; and a
// definition of this program read back as the task state passes every check.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include "setup/autostart.h"
#include "test_autostart_hilfe.h"

using namespace taverdo;
using namespace taverdo::test::autostart;

namespace {

const char* NS = "http://schemas.microsoft.com/windows/2004/02/mit/task";

// Every element without child elements, as path below Task and its text, in
// document order.
void blaetter(pugi::xml_node n, const std::string& pfad,
              std::vector<std::pair<std::string, std::string>>& r) {
  bool hat_kinder = false;
  for (auto k : n.children()) {
    if (k.type() != pugi::node_element) continue;
    hat_kinder = true;
    blaetter(k, pfad.empty() ? k.name() : pfad + "/" + k.name(), r);
  }
  if (!hat_kinder) r.emplace_back(pfad, n.text().get());
}

}  // namespace

TEST(AutostartXml, JedesElementInDieserFolge) {
  const std::string exe = "C:\\Programme\\Taverdo\\Taverdo.exe";
  const std::string xml = autostart_xml(exe);
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(xml.c_str(), pugi::parse_default | pugi::parse_declaration));

  auto dekl = doc.first_child();
  ASSERT_EQ(dekl.type(), pugi::node_declaration);
  EXPECT_STREQ(dekl.attribute("version").value(), "1.0");
  EXPECT_STREQ(dekl.attribute("encoding").value(), "UTF-16");
  auto task = doc.document_element();
  EXPECT_STREQ(task.name(), "Task");
  EXPECT_STREQ(task.attribute("version").value(), "1.2");
  EXPECT_STREQ(task.attribute("xmlns").value(), NS);
  EXPECT_EQ(std::string(TASK_NS), std::string("{") + NS + "}");

  std::vector<std::pair<std::string, std::string>> ist;
  blaetter(task, "", ist);
  const std::vector<std::pair<std::string, std::string>> soll = {
      {"RegistrationInfo/SecurityDescriptor", "D:(A;;FA;;;BA)(A;;FA;;;SY)(A;;GRGX;;;AU)"},
      {"RegistrationInfo/Author", "Taverdo Software"},
      {"RegistrationInfo/Description",
       "Taverdo beim Systemstart im Hintergrund starten (eingerichtet vom Programm)."},
      {"Triggers/BootTrigger/Enabled", "true"},
      {"Principals/Principal/UserId", "S-1-5-18"},
      {"Principals/Principal/RunLevel", "HighestAvailable"},
      {"Settings/MultipleInstancesPolicy", "IgnoreNew"},
      {"Settings/DisallowStartIfOnBatteries", "false"},
      {"Settings/StopIfGoingOnBatteries", "false"},
      {"Settings/AllowHardTerminate", "true"},
      {"Settings/StartWhenAvailable", "true"},
      {"Settings/RunOnlyIfNetworkAvailable", "false"},
      {"Settings/IdleSettings/StopOnIdleEnd", "false"},
      {"Settings/IdleSettings/RestartOnIdle", "false"},
      {"Settings/AllowStartOnDemand", "true"},
      {"Settings/Enabled", "true"},
      {"Settings/Hidden", "true"},
      {"Settings/RunOnlyIfIdle", "false"},
      {"Settings/WakeToRun", "false"},
      {"Settings/ExecutionTimeLimit", "PT0S"},
      {"Settings/Priority", "5"},
      {"Settings/RestartOnFailure/Interval", "PT1M"},
      {"Settings/RestartOnFailure/Count", "3"},
      {"Actions/Exec/Command", "\"" + exe + "\""},
      {"Actions/Exec/Arguments", "--ohne-browser"},
      {"Actions/Exec/WorkingDirectory", "C:\\Programme\\Taverdo"},
  };
  EXPECT_EQ(ist, soll);
  // The top level in this order, nothing else.
  std::vector<std::string> oben;
  for (auto k : task.children()) oben.push_back(k.name());
  EXPECT_EQ(oben,
            (std::vector<std::string>{"RegistrationInfo", "Triggers", "Principals", "Settings", "Actions"}));
  EXPECT_STREQ(task.child("Principals").child("Principal").attribute("id").value(), "Author");
  EXPECT_STREQ(task.child("Actions").attribute("Context").value(), "Author");
}

TEST(AutostartXml, ZeilenEndenMitCrLf) {
  const std::string xml = autostart_xml("C:\\Taverdo\\Taverdo.exe");
  ASSERT_NE(xml.find('\n'), std::string::npos);
  for (size_t i = 0; i < xml.size(); ++i)
    if (xml[i] == '\n') {
      ASSERT_TRUE(i > 0 && xml[i - 1] == '\r') << "Zeile ohne CR bei " << i;
    }
  EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n", 0), 0u);
  EXPECT_EQ(xml.substr(xml.size() - 9), "</Task>\r\n");
}

// Paths from outside may hold the characters XML reserves.
TEST(AutostartXml, PfadMitZeichenDieXmlReserviert) {
  const std::string exe = "C:\\A&B <neu>\\Taverdo.exe";
  const std::string xml = autostart_xml(exe);
  EXPECT_NE(xml.find("<Command>\"C:\\A&amp;B &lt;neu&gt;\\Taverdo.exe\"</Command>"), std::string::npos)
      << xml;
  EXPECT_NE(xml.find("<WorkingDirectory>C:\\A&amp;B &lt;neu&gt;</WorkingDirectory>"), std::string::npos);
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(xml.c_str()));
  EXPECT_EQ(std::string(doc.child("Task").child("Actions").child("Exec").child_value("Command")),
            "\"" + exe + "\"");
}

TEST(AutostartXml, ArbeitsordnerIstDerOrdnerDerProgrammdatei) {
  struct Fall {
    std::string exe, ordner;
  };
  const Fall faelle[] = {
      {"C:\\Taverdo\\Taverdo.exe", "C:\\Taverdo"},
      {"C:\\Taverdo.exe", "C:\\"},
      {"\\\\server\\freigabe\\Taverdo\\Taverdo.exe", "\\\\server\\freigabe\\Taverdo"},
      {"/opt/taverdo/taverdo", "/opt/taverdo"},
  };
  for (const auto& f : faelle) {
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(autostart_xml(f.exe).c_str()));
    EXPECT_EQ(std::string(doc.child("Task").child("Actions").child("Exec").child_value("WorkingDirectory")),
              f.ordner)
        << f.exe;
  }
}

// The file form: byte-order mark FF FE, then every character as UTF-16
// little endian, characters beyond the 16-bit range as surrogate pairs.
TEST(AutostartXml, Utf16MitBom) {
  EXPECT_EQ(utf16_mit_bom("A"), std::string("\xFF\xFE"
                                            "A\0",
                                            4));
  EXPECT_EQ(utf16_mit_bom("ü"), std::string("\xFF\xFE\xFC\x00", 4));
  EXPECT_EQ(utf16_mit_bom("€"), std::string("\xFF\xFE\xAC\x20", 4));
  EXPECT_EQ(utf16_mit_bom("𝄞"), std::string("\xFF\xFE\x34\xD8\x1E\xDD", 6));
  // A byte that is no UTF-8 becomes U+FFFD, and the text goes on.
  EXPECT_EQ(utf16_mit_bom("a\xFF"
                          "b"),
            std::string("\xFF\xFE"
                        "a\0\xFD\xFF"
                        "b\0",
                        8));
  // An overlong form and an encoded surrogate are no characters either.
  EXPECT_EQ(utf16_mit_bom("\xC0\xAF"), std::string("\xFF\xFE\xFD\xFF\xFD\xFF", 6));
  EXPECT_EQ(utf16_mit_bom("\xED\xA0\x80"), std::string("\xFF\xFE\xFD\xFF\xFD\xFF\xFD\xFF", 8));

  const std::string exe = "C:\\Büro Müller\\𝄞\\Taverdo.exe";
  const std::string xml = autostart_xml(exe);
  pugi::xml_document doc;
  std::string datei = utf16_mit_bom(xml);
  ASSERT_TRUE(doc.load_buffer(datei.data(), datei.size()));  // the mark says UTF-16
  EXPECT_EQ(std::string(doc.child("Task").child("Actions").child("Exec").child_value("Command")),
            "\"" + exe + "\"");
  EXPECT_EQ(std::string(doc.child("Task").child("RegistrationInfo").child_value("Author")),
            "Taverdo Software");
}

// What this program sets up is what it later finds in order.
TEST(AutostartXml, EigeneDefinitionBestehtAllePruefungen) {
  const std::string exe = "C:\\Taverdo\\Taverdo.exe";
  AutostartStatus st = status_aus_xml(autostart_xml(exe), {}, exe);
  EXPECT_TRUE(st.vorhanden);
  EXPECT_EQ(st.unbekannt, "");
  EXPECT_EQ(st.programm, exe);
  EXPECT_EQ(st.argumente, "--ohne-browser");
  EXPECT_TRUE(st.passt);
  EXPECT_TRUE(st.aktiv);
  EXPECT_TRUE(st.beim_start);
  EXPECT_TRUE(st.system);
  EXPECT_EQ(st.zeitlimit, "");
  EXPECT_EQ(st.veraltet, std::vector<std::string>{});
}
