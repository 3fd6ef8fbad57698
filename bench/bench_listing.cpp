// P1: parsing and sorting the reply of a 100,000-entry remote listing (budget 300 ms).
// Needs no test hosts. Exits 1 when the median is over its budget.

#include "BenchFigures.h"
#include "SSHService.h"

#include <QCoreApplication>

namespace {

constexpr int kEntries = 100000;
constexpr int kRounds = 5;
constexpr double kBudgetMs = 300;

// A reply as the listing script prints it: names of several shapes, every tenth a folder.
QByteArray reply()
{
    QByteArray bytes("PELVAR_LIST_V1\0/home/user/a folder\0", 35);
    const QList<QByteArray> stems = {"report ", "IMG_", "数据-", "Zeta.", "x"};
    for (int i = 0; i < kEntries; ++i) {
        const QByteArray name = stems[i % stems.size()] + QByteArray::number((i * 7919) % kEntries) + ".txt";
        bytes += name + '\0' + (i % 10 == 0 ? "d" : "f") + '\0' + (i % 50 == 0 ? "1" : "0") + '\0' +
                 QByteArray::number(i * 37) + ' ' + QByteArray::number(1700000000 + i) + '\0';
    }
    return bytes;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QByteArray bytes = reply();
    QList<double> figures;
    for (int round = 0; round < kRounds; ++round) {
        figures << BenchFigures::millisecondsOf([&] {
            const SSHService::Listing listing = SSHService::parseListing(bytes);
            if (listing.entries.size() != kEntries) {
                qFatal("the listing lost entries");
            }
        });
    }
    std::printf("P1 rounds: %s ms\n", BenchFigures::joined(figures).constData());
    return BenchFigures::report("P1 parse and sort of 100,000 entries, median", BenchFigures::median(figures),
                                kBudgetMs, " ms")
               ? 0
               : 1;
}
