// The zoruzi binary: hands its arguments, environment and standard output to
// one run of the program.
#include <iostream>

#include "driver/run.h"
#include "host/process.h"

int main(int argc, char** argv) {
  zoruzi::host::PrepareProcess();
  return zoruzi::RunZoruzi(zoruzi::host::ArgumentsFrom(argc, argv),
                           zoruzi::host::EnvironmentStrings(), std::cout);
}
