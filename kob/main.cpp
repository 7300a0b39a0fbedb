// The KOB executable: runs CUBE on the virtual PC.
#include "kob/cube.h"
#include "platform/run.h"

int main(int argc, char** argv) { return platform::run_program("kob", cube::main, argc, argv); }
