/*
 * Passes the command line on and returns the application's exit code.
 */
#include "app/QBApplicationMain.h"

int main(int argc, char** argv) { return QBApplicationMain::run(argc, argv); }
