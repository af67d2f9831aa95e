/*
 * Passes the arguments to RunFront, whose result becomes the exit status.
 */
#include "cli/Front.h"

int main(int argc, char** argv) {
    return cli::RunFront(argc, argv);
}
