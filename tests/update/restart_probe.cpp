// A small program that restarts itself once through RestartProgram.
//
//   update_restart_probe RUN_DIR [ARG...]
//
// Each run appends one line to RUN_DIR/runs.txt: its session id, then its
// arguments, each ended by a unit separator. The first run restarts with
// a delay of 1 second; later runs just end.
#include <unistd.h>

#include <fstream>
#include <string>

#include "update/restart.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string runDirectory = argv[1];
  const std::string record = runDirectory + "/runs.txt";
  int runsBefore = 0;
  {
    std::ifstream in(record);
    for (std::string line; std::getline(in, line);) ++runsBefore;
  }
  {
    std::ofstream out(record, std::ios::app);
    out << ::getsid(0) << '\x1f';
    for (int i = 1; i < argc; ++i) out << argv[i] << '\x1f';
    out << '\n';
  }
  if (runsBefore > 0) return 0;
  qc::RestartRequest request;
  request.runDirectory = runDirectory;
  request.delaySeconds = 1;
  qc::RestartProgram(request);
  return 3;  // the restart could not start
}
