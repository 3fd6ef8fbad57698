#pragma once

#include "ProcessEntry.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>

namespace TestMain {

// Every test executable gets its own application folder under a temporary XDG_DATA_HOME whose path
// has a space in it, never the real home. The folder goes when the test ends.
inline QTemporaryDir& dataHome()
{
    const QByteArray base = qgetenv("PELVAR_TEST_TMP");
    static QTemporaryDir folder((base.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(base)) +
                                QStringLiteral("/pelvar data XXXXXX"));
    return folder;
}

inline void prepareEnvironment()
{
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome().path()));
}

} // namespace TestMain

// The test binary may be run by ssh as the askpass program (it is /proc/self/exe): answer first.
#define PELVAR_TEST_MAIN_WITH(ApplicationType, TestObject)                                                   \
    int main(int argc, char** argv)                                                                          \
    {                                                                                                        \
        ProcessEntry::runAskpassIfRequested(argc, argv);                                                     \
        TestMain::prepareEnvironment();                                                                      \
        ApplicationType application(argc, argv);                                                             \
        TestObject test;                                                                                     \
        return QTest::qExec(&test, argc, argv);                                                              \
    }

#define PELVAR_TEST_MAIN(TestObject) PELVAR_TEST_MAIN_WITH(QCoreApplication, TestObject)
