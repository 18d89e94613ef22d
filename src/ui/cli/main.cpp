#include "core/output_file.h"
#include "ui/cli/command_line.h"

int main(int argc, char** argv) {
  // Ctrl+C or a kill in the middle of a rebuild leaves no temporary file behind.
  kavix::RemoveTemporaryFilesOnSignals();
  return kavix::RunCommandLine(argc, argv);
}
