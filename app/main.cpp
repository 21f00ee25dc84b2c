/*
 * Hands over the command line and returns runApplication()'s result as exit code.
 */
#include "Entry/Application.h"

int main(int argc, char** argv) { return ruvel::runApplication(argc, argv); }
