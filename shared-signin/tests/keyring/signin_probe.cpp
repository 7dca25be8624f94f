// A stand-in for the shell's entry in the keyring tests: runs the command-line step with its
// own arguments exactly as the shell does first thing, and says so when that step returns.
// "signin_probe forget-task FOLDER" runs the forget commands' blocking work instead.
#include <cstdio>
#include <string_view>

#include "app_values.h"
#include "shared_signin/cli.h"
#include "shared_signin/signout.h"

int main(int argc, char** argv) {
    if (argc == 3 && std::string_view(argv[1]) == "forget-task") {
        auto outcome = shared_signin::signin_forget_task(shared_signin::keyring_test::APP, argv[2]);
        std::printf("%s\n", outcome ? (*outcome ? "true" : "false") : outcome.error().c_str());
        return 0;
    }
    shared_signin::signin_cli_step(shared_signin::keyring_test::APP, argc, argv);
    std::printf("desktop run\n");
    return 3;
}
