/*
 * Hands the command line to shell_main and returns its result.
 */
#include "desktop/shell_main.h"

int main(int argc, char** argv) {
    return desktop::shell_main(argc, argv);
}
