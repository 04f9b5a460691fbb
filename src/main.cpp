// Taverdo: the record of processing activities (Art. 30 DSGVO) as a small
// web application in one program file.
#include <filesystem>
#include <string>
#include <vector>

#include "platform/plattform.h"
#include "server/pfade.h"
#include "server/start.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  std::string programm = taverdo::plattform::programmdatei();
  if (programm.empty()) programm = std::filesystem::absolute(args.empty() ? "taverdo" : args[0]).string();
  taverdo::programmordner_festlegen(std::filesystem::path(programm).parent_path().string());
  return taverdo::programm_starten(args);
}
