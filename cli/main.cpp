#include "cli/Front.h"

int main(int argc, char** argv) {
    return app::RunFront(argc, argv);
}
