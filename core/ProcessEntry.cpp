/*
 * Chooses at startup between askpass mode and the normal application. Askpass mode silences
 * standard error and looks up the secret whose id is in the environment variable. It prints that
 * secret and a newline on standard output, then exits with 1 for a missing id, a missing secret or
 * a failed write, else 0.
 */
#include "ProcessEntry.h"

#include "Secrets.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Nothing of this mode may reach standard error, not even a warning of the keyring library.
void silenceStandardError()
{
    // O_CLOEXEC applies only to the temporary descriptor. dup2() does not copy that flag onto
    // descriptor 2, so the silence lasts across exec.
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
        ::dup2(null, STDERR_FILENO);
        ::close(null);
    }
}

int answerAskpass()
{
    silenceStandardError();
    const char* id = std::getenv("PELVAR_CREDENTIAL");
    if (!id) {
        return 1;
    }
    const auto secret = Secrets::read(QString::fromUtf8(id));
    if (!secret) {
        return 1;
    }
    const QByteArray line = secret->toUtf8() + '\n';
    if (std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout) !=
            static_cast<size_t>(line.size()) ||
        std::fflush(stdout) != 0) {
        return 1;
    }
    return 0;
}

} // namespace

bool ProcessEntry::askpassRequested(int argc, char** argv)
{
    for (int i = 0; i < argc; ++i) {
        if (argv[i] && std::strcmp(argv[i], "--askpass") == 0) {
            return true;
        }
    }
    return false;
}

void ProcessEntry::runAskpassIfRequested(int argc, char** argv)
{
    if (askpassRequested(argc, argv)) {
        // std::exit() does not return, so startApplication never runs in askpass mode.
        std::exit(answerAskpass());
    }
}

int ProcessEntry::main(int argc, char** argv, const StartApplication& startApplication)
{
    runAskpassIfRequested(argc, argv);
    startApplication(argc, argv);
    return 0;
}
