// The window program as dinsetup (front/) loads it on Linux: its one entry point.
#include "app/Program.h"

extern "C" __attribute__((visibility("default"))) int dinsetup_run(int argc, char** argv) {
    return app::Run(argc, argv);
}
