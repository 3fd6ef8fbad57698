#pragma once

#include <functional>

// The process entry. With "--askpass" anywhere among the arguments the process prints the saved
// secret of the server named by PELVAR_CREDENTIAL and ends; otherwise the application starts.
class ProcessEntry
{
public:
    ProcessEntry() = delete;

    using StartApplication = std::function<int(int argc, char** argv)>;

    // What main() does: the askpass mode, else startApplication (its status is ignored: 0 is returned).
    static int main(int argc, char** argv, const StartApplication& startApplication);

    // Ends the process in askpass mode when "--askpass" is among the arguments; returns otherwise.
    // Every executable that may be named as the askpass program calls this first (tests included).
    static void runAskpassIfRequested(int argc, char** argv);

    static bool askpassRequested(int argc, char** argv);
};
