#include "ui/cli/command_line.h"

int main(int argc, char** argv) {
  return kavix::RunCommandLine(argc, argv);
}
