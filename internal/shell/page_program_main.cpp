// The page process's executable; see page_program.h.
#include "internal/shell/page_program.h"

int main(int argc, char** argv) { return framehold::shell::RunPageProgram(argc, argv); }
