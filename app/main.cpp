/*
 * Runs the process through ProcessEntry::main, with PelvarApp::main as the application body.
 */
#include "PelvarApp.h"
#include "ProcessEntry.h"

int main(int argc, char** argv)
{
    return ProcessEntry::main(argc, argv, PelvarApp::main);
}
