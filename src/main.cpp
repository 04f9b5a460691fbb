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
  std::vector<std::string> args(argv, argv + argc);
#ifdef _WIN32
  // The narrow arguments are in the ANSI code page; the platform layer
  // reads the command line as UTF-16 and gives UTF-8.
  const auto argumente = taverdo::plattform::argumente();
  args.resize(args.empty() ? 0 : 1);
  args.insert(args.end(), argumente.begin(), argumente.end());
#endif
  namespace plattform = taverdo::plattform;
  std::string programm = plattform::programmdatei();
  if (programm.empty())
    programm = plattform::pfadtext(std::filesystem::absolute(plattform::pfad(args.empty() ? "taverdo" : args[0])));
  taverdo::programmordner_festlegen(plattform::pfadtext(plattform::pfad(programm).parent_path()));
  return taverdo::programm_starten(args);
}
