// The KOB2 executable: runs QUICK on the virtual PC.
#include "kob2/quick.h"
#include "platform/hosts/run.h"

int main(int argc, char** argv) { return platform::hosts::run_program("kob2", quick::main, argc, argv); }
