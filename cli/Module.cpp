// The command line as dinsetup (front/) loads it on Linux: its one entry point.
#include "cli/Front.h"

extern "C" __attribute__((visibility("default"))) int dinsetup_run(int argc, char** argv) {
    return cli::RunFront(argc, argv);
}
