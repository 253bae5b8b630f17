/*
 * Passes the command line to launchApplication, whose result becomes the exit status.
 */
#include "app/Launch.h"

int main(int argc, char** argv) { return velra::launchApplication(argc, argv); }
