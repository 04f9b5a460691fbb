// Taverdo: the record of processing activities (Art. 30 DSGVO) as a small
// web application in one program file.
#include <filesystem>
#include <string>
#include <vector>

#include "platform/pfad.h"
#include "platform/plattform.h"
#include "programm/start.h"
#include "server/pfade.h"

int main(int argc, char** argv) {
  taverdo::plattform::speicher_einrichten();
  const std::vector<std::string> args = taverdo::plattform::befehlszeile(argc, argv);
  namespace plattform = taverdo::plattform;
  std::string programm = plattform::programmdatei();
  if (programm.empty())
    programm = plattform::pfadtext(std::filesystem::absolute(plattform::pfad(args.empty() ? "taverdo" : args[0])));
  taverdo::programmordner_festlegen(plattform::pfadtext(plattform::pfad(programm).parent_path()));
  return taverdo::programm_starten(args);
}
