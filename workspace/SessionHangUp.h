#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <map>
#include <optional>
#include <sys/types.h>
#include <utility>
#include <vector>

// The hang-up of a terminal's session: SIGHUP to every process whose session is the one the
// terminal's child leads, each process once. Job control puts background jobs in process groups of
// their own, which a hang-up of the child's group never reaches; a shell is left to pass it on, and
// not every shell does (dash never does, bash not while it runs its prompt command). A process that
// ignores the hang-up (nohup) keeps running. A stopped process is continued after it, as a shell
// continues its stopped jobs, so that it can end.
//
// While the hang-up spreads, a process may start another (a shell forking the job it was starting):
// the session is looked at again until its leader has ended, and for a short while at least, and every
// new process is hung up too. So is one that runs another program since it was hung up: a shell's
// child can take the hang-up while it still has its parent's handler, lose it as it resets its
// signals, and then run the job's program.
class SessionHangUp final : public QObject
{
    Q_OBJECT

public:
    // One process of a session, as /proc shows it.
    struct Member
    {
        pid_t pid = 0;
        unsigned long long startTime = 0; // since boot, in clock ticks: tells a reused process id apart
        char state = '?';
        QByteArray command; // its arguments as /proc gives them: they change when it runs another program
    };

    // Hangs up the session led by `leader`, which must still exist (running or not yet collected), and
    // follows it. The object deletes itself when it has done so.
    static SessionHangUp* start(pid_t leader);

    pid_t session() const { return m_session; }

    // Hangs up every process of the session not hung up yet, and looks again, since a process may
    // start another while it is signalled, until a look finds no new one or `rounds` looks were made.
    // Returns how many processes were hung up.
    int sweep(int rounds = kRounds);

    // The processes of the session now, zombies included; none once the session's id names a
    // session that another process leads. Nothing when the system's process list cannot be read.
    std::optional<std::vector<Member>> members() const;

    // True once the leader has ended (collected or not).
    bool leaderEnded() const;

    static constexpr int kRounds = 10;

private:
    explicit SessionHangUp(pid_t leader);

    void follow();
    void followBeforeQuit();
    // Records that the member is hung up now; false when it was already, running the same program.
    bool firstHangUpOf(const Member& member);
    // Without a process list: the hang-up of the leader's process group alone, once, and a warning.
    void hangUpLeaderGroup();

    pid_t m_session;
    unsigned long long m_leaderStart;
    // Each process hung up, by its id and start time, with the program it ran then.
    std::map<std::pair<pid_t, unsigned long long>, QByteArray> m_hungUp;
    bool m_leaderGroupHungUp = false;
    QTimer m_timer;
    QElapsedTimer m_since;
};
