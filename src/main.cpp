/*
 * Hands the arguments to mavo::run and exits with its result.
 */
#include "shell/startup.h"

int main(int argc, char** argv) { return mavo::run(argc, argv); }
