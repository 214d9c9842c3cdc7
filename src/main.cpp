// Prepares the process, then starts the desktop application.

#include "tolvane/app/application.h"
#include "tolvane/app/process_environment.h"

int main(int argc, char* argv[]) {
    tolvane::app::prepare_process_environment();
    return tolvane::app::main(argc, argv);
}
