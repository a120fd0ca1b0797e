/*
 * Program entry: passes the arguments to the studio application's run.
 */
#include "VeskStudioApplication.h"

int main(int argc, char** argv) { return VeskStudioApplication::run(argc, argv); }
